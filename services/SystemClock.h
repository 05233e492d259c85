#pragma once

#include <QDate>
#include <QDateTime>

// The one source of "now". Billing, statements and timers read the time of day only through
// this class so that tests can pin it and move it forward.
class SystemClock
{
public:
    static QDateTime now();
    static QDate today();
    static qint64 currentSecsSinceEpoch();
    static qint64 currentMSecsSinceEpoch();

    // Tests: freeze the clock at a moment, move it, or let it run again.
    static void pin(const QDateTime &moment);
    static void advance(qint64 msecs);
    static void release();
    static bool isPinned();

    // Names the local time zone for the C library once, at start-up. With TZ unset it looks at
    // /etc/localtime again on every local-time conversion, a hundred times per session and pass.
    static void resolveLocalZone();
};
