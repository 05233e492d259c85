#pragma once

#include <QJsonObject>
#include <QString>

// The services of assistants and lease items booked to a running table session (table
// assistantRecord): booking, finishing, pausing, resuming and timing one record.
//
// Each operation runs inside the caller's transaction scope and writes nothing it has to undo by
// hand: a refusal answers status 400 and the caller rolls the scope back. What must not happen
// before the work is stored (WeChat notices, stopping the in-memory leave timer) waits for the
// caller's commit (TransactionScope::afterCommit) and goes with its rollback.
namespace AssistantRecords {

struct Outcome
{
    QJsonObject reply;

    bool succeeded() const { return reply.value(QStringLiteral("status")).toInt() == 200; }
};

// Books an assistant or a lease item to a session ({billing_record_id, assistant_user, way,
// way_second, way_type, coach_id, set_meal_in_out, divedePerson, start_time, min}): the table's
// assistant limit, double bookings and back-dating are checked, the record and the commission
// rows are written, the assistant is marked busy and the session priced again.
Outcome add(const QJsonObject &request);

// Ends one record ({assistant_id, end_time, isPay, statusInt}): status and end time, the split of
// its money between venue and assistant, the open pause closed, the assistant set free when
// nothing else of it is serving. A paid or removed record is refused.
Outcome finish(const QJsonObject &request);

// Pauses ({id, status: non-zero}) a record in service or resumes ({id, status: 0}) a paused one.
Outcome pauseOrResume(const QJsonObject &request);

// Sets ({way: 1}) or cancels ({way: 0}) the timed duration of a serving record ({id, type,
// way_second, way_type}).
Outcome timing(const QJsonObject &request);

// A booking's timed end as the pass asks for it through its registered actions (TimedEndActions):
// paused ({"id", "status" 1}) or finished ({"assistant_id", "end_time"}). A refusal is logged and
// answers false; what must follow the commit waits with the caller's transaction.
bool pauseOnTimedEnd(const QJsonObject &request);
bool finishOnTimedEnd(const QJsonObject &request);
// Registers the two with the pass.
void connectTimedEnds();

// The duration text of a finished service, "hours:minutes" without leading zeros.
QString durationText(qint64 seconds);

} // namespace AssistantRecords
