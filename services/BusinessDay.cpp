#include "services/BusinessDay.h"

#include "app/state/globals.h"

QDate BusinessDay::of(const QDateTime &moment)
{
    bool ok = false;
    const int openingHour = g_strOpenTime.toInt(&ok);
    // No opening hour yet (venue not loaded): the calendar day.
    if (!ok || openingHour < 0 || openingHour > 23)
        return moment.date();
    return moment.time() < QTime(openingHour, 0, 0) ? moment.date().addDays(-1) : moment.date();
}

QString BusinessDay::textOf(const QDateTime &moment)
{
    return of(moment).toString(QStringLiteral("yyyy-MM-dd"));
}
