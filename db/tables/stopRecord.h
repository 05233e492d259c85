#pragma once

#include "billing/kernel/BillingDuration.h"

#include <QHash>
#include <QList>

// The pauses of a table session or an assistant booking (table `stopRecord`) as the pricing reads
// them.
namespace tables::stopRecord {

// The closed pauses (status 1) of record `parent_id` of kind `type` (0 table session, 1
// assistant booking), earliest first; a pause without a readable span is left out. A failed
// read leaves an error row and gives none.
QList<PauseRecord> pauses(int parent_id, int type);
// The same for many records in one read, by record (every one of `parentIds` has its list);
// false when the read failed.
bool pausesOf(const QList<qint64> &parentIds, int type, QHash<int, QList<PauseRecord>> *pauses);

} // namespace tables::stopRecord
