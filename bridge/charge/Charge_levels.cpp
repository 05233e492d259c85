/*
 * Forwards the level operations to AssistantLevels, wrapping each write in its own transaction
 * that is committed according to the result.
 */
#include "bridge/charge/Charge.h"

#include "billing/charge/AssistantLevels.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

QJsonObject Charge::assistantLevelList(QJsonObject value)
{
    return AssistantLevels::list(value);
}

QJsonObject Charge::assistantLevelShow(int id)
{
    return AssistantLevels::show(id);
}

QJsonObject Charge::assistantLevelUpdate(QJsonObject value)
{
    // Declared first so that the update, evaluated as an argument of the next call, falls inside
    // the transaction.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, AssistantLevels::update(value), QStringLiteral("修改失败"));
}

QJsonObject Charge::assistantLevelInsert(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(
        tx, AssistantLevels::insert(value), QStringLiteral("添加数据失败"));
}

QJsonObject Charge::assistantLevelDelete(int id)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, AssistantLevels::remove(id), QStringLiteral("删除失败"));
}

// divide answers with a bool instead of a JSON reply, so the commit is made here directly. On
// false the scope ends without a commit, and the caller is given no result.
void Charge::assistantLevelDivide(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    if (AssistantLevels::divide(value))
        tx.commit();
}
