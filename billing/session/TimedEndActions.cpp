/*
 * Holds one process-wide registry of callbacks, empty until the program fills it.
 */
#include "billing/session/TimedEndActions.h"

TimedEndActions::Registry &TimedEndActions::actions()
{
    static Registry registry;
    return registry;
}

void TimedEndActions::reset()
{
    actions() = Registry {};
}
