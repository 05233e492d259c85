#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Prepayments {
struct Payment;
struct Refund;
}

// Bridge object of the page; its operations are public slots.
class BillingRecord : public QObject
{
    Q_OBJECT

public:
    // The first object of the process restores the timers of billing records (assistantUserTimer).
    explicit BillingRecord(QObject *parent = nullptr);

    // The app's refund row ("returnBalances", its five positional values) with the request itself,
    // whose own number ("order_id", else "request_key") makes a repeat answer as the first; a
    // terminal that sends none is served as by the slot of five.
    Q_INVOKABLE QJsonObject returnBalance(
        int id, double price, int type, int is_online_pay, int online_id, QJsonObject request);

    // Timer callbacks; they use no object (the one that armed them may be gone).
    // The checkout flash's tick: true once the flash is over.
    static bool billingRecordFlashStatusSlot(std::map<std::string, std::string> &params);
    // The end of an assistant's leave; always true.
    static bool stopAssistantStatusSlot(std::map<std::string, std::string> &params);

signals:
    // Pushed to the page by the shell.
    void payShow(QString string);
    // The reply of an online prepayment refund that answered {"answerLater": n}, with "answerOf" n.
    void returnPayBalanceAnswered(QJsonObject reply);

public slots:
    // Records of a period, the purchases of a record, walk-in purchases, pay types and the
    // payment view of a bill.
    QJsonObject billingRecordList(int type, QString startTime, QString endTime);
    QJsonObject userBuyRecord(int billingRecordId);
    QJsonObject visitorBuyRecord(int type, QString startTime, QString endTime);
    QJsonObject payType();
    QJsonObject billingRecordPayShow(QJsonObject value);
    // Prepayments and payouts on a running bill, the refund of one prepayment row, and the staff
    // app's refund (a payout of the running bill). Amounts are money (a number or numeric text), never single
    // precision.
    QJsonObject payBalance(QJsonObject data);
    // An online refund answers once the payment peers have answered (see returnPayBalanceAnswered).
    QJsonObject returnPayBalance(QJsonObject data);
    QJsonObject returnBalance(int id, double price, int type, int is_online_pay, int online_id);

    // Sets or clears a session's quota.
    QJsonObject quota(QJsonObject data);
    // The checkout figures of a bill (the payment panel, remote terminals, the timed close).
    QJsonObject endComputational(QJsonObject data);

    // Ending a table session to await payment, continuing it, and ending it to price the order.
    QJsonObject poolBillingFinish(QJsonObject data);
    QJsonObject poolBillingContinue(QJsonObject data);
    QJsonObject quickSettleAccounts(QJsonObject data);

    // Parked table bills: lists, detail and payment; merging one into another bill and undoing it.
    QJsonObject pendingOrder(QJsonObject value);
    QJsonObject pendingOrderShow(QJsonObject value);
    QJsonObject pendingOrderPay(QJsonObject value);
    QJsonObject pendingOrderMeger(QJsonObject value);
    QJsonObject offOrderMeger(QJsonObject value);

    // Staff prices on a table bill or an over-the-counter order, and the member bound to an
    // over-the-counter order or a single-assistant bill.
    QJsonObject bindingInterior(QJsonObject data);
    QJsonObject commodityBindMember(QJsonObject value);
    QJsonObject singleAssistantBindMember(QJsonObject value);
    // Edits a record's remark, timed ending, charge setting or member.
    QJsonObject updatebillingRecord(QJsonObject value);
    // AA accounting: the running record booked to a member as it stands, the end of it, the view
    // of chosen parts of an AA bill and their split into a pending bill of their own.
    QJsonObject aaBillingRecord(QJsonObject value);
    QJsonObject endAaBillingRecord(QJsonObject value);
    QJsonObject aloneAaBillingRecord(QJsonObject value);
    QJsonObject updateAloneAaBillingRecord(QJsonObject value);
    // Bills of assistants booked alone: paid at once, parked, the parked bill's checkout figures
    // and its payment.
    QJsonObject assistantPay(QJsonObject value);
    QJsonObject singleAssistantPending(QJsonObject value);
    QJsonObject endAssistantComputational(QJsonObject value);
    QJsonObject assistantPendingPay(QJsonObject value);
    // The commission rows of one assistant record of such a bill (native callers only).
    void upAssistantDivede(QJsonObject data);

    // Native callers only.
    // The charge rules behind records `data` (ids joined by ","), as one line of text.
    QString chargeInfo(QString data);
    // Whether an addition of `price` to the bill may go ahead; asks the cashier when it reaches
    // the bill's quota. Runs inside the caller's transaction.
    bool quotaChange(int id, double price);
    void billingEntireDiscountRecord(
        int discountType, QString billing_id, QString entire_discount, int entire_id);
    QJsonObject getTime(int type, QString startTime, QString endTime, QString open, QString close,
        int tomorrow, int yesterday);
    double getIntPrice(double price, int type);
    // Re-prices the purchases of records or of an order (member, staff or list prices); false
    // when it could not be stored. Joins the caller's transaction.
    bool updateCommPirce(QJsonObject data);
    // Spreads a set-meal or member time budget over records `ids`, the latest end first; false
    // when it could not be stored. Joins the caller's transaction.
    bool upMemberTime(int set_meal_second, QString ids, int member_time);

    // Reminders of a billing record.
    QJsonObject regularlyRemind(QJsonObject data);
    QJsonObject delRegularlyRemind(QJsonObject data);
    // The newest snapshot of charge setting `id`; 0 when there is none.
    int getSettingCopyId(int id);
    // Start-up work of the first object: leave timers, venue settings, checkout flashes.
    void assistantUserTimer();

public:
    // A smart screen's prepayment the payment service confirmed, booked as payBalance books it
    // (its sender and bill checked again); run as the smart screen's command. Refused, the money is
    // kept to give back (PayMgr::keepScreenPaymentUnbooked).
    static QJsonObject bookConfirmedPrepayment(const QJsonObject &data);
    // The service's word `refusal` on the smart screen's prepayment `data`, kept as row `asked`:
    // booked, kept to give back, let go or left asked (PayMgr::settleScreenPayment).
    static QJsonObject settleScreenPrepayment(
        const QString &asked, const std::optional<QString> &refusal, const QJsonObject &data);

private:
    // payBalance's checks of the sender and the bill, and the payment read; the refusal, or nothing.
    static std::optional<QJsonObject> preparedPrepayment(
        const QJsonObject &data, Prepayments::Payment *payment);
    // payBalance's booking, once the payment is allowed (and a smart screen's confirmed).
    static QJsonObject bookPrepayment(const Prepayments::Payment &payment);
    // returnPayBalance's online refund: the reply at once when refused before anything is asked,
    // else nothing and `done` gets it once the payment peers have answered.
    static std::optional<QJsonObject> returnOnline(const QJsonObject &data, const Prepayments::Refund &refund,
        const std::function<void(const QJsonObject &)> &done);
    // The refund booked on the bill, after its money went back when `online`.
    static QJsonObject bookedRefund(const Prepayments::Refund &refund, bool online);
};
