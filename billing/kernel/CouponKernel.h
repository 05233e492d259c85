#pragma once

#include "billing/kernel/CouponDeduct.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTime>

// What the coupons bound to a bill take of its charges: the reading of a coupon's "conditions"
// and deduct windows, and the share of one priced charge each coupon takes. Values in, amounts
// out; the loading and writing back of the bound rows belong to db/tables/billingCouponRecord.
//
// One pricing of one bill: load the list once; offer each charge to the coupons in list order
// with what is still unpaid of it (money inside the coupon's windows, or minutes, or a count);
// write the list back once.
namespace CouponKernel {

// The kind of a "conditions" key ("table" 1 … "renew" 7); 0 for any other key.
int itemTypeOf(const QString &key);

// A coupon row's texts as one bound coupon: conditions in ascending key order, windows in
// array order; conditions that do not parse give no condition, and no window (none given, or
// text that does not parse) is the whole day. Amounts start at 0.
CouponDeduct fromTexts(int couponId, int recordId, const QString &name, int usePage,
    const QString &conditions, const QString &deductTimes);

// "HH:mm:ss", else "HH:mm"; may still be invalid.
QTime parseTime(const QString &text);
// Both ends belong to the window; an end before the start runs over midnight.
bool isTimeInRange(const QTime &now, const QTime &start, const QTime &end);

bool containsType(int typeId, const CouponCondition &condition);
// The amount, at most what is left of the cap, never below 0; the used total grows by it.
double consumePrice(double amount, CouponCondition &condition);
int consumeMinute(int minutes, CouponCondition &condition);
int consumeCount(int count, CouponCondition &condition);

bool checkCouponApplicable(int itemType, int typeId, int itemId, CouponDeduct &coupon);
// Money for a money mode; whole minutes or a whole count for a time or count mode.
double calcCouponDeduct(int itemType, int typeId, int itemId, double amount, CouponDeduct &coupon);
// Offers the amount to the coupons in list order, each seeing what the earlier ones left, and
// adds each share to that coupon's amount of the kind; the total taken.
double applyCouponsDeduct(int itemType, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons);

} // namespace CouponKernel
