#include "bridge/initialize/Initialize.h"

#include "billing/BillingMgr.h"
#include "db/Database.h"
#include "services/BridgeReply.h"

#include <QDebug>

void Initialize::CalculateCost(int billing_id, int calculate_all)
{
    BillingMgr::GetInstance().CalculateCostHander(billing_id, calculate_all);
}

QJsonObject Initialize::countDowns(int billingId)
{
    QJsonObject reply;
    if (Database::selectExists(QStringLiteral("select * from billingRecord where type = 0 and id = ")
            + QString::number(billingId))) {
        CalculateCost(billingId, 0);
        reply = BridgeReply::ok(QStringLiteral("计费成功"));
    } else {
        reply = BridgeReply::fail(QStringLiteral("球桌已暂停"));
    }
    qDebug() << reply << "returnData";
    return reply;
}

void Initialize::usageRateFunction(
    QString poolNumber, int nowTime, QString timer, QString start, int pool_table_type_id)
{
    BillingMgr::GetInstance().usageRateFunction(poolNumber, nowTime, timer, start, pool_table_type_id);
}
