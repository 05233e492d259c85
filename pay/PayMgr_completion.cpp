// Completion of sales whose online payment finished while nobody on the page waited for it.
#include "pay/PayMgr.h"

#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "db/Database.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/tables/orders.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

const QByteArray kOrderTable = "online_pay_order_record";

qint64 whole(const QByteArray &text)
{
    qint64 value = 0;
    return JsonRead::integer(QString::fromUtf8(text), &value) ? value : 0;
}

// The payload's aggregate-payment lines that name no transaction yet name this one: the sale's
// settlement books the payment it was paid by, and only a settlement that does so goes through
// while the payment is paid and the sale open. A card sale or refill carries its lines under
// "data", every other settlement under "pay".
void carryTransaction(QJsonObject &payload, qint64 transaction, const QString &key = QStringLiteral("pay"))
{
    QJsonObject pay = payload.value(key).toObject();
    if (pay.isEmpty() || transaction == 0)
        return;
    for (auto it = pay.begin(); it != pay.end(); ++it) {
        QJsonObject line = it.value().toObject();
        if (!PayType::needsTransaction(JsonRead::integerOr(line.value(QStringLiteral("type")), 0))
            || JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0) != 0)
            continue;
        line.insert(QStringLiteral("online_id"), transaction);
        line.insert(QStringLiteral("is_online_pay"), 1);
        it.value() = line;
    }
    payload.insert(key, pay);
}

template <typename Fn, typename Arg>
void callIfConnected(const Fn &fn, const char *name, const Arg &arg)
{
    if (fn)
        fn(arg);
    else
        qWarning() << "PayMgr: completion not connected:" << name;
}

} // namespace

PayMgr::SaleCompletion &PayMgr::completion()
{
    static SaleCompletion calls;
    return calls;
}

void PayMgr::GetPayOrderRecord(const std::string &ordersId, std::map<std::string, std::string> &record)
{
    record.clear();
    qint64 id = 0;
    if (!JsonRead::integer(QString::fromStdString(ordersId), &id))
        return;
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(
        kOrderTable, {}, "orders_tb_id = " + QByteArray::number(id) + " AND status = 8 LIMIT 1");
    if (rows.isEmpty())
        return;
    for (auto it = rows.first().cbegin(); it != rows.first().cend(); ++it)
        record[it.key().toStdString()] = it.value().toStdString();
}

void PayMgr::connectCompletion(SaleCompletion calls)
{
    completion() = std::move(calls);
}

void PayMgr::handleTransactionResult(const QJsonObject &answer)
{
    QJsonObject transaction = answer.value(QStringLiteral("data")).toObject();
    transaction.remove(QStringLiteral("result"));
    const QString orderNo = transaction.value(QStringLiteral("order_no")).toVariant().toString();
    if (orderNo.isEmpty())
        return;
    const qint64 orderType = JsonRead::integerOr(transaction.value(QStringLiteral("order_type")), 0);
    const qint64 status = JsonRead::integerOr(transaction.value(QStringLiteral("status")), 0);
    const QByteArray condition = "order_id = " + SqlQuote::text(orderNo).toUtf8();
    DBTableMgr &tables = DBTableMgr::GetInstance();

    // The row and the sale it pays change together; a sale is completed only by the report
    // that first moves its row to a final state, however often the re-checks run.
    TransactionScope tx("PayMgr::handleTransactionResult");
    const DbRecordList before = tables.DbSelect(kOrderTable, { "status", "resp_desc" }, condition);
    const bool alreadyFinal = !before.isEmpty() && whole(before.first().value("status")) == status;
    const bool cancelled = !before.isEmpty() && whole(before.first().value("status")) == 9
        && QString::fromUtf8(before.first().value("resp_desc")) == cancelledText();
    // A payment the cashier cancelled does not come back into progress: only its final word counts.
    if (cancelled && status != 8 && status != 9) {
        tx.commit();
        return;
    }
    if (!storeTransaction(transaction, {}))
        return;
    if (cancelled && status == 9)
        closeCancelled(orderNo);
    const DbRecordList rows = tables.DbSelect(kOrderTable, { "id", "orders_tb_id", "pay_param" }, condition);
    if (status != 8 && status != 9) {
        tx.commit();
        return;
    }
    if (alreadyFinal || rows.isEmpty()) {
        tx.commit();
        return;
    }
    const qint64 ordersId = whole(rows.first().value("orders_tb_id"));
    SaleCompletion &calls = completion();
    if (status == 9) {
        // A failed payment of anything but a table's bill leaves an unpaid order behind.
        if (orderType != 1)
            callIfConnected(calls.dropOrder, "dropOrder", ordersId);
        tx.commit();
        return;
    }
    completeSale(orderType, ordersId, whole(rows.first().value("id")), rows.first().value("pay_param"));
    if (!tx.commit())
        qWarning() << "PayMgr::handleTransactionResult not stored:" << orderNo;
}

void PayMgr::completeSale(qint64 orderType, qint64 ordersId, qint64 transaction, const QByteArray &payParam)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    SaleCompletion &calls = completion();
    const QJsonDocument parsed = QJsonDocument::fromJson(payParam);
    QJsonObject payload = parsed.isObject() ? parsed.object() : QJsonObject();
    carryTransaction(payload, transaction);
    switch (orderType) {
    case 1: {
        const DbRecordList bills
            = tables.DbSelect("billingRecord", { "id", "type" }, "order_id = " + QByteArray::number(ordersId));
        if (bills.isEmpty())
            break;
        const DbRecordList orders = tables.DbSelect("orders", { "status" }, "id = " + QByteArray::number(ordersId));
        // A bill whose session was continued (6), or that was reversed to be paid again (5), is as
        // unpaid as one never ended (0).
        const bool unpaid
            = !orders.isEmpty() && tables::orders::payable(int(whole(orders.first().value("status"))), 1);
        if (unpaid && !payload.isEmpty()) {
            const qint64 billType = whole(bills.first().value("type"));
            if (billType == 0 || billType == 4 || billType == 7) {
                callIfConnected(calls.closeTable, "closeTable", payload);
            } else {
                payload.insert(QStringLiteral("id"), ordersId);
                callIfConnected(calls.payOrder, "payOrder", payload);
            }
        }
        // A table's bill booked as the fixed-code aggregate payment was paid online.
        const DbRecordList payments = tables.DbSelect("payRecord", { "id" },
            "billing_record_id = " + QByteArray::number(whole(bills.first().value("id")))
                + " AND type = 1 AND pay_type = 6");
        if (!payments.isEmpty()) {
            DbRecord change { { "pay_type", "5" }, { "is_online_pay", "1" } };
            tables.DbUpdate("payRecord", change, "id = " + QByteArray::number(whole(payments.first().value("id"))));
        } else if (!orders.isEmpty() && !unpaid) {
            // Settled otherwise before this payment came: nothing books it.
            keepUnbooked(transaction, ordersId, 1);
        }
        break;
    }
    case 2:
    case 3:
    case 4:
    case 6:
        // Only an order still unpaid: one settled otherwise or cancelled meanwhile is not sold
        // again, and the money it was paid stays to be given back.
        if (tables.DbSelectCount("orders", "id = " + QByteArray::number(ordersId) + " AND status = 0") == 0) {
            keepUnbooked(transaction, ordersId, orderType);
            break;
        }
        payload.insert(QStringLiteral("id"), ordersId);
        if (orderType == 3 || orderType == 4) {
            // A card sale or refill carries its pay lines under "data".
            carryTransaction(payload, transaction, QStringLiteral("data"));
            callIfConnected(orderType == 3 ? calls.sellCard : calls.refillCard,
                orderType == 3 ? "sellCard" : "refillCard", payload);
        } else {
            callIfConnected(calls.payOrder, "payOrder", payload);
        }
        break;
    default:
        break;
    }
}

QByteArray PayMgr::settledOnline(qint64 orderType, const QByteArray &ordersId)
{
    // The pay lines of a table's bill are kept by its billing records, those of an order by the order.
    const QByteArray owner = orderType == 1
        ? "type = 1 AND billing_record_id in (select id from billingRecord where order_id = " + ordersId + ")"
        : "type = " + QByteArray::number(orderType) + " AND billing_record_id = " + ordersId;
    return owner + " AND pay_type in (" + QByteArray::number(PayType::Aggregate) + ", "
        + QByteArray::number(PayType::AggregateFixedCode) + ")";
}

const QString &PayMgr::unbookedText()
{
    static const QString text = QStringLiteral("订单已用其他方式结账，本笔在线支付未入账，请全额退款");
    return text;
}

void PayMgr::keepUnbooked(qint64 transaction, qint64 ordersId, qint64 orderType)
{
    if (transaction <= 0)
        return;
    DBTableMgr &tables = DBTableMgr::GetInstance();
    if ((orderType == 1 || orderType == 2 || orderType == 6)
        && tables.DbSelectCount("payRecord", settledOnline(orderType, QByteArray::number(ordersId))) != 0)
        return;
    const QByteArray row = "id = " + SqlQuote::text(QString::number(transaction)).toUtf8()
        + " AND status = 8 AND coalesce(resp_desc, '') <> " + SqlQuote::text(unbookedText()).toUtf8();
    const DbRecordList paid = tables.DbSelect(kOrderTable, { "pay_amt" }, row);
    if (paid.isEmpty())
        return;
    DbRecord change { { "resp_desc", unbookedText().toUtf8() } };
    tables.DbUpdate(kOrderTable, change, row);
    Database::recordError(QStringLiteral("在线支付未入账：订单") + QString::number(ordersId)
            + QStringLiteral("已结账，交易") + QString::number(transaction) + QStringLiteral("，金额")
            + Money::fixed(JsonRead::moneyOr(QString::fromUtf8(paid.first().value("pay_amt")), 0)),
        QStringLiteral("PayMgr::completeSale"), __LINE__);
    qWarning() << "PayMgr: transaction" << transaction << "paid order" << ordersId
               << "after it was settled otherwise: to be given back";
}

void PayMgr::completeStoredPayment(const QString &orderNo)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    TransactionScope tx("PayMgr::completeStoredPayment");
    const DbRecordList rows = tables.DbSelect(kOrderTable,
        { "id", "order_type", "orders_tb_id", "pay_param", "status", "refund_amt" },
        "order_id = " + SqlQuote::text(orderNo).toUtf8());
    if (rows.isEmpty() || whole(rows.first().value("status")) != 8)
        return;
    // Money given back, in full or in part, before the sale was completed: the cashier has dealt
    // with the customer, and the sale kept when the payment began no longer stands.
    if (!Money::isZero(JsonRead::moneyOr(QString::fromUtf8(rows.first().value("refund_amt")), 0),
            Money::Precision::Cents))
        return;
    const qint64 ordersId = whole(rows.first().value("orders_tb_id"));
    // Checked again inside the scope: only a sale still unpaid (a continued session's bill too) is
    // completed.
    if (tables.DbSelectCount("orders", "id = " + QByteArray::number(ordersId) + " AND status in (0, 6)") == 0)
        return;
    completeSale(whole(rows.first().value("order_type")), ordersId, whole(rows.first().value("id")),
        rows.first().value("pay_param"));
    if (!tx.commit())
        qWarning() << "PayMgr::completeStoredPayment not stored:" << orderNo;
}

void PayMgr::dropFailedSale(const QString &orderNo)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const DbRecordList rows = tables.DbSelect(
        kOrderTable, { "order_type", "orders_tb_id" }, "order_id = " + SqlQuote::text(orderNo).toUtf8());
    if (rows.isEmpty())
        return;
    const qint64 type = whole(rows.first().value("order_type"));
    const qint64 ordersId = whole(rows.first().value("orders_tb_id"));
    if ((type != 3 && type != 4) || ordersId <= 0)
        return;
    DbRecord change { { "is_temporary", "1" } };
    tables.DbUpdate("orders", change, "id = " + QByteArray::number(ordersId));
    callIfConnected(completion().dropOrder, "dropOrder", ordersId);
}
