// Payments a table's smart screen took itself, confirmed by the payment service and recorded as
// paid online transactions so that the order list, the statements and the refunds see them like
// any other online payment.
#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/tables/billingRecord.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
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
// the amount.
std::optional<QString> answerRefusal(
    const QJsonObject &answer, const QString &orderId, qint64 transactionId, double amount)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    if (code.isDouble() && code.toInt() == PayMgr::kNoAnswer) {
        qWarning() << kSmartScreenFunction << "the payment service did not answer for transaction"
                   << transactionId;
        return PayMgr::smartScreenNoAnswer();
    }
    if (!code.isDouble() || code.toInt(-1) != 0) {
        qWarning() << kSmartScreenFunction << "no answer for transaction" << transactionId << answer;
        return notFound();
    }
    const QJsonObject transaction = answer.value(QStringLiteral("data")).toObject();
    double paid = 0;
    const bool confirmed = JsonRead::integerOr(transaction.value(QStringLiteral("id")), 0) == transactionId
        && JsonRead::integerOr(transaction.value(QStringLiteral("status")), 0) == 8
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
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        qWarning() << kSmartScreenFunction << "refused inside an open transaction";
        return notFound();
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
