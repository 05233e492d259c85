#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Money of a local order asked of a payment peer and not answered yet, read from the rows that
// keep the asks: a refund asked of the payment service (online_pay_refund_record, status 2, of the
// order or of one of its payments) and a payment asked of the cloud whose answer is awaited
// (cloudPayOrder, 0; one the cloud answered as waiting for the customer may be settled otherwise,
// its late money is then given back), and a smart screen's payment being confirmed (paymentAsk). Kept
// in the file before the peer is asked, so what they hold holds across a restart. While an order
// has one, every road that would pay, close, reverse or give back its money is refused with
// busyText(); once the ask is settled the order is free again.
namespace tables::paymentAsk {

// The one text those roads are refused with.
const QString &busyText();

enum class State {
    Free,
    Out, // an ask is on its way in this run: its answer is awaited
    Lost // every ask of the order was sent by an earlier run or lost its answer: only the re-check,
         // or the same request sent again with its own key, settles it
};
// The state of local order `ordersId` (a read that fails counts as Out).
State of(qint64 ordersId, const char *function);
// Whether the order is anything but free.
bool open(qint64 ordersId, const char *function);
// The order of table bill `billingRecordId`, and the same question of it.
bool billOpen(qint64 billingRecordId, const char *function);

// The request keys on their way in this run: an ask is noted when it is sent and let go when its
// answer (or its lack of one) came back.
void sending(const QString &key);
void answered(const QString &key);

// What a smart screen's payment needs to be asked about and booked again by a later run: the road
// that asked ("payTheBill", "payBalance") with its request as the screen sent it, the screen's
// order and the service's transaction it names, and the screen's client id.
struct ScreenPayment
{
    QString road;
    QString request;
    QString screenOrderId;
    qint64 transactionId = 0;
    QString clientId;
};
// A smart screen's payment of `amount` for local order `ordersId`, kept (table `paymentAsk`) and
// noted as sent before the payment service confirms it; its key, empty when it could not be kept.
QString keepScreenPayment(qint64 ordersId, double amount, const ScreenPayment &payment, const char *function);
// Its answer came: the row goes.
void screenPaymentAnswered(const QString &key, const char *function);
// The rows an earlier run left, its answer never taken in (none of this run's asks).
struct LeftScreenPayment
{
    QString key;
    qint64 ordersTbId = 0;
    double amount = 0;
    ScreenPayment payment;
};
QList<LeftScreenPayment> leftScreenPayments(const char *function);

} // namespace tables::paymentAsk
