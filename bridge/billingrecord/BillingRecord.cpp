/*
 * Forwards page and native calls to the billing modules and adds a transaction where the call
 * needs one of its own. quota and endComputational open that scope here, while quotaChange opens
 * none and relies on its caller's. The remaining slots pass their arguments on, two of them adding
 * the current time or the global g_nRoundNumbers.
 */
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/CommittedReply.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/CheckoutRounding.h"
#include "billing/session/Quota.h"
#include "db/tables/billingEntireDiscountRecord.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/PeriodWindow.h"
#include "services/SystemClock.h"

BillingRecord::BillingRecord(QObject *parent)
    : QObject(parent)
{
    // The flag is cleared before the start-up work runs, so an object constructed later, or during
    // that work, skips it.
    if (g_nBillingRecordFirstInstance != 0) {
        g_nBillingRecordFirstInstance = 0;
        assistantUserTimer();
    }
}

QJsonObject BillingRecord::quota(QJsonObject data)
{
    TransactionScope tx("BillingRecord::quota");
    return CommittedReply::commitOnSuccess(tx, Quota::set(data), QStringLiteral("定额关灯设置失败"));
}

QJsonObject BillingRecord::endComputational(QJsonObject data)
{
    // The calculation reprices the bill and stores the coupons' shares: kept only once stored.
    TransactionScope tx("BillingRecord::endComputational");
    // The commit does not depend on this result's status; only a failed commit replaces the
    // figures with a failure reply.
    const QJsonObject result = CheckoutMgr::GetInstance().calculateCheckout(data);
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("结账计算异常: %1").arg(QStringLiteral("数据保存失败")));
    return result;
}

bool BillingRecord::quotaChange(int id, double price)
{
    return Quota::confirmAddition(id, price);
}

void BillingRecord::billingEntireDiscountRecord(
    int discountType, QString billing_id, QString entire_discount, int entire_id)
{
    tables::billingEntireDiscountRecord::add(discountType, billing_id, entire_discount, entire_id);
}

QJsonObject BillingRecord::getTime(
    int type, QString startTime, QString endTime, QString open, QString close, int tomorrow, int yesterday)
{
    return PeriodWindow::window(
        type, startTime, endTime, open, close, tomorrow, yesterday, SystemClock::now());
}

double BillingRecord::getIntPrice(double price, int type)
{
    return CheckoutRounding::recordIntPrice(price, type, g_nRoundNumbers);
}
