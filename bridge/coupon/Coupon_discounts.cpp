/*
 * Passes whole-bill discount requests on to EntireDiscounts. The two reads go straight through.
 * Insert, update and delete first ask RolePermissions for the setUp right, then open a
 * transaction, and CommittedReply turns the result into the reply.
 */
#include "bridge/coupon/Coupon.h"

#include "billing/coupons/EntireDiscounts.h"
#include "billing/rights/RolePermissions.h"
#include "bridge/CommittedReply.h"
#include "db/Database.h"
#include "db/TransactionScope.h"

QJsonObject Coupon::indexDiscount(QJsonObject value)
{
    return EntireDiscounts::index(value);
}

QJsonObject Coupon::showDiscount(int id)
{
    return EntireDiscounts::show(id);
}

QJsonObject Coupon::insertDiscount(QJsonObject data)
{
    // Whole-bill discounts are the venue's prices: the settings right.
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    // Opened only after the permission check, so a refused request starts no transaction. It must
    // stand before the next statement, whose argument EntireDiscounts::insert(data) already does
    // the work.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, EntireDiscounts::insert(data), QStringLiteral("添加失败！"));
}

QJsonObject Coupon::updateDiscount(QJsonObject data)
{
    // Whole-bill discounts are the venue's prices: the settings right.
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, EntireDiscounts::update(data), QStringLiteral("修改失败！"));
}

QJsonObject Coupon::deleteDiscount(int id)
{
    // Whole-bill discounts are the venue's prices: the settings right.
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    // Same order as in insertDiscount: right, transaction, then the change itself.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, EntireDiscounts::remove(id), QStringLiteral("删除失败！"));
}

void Coupon::upExternDiscount()
{
    Database::loadAutoDiscounts();
}
