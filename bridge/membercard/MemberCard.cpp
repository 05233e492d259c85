#include "bridge/membercard/MemberCard.h"

#include "billing/members/MemberCards.h"
#include "billing/members/MemberSale.h"
#include "billing/statements/StatementPeriod.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SubmitGuard.h"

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
    return MemberCards::select(data);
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
    if (!SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, MemberSale::issue(value), QStringLiteral("添加失败"));
    qDebug() << "接口结束" << "MemberCard::addUserMember";
    return reply;
}
