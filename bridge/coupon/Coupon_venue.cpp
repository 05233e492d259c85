/*
 * Passes coupon requests on to three classes: CouponList shows one coupon, CouponCatalogue changes
 * them, and CouponTypeLists supplies the type list. Each change runs inside its own
 * TransactionScope, whose outcome CommittedReply turns into the reply.
 */
#include "bridge/coupon/Coupon.h"

#include "billing/coupons/CouponCatalogue.h"
#include "billing/coupons/CouponList.h"
#include "billing/coupons/CouponTypeLists.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

QJsonObject Coupon::showCoupon(int id)
{
    return CouponList::show(id);
}

QJsonObject Coupon::insertCoupon(QJsonObject data)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, CouponCatalogue::insert(data), QStringLiteral("添加失败！"));
}

QJsonObject Coupon::updateCoupon(QJsonObject data)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, CouponCatalogue::update(data), QStringLiteral("修改失败！"));
}

QJsonObject Coupon::deleteCoupon(int id)
{
    // The scope has to exist before CouponCatalogue::remove is evaluated as an argument of
    // commitOnSuccess.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, CouponCatalogue::remove(id), QStringLiteral("删除失败！"));
}

QJsonObject Coupon::getTypeList(QJsonObject data)
{
    return CouponTypeLists::getTypeList(data);
}
