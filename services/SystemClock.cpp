#include "services/SystemClock.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <ctime>

namespace {
QBasicMutex g_clockMutex; // constant-initialised: globals read the clock while loading
bool g_pinned = false;
qint64 g_pinnedMsecs = 0;
// The last moment `now` made, with the clock reading and TZ setting it was made at. Made on first
// use and never destroyed: globals read the clock while loading and unloading.
struct LastMoment
{
    bool valid = false;
    qint64 msecs = 0;
    QByteArray zone;
    QDateTime moment;
};
LastMoment &lastMoment()
{
    static LastMoment *const last = new LastMoment;
    return *last;
}
} // namespace

QDateTime SystemClock::now()
{
    const qint64 msecs = currentMSecsSinceEpoch();
    // Making the local moment reads the zone's rules each time; a pass asks for "now" several
    // times a record, mostly within one millisecond. The moment last made is given again while
    // neither the clock nor the zone setting has moved.
    const QByteArray zone = qgetenv("TZ");
    LastMoment &last = lastMoment();
    {
        QMutexLocker lock(&g_clockMutex);
        if (last.valid && last.msecs == msecs && last.zone == zone)
            return last.moment;
    }
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(msecs);
    QMutexLocker lock(&g_clockMutex);
    last = LastMoment { true, msecs, zone, moment };
    return moment;
}

QDate SystemClock::today()
{
    return now().date();
}

qint64 SystemClock::currentSecsSinceEpoch()
{
    return currentMSecsSinceEpoch() / 1000;
}

qint64 SystemClock::currentMSecsSinceEpoch()
{
    QMutexLocker lock(&g_clockMutex);
    if (g_pinned)
        return g_pinnedMsecs;
    return QDateTime::currentMSecsSinceEpoch();
}

void SystemClock::pin(const QDateTime &moment)
{
    QMutexLocker lock(&g_clockMutex);
    g_pinned = true;
    g_pinnedMsecs = moment.toMSecsSinceEpoch();
}

void SystemClock::advance(qint64 msecs)
{
    QMutexLocker lock(&g_clockMutex);
    if (!g_pinned) {
        g_pinned = true;
        g_pinnedMsecs = QDateTime::currentMSecsSinceEpoch();
    }
    g_pinnedMsecs += msecs;
}

void SystemClock::release()
{
    QMutexLocker lock(&g_clockMutex);
    g_pinned = false;
}

bool SystemClock::isPinned()
{
    QMutexLocker lock(&g_clockMutex);
    return g_pinned;
}

void SystemClock::resolveLocalZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    // The same zone the C library would read by itself, now kept after the first reading.
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
