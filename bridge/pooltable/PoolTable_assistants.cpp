/*
 * Exposes the AssistantRecords operations as bridge calls. Each method passes its operation as a
 * lambda, with an owner name and a failure text, to committedAssistantWork, which runs it inside a
 * transaction and builds the reply from the outcome and the commit.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "billing/assistants/AssistantRecords.h"
#include "db/TransactionScope.h"

#include <QDebug>

// One transaction per operation; what waits for the stored work runs with its commit.
QJsonObject PoolTable::committedAssistantWork(const char *owner,
    const std::function<AssistantRecords::Outcome()> &operation, const QString &failMessage)
{
    // The scope must exist before the operation runs, so that the operation's writes fall inside
    // it.
    TransactionScope tx(owner);
    const AssistantRecords::Outcome outcome = operation();
    const QJsonObject reply = CommittedReply::commitOnSuccess(tx, outcome.reply, failMessage);
    qDebug() << reply << owner;
    return reply;
}

QJsonObject PoolTable::addAssistant(QJsonObject value)
{
    return committedAssistantWork(
        "PoolTable::addAssistant", [&] { return AssistantRecords::add(value); },
        QStringLiteral("添加数据失败"));
}

QJsonObject PoolTable::finishAssistant(QJsonObject data)
{
    return committedAssistantWork(
        "PoolTable::finishAssistant", [&] { return AssistantRecords::finish(data); },
        QStringLiteral("修改失败"));
}

QJsonObject PoolTable::assistantStop(QJsonObject value)
{
    return committedAssistantWork(
        "PoolTable::assistantStop", [&] { return AssistantRecords::pauseOrResume(value); },
        QStringLiteral("修改失败"));
}

QJsonObject PoolTable::assistantTiming(QJsonObject value)
{
    // Picks only the failure text; the request is passed on unchanged. A missing "way" converts to
    // 0 and so counts as cancelling.
    const bool on = value.value(QStringLiteral("way")).toVariant().toLongLong() != 0;
    return committedAssistantWork(
        "PoolTable::assistantTiming", [&] { return AssistantRecords::timing(value); },
        on ? QStringLiteral("定时失败") : QStringLiteral("取消定时失败"));
}
