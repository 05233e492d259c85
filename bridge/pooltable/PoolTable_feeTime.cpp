#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "billing/session/TemporaryFeeLight.h"
#include "db/TransactionScope.h"

#include <QDebug>

QJsonObject PoolTable::openBillingRecordFeeTime(QJsonObject data)
{
    QList<std::function<void()>> afterCommit;
    TransactionScope tx("PoolTable::openBillingRecordFeeTime");
    const QJsonObject reply = CommittedReply::afterCommit(
        tx, TemporaryFeeLight::open(data, &afterCommit), QStringLiteral("临时开灯错误"));
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        for (const std::function<void()> &step : afterCommit)
            step();
    qDebug() << reply << "PoolTable::openBillingRecordFeeTime";
    return reply;
}
