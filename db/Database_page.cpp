#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QLocale>
#include <QSqlQuery>
#include <QVariant>

#include <limits>

// The list operations hand the page's request to these helpers. Names from the request (filter
// keys, order and range columns) are used only when they are columns of the table; values enter
// the text only through the quoting helper.

namespace {

constexpr int kAllRows = 1000000;

// The column as the table names it, or empty; SQLite compares names without case.
QString columnOf(const QStringList &columns, const QString &name)
{
    for (const QString &c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

QString filterValueText(const QJsonValue &value)
{
    if (value.isString()) {
        const QString s = value.toString();
        return s.isEmpty() ? QStringLiteral("'0'") : SqlQuote::text(s);
    }
    if (value.isDouble()) {
        qint64 whole = 0;
        if (JsonRead::sentAsInteger(value, &whole))
            return SqlQuote::integer(whole);
        // Every digit the number has: 1234567.5 must not match rows of 1234570.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return QStringLiteral("''");
}

// A page number or size: a JSON number or a numeric text, 0 when it is neither or too large.
int pagingInt(const QJsonValue &value)
{
    const qint64 v = JsonRead::integerOr(value, 0);
    return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? 0 : int(v);
}

// The conditions of a list: filter keys and the range column checked against the table's
// columns, values quoted. `qualified` names every column with its table, for statements that
// join other tables.
QStringList conditionsOf(const QString &table, const QStringList &columns, QJsonObject filter,
    const QJsonObject &range, bool qualified, bool *refused)
{
    *refused = false;
    const QString prefix = qualified ? table + QLatin1Char('.') : QString();
    QStringList conditions;
    filter.remove(QStringLiteral("page"));
    for (auto it = filter.constBegin(); it != filter.constEnd(); ++it) {
        const QString column = columnOf(columns, it.key());
        if (column.isEmpty()) {
            QLOG_WARN() << "selectPage: no column" << it.key() << "in" << table;
            *refused = true;
            return {};
        }
        conditions << prefix + QLatin1Char('`') + column + QStringLiteral("` = ") + filterValueText(it.value());
    }

    const QString rangeColumn = range.value(QStringLiteral("column")).toString();
    const QString rangeStart = range.value(QStringLiteral("start_time")).toString();
    const QString rangeEnd = range.value(QStringLiteral("end_time")).toString();
    if (range.size() == 3 && !rangeColumn.isEmpty() && !rangeStart.isEmpty() && !rangeEnd.isEmpty()) {
        // A range may name its column with the table ("orders.pay_time").
        const QString tablePrefix = table + QLatin1Char('.');
        const bool named = rangeColumn.startsWith(tablePrefix);
        const QString column = columnOf(columns, named ? rangeColumn.mid(tablePrefix.size()) : rangeColumn);
        if (column.isEmpty()) {
            QLOG_WARN() << "selectPage: no column" << rangeColumn << "in" << table;
            *refused = true;
            return {};
        }
        conditions << (named ? tablePrefix : prefix) + column + QStringLiteral(" between ")
                + SqlQuote::text(rangeStart) + QStringLiteral(" and ")
                + SqlQuote::text(rangeEnd);
    }
    return conditions;
}

QJsonObject page(const QString &table, QJsonObject filter, const QJsonObject &order,
    const QJsonObject &paging, const QJsonObject &range, const QString &condition, bool readsSize)
{
    const Database::PageWindow window = Database::pageWindow(paging, readsSize);
    const QString limit = QStringLiteral(" limit ") + QString::number(window.start) + QLatin1Char(',')
        + QString::number(window.size);

    QJsonObject result { { QStringLiteral("total"), 0 }, { QStringLiteral("sql"), QString() },
        { QStringLiteral("start"), double(window.start) }, { QStringLiteral("size"), window.size } };
    if (!SqlQuote::isIdentifier(table)) {
        QLOG_WARN() << "selectPage: not a table name:" << table;
        return result;
    }
    const QStringList columns = Database::tableColumns(table);
    bool refused = false;
    QStringList conditions = conditionsOf(table, columns, filter, range, false, &refused);
    // The caller's own condition is program text, not request data.
    if (!condition.isEmpty())
        conditions << condition;

    // A filter on something the table does not have matches no row; dropping it would list
    // rows the caller did not ask for.
    const QString from = QStringLiteral(" from ") + table;
    if (refused) {
        result.insert(
            QStringLiteral("sql"), QStringLiteral("select *") + from + QStringLiteral(" where 0") + limit);
        return result;
    }
    const QString where = conditions.isEmpty()
        ? QString()
        : QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));

    QString orderBy;
    if (order.size() == 2) {
        const QString column = columnOf(columns, order.value(QStringLiteral("column")).toString());
        const QString direction = order.value(QStringLiteral("type")).toString().toLower();
        if (!column.isEmpty()) {
            orderBy = QStringLiteral(" order by ") + column;
            if (direction == QLatin1String("asc") || direction == QLatin1String("desc"))
                orderBy += QLatin1Char(' ') + direction;
        }
    }

    QSqlQuery count(g_dbLocal);
    if (count.exec(QStringLiteral("select count(*) as count") + from + where) && count.next())
        result.insert(QStringLiteral("total"), count.value(0).toLongLong());
    result.insert(QStringLiteral("sql"), QStringLiteral("select *") + from + where + orderBy + limit);
    return result;
}

} // namespace

Database::PageWindow Database::pageWindow(const QJsonObject &paging, bool readsSize)
{
    const int pageNumber = pagingInt(paging.value(QStringLiteral("page")));
    int size = paging.contains(QStringLiteral("limit")) ? pagingInt(paging.value(QStringLiteral("limit")))
                                                        : kAllRows;
    if (readsSize && size == kAllRows && paging.contains(QStringLiteral("size")))
        size = pagingInt(paging.value(QStringLiteral("size")));
    return { pageNumber > 1 ? qint64(size) * (pageNumber - 1) : 0, size };
}

std::optional<QStringList> Database::pageConditions(
    const QString &table, const QJsonObject &filter, const QJsonObject &range)
{
    if (!SqlQuote::isIdentifier(table))
        return std::nullopt;
    bool refused = false;
    const QStringList conditions = conditionsOf(table, tableColumns(table), filter, range, true, &refused);
    if (refused)
        return std::nullopt;
    return conditions;
}

QStringList Database::tableColumns(const QString &table)
{
    QStringList columns;
    if (!SqlQuote::isIdentifier(table))
        return columns;
    QSqlQuery query(g_dbLocal);
    query.exec(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");"));
    while (query.next())
        columns << query.value(QStringLiteral("name")).toString();
    return columns;
}

QJsonObject Database::selectPage(
    const QString &table, QJsonObject filter, QJsonObject order, QJsonObject paging, QJsonObject range)
{
    return page(table, filter, order, paging, range, QString(), false);
}

QJsonObject Database::selectPage(const QString &table, QJsonObject filter, QJsonObject order,
    QJsonObject paging, QJsonObject range, const QString &condition)
{
    return page(table, filter, order, paging, range, condition, true);
}
