#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// A day row of the statement table recomputed over the business day of its date as every
// statement reads it, from the opening hour to the next opening: the one window the day's own
// refresh, the start-up rebuild and the sync timer's refresh share.
namespace StatementDay {

// Row `id` of `date` recomputed in `columns` (the counters only the incremental statements keep
// stay as they are); false when the row could not be written.
bool refresh(const QString &date, qint64 id, const QStringList &columns);

// The same in two steps, so that the reading can run on a reader (db/ReadWorker) while the
// window serves the cashier: the row's id and its recomputed figures; then their write (nothing
// for a row of the id alone). Read and write show one moment only when nothing was written on
// the local file in between (LocalChanges).
QJsonObject figures(const QString &date, qint64 id, const QStringList &columns);
bool store(const QJsonObject &row);

} // namespace StatementDay
