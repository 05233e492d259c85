#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

// The operations a timed end carries out belong to the owners above the pass: pausing the
// session, moving a set-meal session onto an ordinary one, the bill's figures from the checkout,
// settling the bill through the table's light switch, parking a bill at checkout, and pausing or
// finishing an assistant booking whose time is up. The program registers each one here at
// start-up. An action that is not registered is not carried out: the pass logs it and never
// answers as if it had happened.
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
    // The bill's figures as the checkout gives them for {"id" (record id)}: its reply, with
    // "status" and "stillPay".
    std::function<QJsonObject(const QJsonObject &request)> figures;
    // An assistant booking whose countdown ran out: paused ({"id", "status" 1}) or finished
    // ({"assistant_id", "end_time"}); what must follow the commit waits with the transaction.
    Action pauseAssistant;
    Action finishAssistant;
};

Registry &actions();

// Forgets every registered action (tests, and a program shutting down).
void reset();

// Runs a registered action; an absent one is logged under `function` with `what` and the request,
// and counts as not carried out.
bool carryOut(const Action &action, const char *what, const QJsonObject &request, const char *function);

// The record whose end action runs while this lives: the pricing the action asks for (the
// checkout's figures, the close, the pause) prices the record again, which must neither count its
// countdown a second time nor start its end again. Ends may nest, one per record.
class Ending
{
public:
    explicit Ending(qint64 recordId);
    ~Ending();
    Ending(const Ending &) = delete;
    Ending &operator=(const Ending &) = delete;

    static bool running(qint64 recordId);

private:
    qint64 m_recordId;
};

} // namespace TimedEndActions
