#include "bridge/CommittedReply.h"
#include "bridge/PageAnswer.h"
#include "bridge/billingrecord/BillingRecord.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/rights/MoneyRights.h"
#include "billing/rights/RolePermissions.h"
#include "billing/session/Prepayments.h"
#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/tables/billingRecord.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/NowOrLater.h"
#include "services/RequestNumber.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// Money paid in advance is taken at the venue, or by the table's smart screen itself through the
// payment service (its own payment, checked apart); paying back needs the refund right.
std::optional<QJsonObject> prepaymentRefusal(const QJsonObject &data, bool payingBack)
{
    if (!payingBack && MoneyRights::screenPays(data))
        return std::nullopt;
    if (MoneyRights::fromCustomer(
            static_cast<int>(JsonRead::integerOr(data.value(QStringLiteral("server")), 0))))
        return BridgeReply::fail(NoRight::text());
    return payingBack ? RolePermissions::requireActing(QStringLiteral("order")) : std::nullopt;
}

// Money given back online but the refund not booked: "退款失败" would send the cashier to refund
// it again. The error table keeps it for whoever settles it.
QJsonObject moneyBackNotBooked(const Prepayments::Refund &refund, double givenBack, const QString &why)
{
    const QString amount = Money::fixed(givenBack);
    qCritical() << "BillingRecord::returnPayBalance: given back online but not booked, record" << refund.id
                << "row" << refund.returnPayId << "amount" << amount;
    Database::recordError(QStringLiteral("预付款退款未入账：账单") + QString::number(refund.id)
            + QStringLiteral("，支付记录") + QString::number(refund.returnPayId)
            + QStringLiteral("，在线支付已退款") + amount,
        QStringLiteral("BillingRecord::returnPayBalance"), __LINE__);
    return BridgeReply::fail(why + QStringLiteral("，在线支付已退款") + amount
        + QStringLiteral("元，请勿重复退款并联系管理员处理"));
}

} // namespace

namespace {
const char *const kPayBalance = "BillingRecord::payBalance";
} // namespace

QJsonObject BillingRecord::payBalance(QJsonObject data)
{
    Prepayments::Payment payment;
    if (const auto refused = preparedPrepayment(data, &payment))
        return *refused;
    if (payment.source != 0) {
        // Kept as asked while the service confirms it: the table's bill is not closed meanwhile,
        // and only the service's word settles it.
        const auto bill = firstRow(
            QStringLiteral("select order_id from billingRecord where id = ?"), { payment.id }, kPayBalance);
        bool asking = false;
        const QString asked
            = PayMgr::GetInstance().screenPaymentRow(bill ? bill->value(0).toLongLong() : 0, payment.amount,
                tables::paymentAsk::ScreenPayment { QStringLiteral("payBalance"),
                    QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), payment.orderId,
                    payment.transactionId, RemoteCaller::clientId() },
                &asking, kPayBalance);
        if (asking)
            return BridgeReply::fail(PayMgr::smartScreenChecking());
        if (asked.isEmpty())
            return BridgeReply::fail(QStringLiteral("支付失败，请重试"));
        // A terminal's payment is answered once the payment service has answered: the cashier's
        // thread serves everyone else meanwhile.
        if (const WebsocketC::LaterAnswer answer = WebsocketC::answerLater()) {
            PayMgr::GetInstance().askSmartScreenPayment(payment.orderId, payment.transactionId,
                payment.amount, [answer, data, asked](const std::optional<QString> &refusal) {
                    answer([data, refusal, asked] { return settleScreenPrepayment(asked, refusal, data); });
                });
            return QJsonObject();
        }
        return settleScreenPrepayment(asked,
            PayMgr::GetInstance().smartScreenPaymentRefusal(
                payment.orderId, payment.transactionId, payment.amount),
            data);
    }
    return bookPrepayment(payment);
}

QJsonObject BillingRecord::settleScreenPrepayment(
    const QString &asked, const std::optional<QString> &refusal, const QJsonObject &data)
{
    return PayMgr::GetInstance().settleScreenPayment(
        asked, refusal, [data] { return bookConfirmedPrepayment(data); },
        [data](const QString &why) {
            PayMgr::GetInstance().keepScreenPaymentUnbooked(
                JsonRead::textOr(data.value(QStringLiteral("order_id"))).toStdString(),
                std::to_string(JsonRead::integerOr(data.value(QStringLiteral("transaction_id")), 0)),
                JsonRead::moneyOr(data.value(QStringLiteral("price")), 0),
                JsonRead::integerOr(data.value(QStringLiteral("id")), 0), 0, why);
        });
}

QJsonObject BillingRecord::bookConfirmedPrepayment(const QJsonObject &data)
{
    // Checked again as it is booked: the bill may have moved meanwhile.
    Prepayments::Payment confirmed;
    QJsonObject reply;
    if (const auto refused = preparedPrepayment(data, &confirmed))
        reply = *refused;
    else
        reply = bookPrepayment(confirmed);
    // The service confirmed the money the request names: refused, it is kept to give back.
    // Inside a caller's transaction (the start's re-check of a payment a stopped run left), the
    // booking's refusal undoes that work: the caller keeps it.
    if (reply.value(QStringLiteral("status")).toInt() != 200
        && TransactionScope::depth(g_dbLocal.connectionName()) == 0)
        PayMgr::GetInstance().keepScreenPaymentUnbooked(
            JsonRead::textOr(data.value(QStringLiteral("order_id"))).toStdString(),
            std::to_string(JsonRead::integerOr(data.value(QStringLiteral("transaction_id")), 0)),
            JsonRead::moneyOr(data.value(QStringLiteral("price")), 0),
            JsonRead::integerOr(data.value(QStringLiteral("id")), 0), 0,
            JsonRead::textOr(reply.value(QStringLiteral("message"))));
    return reply;
}

std::optional<QJsonObject> BillingRecord::preparedPrepayment(
    const QJsonObject &data, Prepayments::Payment *payment)
{
    const bool payingBack = JsonRead::moneyOr(data.value(QStringLiteral("price")), 0) < 0
        || JsonRead::integerOr(data.value(QStringLiteral("is_return")), 0) != 0;
    if (const auto refusal = prepaymentRefusal(data, payingBack))
        return refusal;
    // Money the smart screen took itself ("source") is its own word, as at the goods order: from
    // the counter, the app or a relay it would book a transaction nobody paid. From the smart
    // screen, the payment service confirms it before anything is written.
    if (const auto refusal = MoneyRights::checkScreenPayment(data))
        return refusal;
    return Prepayments::preparePayment(data, payment);
}

QJsonObject BillingRecord::bookPrepayment(const Prepayments::Payment &payment)
{
    TransactionScope tx("BillingRecord::payBalance");
    QJsonObject booked = Prepayments::bookPayment(payment);
    if (payment.source != 0 && booked.value(QStringLiteral("status")).toInt() == 200) {
        // The smart screen took the money itself: recorded as its paid transaction with the
        // booking, or neither.
        switch (PayMgr::GetInstance().SmartScreenPayBalance(payment.orderId.toStdString(),
            std::to_string(payment.transactionId), payment.amount, payment.id, 0)) {
        case PayMgr::SmartScreenRecord::Recorded:
            break;
        case PayMgr::SmartScreenRecord::AlreadyRecorded:
            // A repeated request of a payment booked before: booked once.
            tx.rollback();
            return booked;
        case PayMgr::SmartScreenRecord::Refused:
            booked = BridgeReply::fail(QStringLiteral("请求失败！"));
            break;
        }
    }
    return CommittedReply::commitOnSuccess(tx, booked, QStringLiteral("请求失败！"));
}

QJsonObject BillingRecord::returnPayBalance(QJsonObject data)
{
    if (const auto refusal = prepaymentRefusal(data, true))
        return *refusal;
    Prepayments::Refund refund;
    if (const auto refused = Prepayments::readRefund(data, &refund))
        return *refused;
    if (const auto repeat = Prepayments::repeatedRefund(refund))
        return *repeat;
    if (refund.type != 5)
        return bookedRefund(refund, false);
    return answerPage(this, &BillingRecord::returnPayBalanceAnswered,
        [data, refund](const std::function<void(const QJsonObject &)> &done) {
            return returnOnline(data, refund, done);
        });
}

std::optional<QJsonObject> BillingRecord::returnOnline(const QJsonObject &data,
    const Prepayments::Refund &refund, const std::function<void(const QJsonObject &)> &done)
{
    // The money goes back first, outside the transaction: the refund rows the payment client
    // keeps are the record of it whatever the booking does next.
    // An earlier online refund of this bill whose outcome was not known: the door let this one
    // through as the same refund sent again. The service says first what became of it (found
    // made, it is booked as asked), and nothing new is sent in the same call.
    if (PayMgr::GetInstance().settleAskedRoad(
            QStringLiteral("returnPayBalance"), tables::billingRecord::ordersOfBill(refund.id), done))
        return std::nullopt;
    QJsonObject service;
    QJsonObject smartScreen;
    if (const auto refused = Prepayments::onlineRefundRequests(refund, &service, &smartScreen))
        return *refused;
    // The refund rows keep the request, so that a refund found made later is booked as asked.
    service.insert(QStringLiteral("road"), QStringLiteral("returnPayBalance"));
    service.insert(QStringLiteral("reversal"),
        QJsonObject { { QStringLiteral("road"), QStringLiteral("returnPayBalance") },
            { QStringLiteral("request"), data } });
    NowOrLater call(done);
    Orders::refundOnlinePayments(
        service, smartScreen, [refund, answer = call.answer()](const Orders::OnlineRefund &refunded) {
            if (refunded.made)
                return answer(bookedRefund(refund, true));
            if (!refunded.checking.isEmpty())
                return answer(refunded.checking);
            answer(refunded.givenBack > 0
                    ? moneyBackNotBooked(refund, refunded.givenBack, QStringLiteral("退款未完成"))
                    : BridgeReply::fail(QStringLiteral("退款失败！")));
        });
    return call.now();
}

QJsonObject BillingRecord::bookedRefund(const Prepayments::Refund &refund, bool online)
{
    QJsonObject reply;
    {
        TransactionScope tx("BillingRecord::returnPayBalance");
        reply = CommittedReply::commitOnSuccess(
            tx, Prepayments::bookRefund(refund), QStringLiteral("退款失败！"));
    }
    if (online && reply.value(QStringLiteral("status")).toInt() != 200) {
        qWarning() << "BillingRecord::returnPayBalance: booking refused:" << reply;
        return moneyBackNotBooked(refund, refund.price, QStringLiteral("退款记录保存失败"));
    }
    return reply;
}

QJsonObject BillingRecord::returnBalance(int id, double price, int type, int is_online_pay, int online_id)
{
    return returnBalance(id, price, type, is_online_pay, online_id, QJsonObject());
}

QJsonObject BillingRecord::returnBalance(
    int id, double price, int type, int is_online_pay, int online_id, QJsonObject request)
{
    if (const auto refusal = prepaymentRefusal(QJsonObject(), true))
        return *refusal;
    QString key;
    if (!JsonRead::requestNumber(request, &key))
        return BridgeReply::fail(JsonRead::numberRefusal());
    TransactionScope tx("BillingRecord::returnBalance");
    return CommittedReply::commitOnSuccess(tx,
        Prepayments::refundRow(id, price, type, is_online_pay, online_id, key), QStringLiteral("退款失败！"));
}
