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

// A batch's coupons: loaded once for its records (or for an order when the ids are empty),
// their deductions written back once.
using Load = std::function<QList<CouponDeduct>(const QString &billingIds, int orderId)>;
using WriteBack = std::function<void(QList<CouponDeduct> &coupons)>;

// What the coupon subsystem connects.
void connect(Applicable applicable, Deduct deduct, DeductAll deductAll);
void connectBatch(Load load, WriteBack writeBack);
void disconnect();

// The coupons bound to the billing ids (a comma list), or to the order when the ids are empty;
// none until the coupon subsystem is connected. `priced`: the kinds this pricing takes and so
// writes back; the other columns of the rows keep what another pricing stored (the cost pass
// prices table time and goods with a batch's list, the assistants with each record's own, the
// checkout the super assistants).
QList<CouponDeduct> loadCouponDeducts(const QString &billingIds, int orderId, CouponKinds priced);
// The coupons of the billing record `billingId` are priced for `kinds` (added to what they had).
void pricing(QList<CouponDeduct> &coupons, int billingId, CouponKinds kinds);
// Stores what the coupons deducted; nothing until the coupon subsystem is connected.
void updateCouponBatchDeduct(QList<CouponDeduct> &coupons);

bool checkCouponApplicable(int itemKind, int typeId, int itemId, CouponDeduct &coupon);
double calcCouponDeduct(int itemKind, int typeId, int itemId, double amount, CouponDeduct &coupon);
double applyCouponsDeduct(int itemKind, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons);

} // namespace CouponCalls
