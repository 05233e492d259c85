#include "bridge/CommittedReply.h"

#include "billing/session/TimedEndActions.h"
#include "services/BridgeReply.h"

QJsonObject CommittedReply::afterCommit(
    TransactionScope &tx, const QJsonObject &reply, const QString &failMessage)
{
    if (reply.value(QStringLiteral("status")).toInt() != 200) {
        tx.rollback();
        return reply;
    }
    return tx.commit() ? reply : BridgeReply::fail(failMessage);
}

QJsonObject CommittedReply::afterRepricing(
    TransactionScope &tx, const QJsonObject &reply, const QString &failMessage)
{
    const bool outermost = tx.isOutermost();
    const QJsonObject answer = afterCommit(tx, reply, failMessage);
    if (!outermost)
        return answer;
    const QList<std::function<void()>> deferred = TimedEndActions::takeDeferred();
    if (answer.value(QStringLiteral("status")).toInt() == 200)
        for (const std::function<void()> &step : deferred)
            step();
    return answer;
}
