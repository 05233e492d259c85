#pragma once

#include <QJsonObject>
#include <QList>

// Scheduled moves of assistants to another level (table assistantUpgradeLevel; status 0 pending,
// 1 applied, 2 cancelled). A pending change is applied when it falls due: by a single-shot timer
// armed for it, or at the next arming after it fell due (every construction of the charge bridge
// arms). Each pending change has at most one timer; arming again replaces it.
//
// schedule() and change() run inside the caller's transaction scope and answer status 200 only
// when their statement ran and was queued for the cloud mirror; arm once the caller committed.
namespace AssistantLevelChanges {

// Live assistants (type 0) with their level and their pending change, a page at a time;
// "type" other than 0 lists only those with a pending change.
QJsonObject list(QJsonObject request);
// A pending change of "assistant_id" to level "now_level_id" at "time".
QJsonObject schedule(const QJsonObject &request);
// Writes the request's columns to pending change "transfer_id" (a new time, or status 2).
QJsonObject change(QJsonObject request);

// Applies every pending change due within the next three seconds. Inside a caller's
// transaction it takes part as a savepoint and leaves the commit to the caller.
void execute();
// Applies the changes already due and keeps one timer per pending change not yet due.
void arm();

// The pending changes that have a timer armed, in id order.
QList<qint64> armed();

} // namespace AssistantLevelChanges
