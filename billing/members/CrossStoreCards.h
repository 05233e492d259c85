#pragma once

#include <QJsonObject>

// This venue's cards as the chain's other venues reach them through the cloud: the balance of
// one card, and a payment taken from it at the venue that asks.
namespace CrossStoreCards {

// {"status", "message", "balance"} of the active card "id".
QJsonObject balance(const QJsonObject &value);
// Takes "subBalance" (rounded to the cent) from the active card "id" for venue `venue`: the
// balance, the card-use row and their mirror statements are written in the caller's scope. An
// amount of no cent or above the balance is refused.
QJsonObject deduct(const QJsonObject &value, qint64 venue);

} // namespace CrossStoreCards
