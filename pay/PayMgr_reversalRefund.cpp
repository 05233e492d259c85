#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "services/BridgeReply.h"
#include "services/CloudAddress.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// A reversal asks for its refunds inside its open transaction, which no nested event loop may
// see: other operations would run in it and join it. So the request is sent and awaited on a
// thread of its own while this one waits without running any event.
QJsonObject askOffThread(const std::function<QJsonObject()> &ask)
{
    QJsonObject answer;
    std::unique_ptr<QThread> worker(QThread::create([&answer, &ask] { answer = ask(); }));
    worker->start();
    worker->wait();
    return answer;
}

} // namespace

QJsonObject PayMgr::reversalRefund(QJsonObject request)
{
    if (m_account->accountState != 1)
        return BridgeReply::fail(QStringLiteral("账户状态未激活"));
    // The local order travels only in the refund rows, never to the service.
    const std::map<std::string, std::string> context { { "orders_tb_id",
        std::to_string(JsonRead::integerOr(request.value(QStringLiteral("orders_id")), 0)) } };
    request.remove(QStringLiteral("orders_id"));
    // Never beyond a transaction's remainder; a retry of a batch whose answer was lost keeps its key.
    const QString refused = checkedBatch(request, context.at("orders_tb_id"));
    if (!refused.isEmpty())
        return BridgeReply::fail(refused);
    // The address follows the service's base as it stands now.
    const std::string url = g_strServiceUrl + "/api/pay/batchRefund";
    const QJsonObject answer = askOffThread([this, &url, &request] { return PostPayToWeb(url, request); });
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
        return BridgeReply::fail(answer.value(QStringLiteral("message")).toString());
    const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
    if (refunds.isEmpty())
        return BridgeReply::fail(answer.value(QStringLiteral("message")).toString());
    keepReversalRefunds(refunds, context.at("orders_tb_id"));
    return reversalReply(refunds);
}

QJsonObject PayMgr::reversalSmartScreenRefund(QJsonObject request)
{
    if (m_account->accountState != 1)
        return BridgeReply::fail(QStringLiteral("账户状态未激活"));
    const std::string ordersTbId
        = std::to_string(JsonRead::integerOr(request.value(QStringLiteral("order_id")), 0));
    // Never beyond what a smart-screen payment has left.
    const QString refused = checkedSmartScreenList(request);
    if (!refused.isEmpty())
        return BridgeReply::fail(refused);
    const std::string url
        = CloudAddress::join(g_strCloudUrl, QStringLiteral("/api/set_refund_order")).toStdString();
    const std::string statusUrl = WebPayUrl::g_strRefundStatusUrl;
    const qint64 waitMs = m_refundWaitMs;
    // The cloud applies the refunds at once; their final states are asked of the service within
    // the refund wait, all of it off this thread.
    QJsonObject answer;
    QJsonArray refunds;
    askOffThread([&] {
        answer = PostPayToWeb(url, request);
        if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
            return QJsonObject();
        refunds = answer.value(QStringLiteral("data")).toArray();
        const QDeadlineTimer deadline(waitMs);
        for (int i = 0; i < refunds.size(); ++i) {
            QJsonObject refund = refunds.at(i).toObject();
            const qint64 id = JsonRead::integerOr(refund.value(QStringLiteral("id")), 0);
            int state = int(JsonRead::integerOr(refund.value(QStringLiteral("status")), 0));
            while (id > 0 && state != 8 && state != 9 && !deadline.hasExpired()) {
                const QJsonObject status = GetPayToWeb(
                    statusUrl, QJsonObject { { QStringLiteral("id"), QString::number(id) } });
                const int found = int(JsonRead::integerOr(
                    status.value(QStringLiteral("data")).toObject().value(QStringLiteral("status")), 0));
                if (status.value(QStringLiteral("code")).toInt(-1) == 0 && found > 0)
                    state = found;
                if (state != 8 && state != 9)
                    QThread::msleep(quint32(std::min<qint64>(
                        kRefundQueryIntervalMs, std::max<qint64>(deadline.remainingTime(), 0))));
            }
            refund.insert(QStringLiteral("status"), state);
            refunds.replace(i, refund);
        }
        return QJsonObject();
    });
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0 || refunds.isEmpty()) {
        const QString message = answer.value(QStringLiteral("message")).toString();
        return BridgeReply::fail(message.isEmpty() ? QStringLiteral("退款失败") : message);
    }
    keepReversalRefunds(refunds, ordersTbId);
    return reversalReply(refunds);
}

QJsonObject PayMgr::reversalReply(const QJsonArray &refunds)
{
    int made = 0;
    int failed = 0;
    for (const QJsonValue &value : refunds) {
        const int state = value.toObject().value(QStringLiteral("status")).toInt();
        if (state == 9)
            ++failed;
        else if (state == 8)
            ++made;
    }
    QJsonObject reply = made + failed < refunds.size()
        ? BridgeReply::fail(QStringLiteral("退款失败"))
        : BridgeReply::ok(
            failed == 0 ? QStringLiteral("退款成功") : QStringLiteral("退款失败，请手动进行退款"));
    // The refunds as reported: a reversal undone after them keeps them again once it has rolled back.
    reply.insert(QStringLiteral("refunds"), refunds);
    return reply;
}

void PayMgr::keepReversalRefunds(const QJsonArray &refunds, const std::string &ordersTbId)
{
    const std::map<std::string, std::string> context { { "orders_tb_id", ordersTbId } };
    std::set<qint64> transactions;
    for (const QJsonValue &value : refunds) {
        const QJsonObject refund = value.toObject();
        // Kept like every refund the service reports; the transaction's refunded amount follows
        // from its refunds.
        // A smart-screen refund is kept under the cloud's order, as its later result names it.
        const QJsonValue id = refund.contains(QStringLiteral("qpr_order_id"))
            ? refund.value(QStringLiteral("qpr_order_id"))
            : refund.value(QStringLiteral("id"));
        writeRefundObject(refund, context, JsonRead::textOr(id).toUtf8());
        transactions.insert(JsonRead::integerOr(refund.value(QStringLiteral("transaction_id")), 0));
    }
    for (const qint64 transaction : transactions)
        syncRefundedAmount(transaction);
}

void PayMgr::connectReversalRefunds()
{
    OrderMgr::RefundCalls calls;
    calls.batch = [](const QJsonObject &request) { return GetInstance().reversalRefund(request); };
    calls.smartScreen
        = [](const QJsonObject &request) { return GetInstance().reversalSmartScreenRefund(request); };
    calls.keep = [](const QJsonArray &refunds, qint64 ordersTbId) {
        GetInstance().keepReversalRefunds(refunds, std::to_string(ordersTbId));
    };
    OrderMgr::connectRefunds(std::move(calls));
}
