#include "billing/session/TimedEndActions.h"

#include "db/TransactionScope.h"

TimedEndActions::Registry &TimedEndActions::actions()
{
    static Registry registry;
    return registry;
}

void TimedEndActions::reset()
{
    actions() = Registry {};
}

void TimedEndActions::defer(const QList<std::function<void()>> &steps)
{
    for (const std::function<void()> &step : steps)
        TransactionScope::afterCommit(step);
}

QList<std::function<void()>> TimedEndActions::takeDeferred()
{
    return {};
}
