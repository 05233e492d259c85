/*
 * Runs prepared reads on the shared g_dbLocal connection, binding the values in placeholder order;
 * the two functions differ in how they hand rows back and report a failure.
 */
#include "db/FirstRow.h"

#include "app/state/globals.h"
#include "db/Database.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

std::optional<QSqlRecord> firstRow(const QString &sql, const QVariantList &values, const char *function)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        Database::recordError(sql, QLatin1String(function), __LINE__);
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    // The record holds its own values, so it outlives the query.
    return q.record();
}

bool eachRow(const QString &sql, const QVariantList &values, const char *function,
    const std::function<void(const QSqlQuery &)> &fn)
{
    QSqlQuery q(g_dbLocal);
    // Lets the driver drop rows already handed to fn.
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << function << sql << q.lastError().text();
        return false;
    }
    while (q.next())
        fn(q);
    return true;
}
