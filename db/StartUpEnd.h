#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

class TransactionScope;

// The last steps of start-up, at every start: clock synchronisation, the cloud connection closed
// and the start-up transaction committed, then the tidy-ups and loaders that take effect one
// statement at a time.
namespace StartUpEnd {

void run(TransactionScope &startUp);

// Platform ticket kinds of a platform without credentials are removed.
void tidyPlatformCoupons();
// A bound platform's catalogue is synced through the operation the program connects (2 Douyin
// when an account is stored, then 1 Meituan when a token is).
using PlatformSync = std::function<void(int sync)>;
void connectPlatformSync(PlatformSync sync);
void syncBoundPlatforms();
// Unpaid temporary orders left from an earlier run go, each through the removal the program
// connects ({"id", "type"} of the order). An order with a payment under way or taken online
// stays: the customer may have been charged, and the payment's follow-up completes or drops it.
void removeTemporaryOrders();
using RemoveTemporaryOrder = std::function<void(const QJsonObject &order)>;
void connectRemoveTemporaryOrder(RemoveTemporaryOrder removal);
// The temporary orders the last pass kept for their payment by code, for the cashier to check
// once notices can be shown.
QList<qint64> keptTemporaryOrders();

// Table orders still open whose bill was merged into another and paid are closed (status 7).
void closeOrdersOfMergedBills();

} // namespace StartUpEnd
