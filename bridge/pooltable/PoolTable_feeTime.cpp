/*
 * Runs TemporaryFeeLight::open inside a transaction and answers with the reply settled by the
 * commit; if no transaction could be started, the work is not begun and the failure reply is
 * returned.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "billing/session/TemporaryFeeLight.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>

QJsonObject PoolTable::openBillingRecordFeeTime(QJsonObject data)
{
    TransactionScope tx("PoolTable::openBillingRecordFeeTime");
    // Without a transaction the light would be switched before anything is stored.
    const QJsonObject reply = tx.isActive()
        ? CommittedReply::commitOnSuccess(tx, TemporaryFeeLight::open(data), QStringLiteral("临时开灯错误"))
        : BridgeReply::fail(QStringLiteral("临时开灯错误"));
    qDebug() << reply << "PoolTable::openBillingRecordFeeTime";
    return reply;
}
