#pragma once

#include <QString>

// Statements on table `stadium`, the venue's own row, that several files run.
namespace tables::stadium {

// The venue's row; none before the first login registered the venue.
QString venue();
// The venue's pop-up setting for notices, in column "pop".
QString pop();

} // namespace tables::stadium
