#include "services/SubmitGuard.h"

#include "app/state/globals.h"
#include "services/SystemClock.h"

bool SubmitGuard::pass()
{
    const qint64 stamp = SystemClock::now().toString(QStringLiteral("yyyyMMddhhmmsszzz")).toLongLong();
    if (stamp <= g_lastSubmitStamp + 2000)
        return false;
    g_lastSubmitStamp = stamp;
    return true;
}
