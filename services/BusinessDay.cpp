#include "services/BusinessDay.h"

#include "app/state/globals.h"
#include "services/TimeText.h"

namespace {

// The venue's opening hour, or -1 while none is known (venue not loaded).
int openingHour()
{
    bool ok = false;
    const int hour = g_strOpenTime.toInt(&ok);
    return ok && hour >= 0 && hour <= 23 ? hour : -1;
}

} // namespace

QDate BusinessDay::of(const QDateTime &moment)
{
    const int hour = openingHour();
    // No opening hour yet: the calendar day.
    if (hour < 0)
        return moment.date();
    return moment.time() < QTime(hour, 0, 0) ? moment.date().addDays(-1) : moment.date();
}

QDateTime BusinessDay::startOf(const QDateTime &moment)
{
    return QDateTime(of(moment), QTime(qMax(openingHour(), 0), 0, 0), Qt::LocalTime);
}

QString BusinessDay::textOf(const QDateTime &moment)
{
    return of(moment).toString(TimeText::kDate);
}
