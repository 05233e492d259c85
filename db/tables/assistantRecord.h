#pragma once

#include <QString>

// The statements on table `assistantRecord` that more than one part of the program makes.
namespace tables::assistantRecord {

// The read of every column of the bookings not cancelled (status 0 to 3) of the billing records
// `ids` (decimal ids joined by ","); the caller adds its order.
QString bookingsOf(const QString &ids);

} // namespace tables::assistantRecord
