/*
 * Bridge calls that change what is attached to a billing session, close its temporary light or
 * price it again. Apart from the pricing call, each opens a transaction, lets a billing class do
 * the work and passes that class's reply to commitOnSuccess, so the page hears the result after
 * the commit is settled.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "billing/pass/BillingMgr.h"
#include "billing/session/CouponBinding.h"
#include "billing/session/SessionCustomer.h"
#include "billing/session/TemporaryFeeLight.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>

QJsonObject PoolTable::bindingMemberOne(QJsonObject value)
{
    TransactionScope tx("PoolTable::bindingMemberOne");
    // The member change runs while the arguments are evaluated: after the scope is opened and
    // before commitOnSuccess is entered.
    return CommittedReply::commitOnSuccess(
        tx, SessionCustomer::changeMember(value), QStringLiteral("更换会员失败"));
}

QJsonObject PoolTable::bindUser(QJsonObject value)
{
    TransactionScope tx("PoolTable::bindUser");
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, SessionCustomer::bindUser(value), QStringLiteral("球桌添加用户失败"));
    qDebug() << reply << "PoolTable::bindUser";
    return reply;
}

QJsonObject PoolTable::closeBillingRecordFeeTime(QJsonObject data)
{
    TransactionScope tx("PoolTable::closeBillingRecordFeeTime");
    // Without a transaction the light would be switched before anything is stored.
    const QJsonObject reply = tx.isActive()
        ? CommittedReply::commitOnSuccess(tx, TemporaryFeeLight::close(data), QStringLiteral("临时关灯错误"))
        : BridgeReply::fail(QStringLiteral("临时关灯错误"));
    qDebug() << reply << "PoolTable::closeBillingRecordFeeTime";
    return reply;
}

// Opens no transaction here, unlike its neighbours; the reply rests solely on the bool that the
// cost pass returns.
QJsonObject PoolTable::countDowns(int billing_id)
{
    qDebug() << "PoolTable::countDowns" << __LINE__;
    // Any id is priced again (below 1: every open session); success only once the pricing is stored.
    const QJsonObject reply = BillingMgr::GetInstance().CalculateCostHander(billing_id, 0)
        ? BridgeReply::ok(QStringLiteral("计费成功"))
        : BridgeReply::fail(QStringLiteral("计费失败"));
    qDebug() << reply << "PoolTable::countDowns";
    return reply;
}

QJsonObject PoolTable::bindingCoupon(QJsonObject value)
{
    TransactionScope tx("PoolTable::bindingCoupon");
    // The scope is declared first because bind() already does its work as an argument of this
    // call.
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, CouponBinding::bind(value), QStringLiteral("添加失败"));
    qDebug() << reply << "PoolTable::bindingCoupon";
    return reply;
}
