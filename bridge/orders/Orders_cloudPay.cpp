#include "bridge/orders/Orders.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "bridge/orders/CloudPayments.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/remote/WebsocketC.h"
#include "bridge/PageAnswer.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator64>
#include <QSqlRecord>
#include <QTimer>
#include <QUrl>

namespace {

// The cloud's answer to one form post, or the reply that ends the operation.
struct CloudAnswer
{
    QJsonObject object;
    std::optional<QJsonObject> failure;
};

// A form post to a path of the cloud service.
QNetworkRequest cloudRequest(const QString &path)
{
    QString base = g_strCloudUrl;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    QNetworkRequest request(QUrl(base + tail));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

// The cloud's answer read. `payment`: a network error other than the time-out ends the operation
// (the payments); otherwise the body is read whatever came.
CloudAnswer readCloudAnswer(
    const QJsonObject &object, const HttpOutcome &outcome, bool payment, const char *function)
{
    CloudAnswer out;
    out.object = object;
    if (outcome.timedOut) {
        qDebug() << "Request timed out";
        QJsonObject reply { { QStringLiteral("message"), QStringLiteral("网络请求超时，请检查网络") },
            { QStringLiteral("status"), 408 } };
        if (payment)
            reply.insert(QStringLiteral("mes"), 5);
        QLOG_ERROR() << QJsonDocument(reply).toJson(QJsonDocument::Compact) << function;
        out.failure = reply;
        return out;
    }
    if (outcome.networkError != 0) {
        qDebug() << "network error" << outcome.networkError << function;
        if (payment) {
            out.failure = QJsonObject { { QStringLiteral("mes"), outcome.networkError }, { QStringLiteral("status"), 400 } };
            return out;
        }
    }
    if (out.object.isEmpty()) {
        const QJsonObject reply { { QStringLiteral("message"), QStringLiteral("网络请求返回错误，请重试或联系客服") },
            { QStringLiteral("status"), 400 } };
        QLOG_ERROR() << QJsonDocument(reply).toJson(QJsonDocument::Compact) << function;
        out.failure = reply;
    }
    return out;
}

// One blocking form post to a path of the cloud service (see readCloudAnswer).
CloudAnswer postToCloud(const QString &path, const HttpTextMap &form, bool payment, const char *function)
{
    const QByteArray body = HttpMgr::FormBody(form);
    HttpOutcome outcome;
    const QJsonObject object
        = HttpMgr::BlockingRequest(cloudRequest(path), &body, HttpMgr::RequestTimeoutMs(), outcome);
    return readCloudAnswer(object, outcome, payment, function);
}

QJsonObject paymentAnswered(qint64 kept, const CloudAnswer &answer);

// How long a payment's request waits for the cloud's answer after its sender was told that it is
// being checked: the customer may take that long to confirm it in WeChat.
constexpr int kLatePaymentAnswerMs = 10 * 60 * 1000;

// Asks the cloud for the payment kept as row `kept`, and makes its reply: the cloud's answer, or
// at the program's time-out that the payment is being checked (status 2, told to the cashier),
// its answer taken in whenever it comes. A terminal's command is answered later.
// Hands the reply, made when it is delivered, to whoever asked.
using Deliver = std::function<void(const WebsocketC::LaterWork &)>;

void askPayment(qint64 kept, const HttpTextMap &form, const Deliver &deliver);

// Whoever asked is answered once the cloud has answered, and nothing waits meanwhile: a terminal's
// command through its own connection, the cashier's page told {"answerLater": n} at once and given
// the reply with "answerOf" n on the operation's own signal `answered` (answerPage).
QJsonObject answerCall(
    Orders *self, void (Orders::*answered)(QJsonObject), const std::function<void(const Deliver &)> &start)
{
    if (const WebsocketC::LaterAnswer later = WebsocketC::answerLater()) {
        start(later);
        return QJsonObject();
    }
    return answerPage(self, answered, [&start](std::function<void(const QJsonObject &)> done) {
        start([done](const WebsocketC::LaterWork &build) { done(build()); });
        return std::optional<QJsonObject>();
    });
}

// Posts `form` to the cloud and delivers the reply made of its answer by `then`.
void askCloud(const QString &path, const HttpTextMap &form, bool payment, const char *function,
    const Deliver &deliver, std::function<QJsonObject(const CloudAnswer &)> then)
{
    const QByteArray body = HttpMgr::FormBody(form);
    HttpMgr::AsyncRequest(cloudRequest(path), &body, HttpMgr::RequestTimeoutMs(),
        [deliver, then, payment, function](const QJsonObject &object, const HttpOutcome &outcome) {
            const CloudAnswer cloud = readCloudAnswer(object, outcome, payment, function);
            deliver([then, cloud] { return then(cloud); });
        });
}

// The payment code as scanned, without the scanner's carriage returns.
QString scannedCode(const QJsonObject &value)
{
    return JsonRead::textOr(value.value(QStringLiteral("auth_code"))).remove(QLatin1Char('\r'));
}

int cloudStatus(const QJsonObject &answer)
{
    return int(JsonRead::integerOr(answer.value(QStringLiteral("status")), 0));
}

// The state of a payment in the cloud's answer: 8 paid, 9 failed, anything else not known yet.
qint64 paymentState(const QJsonObject &answer)
{
    return JsonRead::integerOr(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("status")), 0);
}

QString cloudOrderId(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("order_id")).toVariant().toString();
}

} // namespace

QJsonObject Orders::onlinePay(QJsonObject value)
{
    // The amount is what the order still owes, never a figure of the request; the payment names
    // the order it pays.
    qint64 orderId = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &orderId) || orderId <= 0)
        return BridgeReply::fail(QStringLiteral("支付失败，未查询到订单"));
    const std::optional<QSqlRecord> order = firstRow(
        QStringLiteral("select status, type from orders where id = ?"), { orderId }, "Orders::onlinePay");
    if (!order)
        return BridgeReply::fail(QStringLiteral("支付失败，未查询到订单"));
    if (order->value(0).toInt() == 1)
        return BridgeReply::fail(QStringLiteral("订单已支付成功"));
    double payable = 0;
    {
        TransactionScope tx("Orders::onlinePay");
        const QJsonObject price = CheckoutMgr::GetInstance().calculateOrderPrice(QJsonObject { { QStringLiteral("id"), orderId } });
        if (price.value(QStringLiteral("status")).toInt() != 200 || !tx.commit())
            return BridgeReply::fail(QStringLiteral("支付失败"));
        payable = JsonRead::moneyOr(price.value(QStringLiteral("data")).toObject().value(QStringLiteral("payable")), 0);
    }
    if (!Money::isPositive(payable, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("订单无需支付"));
    QString payType = JsonRead::textOr(value.value(QStringLiteral("payType")));
    if (payType.isEmpty())
        payType = QStringLiteral("wechat");
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    // The order is paid with what was charged, as a WeChat or Alipay line, once the cloud says
    // the payment is made. The payment is on record before the cloud is asked: an answer that
    // never comes (or a program stopped while waiting) leaves money the cashier must know of.
    const QJsonObject lines { { QStringLiteral("0"),
        QJsonObject { { QStringLiteral("type"),
                          payType == QLatin1String("alipay") ? PayType::Alipay : PayType::WeChat },
            { QStringLiteral("money"), Money::roundBinary(payable, 2) },
            { QStringLiteral("is_online_pay"), 0 } } } };
    // Each kind of order is paid by its own payment: a card's sale takes its lines as "data",
    // nothing waived; the others take them as "pay".
    const int orderType = order->value(1).toInt();
    const QJsonObject payRequest = orderType == 3
        ? QJsonObject { { QStringLiteral("data"), lines }, { QStringLiteral("erase_price"), 0 },
              { QStringLiteral("is_free"), 0 } }
        : QJsonObject { { QStringLiteral("pay"), lines } };
    const qint64 kept = CloudPayments::asking(orderId, type, payable, payRequest);
    if (kept <= 0)
        return BridgeReply::fail(QStringLiteral("支付失败，请重试"));
    const HttpTextMap form { { "stadium_id", g_strStadiumId.toStdString() },
        { "price", Money::fixed(payable).toStdString() }, { "payType", payType.toStdString() },
        { "auth_code", scannedCode(value).toStdString() }, { "orderType", std::to_string(type) },
        { "payId", std::to_string(orderId) } };
    return answerCall(
        this, &Orders::onlinePayAnswered, [kept, &form](const Deliver &deliver) { askPayment(kept, form, deliver); });
}

namespace {

// The reply when the cloud's answer to a payment did not come within the program's time-out: the
// customer may have paid, and the answer is still awaited.
QJsonObject paymentBeingChecked()
{
    return QJsonObject { { QStringLiteral("message"),
                             QStringLiteral("网络请求超时，支付结果确认中，请稍后查询") },
        { QStringLiteral("status"), 408 },
        { QStringLiteral("mes"), int(QNetworkReply::OperationCanceledError) } };
}

// The cloud's answer to payment `kept` that came after its sender was told it is being checked.
// Without one (the link broke, or the cloud never answered) the payment stays as it is, told to
// the cashier by its error row.
void latePaymentAnswer(qint64 kept, const CloudAnswer &answer)
{
    if (answer.failure) {
        qWarning() << "Orders::onlinePay: no late answer for payment" << kept << *answer.failure;
        return;
    }
    const QString paymentId = cloudOrderId(answer.object);
    QLOG_INFO() << "Orders::onlinePay: late answer for payment" << kept << paymentId
                << paymentState(answer.object);
    if (paymentId.isEmpty() && cloudStatus(answer.object) != 200)
        CloudPayments::refused(kept);
    else
        CloudPayments::answered(kept, paymentId, paymentState(answer.object));
}

// Asks the cloud for payment `kept` (see the forward declaration).
void askPayment(qint64 kept, const HttpTextMap &form, const Deliver &deliver)
{
    const char *const function = "Orders::onlinePay";
    // The sender is answered by the cloud's answer or, at the program's time-out, told that the
    // payment is being checked; the request itself runs on until the cloud answers, so that an
    // answer the customer's confirmation delayed is still taken in.
    struct Wait
    {
        bool replied = false;
    };
    auto wait = std::make_shared<Wait>();
    const QByteArray body = HttpMgr::FormBody(form);
    HttpMgr::AsyncRequest(cloudRequest(QStringLiteral("api/wechat/pay")), &body, kLatePaymentAnswerMs,
        [kept, wait, deliver, function](const QJsonObject &object, const HttpOutcome &outcome) {
            const CloudAnswer answer = readCloudAnswer(object, outcome, true, function);
            if (wait->replied) {
                latePaymentAnswer(kept, answer);
                return;
            }
            wait->replied = true;
            deliver([kept, answer] { return paymentAnswered(kept, answer); });
        });
    QTimer::singleShot(HttpMgr::RequestTimeoutMs(), [kept, wait, deliver] {
        if (wait->replied)
            return;
        wait->replied = true;
        deliver([kept] {
            CloudPayments::unanswered(kept);
            return paymentBeingChecked();
        });
    });
}

// The reply to a payment the cloud answered (or did not), with the kept payment `kept` settled by it.
QJsonObject paymentAnswered(qint64 kept, const CloudAnswer &answer)
{
    if (answer.failure) {
        // Refused before reaching the cloud: nothing was taken.
        const qint64 error = JsonRead::integerOr(answer.failure->value(QStringLiteral("mes")), 0);
        if (error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError) {
            CloudPayments::refused(kept);
            return *answer.failure;
        }
        // Sent, and its answer lost: the customer may have paid.
        CloudPayments::unanswered(kept);
        QJsonObject reply = *answer.failure;
        reply.insert(QStringLiteral("message"), QStringLiteral("网络异常，支付结果确认中，请稍后查询"));
        return reply;
    }
    const QString paymentId = cloudOrderId(answer.object);
    if (paymentId.isEmpty() && cloudStatus(answer.object) != 200)
        CloudPayments::refused(kept);
    else
        CloudPayments::answered(kept, paymentId, paymentState(answer.object));
    return QJsonObject { { QStringLiteral("order_id"), paymentId },
        { QStringLiteral("status"), cloudStatus(answer.object) },
        { QStringLiteral("message"), answer.object.value(QStringLiteral("msg")) } };
}

} // namespace

namespace {

// The reply to a query of payment `orderNo`, settling it by the cloud's word.
QJsonObject payOrderAnswered(const QString &orderNo, const CloudAnswer &answer)
{
    if (answer.failure)
        return *answer.failure;
    QJsonObject reply = answer.object;
    reply.insert(QStringLiteral("order_id"), cloudOrderId(answer.object));
    reply.insert(QStringLiteral("status"), cloudStatus(answer.object));
    reply.insert(QStringLiteral("message"), reply.value(QStringLiteral("msg")));
    if (cloudStatus(answer.object) == 200)
        CloudPayments::settle(orderNo, paymentState(answer.object));
    return reply;
}

} // namespace

QJsonObject Orders::getPayOrder(QJsonObject value)
{
    const QString orderNo = JsonRead::textOr(value.value(QStringLiteral("order_id")));
    return answerCall(this, &Orders::getPayOrderAnswered, [orderNo](const Deliver &deliver) {
        askCloud(QStringLiteral("/api/wechat/getPayOrder"), { { "order_id", orderNo.toStdString() } }, false,
            "Orders::getPayOrder", deliver,
            [orderNo](const CloudAnswer &answer) { return payOrderAnswered(orderNo, answer); });
    });
}

QJsonObject Orders::askPayOrderNow(const QString &orderNo)
{
    return payOrderAnswered(orderNo,
        postToCloud(QStringLiteral("/api/wechat/getPayOrder"), { { "order_id", orderNo.toStdString() } },
            false, "Orders::getPayOrder"));
}

QJsonObject Orders::revokePayOrder(QJsonObject value)
{
    const QString orderNo = JsonRead::textOr(value.value(QStringLiteral("order_id")));
    return answerCall(this, &Orders::revokePayOrderAnswered, [orderNo](const Deliver &deliver) {
    askCloud(QStringLiteral("/api/wechat/revokePayOrder"), { { "order_id", orderNo.toStdString() } },
        false, "Orders::revokePayOrder", deliver,
        [orderNo](const CloudAnswer &answer) {
            if (answer.failure)
                return *answer.failure;
            QJsonObject reply = answer.object;
            reply.insert(QStringLiteral("status"), cloudStatus(answer.object));
            reply.insert(QStringLiteral("message"), reply.value(QStringLiteral("msg")));
            if (cloudStatus(answer.object) == 200)
                CloudPayments::revoked(orderNo);
            return reply;
        });
    });
}

QJsonObject Orders::newOnlinePay(QJsonObject value)
{
    double amount = 0;
    if (!JsonRead::money(value.value(QStringLiteral("amount")), &amount)
        || !Money::isPositive(amount, Money::Precision::Cents) || !Money::hasAtMostTwoDecimals(amount))
        return BridgeReply::fail(QStringLiteral("支付金额有误"));
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    const QString orderNo = QStringLiteral("ORDER_") + SystemClock::now().toString(QStringLiteral("yyyyMMddhhmmsszzz"))
        + QStringLiteral("VX_") + g_strStadiumId + QLatin1Char('_')
        + QString::number(QRandomGenerator64::global()->bounded(1000000)) + QLatin1Char('_') + QString::number(type);
    const HttpTextMap form { { "order_no", orderNo.toStdString() }, { "venue_id", g_strStadiumId.toStdString() },
        { "amount", Money::fixed(amount).toStdString() }, { "auth_code", scannedCode(value).toStdString() } };
    const auto then = [orderNo](const CloudAnswer &answer) {
            if (answer.failure)
                return *answer.failure;
            QJsonObject reply;
            if (cloudStatus(answer.object) != 200) {
                reply = BridgeReply::fail(QStringLiteral("支付失败"));
            } else {
                // The state of the payment decides; a state not known yet is still being paid, and
                // the cashier asks again by the order number.
                const qint64 state = JsonRead::integerOr(answer.object.value(QStringLiteral("data"))
                                                             .toObject()
                                                             .value(QStringLiteral("data"))
                                                             .toObject()
                                                             .value(QStringLiteral("status")),
                    0);
                if (state == 8)
                    reply = BridgeReply::ok(QStringLiteral("支付成功"));
                else if (state == 9)
                    reply = BridgeReply::fail(QStringLiteral("支付失败"));
                else {
                    reply = BridgeReply::fail(QStringLiteral("正在支付"));
                    reply.insert(QStringLiteral("status"), 300);
                }
            }
            reply.insert(QStringLiteral("order_no"), orderNo);
            return reply;
        };
    return answerCall(this, &Orders::newOnlinePayAnswered, [form, then](const Deliver &deliver) {
        askCloud(QStringLiteral("api/order/pay/reverse_scan"), form, true, "Orders::newOnlinePay", deliver, then);
    });
}
