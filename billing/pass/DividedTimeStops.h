#pragma once

#include <QString>

// When a paused session or assistant booking charged by time of day (charge mode 4) runs again,
// the pause since the last cost pass is not booked yet: these book that last stretch, from the
// record's timer to the moment of continuing, per calendar day and rule window
// (timePauseByDivided). They change neither the session nor the booking; the caller counts the
// stretch into the paused seconds and moves the timer afterwards. They run inside the caller's
// transaction and start none of their own.
namespace DividedTimeStops {

// A paused (4), parked (5) or ended (7) session of a mode-4 charge setting; any other is left
// alone. `time` is "yyyy-MM-dd hh:mm:ss". False when a write failed.
bool stopBilling(qint64 id, const QString &time);

// The paused bookings (status 3) among the listed assistant records (comma-separated ids) that
// are charged by time, not part of a set meal and of a mode-4 setting. False when the list is
// not one of ids or a write failed.
bool stopAssistant(const QString &assistantRecordIds, const QString &date);

} // namespace DividedTimeStops
