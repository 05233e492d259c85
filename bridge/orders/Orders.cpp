#include "bridge/orders/Orders.h"

#include "billing/checkout/CheckoutMgr.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/TAVAsyncLogger.h"

Orders::Orders(QObject *parent)
    : QObject(parent)
{
}

QJsonObject Orders::calculateOrderPrice(QJsonObject value)
{
    // Pricing an order reprices its purchases and stores the coupons' shares.
    TransactionScope tx("Orders::calculateOrderPrice");
    const QJsonObject reply = CheckoutMgr::GetInstance().calculateOrderPrice(value);
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("计算异常: %1").arg(QStringLiteral("数据保存失败")));
    logJsonObject(reply);
    return reply;
}

QJsonObject Orders::payTheBill(QJsonObject value)
{
    TransactionScope tx("Orders::payTheBill");
    QList<std::function<void()>> afterCommit;
    const QJsonObject reply = CheckoutMgr::GetInstance().payTheBill(value, &afterCommit);
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        return reply;
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    for (const auto &step : qAsConst(afterCommit))
        step();
    return reply;
}
