#pragma once

#include <QJsonObject>

// Taking back, from a settled goods or table order, every paid and not yet returned purchase of
// one commodity (narrowed to one attribute and specification when both are named), without
// reversing the order: the money goes back one way only (the member card that paid, or the
// refund lines the cashier chose, online through the payment service), the goods back into
// stock, the order's and the bill's amounts and the day's goods takings lowered, the purchases
// marked returned with negative return lines and negated commissions.
namespace SalesReturn {

// {"order_id", "commodity_id", "attribute", "specification", "pay"}. Its own transaction, all or
// nothing; an online refund runs last, just before the commit, and its refusal undoes the rest.
QJsonObject commoditySalesReturn(const QJsonObject &value);

} // namespace SalesReturn
