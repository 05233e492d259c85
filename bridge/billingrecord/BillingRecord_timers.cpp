/*
 * Forwards timer, leave and reminder calls to the session code. Only adding and removing a
 * reminder open a transaction here; the other methods pass their arguments straight through.
 */
#include "bridge/CommittedReply.h"
#include "bridge/billingrecord/BillingRecord.h"

#include "billing/session/RecordReminders.h"
#include "billing/session/RecordTimers.h"
#include "db/ChargeSnapshot.h"
#include "db/TransactionScope.h"

void BillingRecord::assistantUserTimer()
{
    RecordTimers::restore();
}

bool BillingRecord::stopAssistantStatusSlot(std::map<std::string, std::string> &params)
{
    // The map goes on by non-const reference, so endLeave() works on the caller's own parameters.
    return RecordTimers::endLeave(params);
}

int BillingRecord::getSettingCopyId(int id)
{
    return ChargeSnapshot::newestSnapshotId(id);
}

QJsonObject BillingRecord::regularlyRemind(QJsonObject data)
{
    // Opened before add() runs, so the reminder's writes fall inside this scope.
    TransactionScope tx("BillingRecord::regularlyRemind");
    return CommittedReply::commitOnSuccess(
        tx, RecordReminders::add(data), QStringLiteral("定时提醒设置失败"));
}

QJsonObject BillingRecord::delRegularlyRemind(QJsonObject data)
{
    TransactionScope tx("BillingRecord::delRegularlyRemind");
    return CommittedReply::commitOnSuccess(
        tx, RecordReminders::remove(data), QStringLiteral("删除定时提醒失败"));
}
