/*
 * Passes coupon questions from the pricing to functions registered at run time, held in one set
 * shared by the whole process. An empty slot gives a neutral result: false, 0, an empty list or no
 * write. In a batch, the loaded list is marked with the kinds being priced, and the same list is
 * later handed to the write-back.
 */
#include "billing/pass/CouponCalls.h"

namespace {

struct Connected
{
    CouponCalls::Applicable applicable;
    CouponCalls::Deduct deduct;
    CouponCalls::DeductAll deductAll;
    CouponCalls::Load load;
    CouponCalls::WriteBack writeBack;
};

// Built on first use, so connecting does not depend on the order in which static objects of
// different source files are initialised.
Connected &connected()
{
    static Connected calls;
    return calls;
}

} // namespace

void CouponCalls::connect(Applicable applicable, Deduct deduct, DeductAll deductAll)
{
    Connected &calls = connected();
    calls.applicable = std::move(applicable);
    calls.deduct = std::move(deduct);
    calls.deductAll = std::move(deductAll);
}

void CouponCalls::connectBatch(Load load, WriteBack writeBack)
{
    connected().load = std::move(load);
    connected().writeBack = std::move(writeBack);
}

void CouponCalls::disconnect()
{
    // Empties the batch slots as well as the pricing ones, so later calls fall back to the neutral
    // results.
    connected() = {};
}

bool CouponCalls::checkCouponApplicable(int itemKind, int typeId, int itemId, CouponDeduct &coupon)
{
    // A kind that is read but absent gets an empty condition, which covers nothing.
    if (!coupon.conditions.contains(itemKind))
        coupon.conditions.insert(itemKind, CouponCondition {});
    // The empty condition stays in the caller's coupon even when nothing is connected and the
    // answer is false.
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

QList<CouponDeduct> CouponCalls::loadCouponDeducts(const QString &billingIds, int orderId, CouponKinds priced)
{
    QList<CouponDeduct> coupons
        = connected().load ? connected().load(billingIds, orderId) : QList<CouponDeduct>();
    // Replaces any kinds the loader set, whereas pricing() adds to them.
    for (CouponDeduct &coupon : coupons)
        coupon.pricedKinds = priced;
    return coupons;
}

void CouponCalls::pricing(QList<CouponDeduct> &coupons, int billingId, CouponKinds kinds)
{
    // Several coupons may belong to one record, so the loop does not stop at the first match.
    for (CouponDeduct &coupon : coupons)
        if (coupon.billingId == billingId)
            coupon.pricedKinds |= kinds;
}

void CouponCalls::updateCouponBatchDeduct(QList<CouponDeduct> &coupons)
{
    if (connected().writeBack)
        connected().writeBack(coupons);
}
