/*
 * Keeps one replaceable callback for the whole program and calls it on login, or logs a debug line
 * when none is set.
 */
#include "billing/pass/DayChangeHook.h"

#include <QDebug>

namespace {

DayChangeHook::Fn &hook()
{
    // Built on first use, so connecting works even during static initialisation.
    static DayChangeHook::Fn fn;
    return fn;
}

} // namespace

void DayChangeHook::connect(Fn fn)
{
    hook() = std::move(fn);
}

void DayChangeHook::disconnect()
{
    hook() = nullptr;
}

void DayChangeHook::login()
{
    if (!hook()) {
        qDebug() << "DayChangeHook: no re-login connected";
        return;
    }
    hook()();
}
