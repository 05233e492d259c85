#pragma once

#include <QJsonObject>
#include <QtGlobal>

// The commission lines of purchase lines (`divideRecord` of type 1): each staff member named as
// an earner of a line gets a share of the commodity type's commission rate and that share of the
// line's total, the total taken at the price the line actually charged (`buy_unit_price`).
// Unsettled lines (status 0) follow the purchase line when its quantity changes; settled ones are
// never touched here.
//
// Both run inside the caller's transaction scope and answer whether everything they wrote was
// stored; false means the caller must roll back.
namespace PurchaseCommissions {

// Request: "id" the purchase line, "is_pay", "is_free", "number" the units, "order_id" the order
// (whole number or decimal text), "divedePerson" the earners' worker ids joined by ",". An id or
// order that is no whole number writes nothing (false); an earner piece that names no worker
// gets no line while the others keep the share of all pieces. A purchase line that does not
// exist gets no commission lines.
bool write(const QJsonObject &request);

// The cashier naming the earners of one line already bought, with write()'s request. A line whose
// earners are already named is refused with 400 "该商品已设置提成": naming them again would pay
// the commission twice. 200 "提成设置成功", or 400 "提成设置失败" when nothing could be written;
// any reply but status 200 leaves the caller to roll back.
QJsonObject name(const QJsonObject &request);

// Brings the unsettled commission lines of purchase line `id` to its quantity and total, or
// deletes them once the line is wholly refunded.
bool follow(qint64 id);

} // namespace PurchaseCommissions
