#pragma once

#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "pay/PayMgr.h"
#include "support/AnsweredLater.h"

#include <QJsonObject>
#include <QString>
#include <QTest>

#include <memory>

// The page's operations that give online money back, as the page gets their replies: at once when
// refused before any peer is asked, else the reply that comes later on the operation's signal.
inline QJsonObject pageRefund(const QJsonObject &request)
{
    Orders page;
    return answeredNowOrLater(
        &page, &Orders::refundAnswered, [&page, &request] { return page.refund(request); });
}

inline QJsonObject pageSalesReturn(const QJsonObject &request)
{
    Orders page;
    return answeredNowOrLater(&page, &Orders::commoditySalesReturnAnswered,
        [&page, &request] { return page.commoditySalesReturn(request); });
}

inline QJsonObject pageReturnPayBalance(const QJsonObject &request)
{
    BillingRecord page;
    return answeredNowOrLater(&page, &BillingRecord::returnPayBalanceAnswered,
        [&page, &request] { return page.returnPayBalance(request); });
}

inline QJsonObject pageRefundBefore(const QString &orderIds)
{
    Orders page;
    return answeredNowOrLater(&page, &Orders::onLinePayRefundBeforAnswered,
        [&page, &orderIds] { return page.onLinePayRefundBefor(orderIds); });
}

// A smart screen's refund through the cloud, its reply once the cloud has answered.
inline QJsonObject screenRefund(const QJsonObject &request)
{
    return replyOf(
        [request](const Orders::ReplyDone &done) { return Orders::refundSmartScreen(request, done); });
}

// Every refund kept as asked settled by the payment service's word (PayMgr::settleAskedRefunds),
// once its answers are in; false when they never came.
inline bool settledAsked(int timeoutMs = 30000)
{
    auto settled = std::make_shared<bool>(false);
    PayMgr::GetInstance().settleAskedRefunds(QByteArray(), [settled] { *settled = true; });
    return QTest::qWaitFor([settled] { return *settled; }, timeoutMs);
}
