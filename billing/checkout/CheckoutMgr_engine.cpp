/*
 * Passes the checkout's requests straight on to the billing engine singleton and to the coupon
 * calls. The only work done on the way is fitting arguments to their form; results go back
 * unchanged.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "billing/pass/BillingMgr.h"
#include "billing/pass/CouponCalls.h"

// What checkout asks of the billing engine and of the coupon records.

void CheckoutMgr::repriceForCheckout(int billingId, double entireDiscount, bool hasEntireDiscount)
{
    BillingMgr::GetInstance().CalculateCostForCheckout(billingId, entireDiscount, hasEntireDiscount ? 1 : 0);
}

QPair<QJsonObject, QJsonObject> CheckoutMgr::chargeSettingAndRules(int chargeId, int settingId)
{
    return BillingMgr::GetInstance().getChargeSettingAndRules(chargeId, settingId);
}

double CheckoutMgr::cardTableFeeCovered(const CheckoutCardDetail &detail, const QJsonObject &settingRows,
    const QJsonObject &chargeRules, double tablePrice, int settingId)
{
    BillingMemberCard card;
    card.member_type = detail.member_type;
    // A card of type 4 has its seconds looked up through termCardSeconds, where a home venue above
    // 0 marks a chain card. Other types use the seconds already stored in deduct_second.
    card.second = detail.member_type == 4
        ? termCardSeconds(detail.member_id, detail.origin_stadium, detail.origin_stadium > 0)
        : detail.deduct_second;
    return BillingMgr::GetInstance().calculateCardTableFee(
        detail.billingId, card, settingRows, chargeRules, tablePrice, settingId);
}

QList<CouponDeduct> CheckoutMgr::loadCoupons(const QString &billingIds, int orderId, CouponKinds priced)
{
    return CouponCalls::loadCouponDeducts(billingIds, orderId, priced);
}

void CheckoutMgr::storeCoupons(QList<CouponDeduct> &coupons)
{
    CouponCalls::updateCouponBatchDeduct(coupons);
}
