#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "billing/session/SessionCoupons.h"
#include "billing/session/SessionMembers.h"
#include "billing/session/SessionPause.h"
#include "bridge/initialize/Initialize.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>

QJsonObject PoolTable::stopBilling(QJsonObject value)
{
    // The page and the remote terminals are never the program's own timed end, whatever the
    // request says of itself; that one calls the session owner directly.
    const SessionPause::Origin origin
        = WebsocketC::servingRemoteCommand() ? SessionPause::Origin::Remote : SessionPause::Origin::Counter;
    // The question comes before the transaction, so nothing waits on the cashier's answer.
    const QJsonObject answered = SessionPause::confirm(value, origin);
    if (!answered.isEmpty())
        return answered;

    const bool continuing = value.value(QStringLiteral("type")).toVariant().toLongLong() != 0;
    const QString failMessage = continuing ? QStringLiteral("继续计费失败") : QStringLiteral("暂停计费失败");
    TransactionScope tx("PoolTable::stopBilling");
    // Without a transaction the work that must follow a commit (a light) would run before
    // anything is stored.
    if (!tx.isActive())
        return BridgeReply::fail(failMessage);
    const SessionPause::Outcome outcome
        = SessionPause::run(value, origin, [](const QString &billingId, const QString &time) {
              return Initialize::instance().timer_close_lights(billingId, time, 0);
          });
    const QJsonObject reply = CommittedReply::commitOnSuccess(tx, outcome.reply, failMessage);
    qDebug() << reply << "PoolTable::stopBilling";
    return reply;
}

QJsonObject PoolTable::getTableLabel(int billingId)
{
    return SessionPause::tableLabel(billingId);
}

QJsonObject PoolTable::upBindingCoupon(QJsonObject value)
{
    TransactionScope tx("PoolTable::upBindingCoupon");
    return CommittedReply::commitOnSuccess(
        tx, SessionCoupons::changeSheets(value), QStringLiteral("修改失败"));
}

QJsonObject PoolTable::unBindingCoupon(QJsonObject value)
{
    TransactionScope tx("PoolTable::unBindingCoupon");
    return CommittedReply::commitOnSuccess(tx, SessionCoupons::remove(value), QStringLiteral("删除失败"));
}

QJsonObject PoolTable::unBindingMoreMember(QJsonObject value)
{
    TransactionScope tx("PoolTable::unBindingMoreMember");
    return CommittedReply::commitOnSuccess(tx, SessionMembers::unbind(value), QStringLiteral("请求错误"));
}

void PoolTable::updateBillingMember(
    int orderId, int memberId, int memberTime, int memberType, int userId, int originStadium)
{
    SessionMembers::updateBillingMember(orderId, memberId, memberTime, memberType, userId, originStadium);
}

bool PoolTable::updateBillingMemberTimes(
    QString orderId, int memberTime, int setMealSecond, QJsonObject &reply)
{
    return SessionMembers::updateBillingMemberTimes(orderId, memberTime, setMealSecond, reply);
}
