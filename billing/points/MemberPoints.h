#pragma once

#include <QJsonObject>

// Points of member cards: the venue's earning and exchange rates, exchanging points for card
// balance, goods or a named item, taking an exchange back, and points given or taken by hand.
// The writing operations run inside the caller's transaction scope: any reply other than a
// success means the caller rolls back, so nothing is half-written.
namespace MemberPoints {

// The rates row of table `integral` as "data" (200 "查询成功").
QJsonObject setting();
// Changes the rates of the row "id" (only the seven rate columns, whole numbers from 0) and
// refreshes g_jsonIntegralSetting once the change is stored.
QJsonObject changeSetting(const QJsonObject &value);

// Spends points of the active card "member_id". The points are worked out here, never taken
// from the request: "type" 1 credits "price" whole yuan at the rate "exchange"; 2 issues
// "number" units of "commodity_id" at its "exchange_integral", taken from the stock batches of
// "area_id"; 3 a named item ("name") for the points the cashier typed ("integral"). Refused when
// the card holds too few points or the area too little stock.
QJsonObject exchange(const QJsonObject &value);
// Takes the exchange row "id" back once: points, balance and stock count return.
QJsonObject takeBack(const QJsonObject &value);
// Gives ("integral" > 0) or deducts (< 0) points of card "id" with a gift order, or with
// "order_id" reverses such an order once.
QJsonObject donate(const QJsonObject &value);

} // namespace MemberPoints
