/*
 * Keeps the per-table usage rows of a date and feeds their used seconds into the global
 * g_jsonUsageSecond, a two-level object keyed by type id and then by table number, both as decimal
 * strings.
 */
#include "db/tables/usageRate.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"

#include <QJsonObject>
#include <QVariant>

bool tables::usageRate::ensureRow(
    qint64 number, qint64 typeId, const QString &date, const char *function, int line)
{
    // An existing row is left as it is, so a repeated call does not reset its counted seconds.
    if (Database::selectExists(QStringLiteral("select id from usageRate where poolTableNumber = ")
            + SqlQuote::integer(number) + QStringLiteral(" and pool_table_type_id = ")
            + SqlQuote::integer(typeId) + QStringLiteral(" and date = ") + SqlQuote::text(date)
            + QLatin1Char(';')))
        return true;
    return Write::insert(
        { QStringLiteral(
              "insert into usageRate (date,poolTableNumber,usageRate,useSecond,pool_table_type_id) "
              "values (?,?,0,0,?)"),
            { date, number, typeId } },
        QStringLiteral("usageRate"), function, line)
        .has_value();
}

void tables::usageRate::loadSeconds(const QString &date)
{
    Database::forEachRow(
        QStringLiteral("select pool_table_type_id, poolTableNumber, useSecond from usageRate where date = ")
            + SqlQuote::text(date) + QLatin1Char(';'),
        [](const QSqlQuery &q) {
            const QString type = QString::number(q.value(0).toLongLong());
            // value() hands out a copy, so the changed object has to be inserted again; a type
            // without an entry starts from an empty object.
            QJsonObject seconds = g_jsonUsageSecond.value(type).toObject();
            seconds.insert(QString::number(q.value(1).toLongLong()), q.value(2).toInt());
            g_jsonUsageSecond.insert(type, seconds);
        });
}
