/*
 * Two flags drive the ending of the Qt event loop. The loop exits with code 0 either way, so only
 * restartRequested() tells a restart from a plain quit.
 */
#include "app/state/ProgramExit.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
bool s_restartRequested = false;
bool s_mainLoopRunning = false;
} // namespace

void StartUp::quitProgram(bool restart)
{
    // Nothing clears the flag: quitProgram(false) during the delay of restartSoon() still leaves
    // the restart requested.
    if (restart)
        s_restartRequested = true;
    if (s_mainLoopRunning)
        QCoreApplication::exit(0);
}

void StartUp::restartSoon(int delayMs)
{
    s_restartRequested = true;
    if (s_mainLoopRunning)
        QTimer::singleShot(delayMs, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

void StartUp::setMainLoopRunning(bool running)
{
    s_mainLoopRunning = running;
}

bool StartUp::restartRequested()
{
    return s_restartRequested;
}
