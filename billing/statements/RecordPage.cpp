/*
 * Turns a request's filters into one where clause with its bound values, once, in the constructor;
 * the count, the page and the sums then all run on that clause through the caller's ReportFrame,
 * so they speak of the same rows. Statements that fail are noted by the frame, not here.
 */
#include "billing/statements/RecordPage.h"

#include "billing/statements/StatementPeriod.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QVariant>

namespace {

// The value a filter compares with, as the lists have always compared: an empty text is '0',
// a whole number stays whole, anything that is neither text nor number is ''.
QVariant filterValue(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString();
        return text.isEmpty() ? QStringLiteral("0") : text;
    }
    if (value.isDouble()) {
        qint64 whole = 0;
        if (JsonRead::sentAsInteger(value, &whole))
            return whole;
        return value.toDouble();
    }
    return QString();
}

} // namespace

RecordPage::RecordPage(ReportFrame &frame, const QString &table, const QString &rangeColumn,
    const QJsonObject &filters, const QStringList &allowed, const QString &condition)
    : m_frame(frame)
    , m_table(table)
    , m_rangeColumn(rangeColumn)
    , m_from(table)
{
    QStringList conditions;
    for (auto it = filters.begin(); it != filters.end(); ++it) {
        QString column;
        // The name put into the statement is the allowed list's own spelling, not the request's
        // key, so no request text becomes SQL.
        for (const QString &name : allowed)
            if (name.compare(it.key(), Qt::CaseInsensitive) == 0)
                column = name;
        if (column.isEmpty()) {
            // Ids and counts only: the key is the caller's text.
            QLOG_WARN() << "RecordPage: a filter outside the list's columns on" << table;
            // The "0" has no placeholder, so values gathered from earlier filters must go too.
            m_where = QStringLiteral("0");
            m_values.clear();
            return;
        }
        conditions << table + QStringLiteral(".`") + column + QStringLiteral("` = ?");
        m_values << filterValue(it.value());
    }
    // The range and the condition bind nothing: the values match the placeholders only while the
    // condition brings no "?" of its own.
    if (!rangeColumn.isEmpty())
        conditions << frame.within(table + QLatin1Char('.') + rangeColumn);
    // The brackets keep an "or" inside the condition from loosening the filters and the range.
    if (!condition.isEmpty())
        conditions << QLatin1Char('(') + condition + QLatin1Char(')');
    m_where = conditions.isEmpty() ? QStringLiteral("1") : conditions.join(QStringLiteral(" and "));
}

void RecordPage::readByDate()
{
    if (!m_rangeColumn.isEmpty())
        m_from = StatementPeriod::byDate(m_table, m_rangeColumn);
}

qint64 RecordPage::total()
{
    return qint64(figure(QStringLiteral("count(*)")));
}

QJsonObject RecordPage::rows(
    const QString &orderBy, const Database::PageWindow &window, const QString &columns)
{
    return m_frame.rows(QStringLiteral("select *")
            + (columns.isEmpty() ? QString() : QStringLiteral(", ") + columns) + QStringLiteral(" from ")
            + m_from + QStringLiteral(" where ") + m_where + QStringLiteral(" order by ") + orderBy
            + QStringLiteral(" limit ") + QString::number(window.size) + QStringLiteral(" offset ")
            + QString::number(window.start),
        m_values);
}

double RecordPage::figure(const QString &expression)
{
    return m_frame.price(QStringLiteral("select ") + expression + QStringLiteral(" as price from ") + m_from
            + QStringLiteral(" where ") + m_where,
        m_values);
}

Database::PageWindow RecordPage::everyRowWithoutLimit(const QJsonObject &paging)
{
    // A missing, zero or negative limit gives size -1, which SQLite reads as no limit; the page
    // asked for is then ignored.
    const qint64 limit = JsonRead::integerOr(paging.value(QLatin1String("limit")), 0);
    if (limit <= 0)
        return { 0, -1 };
    return Database::pageWindow(paging);
}

QJsonObject RecordPage::filtersOf(QJsonObject request)
{
    // Any other key stays, "limit" included, and would be taken as a filter, so an operation
    // removes its own keys as well.
    for (const char *key : { "page", "type", "startTime", "endTime" })
        request.remove(QLatin1String(key));
    return request;
}
