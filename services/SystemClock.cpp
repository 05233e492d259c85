#include "services/SystemClock.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <ctime>

namespace {
QBasicMutex g_clockMutex; // constant-initialised: globals read the clock while loading
bool g_pinned = false;
qint64 g_pinnedMsecs = 0;
} // namespace

QDateTime SystemClock::now()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch());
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
