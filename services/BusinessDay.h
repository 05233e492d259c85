#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The business day a moment belongs to, from the venue's hours in the program-wide state. A
// business day begins at the opening hour (g_strOpenTime), so a moment before it still belongs
// to the day before. The closing hour ends the day at hh:59:59 of the same date or the next
// (g_bCloseNextDay): after every moment of the calendar day, so it never moves one.
namespace BusinessDay {

// Read on the moment's wall clock, whatever its time spec.
QDate of(const QDateTime &moment);
// The same as "yyyy-MM-dd".
QString textOf(const QDateTime &moment);
// The moment the business day of `moment` began: its date at the opening hour (midnight while
// no opening hour is known), in local time.
QDateTime startOf(const QDateTime &moment);

} // namespace BusinessDay
