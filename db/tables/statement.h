#pragma once

#include <QString>

// Statements on table `statement`, the figures of each business day, that several files run.
namespace tables::statement {

// The id of the row of a business day ("yyyy-MM-dd"); no row when the day has none yet.
QString dayId(const QString &day);
// A new, empty row for a business day.
QString insertDay(const QString &day);

} // namespace tables::statement
