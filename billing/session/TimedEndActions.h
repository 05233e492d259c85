#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

// The operations a timed end of a table session carries out belong to the table's session and
// light owners above the engine: pausing the session, moving a set-meal session onto an ordinary
// one, settling the bill through the table's light switch and parking a bill at checkout. The
// program registers each one here at start-up once it exists. An action that is not registered
// is not carried out: the engine logs it and never answers as if it had happened.
namespace TimedEndActions {

// Each answers true when it was carried out.
using Action = std::function<bool(const QJsonObject &request)>;
// An action that closes the table: its writes join the pass's transaction, and what must follow
// them (the light, the pushes, the next session) waits with that transaction for its commit.
using CloseAction = std::function<bool(const QJsonObject &request)>;

struct Registry
{
    // The PauseRequest of a stopping timed end ("billing_id", "type" 0, "timer_close_lights",
    // "is_assistant_stop", "stopRecordStatus", "sysInt", and "light" 1 to keep the light on).
    Action pause;
    // {"id", "number" (table number), "pool_id", "light" 0, "timer_close_lights" 1}.
    Action moveToOrdinary;
    // Ends the table's running session and settles its bill, which is fully covered:
    // {"id" (pool table id), "number" (table number)}.
    CloseAction settle;
    // Ends the session and parks its bill, on which money is left to pay:
    // {"id" (record id), "number" (pool table id), "poolNumber", "stillPay"}.
    CloseAction park;
};

Registry &actions();

// Forgets every registered action (tests, and a program shutting down).
void reset();

} // namespace TimedEndActions
