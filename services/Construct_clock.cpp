#include "services/Construct.h"

#include "platform/ClockSync.h"

void Construct::calibrateLocalTime()
{
    ClockSync::instance().start();
}
