#pragma once

#include <QJsonObject>

// The goods bought on a running table, taken off its bill (and the bills linked to it by a merge
// or a move) into a new parked commodity order: every unpaid purchase of those bills that is no
// part of a set meal, or only the listed ones among them. Each bill gives up exactly what moved
// (its card-payable goods, the other goods, their retail value) and is priced again after the
// commit.
namespace PurchasesToParkedOrder {

// {"id": the bill, "userBuyRecordId": purchase ids joined by "," (empty: all), "order_id": the
// new order's number (empty: a new one)}, inside the caller's transaction. 200 "商品转挂单成功";
// 400 "传输数据异常", "转挂单失败，没有可转的商品", or a write that failed (the caller rolls back).
// The order takes the member and staff member of the bills its goods come from; goods of bills
// naming different people are refused together and move one bill's worth at a time.
QJsonObject move(const QJsonObject &value);

} // namespace PurchasesToParkedOrder
