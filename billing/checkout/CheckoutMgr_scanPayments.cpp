#include "billing/checkout/CheckoutMgr.h"

#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>

#include <map>

// A bill or an order whose customer is paying by payment code is not settled meanwhile: the
// customer may yet be charged, and a close with cash would take the money twice. Once the
// payment is paid, the one settlement that goes through is the one that books it.

namespace {

// The pay lines carry the service's transaction as the aggregate payment taken online.
bool carries(const QJsonObject &pay, qint64 transaction)
{
    if (transaction == 0)
        return false;
    for (const QString &key : CheckoutMgr::payKeys()) {
        const QJsonObject line = pay.value(key).toObject();
        if (PayType::needsTransaction(JsonRead::integerOr(line.value(QStringLiteral("type")), 0))
            && JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0) == 1
            && JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0) == transaction)
            return true;
    }
    return false;
}

} // namespace

std::optional<QJsonObject> CheckoutMgr::onlinePaymentRefusal(qint64 orderId, qint64 transaction, double amount)
{
    if (const std::optional<QString> refused = tables::onlinePayOrderRecord::paymentRefusal(
            orderId, transaction, amount, "CheckoutMgr::onlinePaymentRefusal"))
        return BridgeReply::fail(*refused);
    return std::nullopt;
}

std::optional<QJsonObject> CheckoutMgr::scanPaymentRefusal(qint64 orderId, const QJsonObject &pay)
{
    if (orderId <= 0)
        return std::nullopt;
    const tables::onlinePayOrderRecord::Outstanding outstanding
        = tables::onlinePayOrderRecord::outstanding(orderId, "CheckoutMgr::scanPaymentRefusal");
    if (!outstanding.read)
        return BridgeReply::fail(QStringLiteral("结账异常: 扫码支付状态读取失败"));
    // A payment by code still in progress is money in flight: the door refuses the order's money
    // commands while it is (MoneyGate), and the checkout's own close below.
    // Every transaction the pay lines book is this order's, paid, and booked for what it paid.
    std::map<qint64, qint64> bookedCents;
    for (const QString &key : CheckoutMgr::payKeys()) {
        const QJsonObject line = pay.value(key).toObject();
        const qint64 transaction = JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0);
        if (!PayType::needsTransaction(JsonRead::integerOr(line.value(QStringLiteral("type")), 0))
            || JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0) != 1 || transaction == 0)
            continue;
        double money = 0;
        if (!JsonRead::money(line.value(QStringLiteral("money")), &money))
            return BridgeReply::fail(QStringLiteral("支付失败"));
        bookedCents[transaction] += Money::wholeCents(money, Money::Rounding::Decimal);
    }
    for (const auto &entry : bookedCents)
        if (const auto refused = onlinePaymentRefusal(orderId, entry.first, double(entry.second) / 100))
            return refused;
    for (const qint64 transaction : outstanding.paidTransactions)
        if (!carries(pay, transaction)) {
            qDebug() << "CheckoutMgr: order" << orderId << "paid by code, transaction" << transaction
                     << "not among the pay lines";
            return BridgeReply::fail(
                QStringLiteral("该订单已扫码支付成功，请刷新支付状态后结账，勿重复收款"));
        }
    return std::nullopt;
}

std::optional<QJsonObject> CheckoutMgr::parkedScanAmountRefusal(const QJsonObject &scan)
{
    const qint64 orderId = JsonRead::integerOr(scan.value(QStringLiteral("orders_id")), 0);
    if (orderId <= 0)
        return std::nullopt;
    const QByteArray id = SqlQuote::integer(orderId).toUtf8();
    int type = 0;
    int status = -1;
    Database::forEachRow(
        QStringLiteral("select type, status from orders where id = ") + id, [&](const QSqlQuery &q) {
            type = q.value(0).toInt();
            status = q.value(1).toInt();
        });
    qint64 parkedRecord = 0;
    // A reversed table bill waits, parked, to be paid again.
    if (type == 1 && (status == 0 || status == 5))
        Database::forEachRow(
            QStringLiteral("select id from billingRecord where type = 5 and is_pay = 0 and order_id = ") + id
                + QStringLiteral(" order by id limit 1"),
            [&](const QSqlQuery &q) { parkedRecord = q.value(0).toLongLong(); });
    const bool assistantBill = type == 6 && status == 0;
    if (parkedRecord == 0 && !assistantBill)
        return std::nullopt;

    const QJsonObject data = scan.value(QStringLiteral("data")).toObject();
    const QJsonObject pay = data.value(QStringLiteral("pay")).toObject();
    if (JsonRead::integerOr(data.value(QStringLiteral("is_free")), 0) != 0 || !payMoneyValid(pay))
        return BridgeReply::fail(QStringLiteral("支付失败"));
    double scanned = 0;
    double otherLines = 0;
    for (auto it = pay.begin(); it != pay.end(); ++it) {
        const QJsonObject line = it.value().toObject();
        const double money = JsonRead::moneyOr(line.value(QStringLiteral("money")), 0);
        (PayType::needsTransaction(JsonRead::integerOr(line.value(QStringLiteral("type")), 0)) ? scanned
                                                                                              : otherLines)
            += money;
    }
    double amount = 0;
    if (!JsonRead::money(scan.value(QStringLiteral("amount")), &amount))
        return BridgeReply::fail(QStringLiteral("支付失败"));

    // The bill as the screen's figures count it, with the request's erase and discount; the
    // calculation's own writes (the coupons' shares) are not kept by a check.
    double stillPay = 0;
    {
        TransactionScope tx("CheckoutMgr::parkedScanAmountRefusal", TransactionScope::Savepoint);
        QJsonObject figures { { QStringLiteral("erase_price"), data.value(QStringLiteral("erase_price")) } };
        if (assistantBill) {
            figures.insert(QStringLiteral("id"), orderId);
        } else {
            figures.insert(QStringLiteral("id"), parkedRecord);
            for (const char *key : { "entire_discount", "entire_id" })
                if (data.contains(QLatin1String(key)))
                    figures.insert(QLatin1String(key), data.value(QLatin1String(key)));
        }
        const QJsonObject counted
            = assistantBill ? calculateAssistantOrder(figures) : calculateCheckout(figures);
        tx.rollback();
        if (counted.value(QStringLiteral("status")).toInt() != 200)
            return BridgeReply::fail(
                counted.value(QStringLiteral("message")).toString(QStringLiteral("支付失败")));
        stillPay = JsonRead::moneyOr(counted.value(QStringLiteral("stillPay")), 0);
    }
    const double due = Money::cents(stillPay - otherLines, Money::Rounding::Binary);
    if (!Money::isPositive(due, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("订单无需支付"));
    if (!Money::equal(amount, due, Money::Precision::Cents)
        || !Money::equal(scanned, due, Money::Precision::Cents)) {
        qDebug() << "CheckoutMgr: payment by code of order" << orderId << "asks" << Money::fixed(amount)
                 << "lines" << Money::fixed(scanned) << "due" << Money::fixed(due);
        return BridgeReply::fail(QStringLiteral("扫码金额与应付金额不符，请刷新后重试"));
    }
    return std::nullopt;
}
