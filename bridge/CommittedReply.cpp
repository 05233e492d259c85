/*
 * Ends a write's transaction according to its reply.
 */
#include "bridge/CommittedReply.h"

#include "services/BridgeReply.h"

QJsonObject CommittedReply::commitOnSuccess(
    TransactionScope &tx, const QJsonObject &reply, const QString &failMessage)
{
    // A reply without a numeric status reads as 0, so it rolls back.
    if (reply.value(QStringLiteral("status")).toInt() != 200) {
        tx.rollback();
        return reply;
    }
    return tx.commit() ? reply : BridgeReply::fail(failMessage);
}
