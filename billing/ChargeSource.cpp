#include "billing/ChargeSource.h"

ChargeSource ChargeSource::of(const QString &liveTable, const QString &liveKey, int chargeId, int settingId)
{
    if (settingId > 0)
        return { liveTable + QStringLiteral("_copy1"),
            QStringLiteral("setting_id = ") + QString::number(settingId), true };
    return { liveTable, liveKey + QStringLiteral(" = ") + QString::number(chargeId), false };
}
