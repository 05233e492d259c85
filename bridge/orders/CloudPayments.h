#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// Payments an order takes through the cloud's WeChat payment path. Each is kept (table
// `cloudPayOrder`) with the payment request its order is to be paid with, from the cloud's first
// answer on: 1 while the cloud has not said, 8 paid, 9 failed or revoked. A paid one pays its
// order once through the payment client's completion, whenever the cloud says so (the payment's
// answer, a query, the re-check at start-up and when the network is back); a repeated notice, or
// one for an order paid meanwhile, pays nothing.
namespace CloudPayments {

// Keeps a payment the cloud answered with its order id `cloudOrderId`; false when it could not
// be stored.
bool keep(const QString &cloudOrderId, qint64 ordersId, qint64 orderType, double price, const QJsonObject &payRequest);
// What the cloud says of a kept payment: 8 paid, 9 failed; anything else changes nothing.
void settle(const QString &cloudOrderId, qint64 state);
// A payment revoked at the cloud is not waited for any more (a paid one stays paid).
void revoked(const QString &cloudOrderId);
// Asks the cloud again about every payment still waiting, and pays the orders of paid ones not
// paid yet.
void recheck();

} // namespace CloudPayments
