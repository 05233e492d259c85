#pragma once

#include <QJsonObject>

#include <functional>
#include <optional>

// Taking back, from a settled goods or table order, every paid and not yet returned purchase of
// one commodity (narrowed to one attribute and specification when both are named), without
// reversing the order: the money goes back one way only (the member card that paid, or the
// refund lines the cashier chose, online through the payment service), the goods back into
// stock, the order's and the bill's amounts and the day's goods takings lowered, the purchases
// marked returned with negative return lines and negated commissions.
namespace SalesReturn {

// {"order_id", "commodity_id", "attribute", "specification", "pay"}. Its own transaction, all or
// nothing; an online refund runs last, just before the commit, and its refusal undoes the rest.
// The online share is asked outside that transaction, its refund rows committed first; the return
// is then written with the service's answer. Nothing waits for it: the reply at once when nothing
// is asked of the service; else nothing, and `done` gets the reply on this thread later.
std::optional<QJsonObject> commoditySalesReturn(
    const QJsonObject &value, std::function<void(const QJsonObject &)> done);
// The return of `value` written with refunds the service made (`book` keeps them, in the return's
// transaction): once answered, or found made by the re-check after its answer was lost. Refused,
// the refunds are kept all the same and an error row tells the cashier.
QJsonObject bookFound(const QJsonObject &value, const std::function<QJsonObject()> &book);

} // namespace SalesReturn
