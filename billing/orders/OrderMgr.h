#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>

// The process-wide order manager: what is bound to an order (its member cards, the card uses
// that paid it and its customer), as the table views and the order screens show it, and the
// reversal of a paid order (反结账).
class OrderMgr : public QObject
{
    Q_OBJECT

public:
    static OrderMgr &GetInstance();

    // The paid order a reversal works on, as read before anything is written.
    struct OrderInfo
    {
        int id = 0;
        int type = 0; // OrderType
        int interior_id = 0;
        double erase_price = 0;
        QString remark;
        double pay_price = 0;
        double order_price = 0;
        int user_id = 0;
        int member_id = 0;
        int user_cloud_id = 0;
        int origin_stadium = 0;
        QString pay_time;
        QString pay_date; // the business day of pay_time
        bool valid = false;
    };

    // One member's card payment on an order or bill: what goes back on the card.
    struct MemberRefundInfo
    {
        int member_id = 0;
        double value = 0; // memberCardUseRecord.value summed
        double give_value = 0; // the gift part, summed
        int integral = 0; // points the order earned for the member
        int points_order = 0; // the order the points are booked on; 0: the one reversed
        int type = 0; // the card kind the use rows carry
    };

    // One card (userMember row) as read just before it is rewritten.
    struct MemberCardInfo
    {
        int id = 0;
        int type = 0; // MemberCardType
        double balance = 0;
        double give_balance = 0;
        int times = 0;
        int integral = 0;
        int hour = 0;
        int second = 0;
        QString start_time;
        QString end_time;
        bool found = false;
    };

    // One member's refill by an order: what the reversal takes off the card.
    struct MemberRechargeRecord
    {
        int member_id = 0;
        double top_up = 0;
        double give = 0;
        double total() const { return top_up + give; }
    };

    // A refund asked of the service without holding this thread, as it came back (on this thread):
    // whether the service answered, and the work that books its answer — it keeps the refunds the
    // answer reports, as the call that waits does, and gives that call's reply. `Answered`: every
    // refund was made.
    struct RefundAnswer
    {
        enum Outcome { NotAnswered, Refused, Answered };
        Outcome outcome = NotAnswered;
        std::function<QJsonObject()> book;
    };
    using RefundAsk = std::function<void(const QJsonObject &request, std::function<void(RefundAnswer)> done)>;

    // The online payment service's refunds, connected by the program at start (the payment client
    // stands above this floor). Each takes the refund request and answers the service's outcome
    // later on this thread (see RefundAnswer); none holds it. A reversal with online payments to
    // give back refuses while its call is not connected.
    struct RefundCalls
    {
        // Stores again, after a rollback, the refunds a batch answer reported ("refunds") for
        // the order asked for.
        std::function<void(const QJsonArray &, qint64)> keep;
        // Payments taken at the counter, and on a smart screen.
        RefundAsk batchLater;
        RefundAsk smartScreenLater;
        // The batch refund asked outside any transaction, without keeping its answer: `book`
        // keeps it in the caller's transaction. A refusal made before anything is sent is told
        // before the call returns; the service's answer comes later on this thread.
        RefundAsk batchNow;
    };
    static void connectRefunds(RefundCalls calls);
    // The connected batchNow (refused at once while none is connected), and the store of the
    // refunds an answer reported, for a caller that rolled back after them.
    static void refundBatchNow(const QJsonObject &request, std::function<void(RefundAnswer)> done);
    static void keepRefunds(const QJsonArray &refunds, qint64 ordersTbId);
    // The order journal's row of an order as it stands, connected by the program at start (the
    // journal reads through this class): a reversal keeps the row of the order it takes back, so
    // the journal of the day it was paid lists it as it was. Without it nothing is kept.
    static void connectJournalRow(std::function<QJsonObject(qint64 orderId)> row);
    // That row of order `orderId` (empty when none is connected): a return of goods keeps it too.
    static QJsonObject journalRowOf(qint64 orderId);

    // Reverses a paid order: {"id", "is_return" (1: give online payments back), "pay" (cash lines
    // to book back), "is_screen_alone"}. One transaction: everything is written or nothing; the
    // online refunds run last, just before the commit, and a refusal rolls everything back.
    QJsonObject OrderRegret(QJsonObject request);
    // The reversal for a terminal, which must not hold the cashier's thread while the service
    // answers. Without online payments to give back it runs as above and its reply is returned.
    // Otherwise it is tried first in a transaction rolled back, which tells the refunds it asks
    // for; `takeLater` then gives the function that answers the terminal later (none: the
    // reversal runs as above). The refunds are asked without waiting, and once answered the
    // reversal runs again and books them; nothing is returned then. A service that does not
    // answer: the being-checked text (tables::paymentAsk::checkingText()), nothing given back nor
    // written, the refunds left asked. Meanwhile the payments asked are refused to every other
    // reversal.
    using Later = std::function<void(std::function<QJsonObject()>)>;
    std::optional<QJsonObject> OrderRegretLater(
        const QJsonObject &request, const std::function<Later()> &takeLater);

    // A reversal whose refunds the payment service made while its answer was lost, booked now as it
    // would have been then: `book` keeps the refunds and gives their reply. When the order changed
    // meanwhile nothing of the reversal is written, the refunds are kept all the same and the reply
    // says what the cashier must do.
    QJsonObject bookGivenBack(const QJsonObject &reversal, const std::function<QJsonObject()> &book);
    // Refunds the payment service made of `transactions` that no reversal booked (the counter's,
    // or a reversal's found made after its order changed), booked today in the caller's
    // transaction whatever their order is now, as a reversal giving them back books them: a
    // negative aggregate line naming the payment (a table bill's on its own record, a goods or an
    // assistant order's on the order), a table bill holding that much less as far as it holds it
    // (running or closed, moved or merged into another), the payment marked given back once whole,
    // so that neither the bill's next close nor the day counts them. Booked again, it writes only
    // what is not booked yet. `*todo` says what the cashier must do now: for every order booked
    // with `tellEvery`, else for the orders that moved since the refund was asked (reversed, paid
    // again) or held less than went back. `askedAt`: when the refunds were asked, where their rows
    // no longer say it (a reversal's asked rows replaced by the refunds the service reports). False
    // when a write failed (the caller's scope is doomed).
    bool bookGivenBackApart(
        const QList<qint64> &transactions, QString *todo, bool tellEvery = true, const QString &askedAt = {});

    static QString getOrderTypeName(int type);
    static void logRegretOperation(QString orderIdText, QString typeName, QString message, bool success);
    bool validateOrder(int orderId, QJsonObject &reply, OrderInfo &order);
    bool validateMemberBindingOrder(int orderId, int orderType, QList<int> &memberIds, QJsonObject &reply);
    // A refusal when the refund lines ("pay") are not what the one reader of pay lines takes (money
    // of a known pay type, whole cents, never below zero, keyed "0" … n − 1), or give back more by a
    // channel than the order took by it (each hand-booked pay type, less earlier refunds), or give
    // online money back other than through the payment service (`isReturn` 1) out of the order's
    // paid transactions; nothing when they may be booked. `billId`: a table order's bill.
    std::optional<QJsonObject> refundLinesRefusal(
        const OrderInfo &order, const QString &billId, const QJsonValue &pay, int isReturn);
    // What the refund lines give back, in cents, read by the one reader of pay lines under the
    // reversal's rules; false when they are out of them.
    static bool refundLinesCents(const QJsonObject &pay, qint64 *cents);

    // Payments given back.
    QJsonObject onLinePayRefundBefor(QString orderIds);
    // `onlineGivenBack`: the bill's aggregate payments went back through the payment service and
    // are booked back with the cash lines.
    bool handleCashPaymentRefund(QString billingId, QJsonObject pay, int userId, bool onlineGivenBack);
    QString getRelatedOrderIds(QString billingIds);
    QString getRelatedOrderIds(QString billingIds, int currentOrderId);
    // Books every refund line as a negative payment of `owner` (column type `kind`); false when
    // a line could not be written. `*written` is the amount booked.
    static bool bookRefundLines(const QJsonObject &pay, qint64 owner, int kind, int userId, double *written);

    // Cards, points and commissions.
    QList<MemberRefundInfo> getMemberRefundInfos(int orderId, int status, int pointsOrderId = 0);
    int getMemberOrderIntegral(int memberId, int orderId);
    bool processDividendRecords(int orderId, QString regretTime, int copy);
    bool validateMemberIntegral(
        QList<int> memberIds, int orderId, QString orderIdText, int orderType, QJsonObject &reply);
    QMap<int, int> getOrderIntegralsByMember(const QList<int> &memberIds, int orderId);
    QMap<int, MemberCardInfo> getMemberCardInfos(const QList<int> &memberIds);
    MemberCardInfo getMemberCardInfo(int memberId);
    bool processMultipleMemberRefunds(QList<MemberRefundInfo> infos, int billingId, QString orderIdText,
        int &isReturn, QString regretTime, int orderType, QJsonObject &reply);

    // The processors of each kind of order.
    QJsonObject processCommodityOrderRegret(OrderInfo &order, QString orderIdText, QJsonObject pay,
        int &isReturn, QString regretTime, int isScreenAlone);
    int createCommodityRefundOrder(OrderInfo &order, QString regretTime, QString purchaseIds);
    bool processInventoryRestore(int orderId);
    QJsonObject processBillingOrderRegret(OrderInfo &order, QString billingId, QString orderIdText,
        QJsonObject pay, int &isReturn, QString regretTime);
    bool updateStatistics(OrderInfo &order, QString billingIds, QString regretTime);
    QJsonObject processAssistantOrderRegret(
        OrderInfo &order, QString orderIdText, QJsonObject pay, int &isReturn, QString regretTime);
    QJsonObject processMemberRechargeRegret(
        OrderInfo &order, QString orderIdText, QJsonObject pay, int &isReturn, QString regretTime);
    QList<MemberRechargeRecord> getMemberRechargeRecords(int orderId, int kind);

    // The member cards bound to the order, each with "leveInfo" and, for term and discount
    // cards, "times"; an empty object when nothing is bound or the id is no number.
    QJsonObject GetOrderBindingMembers(QString orderId);
    // The order's customer through its first bound card; an empty object without one.
    QJsonObject GetOrderBindingUser(QString orderId);
    // The card-use rows of `status` (1 table fee, 2 commodities, 3 card orders, 4 assistants)
    // whose billing_id is in `billingIds` (comma list), or is the order when that is empty; each
    // with "member_type". Read from the bound venue's cloud copies for another venue's members.
    QJsonObject GetOrderBindingCardUse(int status, QString orderId, QString billingIds);
    // {"level_name", "discount": the level's discounts and their switches}; an empty object when
    // the level is missing. `originStadium` 0 reads the venue's own levels.
    QJsonObject GetMemberLevelInfo(qint64 originStadium, qint64 levelId);
    // The same object from a level row already read; an empty object for none.
    static QJsonObject MemberLevelObject(const QJsonObject &level);

    // The spoken reminder of smart-screen requests waiting at the counter: the timer
    // "OrderVoiceRemind" armed at the venue's chosen interval (60 seconds without a usable one),
    // re-armed only when the interval changed. Called at the staff login and when the interval
    // is saved.
    void initOrderVoiceRemind();
    // One tick: "您有用户点单,等待处理" is spoken once when a request of the last two days waits.
    // False: the timer stays.
    bool onOrderVoiceRemind(const std::map<std::string, std::string> &params);
    // The interval in seconds the reminder was last armed with; 0 before the first arming.
    int voiceRemindInterval() const { return m_voiceRemindSeconds; }

private:
    OrderMgr() = default;

    // The online payments a reversal gives back once everything else is written: the orders
    // whose payments are refunded, and the refund's outcome.
    struct RefundPlan
    {
        QStringList orderIds;
        QList<qint64> refunded; // online_pay_order_record ids given back
        double amount = 0;
        QJsonArray moved; // the refunds the service reported, stored again should the commit fail
        qint64 ordersTbId = 0; // the local order they belong to
    };
    QJsonObject runOnlineRefunds(RefundPlan &plan);
    // A reversal answered later: the refunds its trial asked for, then their answers.
    struct LaterRefunds
    {
        QJsonObject batch; // the requests; empty: not asked
        QJsonObject smartScreen;
        QJsonObject reversal; // the reversal's request, kept with the refunds asked
        QList<qint64> rows; // online_pay_order_record ids they give back
        bool answered = false; // the answers below are in: the reversal books them
        bool trialOnly = false; // the trial is rolled back even when it asks nothing
        RefundAnswer batchAnswer;
        RefundAnswer smartScreenAnswer;
        bool batchBooked = false;
        bool smartScreenBooked = false;
        bool asks() const { return !batch.isEmpty() || !smartScreen.isEmpty(); }
    };
    QJsonObject OrderRegret(QJsonObject request, LaterRefunds *later);
    static void askRefundsLater(const LaterRefunds &asks, std::function<void(LaterRefunds)> done);
    QJsonObject bookLaterRefunds(const QJsonObject &request, LaterRefunds answered);
    // Set while a reversal is tried or books answered refunds (see OrderRegretLater).
    LaterRefunds *m_later = nullptr;
    // What paid an order of goods (2) or assistants (6): its online payments put on the refund
    // plan and its member cards given back. A refusal, or nothing when all went through.
    std::optional<QJsonObject> refundOrderPayments(OrderInfo &order, const QString &orderIdText,
        int &isReturn, const QString &regretTime, int orderType);
    RefundPlan m_plan;
    int m_voiceRemindSeconds = 0;
};
