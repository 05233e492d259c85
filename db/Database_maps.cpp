/*
 * Loads lookup tables from the local database into global JSON objects, and does small upkeep at
 * the side. The name loaders join or read one table and store text under the row id, so later code
 * can look a name up without a query. The discount loader differs: it swaps its whole object
 * instead of adding to it. The vacuum and the reminder defaults each keep a mark in the
 * configuration file, which decides whether there is work to do on this call.
 */
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>

// The loaders add or overwrite entries and never remove one: a deleted row keeps its entry until
// the next start, as the pages that still show it expect.

namespace {

// Going through a 64-bit integer gives the same decimal key however the driver typed the column; a
// null id becomes "0". Readers of the global objects must build their keys the same way.
QString idKey(const QSqlQuery &query, int column = 0)
{
    return QString::number(query.value(column).toLongLong());
}

} // namespace

void Database::loadPoolTableNames()
{
    Database::forEachRow(
        QStringLiteral("select poolTable.id,poolTable.number,poolTableType.name,poolTable.is_alias,"
                       "poolTable.alias from poolTable join poolTableType on poolTableType.id = "
                       "poolTable.pool_table_type_id"),
        [](const QSqlQuery &q) {
            // A nonzero is_alias replaces the whole label with the alias; otherwise type name,
            // number and suffix are joined. Type "A" with number 5 gives "A5号台".
            const QString label = q.value(3).toInt() != 0
                ? q.value(4).toString()
                : q.value(2).toString() + q.value(1).toString() + QStringLiteral("号台");
            g_jsonPoolTableLabel.insert(idKey(q), label);
        });
}

void Database::loadPoolTableTypeNames()
{
    Database::forEachRow(
        QStringLiteral("SELECT poolTable.id,poolTableType.name from poolTable join poolTableType on "
                       "poolTableType.id = poolTable.pool_table_type_id"),
        [](const QSqlQuery &q) { g_jsonPoolTableTypeName.insert(idKey(q), q.value(1).toString()); });
}

void Database::loadCommodityUnitNames()
{
    // The columns are fetched with * and read by name, so their order in the table does not
    // matter, but renaming id or name would break the lookup.
    Database::forEachRow(QStringLiteral("SELECT * from commodityUnits"), [](const QSqlQuery &q) {
        g_jsonCommodityUnit.insert(QString::number(q.value(QStringLiteral("id")).toLongLong()),
            q.value(QStringLiteral("name")).toString());
    });
}

void Database::commodityIdForTypeFunc()
{
    qDebug() << "Database::commodityIdForTypeFunc";
    Database::forEachRow(
        QStringLiteral("SELECT commodity.id,commodityType.name from commodity join commodityType on "
                       "commodityType.id = commodity.type"),
        [](const QSqlQuery &q) { g_jsonCommodityTypeName.insert(idKey(q), q.value(1).toString()); });
}

void Database::loadAutoDiscounts()
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("select * from entireDiscount where is_auto = 1;")))
        return;
    // Built aside and assigned at the end, so a discount that is gone or no longer automatic also
    // leaves the global object. A failed query returns earlier and keeps the previous set. The key
    // is the time text: of two rows with the same time, the one read last wins.
    QJsonObject discounts;
    while (query.next())
        discounts.insert(query.value(QStringLiteral("time")).toString(),
            QJsonObject { { QStringLiteral("discount"), query.value(QStringLiteral("discount")).toDouble() },
                { QStringLiteral("next_day"), query.value(QStringLiteral("next_day")).toInt() },
                { QStringLiteral("id"), query.value(QStringLiteral("id")).toLongLong() } });
    g_jsonEntireDiscount = discounts;
}

void Database::vacuumWhenDue()
{
    const qint64 now = SystemClock::currentSecsSinceEpoch();
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    qint64 last = ini.value(QStringLiteral("TIMER"), QStringLiteral("LastRebuildTimer")).toLongLong();
    // A missing or unreadable stamp reads as 0. It is set to the present time, so the first run
    // only starts the period and does not vacuum.
    if (last == 0) {
        ini.setValue(QStringLiteral("TIMER"), QStringLiteral("LastRebuildTimer"), now);
        last = now;
    }
    // 2592000 seconds are 30 days of 86400 seconds. A clock set back makes the difference
    // negative, which merely postpones the work.
    if (now - last > 2592000) {
        ini.setValue(QStringLiteral("TIMER"), QStringLiteral("LastRebuildTimer"), now);
        // SQLite refuses VACUUM inside a transaction, so this must not be called while one is open
        // on g_dbLocal.
        QSqlQuery query(g_dbLocal);
        query.exec(QStringLiteral("VACUUM;"));
    }
}

void Database::initVoiceReminderIntervalSetting()
{
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    if (ini.value(QStringLiteral("SURPLUS"), QStringLiteral("initVoiceReminderIntervalSettingData")).toInt()
        == 1)
        return;
    // The default rows a table lacks, by their default interval, written together or not at all
    // (the next start tries again). Rows already there are the venue's own choice, kept with their
    // ids: the flag is lost with the configuration file, the rows are not.
    const char *const function = "Database::initVoiceReminderIntervalSetting";
    // The returns between here and the commit leave the transaction uncommitted, which is what
    // keeps a partial set of defaults out of the table.
    TransactionScope tx(function, TransactionScope::Savepoint);
    QSet<int> present;
    QSqlQuery existing(g_dbLocal);
    if (!existing.exec(QStringLiteral("select default_interval from voice_reminder_interval_setting")))
        return;
    while (existing.next())
        present.insert(existing.value(0).toInt());
    // Each row follows the column order of the insert below: default interval and type, custom
    // interval and type, is_select. Only the row with interval 1 starts out selected.
    static const int rows[4][5]
        = { { 30, 0, 30, 0, 0 }, { 1, 1, 1, 1, 1 }, { 3, 1, 3, 1, 0 }, { 5, 1, 5, 1, 0 } };
    for (const auto &row : rows) {
        // Only the default interval identifies a row. With 30 and 3 already in the table, just 1
        // and 5 are inserted.
        if (present.contains(row[0]))
            continue;
        QStringList values;
        for (int v : row)
            values << QString::number(v);
        if (!Write::insert(
                QStringLiteral("insert into voice_reminder_interval_setting(`default_interval`, "
                               "`default_type`, `custom_interval`, `custom_type`, `is_select`) values (")
                    + values.join(QStringLiteral(", ")) + QLatin1Char(')'),
                QStringLiteral("voice_reminder_interval_setting"), function, __LINE__))
            return;
    }
    // The flag is set only after a successful commit. When all the rows were already there, the
    // loop inserts nothing and the flag is still set, so later calls return early.
    if (tx.commit())
        ini.setValue(QStringLiteral("SURPLUS"), QStringLiteral("initVoiceReminderIntervalSettingData"), 1);
}

void Database::operationLog(
    const QString &level, const QString &module, const QString &title, const QString &detail)
{
    Q_UNUSED(level);
    Q_UNUSED(module);
    Q_UNUSED(title);
    Q_UNUSED(detail);
}

void Database::memberBalanceChanged(int memberId, int chainMemberId, const QString &balance, int isChain)
{
    Q_UNUSED(memberId);
    Q_UNUSED(chainMemberId);
    Q_UNUSED(balance);
    Q_UNUSED(isChain);
}
