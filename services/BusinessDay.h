#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The business day a moment belongs to, from the venue's hours in the program-wide state. A
// business day begins at the opening hour (g_strOpenTime), so a moment before it still belongs
// to the day before. The closing hour ends the day at hh:59:59 of the same date or the next
// (g_bCloseNextDay, see closesNextDay): after every moment of the calendar day, so it never
// moves one.
namespace BusinessDay {

// Whether a day opening at `openHour` ends at `closeHour` of the next calendar date: only when
// it closes at or before the hour it opens (a closing hour 0 or 24 ends the same date at
// 23:59:59). A venue open 10 to 22 closes the same day.
bool closesNextDay(int openHour, int closeHour);

// Read on the moment's wall clock, whatever its time spec.
QDate of(const QDateTime &moment);
// The same for a venue opening at `openHour` (0 to 23).
QDate of(const QDateTime &moment, int openHour);
// The same as "yyyy-MM-dd".
QString textOf(const QDateTime &moment);
// The moment the business day of `moment` began: its date at the opening hour (midnight while
// no opening hour is known), in local time.
QDateTime startOf(const QDateTime &moment);

} // namespace BusinessDay
