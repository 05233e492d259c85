/*
 * Chooses between the live charge tables and their snapshot copies, and reads settings, rules,
 * modes and member prices from the side chosen. A Source carries that choice as a table and a
 * condition, which the readers paste into their statements. A settingId above 0 selects the
 * snapshot throughout, so callers must pass the same pair of ids to each reader of one session.
 */
#include "db/tables/chargeSnapshot.h"

#include "app/state/globals.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/PassLog.h"
#include "billing/kernel/RuleHours.h"
#include "db/Database.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace tables::chargeSnapshot {

namespace {

    QString everyRow(const Source &source)
    {
        return QStringLiteral("SELECT * FROM ") + source.table + QStringLiteral(" WHERE ") + source.condition;
    }

    // Only the rules need their hours normalised; the setting is handed on as read.
    Charge read(const Source &setting, const Source &rules)
    {
        Charge loaded;
        loaded.setting = Database::selectList(everyRow(setting));
        loaded.rules = Database::selectList(everyRow(rules));
        RuleHours::normalizeRuleHours(loaded.rules);
        return loaded;
    }

} // namespace

Source live(const QString &liveTable, const QString &liveKey, int chargeId)
{
    return { liveTable, liveKey + QStringLiteral(" = ") + QString::number(chargeId), false };
}

Source snapshot(const QString &liveTable, int settingId)
{
    return { liveTable + QStringLiteral("_copy1"),
        QStringLiteral("setting_id = ") + QString::number(settingId), true };
}

// With a snapshot, liveKey and chargeId are ignored, so a session whose charge_id has changed
// still reads its own snapshot.
Source of(const QString &liveTable, const QString &liveKey, int chargeId, int settingId)
{
    return settingId > 0 ? snapshot(liveTable, settingId) : live(liveTable, liveKey, chargeId);
}

Charge liveCharge(int chargeId)
{
    return read(live(QStringLiteral("chargeSetting"), QStringLiteral("id"), chargeId),
        live(QStringLiteral("chargeRule"), QStringLiteral("set_id"), chargeId));
}

Charge snapshotCharge(int settingId)
{
    return read(snapshot(QStringLiteral("chargeSetting"), settingId),
        snapshot(QStringLiteral("chargeRule"), settingId));
}

Charge charge(int chargeId, int settingId)
{
    // This test must stay the same as in of(), or modeId() could answer from a different side than
    // the rules being priced.
    return settingId > 0 ? snapshotCharge(settingId) : liveCharge(chargeId);
}

int modeId(qint64 chargeId, qint64 settingId)
{
    const Source source
        = of(QStringLiteral("chargeSetting"), QStringLiteral("id"), int(chargeId), int(settingId));
    QSqlQuery q(g_dbLocal);
    return q.exec(QStringLiteral("select mode_id from ") + source.table + QStringLiteral(" where ")
               + source.condition)
            && q.next()
        ? q.value(0).toInt()
        : 0;
}

// Only the first row, keyed "0", is looked at, as the rows come from a read of a single setting.
SettingKey keyOf(const QJsonObject &settingRows)
{
    const QJsonObject row = settingRows.value(QStringLiteral("0")).toObject();
    return { static_cast<int>(RowValue::whole(row.value(QStringLiteral("id")))),
        static_cast<int>(RowValue::whole(row.value(QStringLiteral("mode_id")))) };
}

QString memberPriceQuery(int levelId, int setId, int settingId, int modeId, int ruleId)
{
    const Source source = of(QStringLiteral("chargeMemberLevel"), QStringLiteral("set_id"), setId, settingId);
    QStringList conditions { QStringLiteral("member_level_id = %1").arg(levelId), source.condition,
        QStringLiteral("status = 1"), QStringLiteral("is_del = 0") };
    // Outside mode 4 a ruleId is ignored, and in mode 4 an id of 0 or less leaves the rule out of
    // the condition.
    if (modeId == 4 && ruleId > 0)
        conditions << QStringLiteral("rule_id = %1").arg(ruleId);
    return QStringLiteral("SELECT price, status FROM %1 WHERE %2")
        .arg(source.table, conditions.join(QStringLiteral(" AND ")));
}

// The mode comes from settingRows but the table from settingId, so both must describe the same
// setting. A missing row, a failed read and a price of 0 or less all give 0, which callers must
// take as no member price, not as free play.
double memberLevelPrice(int levelId, int settingId, const QJsonObject &settingRows, int ruleId)
{
    const SettingKey key = keyOf(settingRows);
    const QString sql = memberPriceQuery(levelId, key.setId, settingId, key.modeId, ruleId);
    qCDebug(passLog).noquote() << "查询会员价SQL:" << sql;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql) || !q.next())
        return 0;
    const double price = q.value(QStringLiteral("price")).toDouble();
    return q.value(QStringLiteral("status")).toInt() == 1 && price > 0 ? price : 0;
}

} // namespace tables::chargeSnapshot
