#pragma once

#include "db/tables/paymentAsk.h"
#include "services/HttpMgr.h"
#include "services/Singleton.h"
#include "services/TimerMgr.h"

#include <QByteArray>
#include <QMap>
#include <QSet>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The venue's payment account at the online payment service: one record per run, filled from
// table online_pay_bind_account or by registration, never replaced.
struct PayAccountInfo
{
    std::string accountId; // decimal digits
    std::string publicKey; // PEM; empty in every row written here
    std::string privateKey; // PEM; signs every request, never logged, mirrored or replied
    int accountState = 0;
    bool inUse = false; // the cashier's switch for online payment
    std::string payCodeImagePath;
};

struct PayServiceInfo
{
    std::string service;
    int status = 0; // 1 not applied, 2 under review, 8 approved, 9 rejected
};

// Client of the online aggregate payment service: the signed request envelope, the venue's
// account and services, the pay configuration and the static pay code. GUI thread only; the
// blocking requests wait in a nested event loop, so other events run meanwhile. Making it asks
// no peer; start-up and the network's return load the account without waiting (InitPayMgr).
class PayMgr : public Singleton<PayMgr>
{
    friend class Singleton<PayMgr>;

public:
    ~PayMgr() override = default;

    // "code" of an answer the program made itself because it refused to send the request (no
    // account, no https, the clock went back, no signature); "message" says why.
    static constexpr int kRefusedLocally = -2;
    static constexpr int kNoAnswer = -1;
    static constexpr int kDigestNid = 672; // NID_sha256, the digest of the signature
    static constexpr qint64 kCheckNetIntervalMs = 5000;

    // Senders. The parameters travel as the query (GET) or the body (POST) and, sorted, as
    // "body" of the signed text. Blocking forms answer {"code": -1, "message": …} when no
    // answer came; asynchronous forms call the handler only with an answer that parsed.
    QJsonObject GetPayToWeb(const std::string &url, const QJsonObject &params);
    QJsonObject PostPayToWeb(const std::string &url, const QJsonObject &params);
    void AsyncGetPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler);
    void AsyncPostPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler);
    // An asynchronous GET whose handler always runs, with the answer as the blocking form gives
    // it ({"code": -1, …} when none came, the local refusal when not sent).
    void AskPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler);
    // PostPayToWeb without waiting: `handler` gets what PostPayToWeb would return, on a later turn.
    void AskPostPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler);
    // The signature of the signed object; empty without an account or a readable key.
    std::string sign(const QJsonObject &signedObject);
    // The text that is signed: compact JSON, keys sorted at every level, UTF-8.
    static QByteArray canonicalText(const QJsonObject &signedObject);

    // Account and services. InitPayMgr reads the account and its known services from the file and
    // asks the service for its configuration and the account's state apart: it never waits, and
    // their answers are taken in on this thread when they come (initRunning() until then).
    void InitPayMgr();
    // The venue's account from the file; asks nothing.
    void loadPayAccount();
    // Empty when the venue has an account afterwards; otherwise why it has none.
    QString loadOrRegisterPayAccount();
    void UpdateAccountInfo(QJsonObject &reply);
    void handleAccountInfoResponse(const QJsonObject &answer, QJsonObject &reply);
    void ApplyOpenService(QJsonObject request, QJsonObject &reply);
    void GetServiceStatus(QJsonObject request, QJsonObject &reply);
    void GetPayType(QJsonObject &reply);
    void SetUseOnline(const QJsonObject &request, QJsonObject &reply);

    // Pay configuration and static pay code: asked and waited for (the page's own calls), or
    // asked apart and drawn when the answer comes.
    void fetchPayConfig();
    void askPayConfig();
    void GetPayConfig(QJsonObject &reply);
    void DownloadLibraryQrCode(QJsonObject &reply);
    void ChangeInput(QJsonObject &reply);

    // Payment by the customer's payment code. A row of online_pay_order_record is written
    // before the request is sent and stays in progress (1) until the service says paid (8) or
    // failed (9); a lost answer leaves it open, since the customer may have been charged.
    // A payment by the customer's code. With `later`, `reply` is filled only when it is refused
    // before anything is sent; otherwise the reply goes to `later` once the service has answered,
    // and nothing waits meanwhile.
    void ReverseScanPay(QJsonObject request, QJsonObject &reply,
        std::function<void(const QJsonObject &)> later = nullptr);
    void handleReverseScanPayResponse(
        const QJsonObject &answer, QJsonObject &reply, const std::map<std::string, std::string> &context);
    // One tick of a payment's poll: at most one refresh in flight, ended by 8, 9 or the deadline.
    bool pollReverseScanPay(const TimerParams &params);
    void refreshTransaction(const QJsonObject &request, QJsonObject &reply);
    void updateOrderRecordStatus(const QString &orderNo, int status);
    // Completion of a sale whose transaction the service reports finished while nobody waited:
    // the row is stored, and a payment that first becomes paid completes its sale, in one scope.
    void handleTransactionResult(const QJsonObject &answer);
    // The business operations a finished payment completes, connected by the program at start.
    // Replies are not read; a part not connected is logged and skipped.
    struct SaleCompletion
    {
        std::function<void(const QJsonObject &)> closeTable; // the table's close (switchLight)
        std::function<void(const QJsonObject &)> payOrder; // payment of an order, with "id"
        std::function<void(qint64 ordersId)> dropOrder; // removal of an unpaid order
        std::function<void(const QJsonObject &)> sellCard; // payment of a member card's sale
        std::function<void(const QJsonObject &)> refillCard; // payment of a card's refill
        // the cloud asked again about its WeChat payments still waiting (start-up, network back)
        std::function<void()> recheckCloudPayments;
        // a smart screen's payment confirmed after its run ended, booked through the road that
        // asked ("payTheBill", "payBalance") with its request, as that screen's command
        std::function<QJsonObject(const QString &road, const QJsonObject &request, const QString &clientId)>
            bookScreenPayment;
    };
    static void connectCompletion(SaleCompletion calls);
    // The columns of the paid (8) online payment of order `ordersId` (`orders.id` as text),
    // read once from the local table; empty when there is none.
    void GetPayOrderRecord(const std::string &ordersId, std::map<std::string, std::string> &record);
    // What a transaction that took `paid` can still give back: less its refunds asked or made.
    static double refundableAmount(qint64 transactionId, double paid);
    static SaleCompletion &completion();

    // The state of a payment as stored here (the page's once-a-second question), and the
    // service's details of one transaction.
    void GetTransactionStatus(const QJsonObject &request, QJsonObject &reply);
    void GetTransaction(const QJsonObject &request, QJsonObject &reply);
    // Re-check of open payments (start-up, network back): each order number still in progress
    // is settled by the service's transactions of that order; an order the service does not know
    // fails. A payment stored as paid whose sale was never completed is completed once.
    void loadOrderTransactions();
    void handleOrderTransactionResponse(const QString &orderNo, const QJsonObject &answer);
    // The cashier's question about a local order's payments by code still in progress whose poll
    // has ended (given up, or never started because the first answer was lost): each is looked
    // up at the service by its order number now; a final state is applied by
    // handleTransactionResult (a paid one completes its sale), and one the service has no
    // transaction of fails, which frees the bill. With `cancel`, a payment the service reports
    // still unpaid, or cannot report, is cancelled here: its row leaves the in-progress state
    // (failed, `resp_desc` cancelledText()) and the bill may be settled otherwise. The service's
    // later word on it still counts: the re-checks keep asking, and a late "paid" completes the
    // sale while it is open, else is kept as money to give back (handleTransactionResult).
    // The reply's "data" {"status"} is the order's payment state afterwards (1 still in progress,
    // 8 paid, 9 none open). Nothing waits for the service: `reply` is filled only when the
    // question is refused at once; otherwise the reply goes to `done` once every answer is in.
    void recheckOrderPayments(
        qint64 ordersId, bool cancel, QJsonObject &reply, std::function<void(const QJsonObject &)> done);
    static const QString &cancelledText();
    // The paid online payment of a local order; `row` is left alone when there is none.
    void GetPayOrderRecord(const QString &ordersId, QMap<QString, QString> &row);

    // Refunds. Every refund the service reports is a row of online_pay_refund_record; the
    // refunded amount of a transaction is the sum of its refunds applied (1) or done (8).
    // The reply of an operation that answers once a peer has answered: given on this thread.
    using ReplyDone = std::function<void(const QJsonObject &reply)>;
    // The service's state of one refund ({"id"}), kept on its rows: asked without waiting, the reply
    // at once when refused here (no id), else `done` gets it ("data" the service's refund).
    std::optional<QJsonObject> GetRefundStatus(const QJsonObject &request, ReplyDone done);
    void loadRefundRecords();
    void handleRefundRecordResponse(const QString &refundId, const QJsonObject &answer);
    // A refund is recorded in state kRefundAsked before its request goes out; the service's
    // answer replaces it. One whose answer was lost stays asked (and counts as given back, so
    // it is not refunded twice) until the re-check learns from the service's transaction
    // whether the money went back (8) or the request never arrived (9).
    static constexpr int kRefundAsked = 2;
    // `condition` narrows the rows asked about (empty: all). Ends by booking the card refunds
    // whose money went back (bookCardRefunds).
    // A reversal's refunds found made are booked with their reversal, today (bookAskedReversal).
    // Nothing waits: each row's transaction is asked apart, and `then` runs on this thread once
    // every answer is in and taken (at once when no row is asked). The rows count as being
    // re-checked meanwhile (recheckingAskedRefunds).
    void settleAskedRefunds(const QByteArray &condition = QByteArray(), std::function<void()> then = {});
    // The same for every asked row, without waiting: each transaction is asked apart, and its
    // row settled (in a transaction of its own) when the answer comes; the row's order stays
    // refused by the guard until then.
    void recheckAskedRefunds();
    // A smart screen's payment an earlier run was confirming when it stopped: the service is asked
    // apart whether the screen's transaction was paid. Paid: booked once through the road that
    // asked while its bill or order is still open to it, else kept for the cashier to give back
    // (an error row says so); not paid: the row goes; no answer: kept for the next re-check.
    void recheckLeftScreenPayments();
    // The asks of command `road` for `orders` (or their payments) whose outcome was not known,
    // settled now by the service's word (found made, booked as asked): the reply of a command the
    // door let through as the same ask sent again. False when there was none (nothing is asked);
    // else the service is asked apart and `done` gets "being checked" while one stays untold, or
    // what became of the earlier ask (nothing new is sent).
    bool settleAskedRoad(const QString &road, const QList<qint64> &orders, ReplyDone done);
    // Whether a re-check of asked rows is still waiting for an answer.
    bool recheckingAskedRefunds() const { return !m_rechecking.isEmpty() || m_screenRechecks > 0; }
    // The reversal that asked refunds `rows` (request key `key`), which the service made while its
    // answer was lost, booked now; when the order changed meanwhile the refunds are kept all the
    // same, what the bill still takes as paid of them is booked off it in the same transaction, and
    // an error row tells the cashier what is left to do.
    void bookAskedReversal(const QByteArray &key, const QList<QMap<QByteArray, QByteArray>> &rows);
    // A card refund through the online payment (order type 5) is booked once the service gave
    // its money back, also when the page never learnt it: after each refund found done (state
    // query, re-check), every pending card refund given back in full is booked, each in a
    // savepoint of its own.
    void bookCardRefunds();
    // A table bill's online payment given back by the counter's refund (or by a reversal's refund
    // its reversal could not book) is booked off the bill once the service gave the money back:
    // after each refund found done, like the card refunds, in one transaction (OrderMgr's
    // bookGivenBackApart).
    void bookTableRefunds();
    // Both of the above.
    void bookRefundsGivenBack();
    // A card refund order (type 5) whose earlier request is still asked, its answer lost: the
    // service is asked first. False when there is none (nothing is asked). Else `then` gets, once
    // the service has answered, the reply when the request ends there (the outcome still unknown,
    // or the refund's whole money given back already, and booked), or nothing to go on.
    bool earlierCardRefund(qint64 ordersId, std::function<void(std::optional<QJsonObject>)> then);
    // Batch refund of an order's payment-service transactions, followed to their final states
    // within the refund wait. Nothing waits here: the reply at once when nothing goes to the
    // service (a refusal); else nothing, and `done` gets the reply on this thread later. Refunds
    // still under way when the wait is over are told as being checked (checkingReply()).
    std::optional<QJsonObject> NewRefund(QJsonObject request, ReplyDone done);
    void newHandleRefundResponse(
        const QJsonObject &answer, QJsonObject &reply, const std::map<std::string, std::string> &context);
    static void fillRefundRecordDefaults(QMap<QByteArray, QByteArray> &row);
    // Refund of smart-screen payments through the cloud, answered with the cloud's answer (their
    // final states come later as the cloud's command). As NewRefund: the reply at once when
    // refused here, else `done` gets it later.
    std::optional<QJsonObject> SmartScreenRefund(QJsonObject request, ReplyDone done);
    void handleQprRefundResponse(
        const QJsonObject &answer, QJsonObject &reply, const std::map<std::string, std::string> &context);
    // The cloud's later word on a smart-screen refund.
    // False when the result names no refund of ours or its state was not stored.
    bool SmartScreenRefundUpdate(const QJsonObject &result);
    // What the row of a paid transaction says when its order was settled otherwise and the money
    // is to be given back.
    static const QString &unbookedText();
    // What the sender of a refund is told while its outcome is not known (its answer lost, unclear,
    // or given without the refunds): it is being checked, and the order waits for it.
    static QString checkingText();
    // The reply that says so: status 400 with checkingText() and "checking" true.
    static QJsonObject checkingReply();

    static constexpr qint64 kRefundQueryIntervalMs = 1000;
    // How long a refund waits for its final states (tests shorten it).
    void setRefundWaitMs(qint64 ms) { m_refundWaitMs = ms; }
    // The batch refund of a reversal's online payments ({"transaction", "amount", "orders_id",
    // "remark"}), sent to the service's batch refund, and the same for a reversal's smart-screen
    // payments ({"order_list", "order_id", "remark", …}), asked of the cloud, whose refunds are
    // followed to their final states at the service within the refund wait. Neither holds this
    // thread: the peers are asked from a thread of its own, and `done` gets on this thread what
    // came of it (`Made`: every refund made) and the work that keeps the refunds the answer
    // reports and gives the reply: 200 "退款成功" when every refund is made, 200
    // "退款失败，请手动进行退款" when one failed, 400 with the cause when the service refused or
    // no final state came; "refunds" lists the refunds reported, each kept and counted in its
    // transaction's refunded amount. A service that did not answer keeps nothing and is told
    // "支付服务未响应，请稍后查询". A refusal made here comes the same way.
    enum class RefundOutcome { NotAnswered, Refused, Made };
    using RefundDone = std::function<void(RefundOutcome, std::function<QJsonObject()> book)>;
    void askReversalRefund(QJsonObject request, RefundDone done);
    // The batch asked outside any transaction (its rows are committed first), as
    // askReversalRefund; a refusal made here runs `done` before it returns.
    void askReversalRefundNow(QJsonObject request, RefundDone done);
    void askReversalSmartScreenRefund(QJsonObject request, RefundDone done);
    // A reversal's refund reply from the refunds with their states.
    static QJsonObject reversalReply(const QJsonArray &refunds);
    // Stores the refunds the service reported for a reversal (`orders_tb_id` the order asked
    // for) and brings their transactions' refunded amounts up to date: inside the reversal, and
    // again after its rollback when it is undone, as the money has left all the same.
    void keepReversalRefunds(const QJsonArray &refunds, const std::string &ordersTbId);
    // Gives the order reversal its online refunds.
    static void connectReversalRefunds();

    static constexpr int kPollIntervalMs = 1000;
    static constexpr qint64 kPollDeadlineMs = 90000;
    static constexpr qint64 kRefreshWaitMs = 10000;

    // A payment the smart screen took itself, recorded as a paid transaction (source 1) of the
    // orders row paid: the bill's order for a prepayment (billingRecordId 1 or more), else
    // ordersId. Written in the caller's transaction, one row per smart-screen order id.
    enum class SmartScreenRecord {
        Recorded,
        AlreadyRecorded, // the same smart-screen order came before: nothing written
        Refused // no such bill, a settled bill, no order id, a negative amount, or a failed write
    };
    SmartScreenRecord SmartScreenPayBalance(const std::string &orderId, const std::string &transactionId,
        double amount, qint64 billingRecordId, qint64 ordersId);
    // A smart screen's payment the service confirmed but that could not be booked (its bill or order
    // moved meanwhile, its goods are no longer in stock, the booking failed): the customer has paid
    // all the same. Its transaction is kept as paid and to be given back (unbookedText()), beside an
    // error row saying why, in a transaction of its own, so the refund finds and gives back what
    // the reply refused. Nothing is written when the same smart-screen order is on file already.
    void keepScreenPaymentUnbooked(const std::string &orderId, const std::string &transactionId,
        double amount, qint64 billingRecordId, qint64 ordersId, const QString &why);
    // Why the smart screen's payment may not be booked: the payment service does not confirm
    // transaction `transactionId` as paid (8) under the smart screen's order `orderId` for exactly
    // `amount`. Asks the service and waits for it: never inside an open transaction. Nothing when
    // it confirms.
    std::optional<QString> smartScreenPaymentRefusal(
        const QString &orderId, qint64 transactionId, double amount);
    // The same asked without waiting: `done` runs later on this thread with the refusal (nothing
    // when the service confirms). An answer that settles nothing (none, a refusal of the request
    // itself, a fault of the service, the transaction under way or missing from the answer) is
    // said as smartScreenNoAnswer().
    void askSmartScreenPayment(const QString &orderId, qint64 transactionId, double amount,
        std::function<void(std::optional<QString>)> done);
    // What the two above say when the payment service's answer settles nothing: nothing is
    // booked, and its payment may be asked for again.
    static QString smartScreenNoAnswer();
    // Whether an answer of the two above leaves the payment unsettled: no answer, one that tells
    // nothing of the transaction, or the transaction still under way. Its row stays asked.
    static bool screenPaymentUnsettled(const std::optional<QString> &refusal);
    // What the screen is told then: its payment is being checked (never that it failed).
    static QString smartScreenChecking();
    // The row kept for a smart screen's payment about to be asked of the service: the row an
    // earlier ask of the same payment (its screen order and transaction) left unsettled, noted as
    // sent again, or a new one. Empty when none could be kept, or when the same payment is being
    // asked in this run already (`*asking` then true: the screen is told it is being checked).
    QString screenPaymentRow(qint64 ordersId, double amount, const tables::paymentAsk::ScreenPayment &payment,
        bool *asking, const char *function);
    // The service's word `refusal` on the smart screen's payment kept as row `key`. Confirmed
    // paid: `book` books it and the row goes in one transaction; refused by the booking, the
    // money is kept to give back (`keep`, with the booking's message) and the row goes with it.
    // Confirmed not paid: the row goes, and the screen is told why. Any other word leaves the row
    // asked, out in this run until the ask's own time-out has passed, for the re-check at start and
    // when the network is back (or the screen's own retry); the screen is told it is being checked.
    QJsonObject settleScreenPayment(const QString &key, const std::optional<QString> &refusal,
        const std::function<QJsonObject()> &book, const std::function<void(const QString &why)> &keep);

    // One tick of "CheckNetOnline": reads the network check's flag; a change from offline to
    // online loads the account again, unless a load is running.
    void checkNetOnline();
    void onNetworkState(bool online);

    const PayAccountInfo &account() const { return *m_account; }
    int serviceStatus(const std::string &service) const;
    bool initRunning() const { return m_initRunning; }
    // Forgets the account and the services, as a new run starts (tests).
    void reset();

    // The pay-code picture under the application directory, and its copy on the desktop.
    static QString payCodeImagePath();
    static QString desktopCopyPath();

private:
    void settleLeftScreenPayment(
        const tables::paymentAsk::LeftScreenPayment &left, const QJsonObject &request);
    using AskedRows = QList<QMap<QByteArray, QByteArray>>;
    // The rows kept as asked (narrowed by `condition`), with what their settling needs.
    static AskedRows askedRefundRows(const QByteArray &condition);
    // Asked row `primary` settled by the service's `answer` about its transaction, in a transaction
    // of its own: made (8) or never arrived (9); kept asked when the answer tells neither. A
    // reversal's refund found made is added to `reversals` under its request key, to be booked
    // with its reversal.
    // `rechecking`: asked by the re-check, which marks the row's key as out itself.
    void settleAskedRefund(const QByteArray &primary, const QJsonObject &answer,
        std::map<QByteArray, AskedRows> &reversals, bool rechecking = false);
    PayMgr();
    // Runs `ask` on a thread of its own and hands its answer to `done` on this thread's event
    // loop, without waiting for it here.
    static void askApart(std::function<QJsonObject()> ask, std::function<void(const QJsonObject &)> done);

    // Status, message and data set on a reply that may already hold other members.
    static void fill(QJsonObject &reply, const QJsonObject &part);
    QString registerAccount();
    QString handleRegisterResponse(const QJsonObject &answer);
    bool hasAccount() const;
    // The account's services as the file knows them; the status of the last, -1 when none.
    int loadKnownServices();
    // The service's word on the account and its services, asked apart (start-up).
    void askAccountInfo();
    // Draws the static pay code from a configuration answer.
    void takePayConfig(const QJsonObject &answer);
    // Builds the envelope's headers for one request; false with the local answer in refusal.
    bool envelope(
        const std::string &url, const QJsonObject &params, HttpTextMap &headers, QJsonObject &refusal);

    // Writes a service transaction into its row, found by order number (inserted when new), in
    // one scope; extra columns are added to the service's fields.
    bool storeTransaction(QJsonObject transaction, const QMap<QByteArray, QByteArray> &extra);
    // Stores a refresh answer; the transaction, or {"status": 1} when none came.
    QJsonObject applyRefresh(const QJsonObject &answer);
    // A cancelled payment the service has settled as not charged is asked about no more.
    void closeCancelled(const QString &orderNo);
    // The row of a smart screen's paid transaction, `respDesc` its remark.
    bool insertScreenTransaction(const QByteArray &orderNo, const std::string &transactionId,
        const QString &amountText, bool prepayment, const QString &ordersTbId, const QString &respDesc);
    // A card sale or refill whose payment failed: its unpaid order goes.
    void dropFailedSale(const QString &orderNo);

    // Completes a payment stored as paid whose order is still unpaid (the page died before it
    // completed the sale).
    void completeStoredPayment(const QString &orderNo);
    // The sale the payment pays, its pay lines of the aggregate payment carrying `transaction`.
    void completeSale(qint64 orderType, qint64 ordersId, qint64 transaction, const QByteArray &payParam);
    // A paid transaction whose order was settled otherwise (cash at the counter, cancelled) and
    // whose settlement took no online payment: the money is the customer's and is given back
    // through the refund. Its row says so (`resp_desc`, answered by the state refresh) and the
    // error table keeps it. A table bill, an order or an assistant order (`orderType` 1, 2, 6)
    // settled with an online aggregate line was paid with it after all.
    void keepUnbooked(qint64 transaction, qint64 ordersId, qint64 orderType);
    // The payRecord condition of the online aggregate lines (or the fixed-code ones) that settled
    // local order `ordersId` of `orderType` (1, 2 or 6).
    static QByteArray settledOnline(qint64 orderType, const QByteArray &ordersId);
    // Refund helpers: the remainder check, one refund object written, the refunded amount of a
    // transaction derived again, a state written, and the wait for the final states.
    QString refusedRefundLine(const QByteArray &transactionCondition, double money, const char *label);
    // Fills a smart-screen refund's remark and checks its lines against what each payment has
    // left; the refusal, or nothing when it may be sent.
    QString checkedSmartScreenList(QJsonObject &request);
    // A batch's lines read and checked against their remainders, and its request key set when
    // the caller gave none; why it is refused, or empty.
    QString checkedBatch(QJsonObject &request, const std::string &ordersTbId);
    // A reversal's refund made ready to send: the request's local order taken out into
    // `ordersTbId`; the refusal, or nothing when it may go.
    // The refunds are kept as asked (`asked`: their rows) before they go, or found so from an
    // earlier ask of the same lines, whose key they take.
    std::optional<QJsonObject> preparedBatch(
        QJsonObject &request, std::string &ordersTbId, QByteArray *asked);
    std::optional<QJsonObject> preparedSmartScreenList(
        QJsonObject &request, std::string &ordersTbId, QByteArray *asked);
    // The service's answer to a batch, and the cloud's to a smart-screen list with the refunds'
    // states found: their refunds kept and the reply made.
    QJsonObject bookedBatch(
        const QJsonObject &answer, const std::string &ordersTbId, const QByteArray &asked);
    // Once answered, the rows asked (`asked`) of payments the answer does not report given back or
    // under way go: that money never left.
    void forgetUnmoved(const QJsonObject &answer, const QJsonArray &refunds, const QByteArray &asked);
    QJsonObject bookedSmartScreenList(const QJsonObject &answer, const QJsonArray &refunds,
        const std::string &ordersTbId, const QByteArray &asked);
    // The request key the rows `asked` were kept with.
    static QString askedKey(const QByteArray &asked);
    // The cloud's smart-screen refunds, asked and followed to their final states within the wait
    // (off the cashier's thread): the cloud's answer, and its refunds with the states found.
    QJsonObject smartScreenRefunds(const std::string &url, const std::string &statusUrl,
        const QJsonObject &request, qint64 waitMs, QJsonArray *refunds);
    // Settles the asked refunds of the batch's transactions first: false when there are none (nothing
    // asked); else `then` gets, once the service has answered, the reply when the batch ends there
    // (the same money refunded already, or an earlier batch not known yet), or nothing to go on.
    bool settleEarlierBatch(const QJsonObject &request, const std::string &ordersTbId,
        std::function<void(std::optional<QJsonObject>)> then);
    // The batch's lines as asked refunds, their primary ids joined by ","; nothing when they could
    // not be stored.
    // `reversal`: the request of the reversal that asks, kept with the rows for the re-check.
    // `road`: the operation that asks, which alone passes the order's guard sent again.
    std::optional<QByteArray> recordAskedRefunds(const QJsonObject &request, const std::string &ordersTbId,
        const QString &reversal, const QString &road);
    // The same lines asked before for the order and still unanswered: their request key and rows.
    struct AskedBatch
    {
        QString key;
        QByteArray primaries; // joined by ","
    };
    std::optional<AskedBatch> askedBatch(const QJsonObject &request, const std::string &ordersTbId);
    // Removes the batch's asked rows (context "asked"), noting their transactions.
    // `only`: of these transactions alone (the others stay asked).
    void forgetAskedRefunds(const std::map<std::string, std::string> &context, std::set<qint64> *transactions,
        const std::set<qint64> *only = nullptr);
    void writeRefundObject(const QJsonObject &object, const std::map<std::string, std::string> &context,
        const QByteArray &refundId);
    void syncRefundedAmount(qint64 transactionId);
    bool setRefundState(const QByteArray &condition, int state);
    // The refunds `refunds` followed to their final states, a query every kRefundQueryIntervalMs
    // on a timer, within the refund wait; `done` gets the reply (`reply` when none is reported).
    struct RefundWait;
    void waitForRefunds(const QJsonArray &refunds, const QJsonObject &reply, ReplyDone done);
    void queryRefundState(const std::shared_ptr<RefundWait> &wait);
    // The state the service reports of refund `id` (`answer`) kept on its rows: the state, and
    // the page's reply in `reply`.
    int takeRefundStatus(const QString &id, const QJsonObject &answer, QJsonObject &reply);
    // The batch sent once its rows are asked (context "asked"), answered through `done`.
    void sendNewRefund(
        const QJsonObject &request, const std::map<std::string, std::string> &asking, ReplyDone done);
    // The two checks of NewRefund before anything is sent, with what follows them.
    void newRefundChecked(QJsonObject request, const std::map<std::string, std::string> &context,
        const QString &road, const QJsonValue &booksAs, ReplyDone done);
    // Handler shared by the batch and the smart screen; idKey names the member that keys the row.
    void handleRefundAnswer(const QJsonObject &answer, QJsonObject &reply,
        const std::map<std::string, std::string> &context, const char *idKey, const char *caller);

    struct Poll
    {
        qint64 deadline = 0;
        qint64 inFlightSince = 0; // 0: no refresh waiting
        bool finished = false;
    };
    std::map<std::string, Poll> m_polls; // by order number
    std::map<std::string, PayServiceInfo> m_services;
    std::shared_ptr<PayAccountInfo> m_account;
    bool m_netWasOnline = true;
    bool m_initRunning = false;
    QSet<QByteArray> m_rechecking; // asked refund rows whose re-check awaits its answer
    bool m_recheckDue = false; // a re-check waits for an ask's time-out to be over
    int m_screenRechecks = 0; // smart screens' payments left by an earlier run, being asked about
    qint64 m_refundWaitMs = 30000;
};
