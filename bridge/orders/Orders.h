#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Bridge object of the page; its operations are public slots.
class Orders : public QObject
{
    Q_OBJECT

public:
    explicit Orders(QObject *parent = nullptr);

signals:
    // Pushed to the page by the shell.
    void linePay(QJsonObject value);
    void drivingGetAuthcodeChanged(QJsonObject data);
    void closeLoading(QJsonObject data);
    // The reply of a reversal that answered {"answerLater": n}, with "answerOf" n.
    void regretAnswered(QJsonObject reply);
    // The reply of a service request's refusal that answered {"answerLater": n}, with "answerOf" n.
    void equipmentApplyListOperationAnswered(QJsonObject reply);
    // The replies of the cloud payments' calls, which answer {"answerLater": n}, with "answerOf" n.
    void onlinePayAnswered(QJsonObject reply);
    void getPayOrderAnswered(QJsonObject reply);
    void revokePayOrderAnswered(QJsonObject reply);
    void newOnlinePayAnswered(QJsonObject reply);
    // The reply of a payment by the customer's code that answered {"answerLater": n}.
    void reverseScanPayAnswered(QJsonObject reply);
    // The reply of the question about an order's payments by code ({"orders_id"}) that answered
    // {"answerLater": n}.
    void refreshTransactionAnswered(QJsonObject reply);
    // The replies of a refund, a goods return with online money to give back and a reversal's
    // refund of online payments that answered {"answerLater": n}, with "answerOf" n.
    void refundAnswered(QJsonObject reply);
    void commoditySalesReturnAnswered(QJsonObject reply);
    void onLinePayRefundBeforAnswered(QJsonObject reply);
    void getRefundStatusAnswered(QJsonObject reply);

public slots:
    // The order journal: a page of orders with their sections, printable lines and totals.
    QJsonObject orderList(QJsonObject value);
    // One order ("id") with everything that hangs on it.
    QJsonObject orderShow(QJsonObject value);
    // The price of an order before it is paid.
    QJsonObject calculateOrderPrice(QJsonObject value);
    // Pays an order: a commodity order completely, a table order its payment rows only.
    QJsonObject payTheBill(QJsonObject value);
    // Reverses a paid order (反结账): {"id", "is_return", "pay"}. One giving online money back
    // answers later (see regretAnswered).
    QJsonObject regret(QJsonObject value);
    // Corrections of a stored order or payment: the order's remark, the payment's pay type.
    QJsonObject updateOrder(QJsonObject value);
    QJsonObject updatePayRecord(QJsonObject value);
    // Cancels an unpaid parked commodity or assistant order, its goods back in stock.
    QJsonObject orderDel(int id);
    // Removes an unpaid temporary order ({"id"}) with everything written for it.
    QJsonObject newOrderDel(QJsonObject value);
    // Keeps an unpaid temporary order ({"id"}) as a parked one.
    QJsonObject temporaryOrderPending(QJsonObject value);
    // Parked commodity orders: goods added, the orders one may be merged into, merging and its
    // undoing, and the goods changes of an order.
    QJsonObject commodityKeepPendingOrder(QJsonObject value);
    QJsonObject commodityCanPendingList(QJsonObject value);
    QJsonObject commodityMergePendingOrder(QJsonObject value);
    QJsonObject commodityOffMergePendingOrder(QJsonObject value);
    QJsonObject commodityRemove(QJsonObject value);
    // The same for parked assistant orders.
    QJsonObject assistantKeepPendingOrder(QJsonObject value);
    QJsonObject assistantCanPendingList(QJsonObject value);
    QJsonObject assistantMergePendingOrder(QJsonObject value);
    QJsonObject assistantOffMergePendingOrder(QJsonObject value);
    QJsonObject assistantRemove(QJsonObject value);
    // Service requests of the smart screens at the tables: recorded, listed, approved (carried
    // out) or refused (a paid order of its own reversed) at the counter, replaced or cancelled.
    QJsonObject equipmentApply(QJsonObject value);
    QJsonObject equipmentApplyList(QJsonObject value);
    QJsonObject equipmentApplyListOperation(QJsonObject value);
    QJsonObject equipmentUpdataApply(QJsonObject value);
    QJsonObject equipmentCancelApply(QJsonObject value);
    // Records a pending chain-store deduction {"data": the close request as text, "order_id",
    // "type"}; the new row's "id".
    QJsonObject insertMultipleShopMemberDeduct(QJsonObject value);
    // Pays an unpaid order of any kind ({"id", "pay", …}) through the payment of its kind; 301
    // while a card of another chain venue is charged at its home venue first.
    QJsonObject newOrderPay(QJsonObject value);
    // The state of an order's newest chain-store deduction ({"order_id"}): 301 waiting, 200 made,
    // 400 with the cloud's text.
    QJsonObject multipleShopMemberDeductInfo(QJsonObject value);
    // Takes back every paid purchase of one commodity of a settled order and gives its money back
    // ({"order_id", "commodity_id", "attribute", "specification", "pay"}). One giving online money
    // back answers later (see commoditySalesReturnAnswered).
    QJsonObject commoditySalesReturn(QJsonObject value);
    // Starts the deduction of a 301 payment reply; its outcome comes as "closeLoading".
    void chainStores(QJsonObject data);

    // The venue's Meituan and Douyin shops: the Meituan authorisation page (its result is polled
    // from the cloud's relay until it comes or the page closes), the catalogue sync after a
    // binding ({"auth_sync": {"sync": 1 Meituan or 2 Douyin}}), the token's renewal, the status
    // of both bindings, their revocation (1 Meituan, 2 Douyin), the Meituan chain store whose deals
    // are synced and the Douyin shop the venue claims.
    QJsonObject getHttpAuth();
    QJsonObject getHttpAuthClose();
    QJsonObject getAuthcode(QJsonObject value);
    // Emits drivingGetAuthcodeChanged(data) from the event loop, after the caller has returned.
    void drivingGetAuthcode(QJsonObject data);
    QJsonObject sessiontimeout();
    QJsonObject authorizationStatus();
    QJsonObject revokeAuthorization(int type);
    QJsonObject meituanChain(QString value);
    QJsonObject setShop(QString value);
    // The Douyin authorisation page (its result polled like Meituan's), the shops of an account
    // and the sync of its online products.
    QJsonObject getDouyinHttpAuth();
    QJsonObject getDouyinHttpAuthClose();
    QJsonObject selectShop(QString value);
    QJsonObject getdouyinAccountId(QString value);

    // Platform vouchers at a table: what a code is worth there ({"code", "table_id"}), its use
    // (a code Meituan does not take goes to Douyin), the recorded uses and their reversal
    // ({"receipt_code", "deal_id"}).
    QJsonObject antiVerifyCouponPrepare(QJsonObject value);
    QJsonObject meituanverifyCoupon(QJsonObject value);
    QJsonObject douyinverifyCoupon(QJsonObject value);
    QJsonObject selectAntiVerifyCoupon();
    QJsonObject antiVerifyCoupon(QJsonObject value);
    QJsonObject antiVerifyCouponmeituan(QJsonObject value);
    QJsonObject antiVerifyCoupondouyin(QJsonObject value);
    // What a code or Douyin product stands for, as a coupon row ({"code", "type"} or {"sku_id"}).
    QJsonObject getOnlineCouponInfo(QJsonObject value);

    // Online payment: the venue's account, its services and the pay code (PayMgr).
    QJsonObject applyOpenService(QJsonObject _oReqData);
    QJsonObject getServiceStatus(QJsonObject _oReqData);
    QJsonObject getPayType(QJsonObject _oReqData);
    QJsonObject setUseOnline(QJsonObject _oReqData);
    QJsonObject getPayConfig(QJsonObject _oReqData);
    QJsonObject downloadLibraryQrCode(QJsonObject _oReqData);
    QJsonObject changeInput(QJsonObject _oReqData);
    // Payment by the customer's payment code; the stored state of one transaction ({"id"}) and
    // the service's details of it.
    QJsonObject reverseScanPay(QJsonObject _oReqData);
    QJsonObject refreshTransaction(QJsonObject _oReqData);
    QJsonObject getTransaction(QJsonObject _oReqData);
    // Gives back every online payment of the orders `order_ids` ("1,2,…") with money left; 400
    // "退款失败！" when a refund did not go through. Outside any transaction. Answers later once
    // a refund is asked (see onLinePayRefundBeforAnswered).
    QJsonObject onLinePayRefundBefor(QString order_ids);
    // Payments through the cloud: a WeChat payment code paying an unpaid order ({"id", "type",
    // "payType", "auth_code"}; the amount is what the order owes), its query and revocation
    // ({"order_id"}), and a payment code paying an amount ({"type", "amount", "auth_code"}; the
    // reply names the payment's "order_no"). Each answers once the cloud has (see onlinePayAnswered).
    QJsonObject onlinePay(QJsonObject value);
    QJsonObject getPayOrder(QJsonObject value);
    QJsonObject revokePayOrder(QJsonObject value);
    QJsonObject newOnlinePay(QJsonObject value);
    // Refund of online payments, and the state of one refund ({"id"}). What asks the payment
    // service answers later (see refundAnswered, getRefundStatusAnswered); a refusal made here at
    // once.
    QJsonObject refund(QJsonObject _oReqData);
    QJsonObject getRefundStatus(QJsonObject _oReqData);

public:
    // The chain-store path of a goods or assistant order: the 301 reply with the deduction list
    // and its row recorded, or `reply` when no card of another venue is in play.
    QJsonObject startChainStoreDeduction(QJsonObject request, QJsonObject priceResult, QJsonObject reply);

    // The cloud asked about payment `orderNo` and the payment settled by its word, waiting for the
    // answer (the re-check's query).
    static QJsonObject askPayOrderNow(const QString &orderNo);

    // The replies of the refunds below, given on this thread once their peer has answered.
    using ReplyDone = std::function<void(const QJsonObject &)>;
    // Refund of smart-screen payments through the cloud, without waiting for the final states:
    // the reply at once when refused here, else nothing and `done` gets it later.
    static std::optional<QJsonObject> refundSmartScreen(QJsonObject _oReqData, ReplyDone done);
    // The page's refund ("refund") as it answers: at once when refused here, else through `done`.
    static std::optional<QJsonObject> refundLater(const QJsonObject &request, ReplyDone done);
    // The payment service's batch refund (when its amount is above 0.001), then the smart
    // screen's (when its list is not empty); `made` when every refund that was due went through.
    // Outside any transaction: the refund rows stay whatever the caller does next. `givenBack`
    // is what the payment service gave back, also when the smart screen's part then fails.
    // `checking` is the reply when the service's outcome is not known yet (the refund stays asked
    // for the re-check). `done` runs once, before the call returns when nothing was asked.
    struct OnlineRefund
    {
        bool made = false;
        double givenBack = 0;
        QJsonObject checking;
    };
    static void refundOnlinePayments(
        QJsonObject refund, QJsonObject smartScreen, std::function<void(const OnlineRefund &)> done);
    // A smart screen's goods payment the payment service confirmed, booked as payTheBill books it
    // (its sender, lines and order checked again); run as the smart screen's command. Refused, the
    // money is kept to give back (PayMgr::keepScreenPaymentUnbooked).
    static QJsonObject bookConfirmedScreenPayment(const QJsonObject &value);
    // A smart screen's payment confirmed after the run that asked had stopped, booked as the
    // smart screen `clientId`'s command by the road that asked ("payTheBill", "payBalance").
    static QJsonObject bookLeftScreenPayment(
        const QString &road, const QJsonObject &request, const QString &clientId);

private slots:
    // The polling jobs' results, queued to this object's thread.
    void onMeituanAuthFinished(QJsonObject result);
    void onDouyinAuthFinished(QJsonObject result);

private:
    void passCloseLoading();
    // Why a page's refund is refused before anything is sent: a transaction that is not one of
    // the order's ("orders_id").
    static std::optional<QString> refundOwnerRefusal(const QJsonObject &request);
    // The waiting row of a chain-store payment (type 2) with the request to submit again.
    bool recordChainDeduction(const QJsonObject &request, qint64 orderId);
    // The smart screen's pay lines, all online, and their money in cents; false when refused.
    static bool screenPayLines(const QJsonObject &value, qint64 *cents);
    // The service's word `refusal` on the smart screen's goods payment `value`, kept as row
    // `asked`: booked, kept to give back, let go or left asked (PayMgr::settleScreenPayment).
    static QJsonObject settleScreenPayment(
        const QString &asked, const std::optional<QString> &refusal, const QJsonObject &value);
    // payTheBill's booking, once its payment is allowed (and a smart screen's confirmed).
    static QJsonObject bookPayment(const QJsonObject &value);
};
