#include "billing/checkout/CheckoutMgr.h"

#include "billing/kernel/PayType.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>

// A bill or an order whose customer is paying by payment code is not settled meanwhile: the
// customer may yet be charged, and a close with cash would take the money twice. Once the
// payment is paid, the one settlement that goes through is the one that books it.

namespace {

// The pay lines carry the service's transaction as the aggregate payment taken online.
bool carries(const QJsonObject &pay, qint64 transaction)
{
    if (transaction == 0)
        return false;
    for (const QString &key : CheckoutMgr::payKeys()) {
        const QJsonObject line = pay.value(key).toObject();
        if (JsonRead::integerOr(line.value(QStringLiteral("type")), 0) == PayType::Aggregate
            && JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0) == 1
            && JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0) == transaction)
            return true;
    }
    return false;
}

} // namespace

std::optional<QJsonObject> CheckoutMgr::scanPaymentRefusal(qint64 orderId, const QJsonObject &pay)
{
    if (orderId <= 0)
        return std::nullopt;
    const tables::onlinePayOrderRecord::Outstanding outstanding
        = tables::onlinePayOrderRecord::outstanding(orderId, "CheckoutMgr::scanPaymentRefusal");
    if (!outstanding.read)
        return BridgeReply::fail(QStringLiteral("结账异常: 扫码支付状态读取失败"));
    if (outstanding.inProgress) {
        qDebug() << "CheckoutMgr: order" << orderId << "has a payment by code in progress";
        return BridgeReply::fail(QStringLiteral("该订单有正在进行的扫码支付，请稍后刷新支付状态"));
    }
    for (const qint64 transaction : outstanding.paidTransactions)
        if (!carries(pay, transaction)) {
            qDebug() << "CheckoutMgr: order" << orderId << "paid by code, transaction" << transaction
                     << "not among the pay lines";
            return BridgeReply::fail(
                QStringLiteral("该订单已扫码支付成功，请刷新支付状态后结账，勿重复收款"));
        }
    return std::nullopt;
}
