/*
 * Freezes a live charge setting and its child rows into tables named with the suffix _copy1. copy
 * checks that the setting exists, opens a savepoint and lets copyRows write the setting first,
 * because the snapshot id gained there links the service fee, rules and member prices that follow.
 * Column lists are read from the schema at run time, so each insert names just the columns both
 * tables have. copyEverySetting repeats this for all live settings and then points sessions and
 * bookings at the results; repairAtStartUp decides from two stored flags whether that is needed.
 */
#include "db/ChargeSnapshot.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"

#include <QDebug>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kFunction = "Charge::chargeCopy";

QStringList columnsOf(const QString &table)
{
    QStringList names;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");")))
        while (q.next())
            names << q.value(1).toString();
    return names;
}

// The live columns its snapshot table repeats, quoted ("end" is a keyword); the snapshot's own
// columns (setting_id, setting_ids, admin_name, update_time) are not in the live table.
QString sharedColumns(const QString &live)
{
    // The order follows the snapshot table, and callers use the one string both as insert list and
    // as select list, which keeps the positions matched. Live columns a, b, end against snapshot
    // columns setting_ids, a, end give "a","end".
    const QStringList liveColumns = columnsOf(live);
    QStringList shared;
    for (const QString &column : columnsOf(live + QStringLiteral("_copy1")))
        if (liveColumns.contains(column))
            shared << '"' + column + '"';
    return shared.join(',');
}

// Reads the whole first column before returning, so no query is still open on these rows when the
// caller starts inserting. A failed query looks the same as no rows.
QList<qint64> ids(const QString &sql, int setId)
{
    QList<qint64> found;
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(setId);
    if (q.exec())
        while (q.next())
            found << q.value(0).toLongLong();
    return found;
}

// One live child row into its snapshot table, queued by its new setting_ids.
bool copyChild(const QString &live, qint64 rowId, qint64 settingId)
{
    const QString columns = sharedColumns(live);
    // The placeholder in the select list comes before the one in the where clause, so settingId is
    // bound first and rowId second. setting_id ties the row to its parent snapshot, while
    // setting_ids is the child row's own key.
    const QString sql = QStringLiteral("insert into ") + live + QStringLiteral("_copy1 (") + columns
                        + QStringLiteral(",setting_id) select ") + columns + QStringLiteral(",? from ") + live
                        + QStringLiteral(" where id = ?;");
    return Write::insert(Write::Statement(sql, {settingId, rowId}), live + QStringLiteral("_copy1"),
                         QStringLiteral("setting_ids"), kFunction, __LINE__)
        .has_value();
}

bool copyRows(int id, std::optional<int> settingId)
{
    const QString columns = sharedColumns(QStringLiteral("chargeSetting"));
    QString sql = QStringLiteral("insert into chargeSetting_copy1 (") + columns + QStringLiteral(",admin_name,update_time");
    // Values must be added in the order of the placeholders: operator, time, the optional
    // setting_id, then the live id. For copy(7, 7) the select ends in ",?,?,? from chargeSetting
    // where id = ?", bound to operator, time, 7, 7.
    QVariantList values {g_strOperatorName, Database::currentDateTimeText()};
    if (settingId) {
        sql += QStringLiteral(",setting_id");
        values << *settingId;
    }
    sql += QStringLiteral(") select ") + columns + QStringLiteral(",?,?") + (settingId ? QStringLiteral(",?") : QString())
           + QStringLiteral(" from chargeSetting where id = ?;");
    values << id;
    if (settingId)
        qDebug() << "select * from chargeSetting where id = " + QString::number(id) << "chargeSetting_copy1";

    const std::optional<qint64> snapshot = Write::insert(Write::Statement(sql, values), QStringLiteral("chargeSetting_copy1"),
                                                         QStringLiteral("setting_id"), kFunction, __LINE__);
    if (!snapshot)
        return false;

    // Only the first service-fee row counts; rules and member prices in the order stored,
    // flagged rows included.
    const struct
    {
        const char *table;
        const char *select;
    } children[] = {
        {"chargeServeCost", "select id from chargeServeCost where set_id = ? order by id limit 1"},
        {"chargeRule", "select id from chargeRule where set_id = ? order by id"},
        {"chargeMemberLevel", "select id from chargeMemberLevel where set_id = ? order by id"},
    };
    // The first child that fails ends the loop; copy then rolls back the setting and the children
    // already written.
    for (const auto &child : children) {
        const QString table = QLatin1String(child.table);
        if (settingId)
            qDebug() << "select * from " + table + " where set_id = " + QString::number(id) << table + "_copy1";
        for (qint64 rowId : ids(QLatin1String(child.select), id))
            if (!copyChild(table, rowId, *snapshot))
                return false;
    }
    return true;
}

} // namespace

bool ChargeSnapshot::copy(int id, std::optional<int> settingId)
{
    // INSERT … SELECT of no row runs without error: a missing setting is a failed copy, kept
    // as an error row outside the copy's savepoint.
    if (ids(QStringLiteral("select id from chargeSetting where id = ?"), id).isEmpty()) {
        Database::recordError(QStringLiteral("select * from chargeSetting where id = ") + QString::number(id),
                              QLatin1String(kFunction), __LINE__);
        return false;
    }
    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    if (!tx.isActive() || !copyRows(id, settingId)) {
        tx.rollback();
        return false;
    }
    return tx.commit();
}

// Settings are copied under their own ids, which is why setting_id can simply be set to charge_id:
// setting 5 becomes snapshot 5, and a session with charge_id 5 points at it.
bool ChargeSnapshot::copyEverySetting(bool unpointedOnly, const char *function)
{
    QList<qint64> settings;
    Database::forEachRow(QStringLiteral("select id from chargeSetting order by id;"),
                         [&](const QSqlQuery &q) { settings << q.value(0).toLongLong(); });
    if (settings.isEmpty())
        return true;
    // copyRows takes admin_name from this global, so it has to be set before the loop.
    g_strOperatorName = QStringLiteral("系统设置");
    for (qint64 id : settings)
        copy(int(id), int(id));
    const QString condition = unpointedOnly ? QStringLiteral(" where setting_id = 0;") : QStringLiteral(";");
    bool ok = true;
    for (const char *table : {"billingRecord", "assistantRecord"})
        ok = Write::run(QStringLiteral("update ") + QLatin1String(table) + QStringLiteral(" set setting_id = charge_id")
                            + condition,
                        Mirror::Update, function, __LINE__)
            && ok;
    return ok;
}

void ChargeSnapshot::repairAtStartUp(Ini::EasyIni &ini)
{
    const char *const function = "Database::Initialize";
    const QString section = QStringLiteral("SURPLUS");
    const bool hasSetting = !ids(QStringLiteral("select id from chargeSetting limit ?"), 1).isEmpty();
    // A flag that does not read as a number counts as 0, so an ini file without it takes the
    // first-copy path.
    if (ini.value(section, QStringLiteral("chargeSettingCopy")).toInt() == 0) {
        if (!hasSetting)
            return;
        copyEverySetting(true, function);
        // Written once the start-up's work is stored: a start cut short copies again.
        TransactionScope::afterCommit([&ini, section] {
            ini.setValue(section, QStringLiteral("chargeSettingCopy"), 1);
            // Both flags are set, or the next start would empty and rebuild the snapshots just
            // made.
            ini.setValue(section, QStringLiteral("chargeSettingCopyFix"), 1);
        });
        return;
    }
    if (ini.value(section, QStringLiteral("chargeSettingCopyFix")).toInt() != 0)
        return;
    for (const char *table : {"chargeMemberLevel_copy1", "chargeRule_copy1", "chargeServeCost_copy1", "chargeSetting_copy1"}) {
        const QString name = QLatin1String(table);
        // The counter goes back to 0 only once the table is really empty, so that automatic
        // numbering starts again at 1.
        if (Write::run(QStringLiteral("delete from ") + name + QLatin1Char(';'), Mirror::Delete, function, __LINE__))
            Write::run(QStringLiteral("UPDATE sqlite_sequence SET seq = 0 WHERE name = '") + name + QStringLiteral("';"),
                       Mirror::None, function, __LINE__);
    }
    // Sessions may still hold snapshot ids that were just deleted, so all of them are pointed
    // anew, not only those at 0.
    copyEverySetting(false, function);
    TransactionScope::afterCommit(
        [&ini, section] { ini.setValue(section, QStringLiteral("chargeSettingCopyFix"), 1); });
}

// With snapshots 3 and 9 of the same setting the answer is 9. A failed query also answers 0.
int ChargeSnapshot::newestSnapshotId(int id)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select setting_id from chargeSetting_copy1 where id =") + QString::number(id)
            + QStringLiteral(" order by setting_id desc limit 0,1;"))
        && q.next())
        return q.value(0).toInt();
    return 0;
}
