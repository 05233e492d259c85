#pragma once

#include <QString>

// The usage-rate rows of a business date, one per real table, that start-up, the table insert
// and the table-type add keep complete.
namespace tables::usageRate {

// Adds the row of table `number` of type `typeId` for `date` unless there is one; the new row
// is queued for the cloud. False when a write failed (recorded under function and line).
bool ensureRow(qint64 number, qint64 typeId, const QString &date, const char *function, int line);

// Sets g_jsonUsageSecond[type][number] to the used seconds of every row of `date`, keeping the
// other entries of each type.
void loadSeconds(const QString &date);

} // namespace tables::usageRate
