/*
 * Pays, parks and prices the bills of assistants booked alone. Both payment slots check the
 * sender's right to settle and then leave the work to CheckoutMgr, opening no transaction here.
 * Parking and the commission rows do open one, and keep their writes only when the billing code
 * reports success.
 */
#include "bridge/CommittedReply.h"
#include "bridge/billingrecord/BillingRecord.h"

#include "app/state/globals.h"
#include "billing/assistants/SingleAssistantBills.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/rights/MoneyRights.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/SubmitGuard.h"

#include <QDebug>

QJsonObject BillingRecord::assistantPay(QJsonObject value)
{
    const QString label = g_strSuperAssistantMessage;
    // This runs before the right is checked, so a request refused below has already passed through
    // it.
    SingleAssistantBills::announceRelayed(value, QStringLiteral("assistantPays"),
        QStringLiteral("收到小程序端支付单点") + label, QStringLiteral("收到APP端支付单点") + label,
        QStringLiteral("收到智慧屏端支付单点") + label);
    if (const auto refusal = MoneyRights::checkSettlement(MoneyRights::fromRequest(value)))
        return *refusal;
    // The order, its payments, records and card charge are one transaction of the checkout's.
    return CheckoutMgr::GetInstance().payAssistantBill(value);
}

QJsonObject BillingRecord::singleAssistantPending(QJsonObject value)
{
    const QString label = g_strSuperAssistantMessage;
    SingleAssistantBills::announceRelayed(value, QStringLiteral("singleAssistantPendings"),
        QStringLiteral("收到小程序端单点") + label + QStringLiteral("挂单"),
        QStringLiteral("收到APP端单点") + label + QStringLiteral("挂单"),
        QStringLiteral("收到智慧屏端单点") + label + QStringLiteral("挂单"));
    // The guard is asked before the transaction opens, so a request that comes too fast parks
    // nothing.
    if (!SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    TransactionScope tx("BillingRecord::singleAssistantPending");
    return CommittedReply::commitOnSuccess(tx, SingleAssistantBills::park(value), QStringLiteral("挂单失败"));
}

void BillingRecord::upAssistantDivede(QJsonObject data)
{
    TransactionScope tx("BillingRecord::upAssistantDivede");
    // The caller gets no reply: when divide fails its work is undone and the warning below reports
    // it.
    if (!SingleAssistantBills::divide(data)) {
        tx.rollback();
        qWarning() << "BillingRecord::upAssistantDivede not stored";
        return;
    }
    tx.commit();
}

QJsonObject BillingRecord::endAssistantComputational(QJsonObject value)
{
    return SingleAssistantBills::checkoutFigures(value);
}

QJsonObject BillingRecord::assistantPendingPay(QJsonObject value)
{
    // A refused sender is answered before CheckoutMgr is called, so the parked bill stays as it
    // was.
    if (const auto refusal = MoneyRights::checkSettlement(MoneyRights::fromRequest(value)))
        return *refusal;
    return CheckoutMgr::GetInstance().assistantPendingPay(value);
}
