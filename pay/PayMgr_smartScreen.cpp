// Payments a table's smart screen took itself, recorded as paid online transactions so that the
// order list, the statements and the refunds see them like any other online payment.
#include "pay/PayMgr.h"

#include "billing/kernel/Money.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlRecord>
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

    DbRecord row { { "order_id", orderNo }, { "order_no", orderNo },
        { "id", QByteArray::fromStdString(transactionId) }, { "pay_amt", amountText.toUtf8() },
        // A flag, as for a payment by payment code: 1 for money paid in advance on a running bill.
        { "ready_pay", billingRecordId >= 1 ? "1" : "0" }, { "status", "8" }, { "source", "1" },
        { "orders_tb_id", ordersTbId.toUtf8() },
        { "account_id", QByteArray::fromStdString(m_account->accountId) }, { "auth_code", "" },
        { "order_type", "1" }, { "refund_amt", "0" }, { "refund_status", "0" }, { "get_result_way", "0" },
        { "channel", "0" }, { "created_at", SystemClock::now().toString(TimeText::kDateTime).toUtf8() } };
    return tables.DbInsert("online_pay_order_record", row) ? SmartScreenRecord::Recorded
                                                           : SmartScreenRecord::Refused;
}
