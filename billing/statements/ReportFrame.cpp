/*
 * Resolves a request's period once, runs a statement's reads on g_dbLocal and builds its reply. A
 * read that fails throws nothing: it sets a flag shared by all reads, and the reply then becomes a
 * failure. So callers can chain reads unchecked, but must build the reply after the last one.
 */
#include "billing/statements/ReportFrame.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <cmath>

QJsonValue ReportFrame::figure(double value, Form form)
{
    switch (form) {
    case Form::Money:
        return Money::fixed(value);
    case Form::Seconds:
    case Form::Count:
        // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3.
        return QJsonValue(static_cast<qint64>(std::llround(value)));
    }
    return QJsonValue();
}

void ReportFrame::put(QJsonObject &object, const char *key, double value, Form form)
{
    object.insert(QLatin1String(key), figure(value, form));
}

ReportFrame::ReportFrame(const QJsonObject &request)
    : m_window(StatementPeriod::window(request))
{
    // A window without a status counts as 200, so the start time must be present as well.
    m_resolved = m_window.value(QLatin1String("status")).toInt(200) == 200
        && m_window.contains(QLatin1String("sqlStartTime"));
    m_start = m_window.value(QLatin1String("sqlStartTime")).toString();
    m_end = m_window.value(QLatin1String("sqlEndTime")).toString();
}

QString ReportFrame::within(const QString &column) const
{
    // Both ends belong to the period. The column text goes in as given, so it must be program
    // text.
    return column + QStringLiteral(" BETWEEN ") + SqlQuote::text(m_start) + QStringLiteral(" and ")
        + SqlQuote::text(m_end);
}

double ReportFrame::price(const QString &sql)
{
    return price(sql, {});
}

// The statement must name its column "price". A sum over no rows is NULL and reads as 0; a failed
// statement also gives 0, and only the flag tells the two apart.
double ReportFrame::price(const QString &sql, const QVariantList &values)
{
    double value = 0;
    bool first = true;
    forEachRow(sql, values, [&value, &first](const QSqlQuery &query) {
        if (first)
            value = query.value(QStringLiteral("price")).toDouble();
        first = false;
    });
    return value;
}

QJsonObject ReportFrame::rows(const QString &sql)
{
    QJsonObject rows = Database::selectList(sql);
    // A failed statement answers {"message": …} in place of rows.
    if (rows.contains(QLatin1String("message"))) {
        m_failed = true;
        return QJsonObject();
    }
    return rows;
}

QJsonObject ReportFrame::rows(const QString &sql, const QVariantList &values)
{
    if (values.isEmpty())
        return rows(sql);
    QJsonObject rows;
    int n = 0;
    QSqlRecord record;
    forEachRow(sql, values, [&rows, &n, &record](const QSqlQuery &query) {
        // The columns are the same for every row, so the record is fetched once.
        if (n == 0)
            record = query.record();
        // Rows are keyed "0", "1" and so on; QJsonObject sorts keys as text, "10" before "2", so
        // read them by number.
        rows.insert(QString::number(n++), RowSet::row(query, record));
    });
    return rows;
}

void ReportFrame::forEachRow(const QString &sql, const std::function<void(const QSqlQuery &)> &fn)
{
    forEachRow(sql, {}, fn);
}

void ReportFrame::forEachRow(
    const QString &sql, const QVariantList &values, const std::function<void(const QSqlQuery &)> &fn)
{
    QSqlQuery query(g_dbLocal);
    bool ran = false;
    // A prepare that fails leaves `ran` false and ends in the same error branch as a failed exec.
    if (values.isEmpty()) {
        ran = query.exec(sql);
    } else if (query.prepare(sql)) {
        // Values bind by position, in the order of the placeholders.
        for (const QVariant &value : values)
            query.addBindValue(value);
        ran = query.exec();
    }
    if (!ran) {
        m_failed = true;
        Database::recordError(sql + QStringLiteral(" ") + query.lastError().text(),
            QStringLiteral("ReportFrame::forEachRow"), __LINE__);
        return;
    }
    while (query.next())
        fn(query);
}

QJsonObject ReportFrame::reply(const QString &message, const QJsonObject &figures) const
{
    // After a failure the figures are dropped whole, since some may be zeros from reads that never
    // ran; the period is sent either way.
    QJsonObject reply = m_failed ? BridgeReply::fail(QStringLiteral("查询失败")) : BridgeReply::ok(message);
    if (!m_failed) {
        for (auto it = figures.begin(); it != figures.end(); ++it)
            reply.insert(it.key(), it.value());
    }
    reply.insert(QStringLiteral("sqlStartTime"), m_start);
    reply.insert(QStringLiteral("sqlEndTime"), m_end);
    return reply;
}

QJsonObject ReportFrame::loggedReply(
    const char *operation, const QString &message, const QJsonObject &figures) const
{
    const QJsonObject answer = reply(message, figures);
    qDebug() << operation << answer.value(QLatin1String("status")).toInt() << m_start << m_end;
    return answer;
}
