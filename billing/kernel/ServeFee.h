#pragma once

#include "billing/kernel/ChargeValues.h"

#include <QDateTime>
#include <QStringList>

// The service fee of a session: the seconds of play inside the service window of the day, and
// their price.
namespace ServeFee {

struct Result
{
    double price = 0; // rounded to cents
    qint64 seconds = 0; // the service seconds after this count
    qint64 added = 0; // of which counted now
    QStringList notes; // a rule that could not be applied as written
};

// Seconds of [from, to] inside every occurrence of the window: hours start to end of each day,
// over midnight when start > end, the whole day from start when they are equal.
qint64 secondsInWindow(int startHour, int endHour, const QDateTime &from, const QDateTime &to);

// A running session (record type 0) adds its service time since the time mark (its `timer`) up
// to now; other record types keep the seconds they have. Then the seconds are priced.
Result serve(
    const ServeCostValues &cost, const QDateTime &now, const QDateTime &mark, qint64 seconds, int recordType);

} // namespace ServeFee
