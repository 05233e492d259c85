#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QJsonArray>
#include <QThread>

#include <memory>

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
    // The local order travels only in the reply's context, never to the service.
    request.remove(QStringLiteral("orders_id"));
    // The address follows the service's base as it stands now.
    const std::string url = g_strServiceUrl + "/api/pay/batchRefund";
    const QJsonObject answer = askOffThread([this, &url, &request] { return PostPayToWeb(url, request); });
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
        return BridgeReply::fail(answer.value(QStringLiteral("message")).toString());
    const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
    if (refunds.isEmpty())
        return BridgeReply::fail(answer.value(QStringLiteral("message")).toString());
    int made = 0;
    int failed = 0;
    // The refunds the service made, whatever the outcome of the rest: the reversal books them on
    // their payments, also when it is undone, since the money has left.
    QJsonArray refunded;
    for (const QJsonValue &value : refunds) {
        const QJsonObject refund = value.toObject();
        const int state = refund.value(QStringLiteral("status")).toInt();
        if (state == 9) {
            ++failed;
            continue;
        }
        if (state != 8)
            continue;
        ++made;
        qint64 transaction = 0;
        double amount = 0;
        if (!JsonRead::integer(refund.value(QStringLiteral("transaction_id")), &transaction)
            || !JsonRead::money(refund.value(QStringLiteral("refund_amt")), &amount))
            continue;
        refunded.append(QJsonObject {
            { QStringLiteral("transaction_id"), transaction }, { QStringLiteral("refund_amt"), amount } });
    }
    QJsonObject reply = made + failed < refunds.size()
        ? BridgeReply::fail(QStringLiteral("退款失败"))
        : BridgeReply::ok(
            failed == 0 ? QStringLiteral("退款成功") : QStringLiteral("退款失败，请手动进行退款"));
    reply.insert(QStringLiteral("refunded"), refunded);
    return reply;
}

void PayMgr::connectReversalRefunds()
{
    OrderMgr::RefundCalls calls;
    calls.batch = [](const QJsonObject &request) { return GetInstance().reversalRefund(request); };
    OrderMgr::connectRefunds(std::move(calls));
}
