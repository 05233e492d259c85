#include "bridge/coupon/Coupon.h"

Coupon::Coupon(QObject *parent)
    : QObject(parent)
{
}
