#pragma once

#include <QJsonObject>

// Selling a member card of a card plan to an existing member: the card, its payment, the sale
// order, the refill record, the points, the commission and the day's counters. Runs inside the
// caller's transaction scope; any reply other than a success dooms nothing by itself, so the
// caller answers through CommittedReply, which rolls a refusal or a failed write back.
namespace MemberSale {

QJsonObject issue(QJsonObject value);

// The one-step sale of the app and the smart screen: the member found by telephone number or
// registered, then the card sold as at the counter, its price being what the payment entries
// "data" "0" to "3" bring in (each entry its own payment row; a fifth entry is refused). No
// spoken notice; the terminal's desktop notice once stored. A new member's id is under "id".
QJsonObject quickIssue(QJsonObject value);

// Adds value to a card: money, uses, hours or days, by the request's amounts or by its plan, with
// the payment lines, the refill order, the refill record and the points. Only what recorded
// payment lines cover is credited, except a gift (`giftIn` true), which the caller must have
// allowed. A success reply carries "billing_id", the running record to re-price afterwards.
QJsonObject refill(QJsonObject value);
// The request credits a gift on top of its payments (a gift top-up or a refill with a gift).
bool giftIn(const QJsonObject &value);

} // namespace MemberSale
