#include "bridge/membercard/MemberCard.h"

#include "app/state/globals.h"
#include "billing/members/MemberCardLists.h"
#include "billing/members/MemberCards.h"
#include "billing/members/MemberSale.h"
#include "billing/rights/MoneyRights.h"
#include "billing/rights/RolePermissions.h"
#include "billing/sale/CardReturn.h"
#include "billing/statements/ShiftHandover.h"
#include "billing/statements/StatementPeriod.h"
#include "bridge/CommittedReply.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/stadium/Stadium.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/SubmitGuard.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/RemoteCaller.h"

#include <QDebug>

MemberCard::MemberCard(QObject *parent)
    : QObject(parent)
{
}

QJsonObject MemberCard::levelDiscounts(int levelId)
{
    return MemberCards::levelDiscounts(levelId);
}

QJsonObject MemberCard::selUserMember(QJsonObject data)
{
    const QString started = SystemClock::now().toString(TimeText::kLogStamp);
    const QJsonObject reply = MemberCards::select(data);
    // A search by telephone number is timed, as the cloud-member search is.
    if (data.contains(QStringLiteral("tel")))
        ShiftHandover::requestTimeRecord(QJsonObject { { QStringLiteral("start_timestamp"), started },
            { QStringLiteral("end_timestamp"), SystemClock::now().toString(TimeText::kLogStamp) },
            { QStringLiteral("tel"), data.value(QStringLiteral("tel")) },
            { QStringLiteral("message"), reply.value(QStringLiteral("message")) } });
    return reply;
}

QJsonObject MemberCard::userMemberShow(QJsonObject value)
{
    // The period of the orders; without "timeType" the whole history.
    const QJsonObject period = StatementPeriod::window(
        { { QStringLiteral("type"), double(JsonRead::integerOr(value.value(QStringLiteral("timeType")), 9)) },
            { QStringLiteral("startTime"), value.value(QStringLiteral("startTime")) },
            { QStringLiteral("endTime"), value.value(QStringLiteral("endTime")) } });
    // Showing a card writes back the price of orders kept without one.
    TransactionScope tx("MemberCard::userMemberShow");
    return CommittedReply::commitOnSuccess(tx,
        MemberCards::show(value, period.value(QStringLiteral("sqlStartTime")).toString(),
            period.value(QStringLiteral("sqlEndTime")).toString()),
        QStringLiteral("查询失败"));
}

QJsonObject MemberCard::upUserMember(QJsonObject value)
{
    TransactionScope tx("MemberCard::upUserMember");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, MemberCards::edit(value), QStringLiteral("修改失败"));
    qDebug() << reply << "MemberCard::upUserMember";
    return reply;
}

QJsonObject MemberCard::memberIntegralDesc(QJsonObject value)
{
    return MemberCards::pointsRanking(value);
}

QJsonObject MemberCard::addUserMember(QJsonObject value)
{
    qDebug() << "接口开始" << "MemberCard::addUserMember";
    TransactionScope tx("MemberCard::addUserMember");
    // A request under its own trade number is tied to its repeats by that number, and answers
    // a repeat as it answered first; the click guard is for the page's requests, which have none.
    if (MemberSale::tradeNumberOf(value).value_or(QString()).isEmpty() && !SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    if (const auto refusal = MoneyRights::checkCardSale(value))
        return *refusal;
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, MemberSale::issue(value), QStringLiteral("添加失败"));
    qDebug() << "接口结束" << "MemberCard::addUserMember";
    return reply;
}

QJsonObject MemberCard::refillCard(QJsonObject value)
{
    qDebug() << "接口开始" << "MemberCard::refillCard";
    TransactionScope tx("MemberCard::refillCard");
    if (MemberSale::tradeNumberOf(value).value_or(QString()).isEmpty() && !SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，2秒内存在多次请求"));
    // A gift is value without money behind it: only the cashier at the counter who holds the
    // member-card right gives one, never a terminal.
    if (MemberSale::giftIn(value)) {
        if (RemoteCaller::kind() != RemoteCaller::kNone || value.contains(QStringLiteral("server")))
            return BridgeReply::fail(NoRight::text());
        if (const auto refusal = RolePermissions::requireActing(QStringLiteral("vip")))
            return *refusal;
    }
    const int billingId = static_cast<int>(JsonRead::integerOr(value.value(QStringLiteral("billing_id")), 0));
    // Once the credit is stored, the running sessions are priced again with the card's new value,
    // and a chain store sends the queued changes to the cloud at once.
    TransactionScope::afterCommit([billingId] {
        Initialize::instance().CalculateCost(billingId, 0);
        if (g_nMainStoreId != 0) {
            Stadium stadium;
            stadium.CloudSql();
        }
    });
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, MemberSale::refill(value), QStringLiteral("充值失败"));
    qDebug() << "接口结束" << "MemberCard::refillCard";
    return reply;
}

QJsonObject MemberCard::returnMember(QJsonObject value)
{
    qDebug() << "接口开始" << "MemberCard::returnMember";
    TransactionScope tx("MemberCard::returnMember");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, CardReturn::returnMember(value), QStringLiteral("会员卡扣费失败！"));
    qDebug() << "接口结束" << "MemberCard::returnMember";
    return reply;
}

QJsonObject MemberCard::rechargeRecord(QJsonObject value)
{
    return MemberCardLists::rechargeRecord(value);
}

namespace {

// The lists of a period: the request's business days, or the refusal of times that are none.
QJsonObject periodList(const QJsonObject &value,
    QJsonObject (*list)(const QJsonObject &, const QString &, const QString &))
{
    const QJsonObject period = StatementPeriod::window(value);
    if (!period.contains(QStringLiteral("sqlStartTime")))
        return period;
    return list(value, period.value(QStringLiteral("sqlStartTime")).toString(),
        period.value(QStringLiteral("sqlEndTime")).toString());
}

} // namespace

QJsonObject MemberCard::returnMemberList(QJsonObject value)
{
    return periodList(value, &MemberCardLists::returnList);
}

QJsonObject MemberCard::refillRecord(QJsonObject value)
{
    return periodList(value, &MemberCardLists::refillList);
}
