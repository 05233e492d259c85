#include "billing/pass/ChargeSource.h"

#include "app/state/globals.h"

#include <QSqlQuery>
#include <QVariant>

ChargeSource ChargeSource::of(const QString &liveTable, const QString &liveKey, int chargeId, int settingId)
{
    if (settingId > 0)
        return { liveTable + QStringLiteral("_copy1"),
            QStringLiteral("setting_id = ") + QString::number(settingId), true };
    return { liveTable, liveKey + QStringLiteral(" = ") + QString::number(chargeId), false };
}

int ChargeSource::modeId(qint64 chargeId, qint64 settingId)
{
    const ChargeSource source = of(QStringLiteral("chargeSetting"), QStringLiteral("id"),
        static_cast<int>(chargeId), static_cast<int>(settingId));
    QSqlQuery q(g_dbLocal);
    return q.exec(QStringLiteral("select mode_id from ") + source.table + QStringLiteral(" where ")
               + source.condition)
            && q.next()
        ? q.value(0).toInt()
        : 0;
}
