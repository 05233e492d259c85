#pragma once

#include <QString>
#include <QStringList>

// A day row of the statement table recomputed over the business day of its date as every
// statement reads it, from the opening hour to the next opening: the one window the day's own
// refresh, the start-up rebuild and the sync timer's refresh share.
namespace StatementDay {

// Row `id` of `date` recomputed in `columns` (the counters only the incremental statements keep
// stay as they are); false when the row could not be written.
bool refresh(const QString &date, qint64 id, const QStringList &columns);

} // namespace StatementDay
