#include "db/tables/chargeSnapshot.h"

#include "app/state/globals.h"
#include "billing/kernel/RuleHours.h"
#include "db/Database.h"

#include <QSqlQuery>
#include <QVariant>

namespace tables::chargeSnapshot {

namespace {

    QString everyRow(const Source &source)
    {
        return QStringLiteral("SELECT * FROM ") + source.table + QStringLiteral(" WHERE ") + source.condition;
    }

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

} // namespace tables::chargeSnapshot
