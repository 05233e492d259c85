/*
 * Gives the page its points operations: settings, exchanges, their return, gifts and reports. A
 * change opens a transaction, lets MemberPoints do the work, leaves the commit to commitOnSuccess
 * and logs the reply that results. Reading the setting or a report is passed straight on, with no
 * transaction opened here.
 */
#include "bridge/membercard/MemberCard.h"

#include "billing/points/MemberPoints.h"
#include "billing/points/PointsReports.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// Hands back the reply it was given, so a slot can log and return in one expression.
QJsonObject logged(const char *slot, const QJsonObject &reply)
{
    qDebug().noquote() << slot << QJsonDocument(reply).toJson(QJsonDocument::Compact);
    return reply;
}

} // namespace

QJsonObject MemberCard::integral()
{
    return MemberPoints::setting();
}

QJsonObject MemberCard::upIntegral(QJsonObject value)
{
    // The scope must exist before changeSetting runs as an argument below; opened later, it would
    // not cover those writes.
    TransactionScope tx(Q_FUNC_INFO);
    return logged("MemberCard::upIntegral",
        CommittedReply::commitOnSuccess(tx, MemberPoints::changeSetting(value), QStringLiteral("修改失败")));
}

QJsonObject MemberCard::integralExchange(QJsonObject value)
{
    // Logged before the work starts, so the request is on record even when the exchange fails.
    qDebug().noquote() << "MemberCard::integralExchange"
                       << QJsonDocument(value).toJson(QJsonDocument::Compact);
    TransactionScope tx(Q_FUNC_INFO);
    // The calls run from the inside out: exchange, then commitOnSuccess, then logged. The log
    // therefore shows the reply the page receives, after the commit was decided.
    return logged("MemberCard::integralExchange",
        CommittedReply::commitOnSuccess(
            tx, MemberPoints::exchange(value), QStringLiteral("参数错误，兑换失败")));
}

QJsonObject MemberCard::integralReturn(QJsonObject value)
{
    qDebug().noquote() << "MemberCard::integralReturn" << QJsonDocument(value).toJson(QJsonDocument::Compact);
    TransactionScope tx(Q_FUNC_INFO);
    return logged("MemberCard::integralReturn",
        CommittedReply::commitOnSuccess(
            tx, MemberPoints::takeBack(value), QStringLiteral("参数错误，取消兑换失败")));
}

QJsonObject MemberCard::donateIntegral(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return logged("MemberCard::donateIntegral",
        CommittedReply::commitOnSuccess(tx, MemberPoints::donate(value), QStringLiteral("操作失败")));
}

QJsonObject MemberCard::integralDesc(QJsonObject value)
{
    return PointsReports::integralDesc(value);
}

QJsonObject MemberCard::integralExchangeRecord(QJsonObject value)
{
    return PointsReports::integralExchangeRecord(value);
}

QJsonObject MemberCard::exchangeDesc(QJsonObject value)
{
    return PointsReports::exchangeDesc(value);
}

QJsonObject MemberCard::integralBetweenDesc(QJsonObject value)
{
    return PointsReports::integralBetweenDesc(value);
}

QJsonObject MemberCard::memberIntegralRecord(QJsonObject value)
{
    return PointsReports::memberIntegralRecord(value);
}
