#pragma once

#include "db/tables/paymentRequest.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Money taken in advance on a running bill ("预付"), paid back out, and refunded row by row. The
// prepaid total of a record is billingRecord.already_pay_price; every movement is a payRecord
// row. A bill's records (merged, moved) hold its prepaid money together: what the bill can still
// give back is what they hold (tables::billingRecord::held): a payout is checked against all of
// it, a refund of a row against what the bill's lines hold, so the same money is never given back
// twice.
namespace Prepayments {

struct Payment
{
    qint64 id = 0; // the billing record
    double amount = 0; // negative: a payout
    qint64 type = 0; // PayType
    qint64 isOnlinePay = 0;
    qint64 isReturn = 0;
    qint64 onlineId = 0;
    qint64 source = 0; // non-zero: collected online at the smart screen
    QString orderId; // the smart screen's order, as text
    qint64 transactionId = 0; // the smart screen's transaction
    QString key; // the request's own number ("order_id", else the page's "request_key"), if any
    tables::paymentRequest::Asked asked; // what a repeat under the number must ask again
};

// Lowers what the records `bill` hold in advance by `amount` (positive): from record `first` as far
// as it holds, then from the bill's other records in turn, so that no record goes below zero.
// False when a statement fails or the bill does not hold that much.
bool lowerPrepaid(const QList<qint64> &bill, qint64 first, double amount, const char *function);

// Reads a prepayment or payout and asks the cashier before money is given back. Runs before any
// transaction, since the question waits in a nested event loop; a request from a remote terminal
// that needs the question is refused instead of waiting for a click. A reply when the operation
// ends here (refused or cancelled), with nothing written.
std::optional<QJsonObject> preparePayment(const QJsonObject &data, Payment *payment);
// Books it inside the caller's transaction: the prepaid total and the pay row, or a refusal.
QJsonObject bookPayment(const Payment &payment);

struct Refund
{
    qint64 id = 0; // the billing record
    double price = 0; // the positive amount to give back
    qint64 type = 0; // PayType
    qint64 source = 0;
    qint64 isOnlinePay = 0;
    qint64 onlineId = 0;
    qint64 returnPayId = 0; // the prepayment row refunded
    QString key; // the request's own number ("order_id", else the page's "request_key"), if any
};

// Reads a refund of one prepayment row; a refusal when it cannot be read.
std::optional<QJsonObject> readRefund(const QJsonObject &data, Refund *refund);
// A refund asked again under its own number: the first one's answer ("退款成功！" for the same
// row and amount, a refusal for other money under that number), nothing given back or written.
// Nothing when the number is new or none was sent. Read only, before any money moves.
std::optional<QJsonObject> repeatedRefund(
    const Refund &refund, const QString &otherMoney = QStringLiteral("请求错误"));
// An aggregate payment's refund (PayType 5) checked, and spread over the bill's online payments:
// the batch refund of the payment service and the smart-screen refund. Refused when the online
// payments do not hold the amount. Read only; the money goes back before the booking, outside
// any transaction.
std::optional<QJsonObject> onlineRefundRequests(const Refund &refund, QJsonObject *service, QJsonObject *smartScreen);
// Checks the row and the amount, then books the refund inside the caller's transaction.
QJsonObject bookRefund(const Refund &refund);

// The staff app's refund on a record: booked as a payout of its bill (a dated line of kind 1 of
// the moment and shift, the money out of what the bill holds in advance), not beyond what the bill
// can still give back; a bill settled at its close is refused ("账单已支付"). Inside the caller's
// transaction. Under the request's own number (`key`, none: "") it is given once: a
// repeat answers as the first did and writes nothing.
QJsonObject refundRow(qint64 id, double price, qint64 type, qint64 isOnlinePay, qint64 onlineId,
    const QString &key = QString());

} // namespace Prepayments
