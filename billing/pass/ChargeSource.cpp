/*
 * Picks the live or the snapshot table for a charge setting and reads its mode and member price
 * from the local database. The choice is made once, as a table name and a condition in SQL text,
 * which the queries paste in. The price lookup takes the setting's id and mode from rows the
 * caller already holds, builds its query from them and runs it.
 */
#include "billing/pass/ChargeSource.h"

#include "app/state/globals.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/PassLog.h"

#include <QDebug>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

ChargeSource ChargeSource::of(const QString &liveTable, const QString &liveKey, int chargeId, int settingId)
{
    // With settingId 7, "chargeRule" becomes "chargeRule_copy1" under "setting_id = 7", and
    // chargeId and liveKey go unused; 0 or a negative id selects the live table.
    if (settingId > 0)
        return { liveTable + QStringLiteral("_copy1"),
            QStringLiteral("setting_id = ") + QString::number(settingId), true };
    return { liveTable, liveKey + QStringLiteral(" = ") + QString::number(chargeId), false };
}

int ChargeSource::modeId(qint64 chargeId, qint64 settingId)
{
    const ChargeSource source = of(QStringLiteral("chargeSetting"), QStringLiteral("id"),
        static_cast<int>(chargeId), static_cast<int>(settingId));
    // A failed query and an absent row both end as 0.
    QSqlQuery q(g_dbLocal);
    return q.exec(QStringLiteral("select mode_id from ") + source.table + QStringLiteral(" where ")
               + source.condition)
            && q.next()
        ? q.value(0).toInt()
        : 0;
}

ChargeSource::SettingKey ChargeSource::keyOf(const QJsonObject &settingRows)
{
    const QJsonObject row = settingRows.value(QStringLiteral("0")).toObject();
    return { static_cast<int>(RowValue::whole(row.value(QStringLiteral("id")))),
        static_cast<int>(RowValue::whole(row.value(QStringLiteral("mode_id")))) };
}

QString ChargeSource::memberPriceQuery(int levelId, int setId, int settingId, int modeId, int ruleId)
{
    const ChargeSource source
        = of(QStringLiteral("chargeMemberLevel"), QStringLiteral("set_id"), setId, settingId);
    QStringList conditions { QStringLiteral("member_level_id = %1").arg(levelId), source.condition,
        QStringLiteral("status = 1"), QStringLiteral("is_del = 0") };
    // Without a positive ruleId, mode 4 is queried like the other modes, by level and setting
    // alone.
    if (modeId == 4 && ruleId > 0)
        conditions << QStringLiteral("rule_id = %1").arg(ruleId);
    return QStringLiteral("SELECT price, status FROM %1 WHERE %2")
        .arg(source.table, conditions.join(QStringLiteral(" AND ")));
}

double ChargeSource::memberLevelPrice(int levelId, int settingId, const QJsonObject &settingRows, int ruleId)
{
    const SettingKey key = keyOf(settingRows);
    const QString sql = memberPriceQuery(levelId, key.setId, settingId, key.modeId, ruleId);
    qCDebug(passLog).noquote() << "查询会员价SQL:" << sql;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql) || !q.next())
        return 0;
    const double price = q.value(QStringLiteral("price")).toDouble();
    // A stored price of 0 or -5 gives 0, the same answer as no row.
    return q.value(QStringLiteral("status")).toInt() == 1 && price > 0 ? price : 0;
}
