/*
 * Lists, schedules and edits the timed level changes of assistants, and exposes the two steps that
 * carry them out. Both writing operations run in a transaction and pass their reply through
 * armedAfter.
 */
#include "bridge/charge/Charge.h"

#include "billing/staff/AssistantLevelChanges.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

namespace {

// A written change is armed once it is stored.
QJsonObject armedAfter(const QJsonObject &reply)
{
    // Arming waits for the reply that commitOnSuccess returns, so a change that failed to be
    // stored sets no timer.
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        AssistantLevelChanges::arm();
    return reply;
}

} // namespace

QJsonObject Charge::assistantTimerTransferLevelList(QJsonObject value)
{
    return AssistantLevelChanges::list(value);
}

QJsonObject Charge::assistantTimerTransferLevel(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return armedAfter(CommittedReply::commitOnSuccess(
        tx, AssistantLevelChanges::schedule(value), QStringLiteral("添加失败")));
}

QJsonObject Charge::updataAssistantTimerTransferLevel(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return armedAfter(CommittedReply::commitOnSuccess(
        tx, AssistantLevelChanges::change(value), QStringLiteral("修改失败！")));
}

// Runs the changes through execute(), whereas execTimerAssistantTimerTransferLevel goes through
// arm().
void Charge::execAssistantTimerTransferLevel()
{
    AssistantLevelChanges::execute();
}

void Charge::execTimerAssistantTimerTransferLevel()
{
    AssistantLevelChanges::arm();
}
