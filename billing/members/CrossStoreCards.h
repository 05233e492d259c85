#pragma once

#include <QJsonObject>

// This venue's cards as the chain's other venues reach them through the cloud: the balance of
// one card, and a payment taken from it at the venue that asks.
namespace CrossStoreCards {

// {"status", "message", "balance"} of the active card "id".
QJsonObject balance(const QJsonObject &value);
// Takes "subBalance" (rounded to the cent) from the active card "id": the balance and its mirror
// statement are written in the caller's scope. The use itself is recorded by the venue that took
// the payment and reaches us with the card-use import. An amount of no cent or above the balance
// is refused.
QJsonObject deduct(const QJsonObject &value);

} // namespace CrossStoreCards
