#pragma once

#include "billing/kernel/CouponDeduct.h"

#include <QList>
#include <QString>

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

// A batch's coupons: loaded once for its records, their deductions written back once.
using Load = std::function<QList<CouponDeduct>(const QString &billingIds, int type)>;
using WriteBack = std::function<void(QList<CouponDeduct> &coupons)>;

// What the coupon subsystem connects.
void connect(Applicable applicable, Deduct deduct, DeductAll deductAll);
void connectBatch(Load load, WriteBack writeBack);
void disconnect();

// The coupons bound to the billing ids (a comma list); none until the coupon subsystem is
// connected.
QList<CouponDeduct> loadCouponDeducts(const QString &billingIds, int type);
// Stores what the coupons deducted; nothing until the coupon subsystem is connected.
void updateCouponBatchDeduct(QList<CouponDeduct> &coupons);

bool checkCouponApplicable(int itemKind, int typeId, int itemId, CouponDeduct &coupon);
double calcCouponDeduct(int itemKind, int typeId, int itemId, double amount, CouponDeduct &coupon);
double applyCouponsDeduct(int itemKind, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons);

} // namespace CouponCalls
