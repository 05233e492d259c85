#pragma once

#include <QJsonObject>

// Selling a member card of a card plan to an existing member: the card, its payment, the sale
// order, the refill record, the points, the commission and the day's counters. Runs inside the
// caller's transaction scope; any reply other than a success dooms nothing by itself, so the
// caller answers through CommittedReply, which rolls a refusal or a failed write back.
namespace MemberSale {

QJsonObject issue(QJsonObject value);

} // namespace MemberSale
