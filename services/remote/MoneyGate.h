#pragma once

#include "services/remote/RemoteCommandTable.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

// The one gate of money in flight. A command whose row in the command table names the bill or order
// it moves money for (CommandTable::money) is refused at its door, the page's, the websocket's and
// the relay's alike, while money of that order is asked of a peer (tables::paymentAsk): one text,
// with what is pending. Only the command that asked, sent again once its answer was lost, passes:
// its road sends the same ask under the same key, and the peer moves the money once.
namespace MoneyGate {

// The local orders the money command's arguments name (an id that names nothing: none).
QList<qint64> ordersOf(const QVector<Remote::MoneyOf> &names, const QVariantList &args);

// The refusal of `operation` of `channel` called with `args` (the page's arguments, or a route's
// taken from its data): {"status": 400, "message": busyText, "pending": [{what, amount, time}]};
// nothing when it may run (not a money command, or no money of its orders in flight).
std::optional<QJsonObject> refusal(
    const QString &channel, const QString &operation, const QVariantList &args);

} // namespace MoneyGate

// The gate as the page reaches it: the page's request function of a money operation asks it before
// it calls the bridge.
class MoneyGatePage : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // The refusal above, or an empty object when the call may go.
    Q_INVOKABLE QJsonObject refusal(
        const QString &channel, const QString &operation, const QVariantList &args) const;
};
