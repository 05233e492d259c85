#include "services/SubmitGuard.h"

#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

bool SubmitGuard::pass()
{
    const QDateTime now = SystemClock::now();
    // The window is two seconds on the clock: the stamps are digits of a time, not a count, so
    // 12:00:59.900 and 12:01:00.300 lie 400 ms apart although their numbers differ by 40400.
    const QDateTime last
        = QDateTime::fromString(QString::number(g_lastSubmitStamp), TimeText::kDigitsMsecs);
    if (last.isValid() && last.msecsTo(now) <= 2000 && last.msecsTo(now) > -2000)
        return false;
    g_lastSubmitStamp = now.toString(TimeText::kDigitsMsecs).toLongLong();
    return true;
}
