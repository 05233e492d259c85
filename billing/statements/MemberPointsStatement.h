#pragma once

#include <QJsonObject>

// Members' points over a report period: points earned (`userMemberIntegral`) and exchanged
// (`integralExchangeRecord`). Only reads. "page" is {"page", "limit"}, every row without it.
namespace MemberPointsStatement {

// One page of earned points, newest first, each with its card and holder ("user"); "integral",
// the period's points by kind ("pool" 1, "commodity" 2, "member" 3, "serve" 4) whatever the
// page; the exchange ranking ("integralExchangeRecord"). "integralType" keeps one kind in the
// list, "number" is the ranking's length (20 without it).
QJsonObject overview(const QJsonObject &request);
// The cards by the quantity they exchanged in the period, the first "number" (20 without it,
// every card when negative), each with its "cardName" and holder's "name".
QJsonObject exchangeRanking(const QJsonObject &request);
// Pages of earned points (filters: id, member_id, order_id) and of exchanges (filters: id,
// member_id, status, commodity_id, area_id), newest first.
QJsonObject earned(QJsonObject request);
QJsonObject exchanges(QJsonObject request);

} // namespace MemberPointsStatement
