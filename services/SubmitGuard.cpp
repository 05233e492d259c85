#include "services/SubmitGuard.h"

#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

bool SubmitGuard::pass()
{
    const qint64 stamp = SystemClock::now().toString(TimeText::kDigitsMsecs).toLongLong();
    if (stamp <= g_lastSubmitStamp + 2000)
        return false;
    g_lastSubmitStamp = stamp;
    return true;
}
