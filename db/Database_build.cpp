#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QVariant>

// Statement text from the JSON objects the page sends. Column names are written only when they
// are plain identifiers, values only through the quoting helper: an edited record cannot change
// what the statement does, only which values it stores.

namespace {

bool allIdentifiers(const QStringList &names)
{
    for (const QString &n : names)
        if (!SqlQuote::isIdentifier(n))
            return false;
    return true;
}

QString valueList(const QJsonObject &values, const QStringList &columns)
{
    QStringList out;
    for (const QString &c : columns)
        out << Database::sqlValueText(values.value(c));
    return out.join(QLatin1Char(','));
}

QString updateText(const QString &table, QJsonObject values, const QString &keyColumn)
{
    if (!SqlQuote::isIdentifier(table) || !SqlQuote::isIdentifier(keyColumn))
        return {};
    // Without a usable key the statement would update every row (or row 0): refuse it.
    qint64 key = -1;
    if (!JsonRead::integer(values.value(keyColumn), &key) || key < 0)
        return {};
    values.remove(keyColumn);
    if (values.isEmpty() || !allIdentifiers(values.keys()))
        return {};
    QStringList assignments;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        assignments << QLatin1Char('`') + it.key() + QStringLiteral("` = ")
                + Database::sqlValueText(it.value());
    return QStringLiteral("update ") + table + QStringLiteral(" set ") + assignments.join(QLatin1Char(','))
        + QStringLiteral(" where ") + keyColumn + QStringLiteral(" = ") + SqlQuote::integer(key)
        + QLatin1Char(';');
}

} // namespace

QString Database::sqlValueText(const QJsonValue &value)
{
    if (value.isString())
        return SqlQuote::text(value.toString());
    if (value.isDouble()) {
        // Integers stay integers: ids past 2^53 and counts keep every digit.
        qint64 whole = 0;
        if (JsonRead::sentAsInteger(value, &whole))
            return SqlQuote::integer(whole);
        return SqlQuote::money(value.toDouble(), 2);
    }
    return QStringLiteral("''");
}

QString Database::buildInsertSql(const QString &table, QJsonObject values, const QStringList &columns)
{
    if (!SqlQuote::isIdentifier(table) || columns.isEmpty() || !allIdentifiers(columns))
        return {};
    return QStringLiteral("insert into ") + table + QStringLiteral(" ( ") + columns.join(QLatin1Char(','))
        + QStringLiteral(") values(") + valueList(values, columns) + QStringLiteral(");");
}

QString Database::buildUpdateSql(const QString &table, QJsonObject values)
{
    return updateText(table, values, QStringLiteral("id"));
}

QString Database::buildUpdateSql(const QString &table, QJsonObject values, const QString &keyColumn)
{
    const QString sql = updateText(table, values, keyColumn);
    qDebug() << sql;
    return sql;
}

QString Database::buildInsertHead(const QString &table, const QStringList &columns)
{
    if (!SqlQuote::isIdentifier(table) || columns.isEmpty() || !allIdentifiers(columns))
        return {};
    return QStringLiteral("insert into ") + table + QStringLiteral(" ( ") + columns.join(QLatin1Char(','))
        + QStringLiteral(") values");
}

QString Database::buildInsertValues(const QString &table, QJsonObject values, const QStringList &columns)
{
    Q_UNUSED(table);
    return QStringLiteral(" (") + valueList(values, columns) + QStringLiteral("),");
}
