#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Money of a local order in flight: asked of a payment peer or the cloud and not settled yet. One
// reader of the rows every ask keeps before it is sent: a refund asked of the payment service
// (online_pay_refund_record status 2, of the order or of one of its payments) or reported under
// way by it (status 1), a payment asked of the cloud and not settled (cloudPayOrder 0 awaiting its
// answer, 1 waiting for the customer, 2 its answer lost), a payment by the customer's code in
// progress (online_pay_order_record 1) and a smart screen's payment being confirmed (paymentAsk).
// Kept in the file before the peer is asked, so what they hold holds across a restart. While an
// order has one, every command that would pay, close, reverse or give back its money is refused at
// its door with busyText() (MoneyGate); once the ask is settled the order is free again.
namespace tables::paymentAsk {

// The one text those commands are refused with.
const QString &busyText();
// What the sender of a refund is told when its answer was lost, unclear or still under way: the
// asked rows stay for the re-check, never "failed".
const QString &checkingText();

// One ask in flight, as the cashier is told of it.
struct Pending
{
    QString what; // "退款", "退款处理中", "云支付", "扫码支付", "智慧屏支付"
    QString road; // the operation that asked ("regret", "refund" …); empty when no command of ours can send
                  // it again
    QString key; // its request key; empty when it has none of ours
    double amount = 0;
    QString time;
    bool out = false; // this run awaits its answer now
};
// The asks in flight of local order `ordersId`; `read` false when the file could not be read
// (then the order counts as busy).
QList<Pending> pending(qint64 ordersId, const char *function, bool *read = nullptr);

// The text with what is pending and the way out of it, as the cashier is told:
// busyText() then, in brackets, each ask ("退款60.00元", …) and what can be done meanwhile.
QString busyTextOf(const QList<Pending> &asks);
QString busyTextOf(qint64 ordersId);

enum class State {
    Free,
    Out, // an ask is on its way in this run, or one no command can send again
    Lost // every ask of the order lost its answer (or an earlier run sent it): only the re-check,
         // or the same request sent again with its own key, settles it
};
// The state of local order `ordersId` (a read that fails counts as Out).
State of(qint64 ordersId, const char *function);
// Whether the order is anything but free.
bool open(qint64 ordersId, const char *function);

// This run's mark, kept with every ask it makes.
const QString &thisRun();
// Whether a re-check may settle an ask made at `askedAt` (date-time text) with key `key`: never
// while this run awaits its answer, and only once the ask's own time-out is over.
bool settleable(const QString &key, const QString &askedAt);
// When such an ask becomes settleable (ms since the epoch), for the re-check that waits for it.
qint64 settleableAt(const QString &askedAt);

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
