#include "bridge/orders/Orders.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderDeletion.h"
#include "billing/orders/OrderDetail.h"
#include "billing/orders/OrderEdits.h"
#include "billing/orders/OrderJournal.h"
#include "billing/orders/OrderMgr.h"
#include "billing/orders/ParkedOrders.h"
#include "billing/orders/SalesReturn.h"
#include "billing/orders/ServiceRequests.h"
#include "billing/rights/MoneyRights.h"
#include "billing/sale/CommoditySale.h"
#include "bridge/CommittedReply.h"
#include "bridge/PageAnswer.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "db/tables/payRecord.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/NowOrLater.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

Orders::Orders(QObject *parent)
    : QObject(parent)
{
    passCloseLoading();
}

QJsonObject Orders::orderList(QJsonObject value)
{
    // One transaction so that the page, the totals and the rows are read from one state.
    TransactionScope tx("Orders::orderList");
    const QJsonObject reply = OrderJournal::orderList(value);
    tx.commit();
    return reply;
}

QJsonObject Orders::orderShow(QJsonObject value)
{
    TransactionScope tx("Orders::orderShow");
    const QJsonObject reply = OrderDetail::orderShow(value);
    tx.commit();
    return reply;
}

QJsonObject Orders::calculateOrderPrice(QJsonObject value)
{
    // Pricing an order reprices its purchases and stores the coupons' shares.
    TransactionScope tx("Orders::calculateOrderPrice");
    const QJsonObject reply = CheckoutMgr::GetInstance().calculateOrderPrice(value);
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("计算异常: %1").arg(QStringLiteral("数据保存失败")));
    logJsonObject(reply);
    return reply;
}

QJsonObject Orders::payTheBill(QJsonObject value)
{
    if (const auto refusal = MoneyRights::checkScreenPayment(value))
        return *refusal;
    if (MoneyRights::screenPays(value)) {
        // The smart screen's own payment: the payment service confirms the transaction it names
        // for its order and the money its lines book, before anything is written.
        qint64 cents = 0;
        if (!screenPayLines(value, &cents))
            return BridgeReply::fail(QStringLiteral("支付失败"));
        const QString orderId = JsonRead::textOr(value.value(QStringLiteral("order_id")));
        const qint64 transactionId = JsonRead::integerOr(value.value(QStringLiteral("transaction_id")), 0);
        // Kept as asked while the service confirms it: the order is not paid otherwise meanwhile,
        // and only the service's word settles it.
        const double amount = double(cents) / 100.0;
        bool asking = false;
        const QString asked = PayMgr::GetInstance().screenPaymentRow(
            JsonRead::integerOr(value.value(QStringLiteral("id")), 0), amount,
            tables::paymentAsk::ScreenPayment { QStringLiteral("payTheBill"),
                QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)), orderId,
                transactionId, RemoteCaller::clientId() },
            &asking, "Orders::payTheBill");
        if (asking)
            return BridgeReply::fail(PayMgr::smartScreenChecking());
        if (asked.isEmpty())
            return BridgeReply::fail(QStringLiteral("支付失败"));
        // A terminal's payment is answered once the service has answered: the cashier's thread
        // serves everyone else meanwhile.
        if (const WebsocketC::LaterAnswer answer = WebsocketC::answerLater()) {
            PayMgr::GetInstance().askSmartScreenPayment(orderId, transactionId, amount,
                [answer, value, asked](const std::optional<QString> &refusal) {
                    answer([value, refusal, asked] { return settleScreenPayment(asked, refusal, value); });
                });
            return QJsonObject();
        }
        return settleScreenPayment(
            asked, PayMgr::GetInstance().smartScreenPaymentRefusal(orderId, transactionId, amount), value);
    } else if (const auto refusal = MoneyRights::checkSettlement(MoneyRights::fromRequest(value))) {
        return *refusal;
    }
    return bookPayment(value);
}

QJsonObject Orders::bookConfirmedScreenPayment(const QJsonObject &value)
{
    QJsonObject reply;
    qint64 cents = 0;
    // Checked again as it is booked: the bill may have moved meanwhile.
    if (const auto refused = MoneyRights::checkScreenPayment(value))
        reply = *refused;
    else if (!screenPayLines(value, &cents))
        reply = BridgeReply::fail(QStringLiteral("支付失败"));
    else
        reply = bookPayment(value);
    // The service confirmed the money its lines name: refused, it is kept to give back.
    // Inside a caller's transaction (the start's re-check of a payment a stopped run left), the
    // booking's refusal undoes that work: the caller keeps it.
    if (reply.value(QStringLiteral("status")).toInt() != 200
        && TransactionScope::depth(g_dbLocal.connectionName()) == 0) {
        screenPayLines(value, &cents);
        PayMgr::GetInstance().keepScreenPaymentUnbooked(
            JsonRead::textOr(value.value(QStringLiteral("order_id"))).toStdString(),
            std::to_string(JsonRead::integerOr(value.value(QStringLiteral("transaction_id")), 0)),
            double(cents) / 100.0, 0, JsonRead::integerOr(value.value(QStringLiteral("id")), 0),
            JsonRead::textOr(reply.value(QStringLiteral("message"))));
    }
    return reply;
}

QJsonObject Orders::settleScreenPayment(
    const QString &asked, const std::optional<QString> &refusal, const QJsonObject &value)
{
    return PayMgr::GetInstance().settleScreenPayment(
        asked, refusal, [value] { return bookConfirmedScreenPayment(value); },
        [value](const QString &why) {
            qint64 cents = 0;
            screenPayLines(value, &cents);
            PayMgr::GetInstance().keepScreenPaymentUnbooked(
                JsonRead::textOr(value.value(QStringLiteral("order_id"))).toStdString(),
                std::to_string(JsonRead::integerOr(value.value(QStringLiteral("transaction_id")), 0)),
                double(cents) / 100.0, 0, JsonRead::integerOr(value.value(QStringLiteral("id")), 0), why);
        });
}

QJsonObject Orders::bookLeftScreenPayment(
    const QString &road, const QJsonObject &request, const QString &clientId)
{
    const RemoteCaller::Serving serving(RemoteCaller::kSmartScreen, clientId);
    return road == QLatin1String("payBalance") ? BillingRecord::bookConfirmedPrepayment(request)
                                               : bookConfirmedScreenPayment(request);
}

bool Orders::screenPayLines(const QJsonObject &value, qint64 *cents)
{
    tables::payRecord::LineRules lines;
    lines.online = true;
    return tables::payRecord::readPayLines(value.value(QStringLiteral("pay")), lines, cents);
}

QJsonObject Orders::bookPayment(const QJsonObject &value)
{
    TransactionScope tx("Orders::payTheBill");
    double paid = 0;
    bool repeated = false;
    const QJsonObject reply = CheckoutMgr::GetInstance().payTheBill(value, &paid, &repeated);
    // A repeat under the payment's own number booked nothing: its record was made the first time.
    if (reply.value(QStringLiteral("status")).toInt() != 200 || repeated)
        return reply;
    if (JsonRead::integerOr(value.value(QStringLiteral("source")), 0) > 0
        && JsonRead::integerOr(value.value(QStringLiteral("type")), 0) == 2) {
        // Goods the smart screen took the money for: recorded as its paid transaction, of the
        // money its pay lines took, with the payment, or neither. A smart-screen order already
        // recorded paid something else.
        qint64 smartOrder = 0;
        const std::string orderId = JsonRead::integer(value.value(QStringLiteral("order_id")), &smartOrder)
            ? std::to_string(smartOrder)
            : std::string();
        const std::string transactionId
            = std::to_string(JsonRead::integerOr(value.value(QStringLiteral("transaction_id")), 0));
        if (PayMgr::GetInstance().SmartScreenPayBalance(
                orderId, transactionId, paid, 0, JsonRead::integerOr(value.value(QStringLiteral("id")), 0))
            != PayMgr::SmartScreenRecord::Recorded) {
            tx.rollback();
            return BridgeReply::fail(QStringLiteral("支付失败"));
        }
    }
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    // In a chain the day's figures and the card use follow the payment, after its reply.
    if (g_strIsChain != QLatin1String("0"))
        QTimer::singleShot(0, &Initialize::instance(), [] { Initialize::instance().refreshCloudApart(); });
    return reply;
}

QJsonObject Orders::regret(QJsonObject value)
{
    // A reversal that gives online payments back answers once the service has answered, and
    // everyone is served meanwhile: a terminal on its own connection; the cashier's page is told
    // {"answerLater": n} at once and gets the reply with "answerOf" n by regretAnswered. One
    // without online money to give back answers at once.
    // A sender without a client id (the cloud relaying a chain venue's app) is answered later
    // too: its commands wait for it, so their order holds.
    if (WebsocketC::servingRemoteCommand())
        return OrderMgr::GetInstance()
            .OrderRegretLater(value, [] { return OrderMgr::Later(WebsocketC::answerLater(false, true)); })
            .value_or(QJsonObject());
    static qint64 laterAnswers = 0;
    const qint64 ticket = ++laterAnswers;
    const QPointer<Orders> self(this);
    const std::optional<QJsonObject> reply = OrderMgr::GetInstance().OrderRegretLater(value, [self, ticket] {
        return OrderMgr::Later([self, ticket](const std::function<QJsonObject()> &answer) {
            QJsonObject later = answer();
            later.insert(QStringLiteral("answerOf"), ticket);
            if (self)
                emit self->regretAnswered(later);
        });
    });
    if (reply)
        return *reply;
    return QJsonObject { { QStringLiteral("answerLater"), ticket } };
}

QJsonObject Orders::commoditySalesReturn(QJsonObject value)
{
    // Owns its transaction: the online refund is asked outside it and the return written with its
    // answer, which the page gets later.
    return answerPage(this, &Orders::commoditySalesReturnAnswered,
        [value](const ReplyDone &done) { return SalesReturn::commoditySalesReturn(value, done); });
}

QJsonObject Orders::updateOrder(QJsonObject value)
{
    TransactionScope tx("Orders::updateOrder");
    return CommittedReply::commitOnSuccess(tx, OrderEdits::updateOrder(value), QStringLiteral("修改失败！"));
}

QJsonObject Orders::updatePayRecord(QJsonObject value)
{
    TransactionScope tx("Orders::updatePayRecord");
    return CommittedReply::commitOnSuccess(
        tx, OrderEdits::updatePayRecord(value), QStringLiteral("修改失败！"));
}

QJsonObject Orders::orderDel(int id)
{
    TransactionScope tx("Orders::orderDel");
    return CommittedReply::commitOnSuccess(tx, OrderDeletion::cancel(id), QStringLiteral("删除失败"));
}

// Also called by the payment client inside its own transaction, when a payment failed: a refusal
// then undoes only this removal, never the payment's state the client stores.
QJsonObject Orders::newOrderDel(QJsonObject value)
{
    TransactionScope tx("Orders::newOrderDel", TransactionScope::Savepoint);
    return CommittedReply::commitOnSuccess(
        tx, OrderDeletion::removeTemporary(value), QStringLiteral("临时订单删除失败"));
}

QJsonObject Orders::temporaryOrderPending(QJsonObject value)
{
    TransactionScope tx("Orders::temporaryOrderPending");
    return CommittedReply::commitOnSuccess(
        tx, OrderEdits::temporaryOrderPending(value), QStringLiteral("挂单失败"));
}

QJsonObject Orders::commodityKeepPendingOrder(QJsonObject value)
{
    TransactionScope tx("Orders::commodityKeepPendingOrder");
    return CommittedReply::commitOnSuccess(tx, CommoditySale::keep(value), QStringLiteral("添加失败"));
}

QJsonObject Orders::commodityCanPendingList(QJsonObject value)
{
    return ParkedOrders::candidates(ParkedOrders::Kind::Commodity, value);
}

QJsonObject Orders::commodityMergePendingOrder(QJsonObject value)
{
    TransactionScope tx("Orders::commodityMergePendingOrder");
    return CommittedReply::commitOnSuccess(
        tx, ParkedOrders::merge(ParkedOrders::Kind::Commodity, value), QStringLiteral("修改失败！"));
}

QJsonObject Orders::commodityOffMergePendingOrder(QJsonObject value)
{
    TransactionScope tx("Orders::commodityOffMergePendingOrder");
    return CommittedReply::commitOnSuccess(
        tx, ParkedOrders::offMerge(ParkedOrders::Kind::Commodity, value), QStringLiteral("修改失败！"));
}

QJsonObject Orders::commodityRemove(QJsonObject value)
{
    return ParkedOrders::changeLines(ParkedOrders::Kind::Commodity, value);
}

QJsonObject Orders::assistantKeepPendingOrder(QJsonObject value)
{
    TransactionScope tx("Orders::assistantKeepPendingOrder");
    return CommittedReply::commitOnSuccess(
        tx, ParkedOrders::keepAssistants(value), QStringLiteral("添加失败"));
}

QJsonObject Orders::assistantCanPendingList(QJsonObject value)
{
    return ParkedOrders::candidates(ParkedOrders::Kind::Assistant, value);
}

QJsonObject Orders::assistantMergePendingOrder(QJsonObject value)
{
    TransactionScope tx("Orders::assistantMergePendingOrder");
    return CommittedReply::commitOnSuccess(
        tx, ParkedOrders::merge(ParkedOrders::Kind::Assistant, value), QStringLiteral("修改失败！"));
}

QJsonObject Orders::assistantOffMergePendingOrder(QJsonObject value)
{
    TransactionScope tx("Orders::assistantOffMergePendingOrder");
    return CommittedReply::commitOnSuccess(
        tx, ParkedOrders::offMerge(ParkedOrders::Kind::Assistant, value), QStringLiteral("修改失败！"));
}

QJsonObject Orders::assistantRemove(QJsonObject value)
{
    return ParkedOrders::changeLines(ParkedOrders::Kind::Assistant, value);
}

QJsonObject Orders::equipmentApply(QJsonObject value)
{
    TransactionScope tx("Orders::equipmentApply");
    return CommittedReply::commitOnSuccess(
        tx, ServiceRequests::apply(value), QStringLiteral("申请失败，内部错误"));
}

QJsonObject Orders::equipmentApplyList(QJsonObject value)
{
    return ServiceRequests::list(value);
}

QJsonObject Orders::equipmentApplyListOperation(QJsonObject value)
{
    ServiceRequests::Decision d;
    if (const auto refusal = ServiceRequests::prepare(value, &d))
        return *refusal;
    // A decision under way (the action may wait for a peer or ask the cashier) is not taken twice.
    static QSet<qint64> deciding;
    if (deciding.contains(d.id))
        return BridgeReply::fail(QStringLiteral("操作失败，不可重复审批"));
    deciding.insert(d.id);
    auto done = qScopeGuard([id = d.id] { deciding.remove(id); });

    if (d.status == 2) {
        // A request paid on the screen is refused with its money back; the request stays
        // waiting when the reversal fails. An order already reversed is not reversed again.
        const qint64 id = d.id;
        const auto refused = [id](const QJsonObject &reversal) {
            if (reversal.value(QStringLiteral("status")).toInt() != 200)
                return BridgeReply::fail(reversal.value(QStringLiteral("message")).toString());
            TransactionScope tx("Orders::equipmentApplyListOperation");
            return CommittedReply::commitOnSuccess(
                tx, ServiceRequests::settle(id, 2), QStringLiteral("申请失败，内部错误"));
        };
        const auto order = firstRow(QStringLiteral("select status from orders where id = ?"), { d.orderId },
            "Orders::equipmentApplyListOperation");
        if (d.isAlone <= 0 || !order || order->value(0).toInt() == 5)
            return refused(BridgeReply::ok(QString()));
        // The money goes back as the cashier's own reversal gives it: the page is told
        // {"answerLater": n} at once and gets the reply with "answerOf" n once the payment peers
        // have answered; the request stays undecided meanwhile.
        static qint64 laterAnswers = 0;
        const qint64 ticket = ++laterAnswers;
        const QPointer<Orders> self(this);
        const std::optional<QJsonObject> reversal = OrderMgr::GetInstance().OrderRegretLater(
            QJsonObject { { QStringLiteral("id"), d.orderId }, { QStringLiteral("type"), 2 },
                { QStringLiteral("reason"), QStringLiteral("智慧屏服务申请被拒绝，订单反结账") },
                { QStringLiteral("is_return"), 1 }, { QStringLiteral("is_screen_alone"), d.isAlone } },
            [self, ticket, id, refused] {
                return OrderMgr::Later(
                    [self, ticket, id, refused](const std::function<QJsonObject()> &answer) {
                        QJsonObject later = refused(answer());
                        deciding.remove(id);
                        later.insert(QStringLiteral("answerOf"), ticket);
                        if (self)
                            emit self->equipmentApplyListOperationAnswered(later);
                    });
            });
        if (reversal)
            return refused(*reversal);
        done.dismiss();
        return QJsonObject { { QStringLiteral("answerLater"), ticket } };
    }

    TransactionScope tx("Orders::equipmentApplyListOperation");
    if (ServiceRequests::expired(d)) {
        const QJsonObject settled = CommittedReply::commitOnSuccess(
            tx, ServiceRequests::settle(d.id, 5), QStringLiteral("申请失败，内部错误"));
        if (settled.value(QStringLiteral("status")).toInt() != 200)
            return settled;
        return QJsonObject { { QStringLiteral("status"), 405 },
            { QStringLiteral("message"), QStringLiteral("操作失败，当前申请单已失效，台子已关闭") } };
    }
    // The action and the request's new state are stored together: an action whose request was
    // decided meanwhile is undone.
    QJsonObject action = BridgeReply::ok(QString());
    switch (d.type) {
    case 1:
        if (d.isAlone <= 0)
            action = Commodity().buyRecord(d.data);
        break;
    case 2:
        action = PoolTable().addAssistant(d.data);
        break;
    case 3:
        action = PoolTable().tableInsiteSuperRest(d.data);
        break;
    case 4:
        break;
    default:
        action = BridgeReply::fail(QStringLiteral("操作失败，内部错误"));
    }
    // The cashier declining the table's quota question answers 200 with nothing sold: the request
    // stays waiting then too.
    if (action.value(QStringLiteral("status")).toInt() != 200
        || action.value(QStringLiteral("message")).toString() == QLatin1String("取消添加商品")) {
        tx.rollback();
        return BridgeReply::fail(action.value(QStringLiteral("message")).toString());
    }
    return CommittedReply::commitOnSuccess(
        tx, ServiceRequests::settle(d.id, 1), QStringLiteral("申请失败，内部错误"));
}

QJsonObject Orders::equipmentUpdataApply(QJsonObject value)
{
    TransactionScope tx("Orders::equipmentUpdataApply");
    return CommittedReply::commitOnSuccess(
        tx, ServiceRequests::resubmit(value), QStringLiteral("申请失败，内部错误"));
}

QJsonObject Orders::equipmentCancelApply(QJsonObject value)
{
    TransactionScope tx("Orders::equipmentCancelApply");
    return CommittedReply::commitOnSuccess(
        tx, ServiceRequests::cancel(value), QStringLiteral("取消失败，内部错误"));
}

QJsonObject Orders::insertMultipleShopMemberDeduct(QJsonObject value)
{
    qint64 orderId = 0;
    qint64 type = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("order_id")), &orderId)
        || !JsonRead::integer(value.value(QStringLiteral("type")), &type))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    TransactionScope tx("Orders::insertMultipleShopMemberDeduct");
    // Kept here only: the cloud has no copy of the pending deductions.
    const std::optional<qint64> id
        = Write::insert(Write::Statement(tables::multipleShopMemberDeduct::insert(),
                            { JsonRead::textOr(value.value(QStringLiteral("data"))), type, orderId,
                                SystemClock::now().toString(TimeText::kDateTime) }),
            Mirror::None, "Orders::insertMultipleShopMemberDeduct", __LINE__);
    if (!id || !tx.commit())
        return BridgeReply::fail(QStringLiteral("添加失败insertMultipleShopMemberDeduct"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("添加成功insertMultipleShopMemberDeduct"));
    reply.insert(QStringLiteral("id"), *id);
    return reply;
}

QJsonObject Orders::applyOpenService(QJsonObject _oReqData)
{
    // Without an account nothing can be applied for: the cause is the answer.
    const QString refusal = PayMgr::GetInstance().loadOrRegisterPayAccount();
    if (!refusal.isEmpty())
        return BridgeReply::fail(refusal);
    QJsonObject oResData;
    PayMgr::GetInstance().UpdateAccountInfo(oResData);
    PayMgr::GetInstance().ApplyOpenService(_oReqData, oResData);
    return oResData;
}

QJsonObject Orders::getServiceStatus(QJsonObject _oReqData)
{
    QJsonObject oResData { { QStringLiteral("getServiceStatus"), 1 } };
    PayMgr::GetInstance().UpdateAccountInfo(oResData);
    PayMgr::GetInstance().GetServiceStatus(_oReqData, oResData);
    return oResData;
}

QJsonObject Orders::reverseScanPay(QJsonObject _oReqData)
{
    // A parked bill is charged what it owes as counted here, never a sum of the page's.
    if (const std::optional<QJsonObject> refused
        = CheckoutMgr::GetInstance().parkedScanAmountRefusal(_oReqData))
        return *refused;
    // Answered once the payment service has (the customer may take a while to confirm): the page
    // is told {"answerLater": n} at once and gets the reply with "answerOf" n by
    // reverseScanPayAnswered. One refused before anything is sent answers at once.
    return answerPage(this, &Orders::reverseScanPayAnswered,
        [&_oReqData](std::function<void(const QJsonObject &)> done) -> std::optional<QJsonObject> {
            QJsonObject now;
            PayMgr::GetInstance().ReverseScanPay(_oReqData, now, [done](const QJsonObject &reply) {
                qDebug() << reply << "PayMgr::ReverseScanPay";
                done(reply);
            });
            if (!now.isEmpty())
                return now;
            return std::nullopt;
        });
}

QJsonObject Orders::refreshTransaction(QJsonObject _oReqData)
{
    QJsonObject oResData;
    // Naming the local order asks the service itself about the order's open payments by code
    // (and with "cancel" 1 gives up one it cannot confirm), answered later as the payment is
    // (refreshTransactionAnswered); the id alone reads the stored state.
    if (_oReqData.contains(QStringLiteral("orders_id"))) {
        return answerPage(this, &Orders::refreshTransactionAnswered,
            [&_oReqData](std::function<void(const QJsonObject &)> done) -> std::optional<QJsonObject> {
                QJsonObject now;
                PayMgr::GetInstance().recheckOrderPayments(
                    JsonRead::integerOr(_oReqData.value(QStringLiteral("orders_id")), 0),
                    JsonRead::integerOr(_oReqData.value(QStringLiteral("cancel")), 0) == 1, now, done);
                if (!now.isEmpty())
                    return now;
                return std::nullopt;
            });
    }
    PayMgr::GetInstance().GetTransactionStatus(_oReqData, oResData);
    return oResData;
}

QJsonObject Orders::getTransaction(QJsonObject _oReqData)
{
    QJsonObject oResData;
    PayMgr::GetInstance().GetTransaction(_oReqData, oResData);
    return oResData;
}

QJsonObject Orders::refund(QJsonObject _oReqData)
{
    qDebug() << _oReqData << "_oReqData";
    return answerPage(this, &Orders::refundAnswered,
        [_oReqData](const ReplyDone &done) { return refundLater(_oReqData, done); });
}

std::optional<QJsonObject> Orders::refundLater(const QJsonObject &request, ReplyDone done)
{
    const auto send = [request](const ReplyDone &answer) -> std::optional<QJsonObject> {
        // Only payments of the order named are given back (the service caps each at what it has
        // left): a transaction of another order would take that order's money.
        if (const std::optional<QString> refused = refundOwnerRefusal(request))
            return BridgeReply::fail(*refused);
        return PayMgr::GetInstance().NewRefund(request, answer);
    };
    // A card refund asked again after its answer was lost learns first what became of it: its
    // money counts as on its way meanwhile, so the check below would refuse the same refund.
    if (!request.contains(QStringLiteral("transaction"))
        && PayMgr::GetInstance().earlierCardRefund(
            JsonRead::integerOr(request.value(QStringLiteral("orders_id")), 0),
            [send, done](const std::optional<QJsonObject> &earlier) {
                if (earlier)
                    return done(*earlier);
                if (const std::optional<QJsonObject> now = send(done))
                    done(*now);
            }))
        return std::nullopt;
    return send(done);
}

QJsonObject Orders::getRefundStatus(QJsonObject _oReqData)
{
    return answerPage(this, &Orders::getRefundStatusAnswered, [_oReqData](const ReplyDone &done) {
        return PayMgr::GetInstance().GetRefundStatus(_oReqData, done);
    });
}

std::optional<QString> Orders::refundOwnerRefusal(const QJsonObject &request)
{
    // Each transaction with the order it is given back for: the page names one and its order,
    // a batch names the order in each line.
    QList<QPair<qint64, qint64>> asked;
    if (request.contains(QStringLiteral("transaction"))) {
        for (const QJsonValue &entry : request.value(QStringLiteral("transaction")).toArray()) {
            const QJsonObject line = entry.toObject();
            if (!line.contains(QStringLiteral("orders_tb_id")))
                continue;
            qint64 id = 0;
            qint64 order = 0;
            if (!JsonRead::integer(line.value(QStringLiteral("transaction_id")), &id)
                || !JsonRead::integer(line.value(QStringLiteral("orders_tb_id")), &order))
                return QStringLiteral("退款金额错误");
            asked.append({ id, order });
        }
    } else {
        qint64 id = 0;
        qint64 order = 0;
        if (!JsonRead::integer(request.value(QStringLiteral("transaction_id")), &id)
            || !JsonRead::integer(request.value(QStringLiteral("orders_id")), &order) || order <= 0)
            return QStringLiteral("退款失败");
        asked.append({ id, order });
    }
    for (const auto &line : qAsConst(asked)) {
        const std::optional<QSqlRecord> row
            = firstRow(QStringLiteral("select orders_tb_id from online_pay_order_record where id = ?"),
                { line.first }, "Orders::refund");
        if (!row)
            return QStringLiteral("退款失败，交易不属于此订单");
        if (row->value(0).toLongLong() == line.second)
            continue;
        // A card's pending refund gives money back through the card's own sale or refill payment,
        // up to what the refund order asks less what went back for it already or is on its way.
        const std::optional<QSqlRecord> cardRefund = asked.size() == 1
            ? firstRow(QStringLiteral("select r.order_price - (select coalesce(sum(refund_amt),0) from "
                                      "online_pay_refund_record where orders_tb_id = r.id and status <> 9) "
                                      "from orders r join orders p on p.member_id = r.member_id "
                                      "where r.id = ? and r.type = 5 and r.status = 0 and r.member_id > 0 "
                                      "and p.id = ? and p.type in (3,4)"),
                { line.second, row->value(0).toLongLong() }, "Orders::refund")
            : std::nullopt;
        if (!cardRefund)
            return QStringLiteral("退款失败，交易不属于此订单");
        double amount = 0;
        if (!JsonRead::money(request.value(QStringLiteral("amount")), &amount)
            || Money::exceeds(amount, cardRefund->value(0).toDouble(), Money::Precision::Cents))
            return QStringLiteral("退款金额错误");
    }
    return std::nullopt;
}

QJsonObject Orders::onLinePayRefundBefor(QString order_ids)
{
    QList<qint64> orders;
    if (!IdList::parse(order_ids, &orders) || orders.isEmpty())
        return BridgeReply::fail(QStringLiteral("退款失败！"));
    const QString ids = IdList::join(orders);
    QJsonArray transactions;
    QJsonArray smartScreen;
    QList<qint64> rows;
    double amount = 0;
    qint64 ordersId = 0;
    eachRow(
        QStringLiteral("select source, order_id, id, pay_amt - refund_amt, orders_tb_id from "
                       "online_pay_order_record where status in (8,1017) and pay_amt - refund_amt > 0 and "
                       "orders_tb_id in (")
            + ids + QStringLiteral(") order by id"),
        {}, "Orders::onLinePayRefundBefor", [&](const QSqlQuery &q) {
            const double money = Money::cents(q.value(3).toDouble(), Money::Rounding::Scaled);
            rows << q.value(2).toLongLong();
            if (q.value(0).toLongLong() == 0) {
                transactions.append(QJsonObject { { QStringLiteral("source"), 0 },
                    { QStringLiteral("order_id"), q.value(1).toString() },
                    { QStringLiteral("transaction_id"), q.value(2).toLongLong() },
                    { QStringLiteral("money"), money },
                    { QStringLiteral("orders_tb_id"), q.value(4).toLongLong() } });
                amount += money;
                ordersId = q.value(4).toLongLong();
            } else {
                smartScreen.append(QJsonObject { { QStringLiteral("amount"), money },
                    { QStringLiteral("order_id"), q.value(1).toString() } });
            }
        });
    if (rows.isEmpty())
        return QJsonObject { { QStringLiteral("status"), 200 } };
    const QJsonObject refundRequest { { QStringLiteral("transaction"), transactions },
        { QStringLiteral("amount"), Money::cents(amount, Money::Rounding::Scaled) },
        { QStringLiteral("orders_id"), ordersId }, { QStringLiteral("remark"), QStringLiteral("反结账") } };
    const QJsonObject smartRequest { { QStringLiteral("order_list"), smartScreen },
        { QStringLiteral("venue_id"), g_strStadiumId },
        { QStringLiteral("remark"), QStringLiteral("智慧屏反结账") }, { QStringLiteral("refund_type"), 1 },
        { QStringLiteral("orders_id"), ordersId } };
    return answerPage(this, &Orders::onLinePayRefundBeforAnswered, [=](const ReplyDone &done) {
        NowOrLater call(done);
        refundOnlinePayments(
            refundRequest, smartRequest, [rows, answer = call.answer()](const OnlineRefund &refunded) {
                if (!refunded.made)
                    return answer(BridgeReply::fail(QStringLiteral("退款失败！")));
                // Exactly the payments given back are marked reversed.
                TransactionScope tx("Orders::onLinePayRefundBefor");
                if (!Write::run(
                        QStringLiteral(
                            "update online_pay_order_record set status = 1017 where status = 8 and id in (")
                            + IdList::join(rows) + QStringLiteral(")"),
                        Mirror::Update, "Orders::onLinePayRefundBefor", __LINE__)
                    || !tx.commit()) {
                    QLOG_ERROR() << "修改退款online_pay_order_record数据错误" << IdList::join(rows);
                }
                answer(QJsonObject { { QStringLiteral("status"), 200 } });
            });
        return call.now();
    });
}

void Orders::refundOnlinePayments(
    QJsonObject refund, QJsonObject smartScreen, std::function<void(const OnlineRefund &)> done)
{
    // The smart screen's part, once the payment service's has gone through.
    const auto screenPart = [smartScreen, done](OnlineRefund result) {
        if (smartScreen.value(QStringLiteral("order_list")).toArray().isEmpty()) {
            result.made = true;
            return done(result);
        }
        const auto told = [result, done](const QJsonObject &reply) {
            OnlineRefund outcome = result;
            outcome.made = reply.value(QStringLiteral("status")).toInt() == 200;
            done(outcome);
        };
        if (const std::optional<QJsonObject> now = refundSmartScreen(smartScreen, told))
            told(*now);
    };
    const double amount = refund.value(QStringLiteral("amount")).toDouble();
    if (!Money::isPositive(amount, Money::Precision::TenthOfCent))
        return screenPart(OnlineRefund());
    const auto told = [amount, screenPart, done](const QJsonObject &reply) {
        OnlineRefund result;
        // Its outcome is not known yet: the refund stays asked, and the caller says so.
        if (reply.value(QStringLiteral("checking")).toBool())
            result.checking = reply;
        // A refund the service failed is money not given back, whatever the status says.
        if (reply.value(QStringLiteral("status")).toInt() != 200
            || reply.value(QStringLiteral("message")).toString() != QStringLiteral("退款成功"))
            return done(result);
        result.givenBack = amount;
        screenPart(result);
    };
    if (const std::optional<QJsonObject> now = refundLater(refund, told))
        told(*now);
}

std::optional<QJsonObject> Orders::refundSmartScreen(QJsonObject _oReqData, ReplyDone done)
{
    qDebug() << _oReqData << "data";
    return PayMgr::GetInstance().SmartScreenRefund(_oReqData, std::move(done));
}

QJsonObject Orders::getPayType(QJsonObject)
{
    QJsonObject oResData;
    PayMgr::GetInstance().GetPayType(oResData);
    return oResData;
}

QJsonObject Orders::setUseOnline(QJsonObject _oReqData)
{
    QJsonObject oResData;
    PayMgr::GetInstance().SetUseOnline(_oReqData, oResData);
    return oResData;
}

QJsonObject Orders::getPayConfig(QJsonObject)
{
    QJsonObject oResData;
    PayMgr::GetInstance().GetPayConfig(oResData);
    return oResData;
}

QJsonObject Orders::downloadLibraryQrCode(QJsonObject)
{
    QJsonObject oResData;
    PayMgr::GetInstance().DownloadLibraryQrCode(oResData);
    return oResData;
}

QJsonObject Orders::changeInput(QJsonObject)
{
    QJsonObject oResData;
    PayMgr::GetInstance().ChangeInput(oResData);
    return oResData;
}
