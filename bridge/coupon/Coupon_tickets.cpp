/*
 * Passes ticket-kind requests on to TicketKinds. Reads are handed through unchanged, while insert
 * and update run inside a TransactionScope and return what CommittedReply makes of the result.
 */
#include "bridge/coupon/Coupon.h"

#include "billing/coupons/TicketKinds.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

QJsonObject Coupon::indexThirdPartyTicket(QJsonObject value)
{
    return TicketKinds::index(value);
}

QJsonObject Coupon::showThirdPartyTicket(int id)
{
    return TicketKinds::show(id);
}

QJsonObject Coupon::insertThirdPartyTicket(QJsonObject data)
{
    // Must be constructed before TicketKinds::insert runs as an argument below.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, TicketKinds::insert(data), QStringLiteral("添加失败！"));
}

QJsonObject Coupon::updateThirdPartyTicket(QJsonObject data)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, TicketKinds::update(data), QStringLiteral("修改失败！"));
}
