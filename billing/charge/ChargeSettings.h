#pragma once

#include <QJsonObject>

// The venue's charge settings as the settings screen and remote terminals keep them: a setting
// row, its rules with their weekday and holiday prices, its service fee and its member-level
// prices, each create or change frozen into a new snapshot (db/ChargeSnapshot).
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back, which leaves no row and no queued statement behind.
namespace ChargeSettings {

// A new setting from the request form of the rule editor, with its first snapshot.
QJsonObject insert(const QJsonObject &request);
// Changes a live setting in place (rows with an id updated, others inserted, removed rules
// deleted) and appends a snapshot of the result.
QJsonObject update(const QJsonObject &request);
// Flags a setting and its rows deleted, refused while a session, a table type or an assistant
// level still uses it; the refusal names the user.
QJsonObject remove(int id);

// Every live setting with its rules, service fee, mode and member-level prices.
QJsonObject list();
// One setting (also a deleted one) under "data" and its snapshots, newest first, under
// "oldData". Gives member levels that have no weekday/holiday prices yet the first level's
// holiday dates at price 0.
QJsonObject show(int id);

// Re-reads the setting names and snapshot prices of the program-wide caches.
void refreshCaches();

} // namespace ChargeSettings
