// Payments a table's smart screen took itself, confirmed by the payment service and recorded as
// paid online transactions so that the order list, the statements and the refunds see them like
// any other online payment.
#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QHash>
#include <QSqlRecord>
#include <QTimer>
#include <QVariant>

PayMgr::SmartScreenRecord PayMgr::SmartScreenPayBalance(const std::string &orderId,
    const std::string &transactionId, double amount, qint64 billingRecordId, qint64 ordersId)
{
    const char *const function = "PayMgr::SmartScreenPayBalance";
    // The smart screen's order id is what its refunds find the payment by; the amount is money
    // received, written in cents.
    const QString amountText = Money::fixed(amount);
    if (orderId.empty() || amountText.isEmpty() || Money::isNegative(amount, Money::Precision::Cents)) {
        qWarning() << function << "refused: order" << QString::fromStdString(orderId) << "amount"
                   << amountText;
        return SmartScreenRecord::Refused;
    }
    QString ordersTbId = QString::number(ordersId);
    if (billingRecordId >= 1) {
        const std::optional<QSqlRecord> record = tables::billingRecord::row(billingRecordId, function);
        if (!record) {
            qDebug() << "PayMgr::SmartScreenPayBalance->"
                     << "获取order table id失败";
            return SmartScreenRecord::Refused;
        }
        // As a prepayment is refused on it: a settled bill takes no more money in advance.
        if (tables::billingRecord::settled(billingRecordId)) {
            qWarning() << function << "refused: billing record" << billingRecordId << "is settled";
            return SmartScreenRecord::Refused;
        }
        ordersTbId = QString::number(record->value(QStringLiteral("order_id")).toLongLong());
    }

    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray orderNo = QByteArray::fromStdString(orderId);
    // One row per smart-screen order: a repeated request records nothing more. The same order
    // sent again as another payment (another amount, another order paid) is no repeat: refused,
    // as it could not be booked beside the recorded one.
    const QByteArray sameOrder = "order_id = " + SqlQuote::text(QString::fromUtf8(orderNo)).toUtf8();
    if (tables.DbSelectCount("online_pay_order_record", sameOrder) != 0) {
        const QByteArray samePayment = sameOrder + " and orders_tb_id = " + ordersTbId.toUtf8()
            + " and round(pay_amt * 100) = "
            + QByteArray::number(Money::wholeCents(amount, Money::Rounding::Binary));
        if (tables.DbSelectCount("online_pay_order_record", samePayment) != 0)
            return SmartScreenRecord::AlreadyRecorded;
        qWarning() << function << "refused: order" << QString::fromStdString(orderId)
                   << "is recorded with another payment";
        return SmartScreenRecord::Refused;
    }

    return insertScreenTransaction(
               orderNo, transactionId, amountText, billingRecordId >= 1, ordersTbId, QString())
        ? SmartScreenRecord::Recorded
        : SmartScreenRecord::Refused;
}

bool PayMgr::insertScreenTransaction(const QByteArray &orderNo, const std::string &transactionId,
    const QString &amountText, bool prepayment, const QString &ordersTbId, const QString &respDesc)
{
    DbRecord row { { "order_id", orderNo }, { "order_no", orderNo },
        { "id", QByteArray::fromStdString(transactionId) }, { "pay_amt", amountText.toUtf8() },
        // A flag, as for a payment by payment code: 1 for money paid in advance on a running bill.
        { "ready_pay", prepayment ? "1" : "0" }, { "status", "8" }, { "source", "1" },
        { "orders_tb_id", ordersTbId.toUtf8() },
        { "account_id", QByteArray::fromStdString(m_account->accountId) }, { "auth_code", "" },
        { "order_type", "1" }, { "refund_amt", "0" }, { "refund_status", "0" }, { "get_result_way", "0" },
        { "channel", "0" }, { "created_at", SystemClock::now().toString(TimeText::kDateTime).toUtf8() } };
    if (!respDesc.isEmpty())
        row.insert("resp_desc", respDesc.toUtf8());
    return DBTableMgr::GetInstance().DbInsert("online_pay_order_record", row);
}

void PayMgr::keepScreenPaymentUnbooked(const std::string &orderId, const std::string &transactionId,
    double amount, qint64 billingRecordId, qint64 ordersId, const QString &why)
{
    const char *const function = "PayMgr::keepScreenPaymentUnbooked";
    const QString amountText = Money::fixed(amount);
    const QByteArray orderNo = QByteArray::fromStdString(orderId);
    QString ordersTbId = QString::number(ordersId);
    bool kept = false;
    {
        TransactionScope tx(function);
        // The same smart-screen order on file (booked, or kept before): its money is known already.
        if (orderId.empty()
            || DBTableMgr::GetInstance().DbSelectCount("online_pay_order_record",
                   "order_id = " + SqlQuote::text(QString::fromUtf8(orderNo)).toUtf8())
                != 0)
            return;
        if (billingRecordId >= 1) {
            if (const std::optional<QSqlRecord> record
                = tables::billingRecord::row(billingRecordId, function))
                ordersTbId = QString::number(record->value(QStringLiteral("order_id")).toLongLong());
        }
        kept = insertScreenTransaction(
                   orderNo, transactionId, amountText, billingRecordId >= 1, ordersTbId, unbookedText())
            && tx.commit();
    }
    if (!kept)
        qCritical() << function << "not kept: transaction" << QString::fromStdString(transactionId) << "order"
                    << QString::fromUtf8(orderNo) << "amount" << amountText;
    // The error row says it either way: the cashier gives the money back.
    Database::recordError(QStringLiteral("智慧屏支付未入账：订单") + ordersTbId + QStringLiteral("，交易")
            + QString::fromStdString(transactionId) + QStringLiteral("，金额") + amountText
            + QStringLiteral("，") + why + QStringLiteral("；顾客已付款，请全额退款"),
        QLatin1String(function), __LINE__);
}

namespace {

const char *const kSmartScreenFunction = "PayMgr::smartScreenPaymentRefusal";

QString notFound()
{
    return QStringLiteral("支付失败，未查询到智慧屏支付记录");
}

// Why the payment may not be booked, before the service is asked: nothing to ask about.
std::optional<QString> askedInVain(const QString &orderId, qint64 transactionId, double amount)
{
    if (orderId.isEmpty() || transactionId <= 0 || !Money::isPositive(amount, Money::Precision::Cents))
        return notFound();
    return std::nullopt;
}

// The service's answer read: nothing when it confirms the transaction as paid for the order and
// the amount; smartScreenNoAnswer() when it tells nothing settled of it (no answer, a refusal of
// the request itself or a fault of the service, a transaction still under way, an answer without
// it); otherwise why it is not this payment.
std::optional<QString> answerRefusal(
    const QJsonObject &answer, const QString &orderId, qint64 transactionId, double amount)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    if (code.isDouble() && code.toInt() == PayMgr::kNoAnswer) {
        qWarning() << kSmartScreenFunction << "the payment service did not answer for transaction"
                   << transactionId;
        return PayMgr::smartScreenNoAnswer();
    }
    // The service's own word that it has no such payment (4xx) settles it; a request it refused
    // unread (its envelope checks answer 401xx), a fault of its own or one made here tells
    // nothing of the transaction.
    const int number = code.isDouble() ? code.toInt(-1) : -1;
    if (number != 0) {
        qWarning() << kSmartScreenFunction << "no answer for transaction" << transactionId << answer;
        return number > 0 && number < 500 ? notFound() : PayMgr::smartScreenNoAnswer();
    }
    const QJsonObject transaction = answer.value(QStringLiteral("data")).toObject();
    if (JsonRead::integerOr(transaction.value(QStringLiteral("id")), 0) != transactionId) {
        qWarning() << kSmartScreenFunction << "answer without transaction" << transactionId << answer;
        return PayMgr::smartScreenNoAnswer();
    }
    const qint64 status = JsonRead::integerOr(transaction.value(QStringLiteral("status")), 0);
    if (status != 8 && status != 9) {
        qWarning() << kSmartScreenFunction << "transaction" << transactionId << "under way:" << status;
        return PayMgr::smartScreenNoAnswer();
    }
    double paid = 0;
    const bool confirmed = status == 8
        && JsonRead::textOr(transaction.value(QStringLiteral("order_no"))) == orderId
        && JsonRead::money(transaction.value(QStringLiteral("pay_amt")), &paid)
        && Money::wholeCents(paid, Money::Rounding::Binary)
            == Money::wholeCents(amount, Money::Rounding::Binary);
    if (!confirmed) {
        qWarning() << kSmartScreenFunction << "transaction" << transactionId << "does not confirm order"
                   << orderId << "amount" << Money::fixed(amount) << transaction;
        return QStringLiteral("支付失败，智慧屏支付记录与订单不符");
    }
    return std::nullopt;
}

// Asks let go of after an unsettled answer: each key's turn, so that a timer of an earlier
// answer never lets go an ask of the same row sent again meanwhile.
QHash<QString, quint64> &heldTurns()
{
    static QHash<QString, quint64> turns;
    return turns;
}

} // namespace

QString PayMgr::smartScreenNoAnswer()
{
    return QStringLiteral("支付服务未响应，请稍后查询");
}

std::optional<QString> PayMgr::smartScreenPaymentRefusal(
    const QString &orderId, qint64 transactionId, double amount)
{
    if (const auto refused = askedInVain(orderId, transactionId, amount))
        return refused;
    // Not asked inside an open transaction: nothing is known of the payment, which stays asked.
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        qWarning() << kSmartScreenFunction << "refused inside an open transaction";
        return smartScreenNoAnswer();
    }
    const QJsonObject answer = GetPayToWeb(WebPayUrl::g_strTransactionUrl,
        QJsonObject { { QStringLiteral("id"), QString::number(transactionId) } });
    return answerRefusal(answer, orderId, transactionId, amount);
}

void PayMgr::askSmartScreenPayment(const QString &orderId, qint64 transactionId, double amount,
    std::function<void(std::optional<QString>)> done)
{
    if (const auto refused = askedInVain(orderId, transactionId, amount)) {
        QTimer::singleShot(0, [done, refused] { done(refused); });
        return;
    }
    AskPayToWeb(WebPayUrl::g_strTransactionUrl,
        QJsonObject { { QStringLiteral("id"), QString::number(transactionId) } },
        [done, orderId, transactionId, amount](
            const QJsonObject &answer) { done(answerRefusal(answer, orderId, transactionId, amount)); });
}

bool PayMgr::screenPaymentUnsettled(const std::optional<QString> &refusal)
{
    return refusal && *refusal == smartScreenNoAnswer();
}

QString PayMgr::smartScreenChecking()
{
    return QStringLiteral("支付结果确认中，请稍后查询");
}

QString PayMgr::screenPaymentRow(qint64 ordersId, double amount,
    const tables::paymentAsk::ScreenPayment &payment, bool *asking, const char *function)
{
    *asking = false;
    // The same payment asked before and left unsettled: asked again under its own row.
    const auto kept
        = firstRow(QStringLiteral("select request_key from paymentAsk where screen_order_id = ? "
                                  "and transaction_id = ? and road = ? order by request_key limit 1"),
            { payment.screenOrderId, payment.transactionId, payment.road }, function);
    if (kept) {
        const QString key = kept->value(0).toString();
        for (const tables::paymentAsk::LeftScreenPayment &left :
            tables::paymentAsk::leftScreenPayments(function))
            if (left.key == key) {
                ++heldTurns()[key];
                tables::paymentAsk::sending(key);
                return key;
            }
        *asking = true;
        return QString();
    }
    return tables::paymentAsk::keepScreenPayment(ordersId, amount, payment, function);
}

QJsonObject PayMgr::settleScreenPayment(const QString &key, const std::optional<QString> &refusal,
    const std::function<QJsonObject()> &book, const std::function<void(const QString &why)> &keep)
{
    const char *const function = "PayMgr::settleScreenPayment";
    if (screenPaymentUnsettled(refusal)) {
        // Out until the ask's own time-out has passed: a re-check meanwhile leaves it alone.
        const quint64 turn = ++heldTurns()[key];
        QTimer::singleShot(HttpMgr::RequestTimeoutMs(), [key, turn] {
            if (heldTurns().value(key) != turn)
                return;
            heldTurns().remove(key);
            tables::paymentAsk::answered(key);
        });
        qWarning() << function << "kept asked:" << key;
        return BridgeReply::fail(smartScreenChecking());
    }
    heldTurns().remove(key);
    if (refusal) {
        tables::paymentAsk::screenPaymentAnswered(key, function);
        return BridgeReply::fail(*refusal);
    }
    // Booked, or kept to give back, in one transaction with the row's going: a stop between
    // them leaves the row for the start's re-check.
    TransactionScope tx(function);
    tables::paymentAsk::screenPaymentAnswered(key, function);
    QJsonObject reply;
    bool booked = false;
    {
        // A repeat of a payment booked before undoes its own part and answers as the first.
        TransactionScope part(function, TransactionScope::Savepoint);
        reply = book();
        booked = reply.value(QStringLiteral("status")).toInt() == 200;
        if (booked)
            part.commit();
    }
    if (!booked) {
        TransactionScope part(function, TransactionScope::Savepoint);
        keep(reply.value(QStringLiteral("message")).toString());
        part.commit();
    }
    if (!tx.commit()) {
        qCritical() << function << "not stored, kept asked:" << key;
        return BridgeReply::fail(smartScreenChecking());
    }
    return reply;
}
