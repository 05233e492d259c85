/*
 * Runs read statements on the local database and hands the rows back as JSON objects, comma-joined
 * text or single values. The list readers that go through runListQuery report a failure inside
 * their result, as a "message" entry where rows would be, so a caller has to look for that key
 * before it walks the rows. selectListOne, selectListId and selectListName record the error but
 * return an empty result. The single-value readers share firstValue, which records nothing, so for
 * them a failed statement looks like a missing row.
 */
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

using RowSet::Ints;
using RowSet::Reals;

QJsonObject rowObject(const QSqlQuery &query, const QSqlRecord &record, Ints ints, Reals reals)
{
    return RowSet::row(query, record, ints, reals);
}

QString failureText(const QSqlQuery &query)
{
    return QStringLiteral("sql语句执行错误 << ") + query.lastError().text() + QStringLiteral(" >>");
}

// Runs sql; on failure records it under the caller's name and fills "message" of result.
bool runListQuery(QSqlQuery &query, const QString &sql, const char *function, int line, QJsonObject &result)
{
    if (query.exec(sql))
        return true;
    Database::recordError(sql, QLatin1String(function), line);
    result.insert(QStringLiteral("message"), failureText(query));
    qDebug() << result;
    return false;
}

// Keys are the row numbers as text, counted from first: with first = 1, three rows get "1", "2"
// and "3". QJsonObject sorts its keys as text, so "10" comes before "2"; to keep the order of the
// query, look rows up by number instead of iterating.
QJsonObject numberedRows(
    const QString &sql, const char *function, int line, int first, Ints ints, Reals reals)
{
    QSqlQuery query(g_dbLocal);
    QJsonObject result;
    if (!runListQuery(query, sql, function, line, result))
        return result;
    // Taken before the first next(), the record describes the columns but holds no row's values;
    // one copy serves the whole loop.
    const QSqlRecord record = query.record();
    int n = first;
    while (query.next())
        result.insert(QString::number(n++), rowObject(query, record, ints, reals));
    return result;
}

// Reads one column of the first row and ignores further rows. found tells a row with a null column
// (true) from no row, but a failed statement and an empty result both leave it false.
QVariant firstValue(const QString &sql, const QString &column, bool *found = nullptr)
{
    QSqlQuery query(g_dbLocal);
    const bool has = query.exec(sql) && query.next();
    if (found)
        *found = has;
    return has ? query.value(column) : QVariant();
}

} // namespace

QJsonObject Database::selectList(const QString &sql)
{
    // __LINE__ is expanded here, so a recorded error points at the public method and not at the
    // shared helper.
    return numberedRows(sql, "Database::selectList", __LINE__, 0, Ints::ViaDouble, Reals::TwoDecimals);
}

// Differs from the one-argument form in more than the first number: integers are converted with
// Ints::ViaInteger, there with Ints::ViaDouble.
QJsonObject Database::selectList(const QString &sql, int first)
{
    return numberedRows(sql, "Database::selectList", __LINE__, first, Ints::ViaInteger, Reals::TwoDecimals);
}

QJsonObject Database::selectListDoubleToString(const QString &sql)
{
    return numberedRows(
        sql, "Database::selectListDoubleToString", __LINE__, 0, Ints::ViaDouble, Reals::ShortestText);
}

// Keys each row by its values in keyColumns: columns "a,b" holding 3 and 7 give the key "3,7". The
// names are split at commas and not trimmed, so they must be written without spaces. Of two rows
// with the same key the later one stays.
QJsonObject Database::selectListKey(const QString &sql, const QString &keyColumns)
{
    QSqlQuery query(g_dbLocal);
    QJsonObject result;
    if (!runListQuery(query, sql, "Database::selectListKey", __LINE__, result))
        return result;
    const QStringList keys = keyColumns.split(QLatin1Char(','));
    const QSqlRecord record = query.record();
    while (query.next()) {
        QStringList parts;
        for (const QString &k : keys)
            parts << query.value(k).toString();
        result.insert(
            parts.join(QLatin1Char(',')), rowObject(query, record, Ints::ViaDouble, Reals::TwoDecimals));
    }
    return result;
}

// The key is the column read as a whole number; null or non-numeric text becomes "0", and a
// repeated key keeps the last row.
QJsonObject Database::getListColumnSubscript(const QString &sql, const QString &column)
{
    QSqlQuery query(g_dbLocal);
    QJsonObject result;
    if (!runListQuery(query, sql, "Database::getListColumnSubscript", __LINE__, result))
        return result;
    const QSqlRecord record = query.record();
    while (query.next())
        result.insert(QString::number(query.value(column).toLongLong()),
            rowObject(query, record, Ints::ViaDouble, Reals::TwoDecimals));
    return result;
}

// Both a failed statement and an empty result return an empty object; the message goes to the
// debug output only.
QJsonObject Database::selectListOne(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        recordError(sql, QStringLiteral("Database::selectListOne"), __LINE__);
        qDebug() << QJsonObject { { QStringLiteral("message"), failureText(query) } };
        return {};
    }
    if (!query.first())
        return {};
    // Reals are read as doubles: a single-precision read changes 131072.01 into 131072.02.
    return rowObject(query, query.record(), Ints::ViaInteger, Reals::TwoDecimals);
}

// Rows sit in an array, which keeps the query's order. "data" is present even after a failure, as
// an empty array beside "message". Values skip the RowSet conversions used by the other list
// readers.
QJsonObject Database::selectListar(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    QJsonObject result;
    QJsonArray rows;
    if (runListQuery(query, sql, "Database::selectListar", __LINE__, result)) {
        const QSqlRecord record = query.record();
        while (query.next()) {
            QJsonObject row;
            for (int i = 0; i < record.count(); ++i)
                row.insert(record.fieldName(i), QJsonValue::fromVariant(query.value(i)));
            rows.append(row);
        }
    }
    result.insert(QStringLiteral("data"), rows);
    return result;
}

// The select must return a column called id. Ids 4 and 9 give "4,9".
QString Database::selectListId(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        recordError(sql, QStringLiteral("Database::selectListId"), __LINE__);
        return {};
    }
    QStringList ids;
    while (query.next())
        ids << QString::number(query.value(QStringLiteral("id")).toLongLong());
    return ids.join(QLatin1Char(','));
}

QString Database::selectListName(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        recordError(sql, QStringLiteral("Database::selectListName"), __LINE__);
        return {};
    }
    QStringList names;
    while (query.next())
        names << query.value(QStringLiteral("name")).toString();
    return names.join(QLatin1Char(','));
}

int Database::selectCount(const QString &sql)
{
    return firstValue(sql, QStringLiteral("count")).toInt();
}

// A sum over no rows is null in SQL and reads as 0.0 here, the same as a failed statement.
double Database::selectPrice(const QString &sql)
{
    return firstValue(sql, QStringLiteral("price")).toDouble();
}

QString Database::selectValue(const QString &sql, const QString &column)
{
    return firstValue(sql, column).toString();
}

// The placeholder covers a rejected table name, a failed statement and a missing row; a row whose
// column is null gives empty text instead. column is looked up in the fetched row and never enters
// the SQL, so only table is checked.
QString Database::selectValueById(const QString &table, int id, const QString &column)
{
    bool found = false;
    QVariant value;
    if (SqlQuote::isIdentifier(table))
        value = firstValue(
            QStringLiteral("select * from ") + table + QStringLiteral(" where id = ") + QString::number(id),
            column, &found);
    return found ? value.toString() : QStringLiteral("未知");
}

// Tests for a row, not for its content: a "select count(*)" returns a row even when the count is 0
// and would give true.
bool Database::selectExists(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    return query.exec(sql) && query.next();
}

// Names cannot be bound as parameters, so both are checked before they join the text; a rejected
// name counts as 0.
int Database::countWhere(int value, const QString &table, const QString &column)
{
    if (!SqlQuote::isIdentifier(table) || !SqlQuote::isIdentifier(column))
        return 0;
    return selectCount(QStringLiteral("select count(*) as count from ") + table + QStringLiteral(" where ")
        + column + QStringLiteral(" = ") + QString::number(value));
}

QJsonObject Database::selectWhere(const QString &table, const QString &condition)
{
    return selectList(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + condition);
}

bool Database::onlyExecute(const QString &sql)
{
    return Write::run(sql, Mirror::None, "Database::onlyExecute", __LINE__);
}
