// What became of online payments: the stored state the page asks for, the service's details of
// one transaction, the re-check of open payments, and the paid payment of a local order.
#include "pay/PayMgr.h"

#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <functional>
#include <memory>

namespace {

const QByteArray kOrderTable = "online_pay_order_record";

qint64 whole(const QByteArray &text)
{
    qint64 value = 0;
    return JsonRead::integer(QString::fromUtf8(text), &value) ? value : 0;
}

} // namespace

void PayMgr::GetTransactionStatus(const QJsonObject &request, QJsonObject &reply)
{
    QLOG_INFO() << "PayMgr::GetTransactionStatus" << __LINE__
                << "online pay : GetTransactionStatus oReqData : ["
                << QJsonDocument(request).toJson(QJsonDocument::Compact) << "]";
    if (request.isEmpty())
        return fill(reply,
            BridgeReply::ok(QStringLiteral("交易错误"), QJsonObject { { QStringLiteral("status"), 9 } }));
    // An id that is not a number reads as 0: the placeholder of a payment not yet answered.
    const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(
        kOrderTable, { "status", "resp_desc" }, "id = " + SqlQuote::text(QString::number(id)).toUtf8());
    if (rows.isEmpty()) {
        fill(reply,
            QJsonObject { { QStringLiteral("status"), 200 },
                { QStringLiteral("data"), QJsonObject { { QStringLiteral("status"), 1 } } } });
        return;
    }
    const qint64 status = whole(rows.first().value("status"));
    const QString said = QString::fromUtf8(rows.first().value("resp_desc"));
    // Paid, but its order was settled otherwise: the sale is not completed with it, and the
    // cashier learns that the money is to be given back.
    if (status == 8 && said == unbookedText())
        return fill(reply,
            BridgeReply::ok(said,
                QJsonObject { { QStringLiteral("status"), status }, { QStringLiteral("unbooked"), 1 } }));
    const QString message = status == 9 ? said : QStringLiteral("刷新交易状态成功");
    fill(reply, BridgeReply::ok(message, QJsonObject { { QStringLiteral("status"), status } }));
}

void PayMgr::GetTransaction(const QJsonObject &request, QJsonObject &reply)
{
    const QJsonObject answer = GetPayToWeb(WebPayUrl::g_strTransactionUrl, request);
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0
        || !answer.value(QStringLiteral("code")).isDouble())
        return fill(reply, BridgeReply::fail(QStringLiteral("获取交易详情失败")));
    fill(reply,
        BridgeReply::ok(QStringLiteral("获取交易详情成功"), answer.value(QStringLiteral("data")).toObject()));
}

void PayMgr::loadOrderTransactions()
{
    if (!hasAccount())
        return;
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray account
        = "account_id = " + SqlQuote::text(QString::fromStdString(m_account->accountId)).toUtf8();
    // A payment the cashier cancelled is still asked about: the customer may have paid it late.
    const DbRecordList open = tables.DbSelect(kOrderTable, { "order_id", "order_no", "order_type" },
        account + " AND (status = 1 OR (status = 9 AND resp_desc = "
            + SqlQuote::text(cancelledText()).toUtf8() + "))");
    for (const DbRecord &row : open) {
        const QString orderNo = QString::fromUtf8(row.value("order_id"));
        // A payment whose own poll still runs is left to it.
        if (m_polls.count(orderNo.toStdString()) != 0)
            continue;
        const QJsonObject request { { QStringLiteral("order_type"),
                                        QString::fromUtf8(row.value("order_type")) },
            { QStringLiteral("order_no"), QString::fromUtf8(row.value("order_no")) } };
        AsyncGetPayToWeb(WebPayUrl::g_strOrderTransactionsUrl, request,
            [this, orderNo](const QJsonObject &answer) { handleOrderTransactionResponse(orderNo, answer); });
    }

    // Paid while the page waited, stored by the poll, and the page went before it completed the
    // sale: the order is still unpaid. Completed here once; the check is repeated in its scope.
    // Only sales whose completion its order's paid state guards: a table's bill, an order, a
    // card sale and a refill.
    const DbRecordList paid = tables.DbSelect(kOrderTable, { "order_id" },
        account
            + " AND status = 8 AND source = 0 AND order_type in (1, 2, 3, 4, 6)"
              " AND orders_tb_id in (select id from orders where status = 0)");
    for (const DbRecord &row : paid) {
        const QString orderNo = QString::fromUtf8(row.value("order_id"));
        if (m_polls.count(orderNo.toStdString()) == 0)
            completeStoredPayment(orderNo);
    }

    // Paid, but the order was settled otherwise before the payment could complete it (the page's
    // close was refused, or the cashier took the money at the counter): its settlement took no
    // online payment.
    const DbRecordList settled = tables.DbSelect(kOrderTable, { "id", "order_id", "orders_tb_id", "order_type" },
        account
            + " AND status = 8 AND source = 0 AND coalesce(ready_pay, 0) <> 1 AND order_type in (1, 2, 6)"
              " AND coalesce(resp_desc, '') <> "
            + SqlQuote::text(unbookedText()).toUtf8()
            + " AND orders_tb_id in (select id from orders where status <> 0)"
              " AND NOT EXISTS (select 1 from payRecord p where p.pay_type in (5, 6) AND ("
              "(online_pay_order_record.order_type = 1 AND p.type = 1 AND p.billing_record_id in (select b.id "
              "from billingRecord b where b.order_id = online_pay_order_record.orders_tb_id)) OR "
              "(online_pay_order_record.order_type in (2, 6) AND p.type = online_pay_order_record.order_type "
              "AND p.billing_record_id = online_pay_order_record.orders_tb_id)))");
    for (const DbRecord &row : settled)
        if (m_polls.count(row.value("order_id").toStdString()) == 0)
            keepUnbooked(whole(row.value("id")), whole(row.value("orders_tb_id")), whole(row.value("order_type")));
}

void PayMgr::handleOrderTransactionResponse(const QString &orderNo, const QJsonObject &answer)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    if (!code.isDouble() || code.toInt() != 0) {
        // Busy, refused, out of order: nothing is known about the payment, which may well have
        // been charged. It stays open for the next re-check.
        qWarning() << "PayMgr::handleOrderTransactionResponse kept open:" << orderNo
                   << answer.value(QStringLiteral("message")).toString();
        return;
    }
    const QJsonArray transactions = answer.value(QStringLiteral("data")).toArray();
    if (transactions.isEmpty()) {
        // The service has no transaction of this order number: the customer was not charged.
        updateOrderRecordStatus(orderNo, 9);
        closeCancelled(orderNo);
        return;
    }
    for (const QJsonValue &entry : transactions) {
        const qint64 id = JsonRead::integerOr(entry.toObject().value(QStringLiteral("id")), 0);
        AsyncPostPayToWeb(WebPayUrl::g_strRefreshTransactionUrl,
            QJsonObject { { QStringLiteral("id"), QString::number(id) } },
            [this](const QJsonObject &refreshed) {
                const QJsonValue refreshedCode = refreshed.value(QStringLiteral("code"));
                if (refreshedCode.isDouble() && refreshedCode.toInt() == 0)
                    handleTransactionResult(refreshed);
            });
    }
}

const QString &PayMgr::cancelledText()
{
    return tables::onlinePayOrderRecord::cancelledText();
}

void PayMgr::closeCancelled(const QString &orderNo)
{
    DbRecord change { { "resp_desc", (cancelledText() + QStringLiteral("，未扣款")).toUtf8() } };
    DBTableMgr::GetInstance().DbUpdate(kOrderTable, change,
        "order_id = " + SqlQuote::text(orderNo).toUtf8()
            + " AND status = 9 AND resp_desc = " + SqlQuote::text(cancelledText()).toUtf8());
}

namespace {

// The reply to the cashier's question about order `ordersId`'s payments by code: its payment
// state as it stands (1 still in progress, 8 paid, 9 none open).
QJsonObject orderPaymentState(qint64 ordersId, bool cancel)
{
    const DbRecordList after = DBTableMgr::GetInstance().DbSelect(kOrderTable, { "status" },
        "orders_tb_id = " + QByteArray::number(ordersId) + " AND status in (1, 8)");
    int state = 9;
    for (const DbRecord &row : after)
        state = whole(row.value("status")) == 1 ? 1 : (state == 1 ? 1 : 8);
    const QString message = state == 1 ? QStringLiteral("支付服务未确认支付结果，可取消本次扫码支付")
        : state == 8                   ? QStringLiteral("刷新交易状态成功")
                     : (cancel ? PayMgr::cancelledText() : QStringLiteral("没有进行中的扫码支付"));
    return BridgeReply::ok(message, QJsonObject { { QStringLiteral("status"), state } });
}

} // namespace

void PayMgr::recheckOrderPayments(
    qint64 ordersId, bool cancel, QJsonObject &reply, std::function<void(const QJsonObject &)> done)
{
    QLOG_INFO() << "PayMgr::recheckOrderPayments" << ordersId << cancel;
    if (ordersId <= 0)
        return fill(reply, BridgeReply::fail(QStringLiteral("订单不存在")));
    // One question of an order at a time: its answers are applied in order.
    static QSet<qint64> asking;
    if (asking.contains(ordersId))
        return fill(reply, BridgeReply::fail(QStringLiteral("扫码支付确认中，请稍后再试")));
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray ofOrder = "orders_tb_id = " + QByteArray::number(ordersId);
    const DbRecordList open
        = tables.DbSelect(kOrderTable, { "order_id", "order_no", "order_type" }, ofOrder + " AND status = 1");
    for (const DbRecord &row : open) {
        const QString orderNo = QString::fromUtf8(row.value("order_id"));
        // A payment whose own poll still runs is being answered by it.
        if (m_polls.count(orderNo.toStdString()) != 0)
            return fill(reply, BridgeReply::fail(QStringLiteral("扫码支付确认中，请稍后再试")));
    }
    // Nothing open: the state as it stands, at once.
    if (open.isEmpty())
        return fill(reply, orderPaymentState(ordersId, cancel));
    asking.insert(ordersId);

    // Each open payment in turn: its transactions looked up by order number, each refreshed, then
    // (with `cancel`) the payment given up if still open; the order's state once all are done.
    // Every question is asked without waiting for its answer.
    struct Walk
    {
        qint64 ordersId = 0;
        bool cancel = false;
        DbRecordList open;
        int row = 0;
        QList<qint64> transactions;
        std::function<void(const QJsonObject &)> done;
        std::function<void()> nextRow;
        std::function<void()> nextTransaction;
    };
    auto walk = std::make_shared<Walk>();
    walk->ordersId = ordersId;
    walk->cancel = cancel;
    walk->open = open;
    walk->done = [done, ordersId](const QJsonObject &answer) {
        asking.remove(ordersId);
        done(answer);
    };
    // The steps hold the walk only weakly: a question in flight holds it, and it goes with the
    // last answer.
    const std::weak_ptr<Walk> weak = walk;
    const auto endRow = [weak] {
        const std::shared_ptr<Walk> walk = weak.lock();
        if (!walk)
            return;
        const QString orderNo = QString::fromUtf8(walk->open.at(walk->row).value("order_id"));
        ++walk->row;
        if (walk->cancel) {
            // Still in progress after the service was asked: it reports the payment unpaid, or
            // could not be reached. The cashier gives it up; the re-checks keep asking the service.
            DBTableMgr &rows = DBTableMgr::GetInstance();
            const QByteArray stillOpen = "order_id = " + SqlQuote::text(orderNo).toUtf8() + " AND status = 1";
            DbRecord change { { "status", "9" }, { "resp_desc", cancelledText().toUtf8() } };
            if (rows.DbSelectCount(kOrderTable, stillOpen) != 0 && !rows.DbUpdate(kOrderTable, change, stillOpen))
                return walk->done(BridgeReply::fail(QStringLiteral("取消失败，请重试")));
            QLOG_INFO() << "PayMgr: payment by code" << orderNo << "of order" << walk->ordersId
                        << "cancelled by the cashier";
        }
        walk->nextRow();
    };
    walk->nextTransaction = [this, weak, endRow] {
        const std::shared_ptr<Walk> walk = weak.lock();
        if (!walk)
            return;
        if (walk->transactions.isEmpty())
            return endRow();
        const qint64 id = walk->transactions.takeFirst();
        AskPostPayToWeb(WebPayUrl::g_strRefreshTransactionUrl,
            QJsonObject { { QStringLiteral("id"), QString::number(id) } }, [this, walk](const QJsonObject &refreshed) {
                const QJsonValue refreshedCode = refreshed.value(QStringLiteral("code"));
                if (refreshedCode.isDouble() && refreshedCode.toInt() == 0)
                    handleTransactionResult(refreshed);
                walk->nextTransaction();
            });
    };
    walk->nextRow = [this, weak, endRow] {
        const std::shared_ptr<Walk> walk = weak.lock();
        if (!walk)
            return;
        if (walk->row >= walk->open.size())
            return walk->done(orderPaymentState(walk->ordersId, walk->cancel));
        const DbRecord &row = walk->open.at(walk->row);
        const QString orderNo = QString::fromUtf8(row.value("order_id"));
        AskPayToWeb(WebPayUrl::g_strOrderTransactionsUrl,
            QJsonObject { { QStringLiteral("order_type"), QString::fromUtf8(row.value("order_type")) },
                { QStringLiteral("order_no"), QString::fromUtf8(row.value("order_no")) } },
            [this, walk, endRow, orderNo](const QJsonObject &answer) {
                const QJsonValue code = answer.value(QStringLiteral("code"));
                walk->transactions.clear();
                if (code.isDouble() && code.toInt() == 0) {
                    const QJsonArray transactions = answer.value(QStringLiteral("data")).toArray();
                    // The service has no transaction of this order number: nobody was charged.
                    if (transactions.isEmpty())
                        updateOrderRecordStatus(orderNo, 9);
                    for (const QJsonValue &entry : transactions)
                        walk->transactions << JsonRead::integerOr(entry.toObject().value(QStringLiteral("id")), 0);
                }
                walk->nextTransaction();
            });
    };
    walk->nextRow();
}

void PayMgr::GetPayOrderRecord(const QString &ordersId, QMap<QString, QString> &row)
{
    qint64 id = 0;
    if (!JsonRead::integer(ordersId, &id))
        return;
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(
        kOrderTable, {}, "orders_tb_id = " + SqlQuote::integer(id).toUtf8() + " AND status = 8");
    if (rows.isEmpty())
        return;
    row.clear();
    for (auto it = rows.first().begin(); it != rows.first().end(); ++it)
        row.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
}
