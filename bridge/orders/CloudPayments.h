#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// Payments an order takes through the cloud's WeChat payment path. Each is kept (table
// `cloudPayOrder`) with the payment request its order is to be paid with, before the cloud is
// asked: 0 while its answer is awaited, 1 while the cloud has not said, 8 paid, 9 failed or
// revoked, 2 its answer late (the customer may have paid; the cashier is told once by an error
// row, and the answer is still taken in when it comes to this run).
// A paid one pays its order once through the payment client's completion, whenever the cloud says
// so (the payment's answer, a query, the re-check at start-up and when the network is back); a
// repeated notice, or one for an order paid meanwhile, pays nothing.
namespace CloudPayments {

// Whether a payment of the order is being asked or waits for the customer: a second one would
// charge the customer twice.
bool underway(qint64 ordersId);
// Keeps a payment about to be asked of the cloud; its row id, or 0 when it could not be stored
// (the cloud is then not asked).
qint64 asking(qint64 ordersId, qint64 orderType, double price, const QJsonObject &payRequest);
// The cloud answered the payment of row `row` (awaited, or answered late) with its order id and
// the payment's state.
void answered(qint64 row, const QString &cloudOrderId, qint64 state);
// The cloud refused the payment (awaited, or answered late): nothing was taken.
void refused(qint64 row);
// No answer came (time-out, broken link, unreadable answer): the customer may have paid.
void unanswered(qint64 row);
// What the cloud says of a kept payment: 8 paid, 9 failed; anything else changes nothing.
void settle(const QString &cloudOrderId, qint64 state);
// A payment revoked at the cloud is not waited for any more (a paid one stays paid).
void revoked(const QString &cloudOrderId);
// Asks the cloud again about every payment still waiting, pays the orders of paid ones not paid
// yet, and tells of payments a stopped program was awaiting the answer of.
void recheck();

} // namespace CloudPayments
