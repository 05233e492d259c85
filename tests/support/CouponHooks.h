#pragma once

#include "billing/pass/CouponCalls.h"
#include "billing/kernel/CouponKernel.h"
#include "db/tables/billingCouponRecord.h"

// The coupon deductions the pricing calls, connected to what the coupon subsystem's operations
// forward to, so that a test of the engine prices coupons as the program does without the bridge
// above it. Tests disconnect with CouponCalls::disconnect().
namespace CouponHooks {

inline void connect()
{
    CouponCalls::connect(CouponKernel::checkCouponApplicable, CouponKernel::calcCouponDeduct,
        CouponKernel::applyCouponsDeduct);
    CouponCalls::connectBatch(tables::billingCouponRecord::loadCouponDeducts,
        [](QList<CouponDeduct> &coupons) { tables::billingCouponRecord::updateCouponBatchDeduct(coupons); });
}

} // namespace CouponHooks
