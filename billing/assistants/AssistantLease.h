#pragma once

#include "billing/assistants/AssistantRecords.h"

#include <QJsonObject>

// Moving an assistant record to another running session ("转台").
namespace AssistantLease {

// Moves record `id` to billing record `after` ({id, befor, after, type}) under the target
// table's assistant limit. Mode (`type`) 0 lets the assistant's time run at the target (a paused
// record resumes, its pause counted as for a resumption at the table), 1 pauses it there (a
// running record pauses now), 2 keeps its state; an ended record moves only in mode 2. Runs
// inside the caller's transaction scope; a refusal writes nothing. The target is priced again
// after the commit.
AssistantRecords::Outcome turn(const QJsonObject &request);

} // namespace AssistantLease
