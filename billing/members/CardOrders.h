#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

// A member card sold or refilled in two steps: a pending order first (the card or the refill
// record waiting for its money), then the payment of that order. Each step runs inside the
// caller's transaction scope and answers through CommittedReply, which rolls a refusal or a
// failed write back; the member's notice and the spoken confirmation follow the commit.
namespace CardOrders {

// A new card of a plan for a member, not yet active, and its unpaid sale order (type 3).
QJsonObject salePending(QJsonObject value);
// Pays a sale order: the payment lines, the order paid, the card active, points, commission,
// the day's counters and the card's opening refill record.
QJsonObject salePay(QJsonObject value);
// An unpaid refill order (type 4) of an active card and the refill record it will credit.
QJsonObject refillPending(QJsonObject value);
// Pays a refill order and credits the card what its refill record says. `*cardId` is the card
// refilled, for the re-pricing of its running sessions once the work is stored.
QJsonObject refillPay(QJsonObject value, qint64 *cardId);

// The paid online payment of an order: its transaction id and the money it can still give back;
// an id of 0 when the order was not paid online.
struct OnlinePayment
{
    qint64 transactionId = 0;
    double refundable = 0;
};
using OnlinePaymentOf = std::function<OnlinePayment(qint64 ordersId)>;

// The money a card can still give back: what its sale and refills brought in, less what its
// earlier returns paid back, at the counter or online, and less the refunds asked and not yet
// booked (`memberReturnPending`).
double refundableOf(qint64 cardId);

// The home venue's side of a refill of one of its cards made at another venue of the chain
// (order and refill record of type 9, the refilling venue in `origin_stadium`). The trade number
// the refilling venue sends under "order_id" is the request's key: a repeat answers the order
// first made, so a request whose reply was lost can be sent again.
QJsonObject chainRefillPending(QJsonObject value);
// Pays that order and credits the card. A repeat that names the paid order's trade number under
// "trade_no" answers the card as credited instead of a refusal; nothing is credited twice.
QJsonObject chainRefillPay(QJsonObject value, qint64 *cardId);

// An unpaid refund order (type 5) of an active card of kinds 1 to 5, to be paid back through the
// online payment the card itself was last paid with. What it takes off the card waits in
// `memberReturnPending`, counted by no balance, list or statement, until the refund is booked.
QJsonObject refundPending(QJsonObject value, const OnlinePaymentOf &paymentOf);
// Books a refund order once the money went back: the card loses what the refund takes, the
// card-use row and the return record are written, the order is paid, and the money given back
// is booked against the return record. A second settlement of a refund booked online for the
// same money answers "退款成功" and books nothing.
QJsonObject refundPay(QJsonObject value);
// Pending refund orders whose money the payment service reports given back in full, and the
// booking of one of them as the page's settlement would (one aggregate line of its price): the
// re-checks book a refund whose answer the page never saw.
QList<qint64> refundsGivenBack();
QJsonObject bookGivenBack(qint64 orderId);

} // namespace CardOrders
