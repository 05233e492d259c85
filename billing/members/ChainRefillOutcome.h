#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// What the cloud answered to the two steps of refilling another venue's card here, written to
// the step's row of multipleShopMemberDeduct (type 8). A row moves once: the pending outcome
// only from 0 (to 1 or 2), the payment outcome only from 3 (to 4 or 5), so an outcome delivered
// twice changes nothing the second time. A success reply without the keys it must carry writes
// nothing and leaves an error row. Nothing here is queued for the cloud mirror.
namespace ChainRefillOutcome {

// Each runs in the caller's transaction; false when a write failed (the caller rolls back).
bool pendingSucceeded(qint64 rowId, const QJsonObject &reply);
bool pendingFailed(const QString &requestTime, qint64 rowId, const QJsonObject &failure);
bool payFailed(qint64 rowId, const QJsonObject &failure);

// The payment stored: the row paid and the card's copy given the cloud's new figures. Once the
// caller's transaction commits the refill is spoken (when the venue wants it).
struct Paid
{
    bool written = true; // false: a write failed
    bool changed = false; // the row moved to paid now
    qint64 cardId = 0;
    qint64 venueId = 0;
};
Paid paySucceeded(qint64 venueId, const QJsonObject &request, qint64 rowId, const QJsonObject &reply);

// The open table sessions bound to a chain card, to be priced again with its new balance.
QList<qint64> openSessionsOf(qint64 cardId, qint64 venueId);

// "连锁店会员卡续费", each payment of the request's entries "0" to "3", "余额" and the balance.
QString spokenText(const QJsonObject &request, double balance);

} // namespace ChainRefillOutcome
