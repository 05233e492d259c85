#include "db/PushedBatch.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QLatin1String kSign("sign");
const QLatin1String kTime("time");
const QLatin1String kBatchId("batch_id");

} // namespace

QByteArray PushedBatch::signature(const QJsonObject &batch, const QByteArray &key)
{
    QJsonObject body = batch;
    body.remove(kSign);
    return QMessageAuthenticationCode::hash(QJsonDocument(body).toJson(QJsonDocument::Compact), key,
                                            QCryptographicHash::Sha256)
        .toHex();
}

bool PushedBatch::signedByCloud(const QJsonObject &batch)
{
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    const QByteArray key = ini.value(QStringLiteral("SYNC"), QStringLiteral("pushKey")).toString().toUtf8();
    const QByteArray sign = batch.value(kSign).toString().toLatin1();
    if (key.isEmpty() || sign.isEmpty())
        return false;
    const QByteArray expected = signature(batch, key);
    // Compared in full whatever the first difference, so the time says nothing about the sign.
    unsigned char difference = expected.size() == sign.size() ? 0 : 1;
    for (int i = 0; i < qMin(expected.size(), sign.size()); ++i)
        difference |= static_cast<unsigned char>(expected.at(i) ^ sign.at(i));
    return difference == 0;
}

PushedBatch::Arrival PushedBatch::arrival(const QJsonObject &batch)
{
    qint64 time = 0;
    if (!JsonRead::integer(batch.value(kTime), &time)
        || qAbs(SystemClock::currentSecsSinceEpoch() - time) > kWindowSeconds)
        return Arrival::Stale;
    const QString id = JsonRead::textOr(batch.value(kBatchId));
    if (id.isEmpty())
        return Arrival::Unreadable;
    const QString sql = QStringLiteral("select batch_id from pushedBatch where batch_id = ?");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(id);
    if (!q.exec()) {
        Database::recordError(sql, QStringLiteral("PushedBatch::arrival"), __LINE__);
        return Arrival::Unreadable;
    }
    return q.next() ? Arrival::Repeated : Arrival::New;
}

bool PushedBatch::recordRun(const QJsonObject &batch, const char *function)
{
    const qint64 now = SystemClock::currentSecsSinceEpoch();
    return Write::run(Write::Statement(QStringLiteral("delete from pushedBatch where time < ?"),
                          { now - 2 * kWindowSeconds }),
               Mirror::None, function, __LINE__)
        && Write::run(
            Write::Statement(QStringLiteral("insert into pushedBatch (batch_id, time) values (?, ?)"),
                { JsonRead::textOr(batch.value(kBatchId)), JsonRead::integerOr(batch.value(kTime), now) }),
            Mirror::None, function, __LINE__);
}

std::optional<QVector<PushedBatch::Entry>> PushedBatch::entries(const QJsonObject &batch)
{
    QVector<QPair<qint64, Entry>> numbered;
    for (auto it = batch.constBegin(); it != batch.constEnd(); ++it) {
        if (it.key() == kSign || it.key() == kTime || it.key() == kBatchId)
            continue;
        qint64 number = 0;
        const QJsonObject item = it.value().toObject();
        const QString sql = JsonRead::textOr(item.value(QStringLiteral("sql")));
        if (!JsonRead::integer(it.key(), &number) || number < 0 || sql.trimmed().isEmpty())
            return std::nullopt;
        numbered.append({ number, Entry { it.key(), sql, JsonRead::textOr(item.value(QStringLiteral("notice_qt"))) } });
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QVector<Entry> out;
    for (const auto &n : numbered)
        out.append(n.second);
    return out;
}

namespace {

// The code of a statement, its quoted text kept; empty when it holds more than one statement.
std::optional<QString> oneStatement(const QString &sql)
{
    const QVector<SqlQuote::Segment> segments = SqlQuote::split(sql.trimmed());
    QString code;
    for (int i = 0; i < segments.size(); ++i) {
        QString text = segments.at(i).text;
        if (!segments.at(i).quoted) {
            // A last ";" ends the statement; any other starts a second one.
            if (i == segments.size() - 1 && text.trimmed().endsWith(QLatin1Char(';')))
                text = text.trimmed().chopped(1);
            if (text.contains(QLatin1Char(';')))
                return std::nullopt;
        }
        code += text;
    }
    return code;
}

} // namespace

QString PushedBatch::targetTable(const QString &sql)
{
    static const QRegularExpression target(
        QStringLiteral("^\\s*(?:(?:insert|replace)(?:\\s+or\\s+\\w+)?\\s+into|update(?:\\s+or\\s+\\w+)?|delete\\s+from)"
                       "\\s+[`\"\\[]?(\\w+)[`\"\\]]?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = target.match(sql);
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<QString> PushedBatch::refusal(const QString &sql)
{
    const std::optional<QString> code = oneStatement(sql);
    if (!code)
        return QStringLiteral("只能执行一条语句");
    const QString table = targetTable(*code);
    if (table.isEmpty())
        return QStringLiteral("只能执行增删改语句");
    if (table.compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0 || Database::tableColumns(table).isEmpty())
        return QStringLiteral("不能修改此表：") + table;
    return std::nullopt;
}
