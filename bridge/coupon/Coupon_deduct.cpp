/*
 * Gives the pricing one entry point to coupon logic that lives in three places. CouponConditions
 * reads the conditions and verifies a coupon, billingCouponRecord loads and stores the deductions,
 * and CouponKernel does the calculation. The deductions travel as CouponDeduct objects passed by
 * reference, so a list that was loaded and applied can be handed on to be stored.
 */
#include "bridge/coupon/Coupon.h"

#include "billing/coupons/CouponConditions.h"
#include "billing/kernel/CouponKernel.h"
#include "db/tables/billingCouponRecord.h"

// The coupon deduction the pricing uses, and the coupon check; each forwards to its owner.

QJsonObject Coupon::parseCouponRow(QJsonObject row)
{
    return CouponConditions::parseCouponRow(row);
}

int Coupon::getTableDeductMinute(QString conditions)
{
    return CouponConditions::tableDeductMinute(conditions);
}

QList<CouponDeduct> Coupon::loadCouponDeducts(QString billingIds, int orderId)
{
    return tables::billingCouponRecord::loadCouponDeducts(billingIds, orderId);
}

// The coupon is taken by non-const reference even for this check, so pass the object the
// calculation works on and not a temporary.
bool Coupon::checkCouponApplicable(int itemType, int typeId, int itemId, CouponDeduct &coupon)
{
    return CouponKernel::checkCouponApplicable(itemType, typeId, itemId, coupon);
}

double Coupon::calcCouponDeduct(int itemType, int typeId, int itemId, double amount, CouponDeduct &coupon)
{
    return CouponKernel::calcCouponDeduct(itemType, typeId, itemId, amount, coupon);
}

// Works on a whole list, where calcCouponDeduct takes a single coupon.
double Coupon::applyCouponsDeduct(
    int itemType, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons)
{
    return CouponKernel::applyCouponsDeduct(itemType, typeId, itemId, amount, coupons);
}

// Stores a list of coupons; updateCouponDeduct does the same for one.
void Coupon::updateCouponBatchDeduct(QList<CouponDeduct> &coupons)
{
    tables::billingCouponRecord::updateCouponBatchDeduct(coupons);
}

void Coupon::updateCouponDeduct(CouponDeduct &coupon)
{
    tables::billingCouponRecord::updateCouponDeduct(coupon);
}

bool Coupon::containsType(int typeId, const CouponCondition &condition)
{
    return CouponKernel::containsType(typeId, condition);
}

// The three consume functions differ in unit: money as a double here, whole minutes and whole
// counts below. Each takes its condition by non-const reference, unlike containsType, which cannot
// change it.
double Coupon::consumePrice(double amount, CouponCondition &condition)
{
    return CouponKernel::consumePrice(amount, condition);
}

int Coupon::consumeMinute(int minutes, CouponCondition &condition)
{
    return CouponKernel::consumeMinute(minutes, condition);
}

int Coupon::consumeCount(int count, CouponCondition &condition)
{
    return CouponKernel::consumeCount(count, condition);
}

QTime Coupon::parseTime(QString text)
{
    return CouponKernel::parseTime(text);
}

// The current time is an argument, so the caller decides which clock is used.
bool Coupon::isTimeInRange(QTime now, QTime start, QTime end)
{
    return CouponKernel::isTimeInRange(now, start, end);
}

QJsonObject Coupon::verifyCouponCondition(QJsonObject data)
{
    return CouponConditions::verify(data);
}
