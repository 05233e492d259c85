#pragma once

#include <QJsonObject>

// The order journal: a paged, filtered list of orders of every kind, each with what hangs on it
// (members, payments, table time, purchases, assistants, coupons) and its printable lines, with
// the number of matching orders, the amount paid per kind and the amount given away free.
//
// It reads only: a price stored as 0 is shown as what was paid, never written back. Search texts
// and span texts are bound or quoted; filter keys must be columns of `orders` (any other key lists
// nothing).
namespace OrderJournal {

QJsonObject orderList(QJsonObject value);

// One listed order completed: its sections by kind, then "stringData", "orderDetail",
// "is_online", "pay_id" and "payReturnRecord". `levels`: userMemberLevel rows keyed by id.
QJsonObject completeRow(QJsonObject row, const QJsonObject &levels);

// The listed row of order `orderId` as it stands (empty when there is none): what a reversal keeps
// of the order it takes back (`orderReversal.paid_row`), which a span of paid orders lists.
QJsonObject listedRow(qint64 orderId);

} // namespace OrderJournal
