#include "billing/session/TimedEndActions.h"

#include <utility>

TimedEndActions::Registry &TimedEndActions::actions()
{
    static Registry registry;
    return registry;
}

namespace {

QList<std::function<void()>> &deferred()
{
    static QList<std::function<void()>> steps;
    return steps;
}

} // namespace

void TimedEndActions::reset()
{
    actions() = Registry {};
    deferred().clear();
}

void TimedEndActions::defer(const QList<std::function<void()>> &steps)
{
    deferred() << steps;
}

QList<std::function<void()>> TimedEndActions::takeDeferred()
{
    return std::exchange(deferred(), {});
}
