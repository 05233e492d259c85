#include "services/BusinessDay.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "services/TimeText.h"

namespace {

// The venue's opening hour, or -1 while none is known (venue not loaded).
int openingHour()
{
    bool ok = false;
    const int hour = ReaderCopy::of(g_strOpenTime).toInt(&ok);
    return ok && hour >= 0 && hour <= 23 ? hour : -1;
}

} // namespace

bool BusinessDay::closesNextDay(int openHour, int closeHour)
{
    if (closeHour == 0 || closeHour == 24)
        return false;
    return closeHour <= openHour;
}

QDate BusinessDay::of(const QDateTime &moment)
{
    // No opening hour yet: the calendar day.
    return of(moment, qMax(openingHour(), 0));
}

QDate BusinessDay::of(const QDateTime &moment, int openHour)
{
    return moment.time() < QTime(qBound(0, openHour, 23), 0, 0) ? moment.date().addDays(-1) : moment.date();
}

QDateTime BusinessDay::startOf(const QDateTime &moment)
{
    return QDateTime(of(moment), QTime(qMax(openingHour(), 0), 0, 0), Qt::LocalTime);
}

QString BusinessDay::textOf(const QDateTime &moment)
{
    return of(moment).toString(TimeText::kDate);
}
