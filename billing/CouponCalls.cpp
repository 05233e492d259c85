#include "billing/CouponCalls.h"

namespace {

struct Connected
{
    CouponCalls::Applicable applicable;
    CouponCalls::Deduct deduct;
    CouponCalls::DeductAll deductAll;
};

Connected &connected()
{
    static Connected calls;
    return calls;
}

} // namespace

void CouponCalls::connect(Applicable applicable, Deduct deduct, DeductAll deductAll)
{
    connected() = { std::move(applicable), std::move(deduct), std::move(deductAll) };
}

void CouponCalls::disconnect()
{
    connected() = {};
}

bool CouponCalls::checkCouponApplicable(int itemKind, int typeId, int itemId, CouponDeduct &coupon)
{
    // A kind that is read but absent gets an empty condition, which covers nothing.
    if (!coupon.conditions.contains(itemKind))
        coupon.conditions.insert(itemKind, CouponCondition {});
    return connected().applicable && connected().applicable(itemKind, typeId, itemId, coupon);
}

double CouponCalls::calcCouponDeduct(
    int itemKind, int typeId, int itemId, double amount, CouponDeduct &coupon)
{
    return connected().deduct ? connected().deduct(itemKind, typeId, itemId, amount, coupon) : 0.0;
}

double CouponCalls::applyCouponsDeduct(
    int itemKind, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons)
{
    return connected().deductAll ? connected().deductAll(itemKind, typeId, itemId, amount, coupons) : 0.0;
}
