#include "billing/charge/RequestSql.h"

#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QStringList>

QString RequestSql::integer(const QJsonObject &request, const char *key)
{
    return SqlQuote::integer(request.value(QLatin1String(key)).toInt());
}

QString RequestSql::money(const QJsonObject &request, const char *key)
{
    return SqlQuote::money(request.value(QLatin1String(key)).toDouble());
}

QString RequestSql::text(const QJsonObject &request, const char *key)
{
    return SqlQuote::text(request.value(QLatin1String(key)).toString());
}

QString RequestSql::update(const QString &table, QJsonObject request, qint64 id)
{
    return update(table, request, id, Database::tableColumns(table));
}

QString RequestSql::update(const QString &table, QJsonObject request, qint64 id, const QStringList &columns)
{
    request.remove(QStringLiteral("id"));
    for (const QString &key : request.keys())
        if (!columns.contains(key))
            return {};
    request.insert(QStringLiteral("id"), id);
    return Database::buildUpdateSql(table, request);
}

QJsonObject RequestSql::storedRow(const QString &table, const QJsonObject &request, qint64 *id)
{
    if (!JsonRead::integer(request.value(QStringLiteral("id")), id) || *id <= 0
        || !SqlQuote::isIdentifier(table))
        return {};
    return Database::selectListOne(
        QStringLiteral("select * from ") + table + QStringLiteral(" where id = ") + SqlQuote::integer(*id));
}
