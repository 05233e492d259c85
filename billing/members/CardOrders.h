#pragma once

#include <QJsonObject>

// A member card sold or refilled in two steps: a pending order first (the card or the refill
// record waiting for its money), then the payment of that order. Each step runs inside the
// caller's transaction scope and answers through CommittedReply, which rolls a refusal or a
// failed write back; the member's notice and the spoken confirmation follow the commit.
namespace CardOrders {

// A new card of a plan for a member, not yet active, and its unpaid sale order (type 3).
QJsonObject salePending(QJsonObject value);
// Pays a sale order: the payment lines, the order paid, the card active, points, commission,
// the day's counters and the card's opening refill record.
QJsonObject salePay(QJsonObject value);
// An unpaid refill order (type 4) of an active card and the refill record it will credit.
QJsonObject refillPending(QJsonObject value);
// Pays a refill order and credits the card what its refill record says. `*cardId` is the card
// refilled, for the re-pricing of its running sessions once the work is stored.
QJsonObject refillPay(QJsonObject value, qint64 *cardId);

} // namespace CardOrders
