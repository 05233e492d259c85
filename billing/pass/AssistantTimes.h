#pragma once

#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QString>

// The times of assistant records as stored: TimeText::kDateTime texts in local time.
namespace AssistantTimes {

inline QString text(const QDateTime &moment)
{
    return moment.toString(TimeText::kDateTime);
}

inline QString nowText()
{
    return text(SystemClock::now());
}

// False for an empty or unreadable text.
inline bool read(const QString &text, QDateTime *moment)
{
    const QDateTime t = TimeText::parse(text);
    if (!t.isValid())
        return false;
    *moment = t;
    return true;
}

// Seconds between two stored times, counted on the wall clock (a change of the clocks does not
// stretch or shrink a service).
inline qint64 wallSeconds(const QDateTime &from, const QDateTime &to)
{
    const QDateTime a(from.date(), from.time(), Qt::UTC);
    const QDateTime b(to.date(), to.time(), Qt::UTC);
    return a.secsTo(b);
}

} // namespace AssistantTimes
