#pragma once

#include <QJsonObject>

// This venue's cards as the chain's other venues reach them through the cloud: the balance of
// one card, and a payment taken from it at the venue that asks.
namespace CrossStoreCards {

// {"status", "message", "balance"} of the active card "id".
QJsonObject balance(const QJsonObject &value);
// Takes "subBalance" (rounded to the cent) from the active card "id" for the asking venue: the
// balance and a use row (is_our 0, gone_stadium the venue), both mirrored, in the caller's scope.
// The request's "request_key" is kept on the use row, on this computer only (the cloud's copy of
// the row has no place for it): the same key from the same venue answers the first outcome and
// takes nothing; under another card or amount it is refused. An amount of no cent or above the
// balance is refused.
QJsonObject deduct(const QJsonObject &value, qint64 askingVenue);

} // namespace CrossStoreCards
