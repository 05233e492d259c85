#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// Pausing a running table session (billingRecord type 0 → 4) and continuing a paused one
// (4 → 0): the paused seconds, the countdown of a timed end, the pause rows (stopRecord), the
// fixed price and the assistants of the bill, and the table's light.
//
// The request: {"billing_id", "type" (0 pause, 1 continue), "light" (non-zero: leave the light),
// "is_assistant_stop", "stopRecordStatus", "temporary", "assistantTemporaryStopId",
// "cancelSuspend"}. The program's own timed end is the only one allowed past the term-card
// refusal; what a request says of itself ("sysInt") is not read.
//
// run() works inside the caller's transaction scope and writes nothing it has to undo by hand:
// any reply other than 200 means the caller rolls back (an unknown record answers an empty
// object). The light waits for the stored work: it is left with the caller's transaction
// (TransactionScope::afterCommit) and goes with its rollback.
namespace SessionPause {

enum class Origin {
    Counter, // the cashier's page
    Remote, // a remote terminal: no questions can be asked on its behalf
    TimedEnd, // the billing engine's timed end of a session
};

struct Outcome
{
    QJsonObject reply;

    int status() const { return reply.value(QStringLiteral("status")).toInt(); }
};

// Carries out the session's preset timed-end action at once (billing id, now); the engine's
// answer. Run inside the caller's transaction.
using RunTimedEnd = std::function<int(const QString &billingId, const QString &time)>;

// Asked before the transaction: continuing a session whose bill has reached its fixed price
// cancels the fixed price, so the cashier confirms it on this PC. The reply to give instead of
// going on ("取消操作", or the counter-only refusal for a remote terminal); an empty object to
// go on. Asks nothing for a request run() will refuse.
QJsonObject confirm(const QJsonObject &request, Origin origin);

// Pauses or continues the record "billing_id".
Outcome run(const QJsonObject &request, Origin origin, const RunTimedEnd &runTimedEnd);

// The timed end's pause action: run() in a savepoint of the cost pass; the light waits for the
// pass's commit. True when the session was paused.
bool onTimedEnd(const QJsonObject &request);

// {"pooltableName": the table type's name, "pooltableNumber": the table's number} of the
// record's table; each empty when its row is missing.
QJsonObject tableLabel(qint64 billingId);

} // namespace SessionPause
