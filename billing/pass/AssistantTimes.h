#pragma once

#include "services/SystemClock.h"

#include <QDateTime>
#include <QString>

// The times of assistant records as stored: text "yyyy-MM-dd hh:mm:ss" in local time.
namespace AssistantTimes {

inline const QString &format()
{
    static const QString f = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    return f;
}

inline QString text(const QDateTime &moment)
{
    return moment.toString(format());
}

inline QString nowText()
{
    return text(SystemClock::now());
}

// False for an empty or unreadable text.
inline bool read(const QString &text, QDateTime *moment)
{
    const QDateTime t = QDateTime::fromString(text, format());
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
