/*
 * Books, changes and ends assistant rests, and turns assistant leases. Booking and changing go in
 * two rounds: the request is prepared once to find refusals and to put the quota question, then
 * prepared again inside the transaction of committedAssistantWork and carried out from that second
 * reading. The remaining methods pass their request straight on.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "app/state/globals.h"
#include "billing/assistants/AssistantLease.h"
#include "billing/assistants/InsiteRest.h"
#include "billing/session/Quota.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>

namespace {

// What the PC says when a terminal books a rest.
QString restNotice(qint64 server)
{
    // Values other than 2, 3 and 4 give an empty notice.
    switch (server) {
    case 2:
        return QStringLiteral("收到小程序端") + g_strSuperAssistantMessage + QStringLiteral("挂台");
    case 3:
        return QStringLiteral("收到APP端") + g_strSuperAssistantMessage + QStringLiteral("挂台");
    case 4:
        return QStringLiteral("收到智慧屏端") + g_strSuperAssistantMessage + QStringLiteral("挂台");
    default:
        return QString();
    }
}

// The quota question, asked before any transaction is open. A terminal cannot answer it: its
// request is refused when the question would come up. Empty when the work may go ahead.
QJsonObject quotaRefusal(qint64 billingRecordId, double added, qint64 server)
{
    if (!Quota::reachesQuota(static_cast<int>(billingRecordId), added))
        return {};
    // Either sign of a remote sender is enough. With the quota reached, server 3 is refused at
    // once, while server 0 outside a remote command leads to the question for the cashier.
    if (server != 0 || WebsocketC::servingRemoteCommand())
        return BridgeReply::fail(WebsocketC::counterOnlyMessage());
    if (!Quota::askAddition())
        return BridgeReply::fail(QStringLiteral("取消添加") + g_strSuperAssistantMessage);
    return {};
}

} // namespace

QJsonObject PoolTable::tableInsiteSuperRest(QJsonObject value)
{
    const char *const owner = "PoolTable::tableInsiteSuperRest";
    // Announced before anything is checked, so that a refused request is heard too.
    const qint64 server = JsonRead::integerOr(value.value(QStringLiteral("server")), 0);
    if (server != 0)
        Database::multiportTtsAndNotification(
            static_cast<int>(server), restNotice(server), QStringLiteral("tableInsiteSuperRests"), value, {});
    qDebug() << value << owner;

    // Serves only the early refusal and the figures for the quota question; the booking itself is
    // not made from this copy.
    const InsiteRest::Booking checked = InsiteRest::prepare(value);
    if (checked.refused())
        return checked.refusal;
    const QJsonObject refusal = quotaRefusal(checked.billingRecordId, checked.total, server);
    if (!refusal.isEmpty())
        return refusal;
    // Read again inside the transaction: the question let other work run meanwhile.
    return committedAssistantWork(
        owner,
        [&] {
            // May refuse although the first reading passed, for instance when the data changed
            // while the question was open. The refusal is returned as an outcome, so it takes the
            // same way out as a failed booking.
            const InsiteRest::Booking booking = InsiteRest::prepare(value);
            if (booking.refused())
                return AssistantRecords::Outcome { booking.refusal };
            return InsiteRest::book(booking);
        },
        QStringLiteral("挂台失败"));
}

QJsonObject PoolTable::updateTableInsiteSuperRest(QJsonObject value)
{
    const char *const owner = "PoolTable::updateTableInsiteSuperRest";
    qDebug() << value << owner;
    const InsiteRest::Change checked = InsiteRest::prepareChange(value);
    if (checked.refused())
        return checked.refusal;
    // Only a longer rest can add to the bill's quota, so a change that does not lengthen skips the
    // question.
    if (checked.lengthen) {
        const QJsonObject refusal = quotaRefusal(checked.billingRecordId, checked.added,
            JsonRead::integerOr(value.value(QStringLiteral("server")), 0));
        if (!refusal.isEmpty())
            return refusal;
    }
    return committedAssistantWork(
        owner,
        [&] {
            // Prepared afresh for the same reason as a booking: the first reading may be out of
            // date by the time the cashier has answered.
            const InsiteRest::Change change = InsiteRest::prepareChange(value);
            if (change.refused())
                return AssistantRecords::Outcome { change.refusal };
            return InsiteRest::change(change);
        },
        QStringLiteral("修改失败"));
}

QJsonObject PoolTable::turnAssistantLease(QJsonObject value)
{
    return committedAssistantWork(
        "PoolTable::turnAssistantLease", [&] { return AssistantLease::turn(value); },
        QStringLiteral("系统错误"));
}

void PoolTable::upAssistantDivede(QJsonObject data)
{
    Database::addDivede(data);
}

// Returns the result of InsiteRest::end as it is, with no transaction opened at this level.
bool PoolTable::stopAssistantStatusSlot(const TimerParams &params)
{
    return InsiteRest::end(params);
}
