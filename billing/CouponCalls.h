#pragma once

#include "billing/kernel/CouponDeduct.h"

#include <QList>

#include <functional>

// The coupon operations the pricing calls (whether a coupon covers an item, what it deducts of
// an amount). The coupon subsystem owns them and connects them at start-up; until it has, no
// coupon applies and nothing is deducted.
namespace CouponCalls {

using Applicable = std::function<bool(int itemKind, int typeId, int itemId, CouponDeduct &coupon)>;
using Deduct
    = std::function<double(int itemKind, int typeId, int itemId, double amount, CouponDeduct &coupon)>;
using DeductAll = std::function<double(
    int itemKind, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons)>;

// What the coupon subsystem connects.
void connect(Applicable applicable, Deduct deduct, DeductAll deductAll);
void disconnect();

bool checkCouponApplicable(int itemKind, int typeId, int itemId, CouponDeduct &coupon);
double calcCouponDeduct(int itemKind, int typeId, int itemId, double amount, CouponDeduct &coupon);
double applyCouponsDeduct(int itemKind, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons);

} // namespace CouponCalls
