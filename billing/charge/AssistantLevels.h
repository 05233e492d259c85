#pragma once

#include <QJsonObject>

// Levels of assistants (type 0) and lease items (type 1): the charge setting that prices a
// booking, the price of a single booking, the venue's commission, and the two commission rates
// kept in table divide_config (ItemType 2 for timed bookings, 3 for single bookings).
//
// The writes run inside the caller's transaction scope and answer the page's reply: status 200
// only when every statement ran and was queued for the cloud mirror. A reply of 400 means the
// caller must roll back; nothing of the operation is to be kept.
namespace AssistantLevels {

// Live levels of the request's "type" with their rates and the number of live assistants of
// that type on each ("count"), and the sum of the counts ("assistantCount").
QJsonObject list(const QJsonObject &value);
// The level with that id, deleted or not, with its rates.
QJsonObject show(int id);

QJsonObject insert(const QJsonObject &value);
// Changes the request's columns of level "id" and both rates.
QJsonObject update(const QJsonObject &value);
// Flags the level deleted, unless a live assistant or lease item is on it.
QJsonObject remove(int id);

// One commission rate of one level ({"id", "name", "rate", "ItemType"}): updates its
// divide_config row, or adds it. False when a statement failed.
bool divide(const QJsonObject &value);

} // namespace AssistantLevels
