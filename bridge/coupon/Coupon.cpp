/*
 * Holds the constructor and the coupon listing, which CouponList answers.
 */
#include "bridge/coupon/Coupon.h"

#include "billing/coupons/CouponList.h"

Coupon::Coupon(QObject *parent)
    : QObject(parent)
{
}

QJsonObject Coupon::indexCoupon(QJsonObject value)
{
    return CouponList::index(value);
}
