// Payments by the customer's payment code: the placeholder row, the signed request, the poll of
// the accepted transaction and the refresh of one transaction from the service.
#include "pay/PayMgr.h"

#include "billing/rights/MoneyRights.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// Takes one scanned payment from request to settled result, with the row in this table as its
// shared state. The row is committed with status 1 before the service is asked; the answer then
// closes it with 9, leaves it open, or fills it in and starts a timer. Each tick may send a
// refresh, whose answer is written over the same row until status 8 (paid) or 9 (failed) ends the
// polling. The locally made order number ties it together: it is the row's order_id, the order_no
// sent, the timer's name and the key in m_polls.
const QByteArray kOrderTable = "online_pay_order_record";

// A missing or non-numeric code reads as 0 here, the same as a success code, so success is decided
// by accepted() and never by this number.
int answerCode(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("code")).toInt();
}

// The code must be a JSON number: 0 and 200 pass, while a missing code or the string "200" does
// not.
bool accepted(const QJsonObject &answer)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    return code.isDouble() && (code.toInt() == 0 || code.toInt() == 200);
}

// Rows are found by order_id, the local order number, because id holds "0" until the service has
// described the transaction.
QByteArray orderCondition(const QString &orderNo)
{
    return "order_id = " + SqlQuote::text(orderNo).toUtf8();
}

} // namespace

// Inserts or updates the row of the transaction's order_no. Values in extra win over the
// transaction's own fields of the same name. Returns false, with nothing written, when there is no
// order_no.
bool PayMgr::storeTransaction(QJsonObject transaction, const DbRecord &extra)
{
    transaction.remove(QStringLiteral("result"));
    // Going through QVariant lets an order_no sent as a number be read as well as one sent as a
    // string.
    const QString orderNo = transaction.value(QStringLiteral("order_no")).toVariant().toString();
    if (orderNo.isEmpty())
        return false;
    HttpTextMap texts;
    HttpMgr::GetInstance().JsonObjectToMap(transaction, texts);
    DbRecord row;
    for (const auto &entry : texts)
        row.insert(QByteArray::fromStdString(entry.first), QByteArray::fromStdString(entry.second));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    DBTableMgr &tables = DBTableMgr::GetInstance();
    // The count and the write that depends on it share one transaction. When the write fails,
    // commit() is not reached and the scope ends uncommitted.
    TransactionScope tx("PayMgr::storeTransaction");
    bool stored = false;
    if (tables.DbSelectCount(kOrderTable, orderCondition(orderNo)) == 0) {
        row.insert("order_id", orderNo.toUtf8());
        stored = tables.DbInsert(kOrderTable, row);
    } else {
        // The key that the condition selects by is not rewritten by the update, even if the
        // service's fields or extra carry an order_id.
        row.remove("order_id");
        stored = tables.DbUpdate(kOrderTable, row, orderCondition(orderNo));
    }
    return stored && tx.commit();
}

void PayMgr::updateOrderRecordStatus(const QString &orderNo, int status)
{
    DbRecord row { { "status", QByteArray::number(status) } };
    DBTableMgr::GetInstance().DbUpdate(kOrderTable, row, orderCondition(orderNo));
}

// Without later, the call waits for the service and fills reply. With later, reply is filled only
// by the refusals made before sending; once the request is out, the result goes to later alone. A
// caller passing later must therefore handle both ways of being answered.
void PayMgr::ReverseScanPay(
    QJsonObject request, QJsonObject &reply, std::function<void(const QJsonObject &)> later)
{
    qDebug().noquote() << "PayMgr::ReverseScanPay"
                       << QJsonDocument(HttpMgr::RedactedForLog(request)).toJson(QJsonDocument::Compact);
    qint64 ordersId = 0;
    JsonRead::integer(request.value(QStringLiteral("orders_id")), &ordersId);
    if (m_account->accountState != 1)
        return fill(reply, BridgeReply::fail(QStringLiteral("账户状态未激活")));
    if (!m_netWasOnline)
        return fill(reply, BridgeReply::fail(QStringLiteral("请检查您的网络是否畅通")));
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray ordersCondition = "id = " + SqlQuote::integer(ordersId).toUtf8();
    // An id of zero or below is refused without a query.
    if (ordersId <= 0 || tables.DbSelectCount("orders", ordersCondition) == 0)
        return fill(reply, BridgeReply::fail(QStringLiteral("订单不存在，请关闭聚合支付重新拉起支付")));
    // A card sale or refill waives no more than the cashier may: asked before the customer is
    // charged, as its payment step asks again once the money is in.
    const qint64 orderType = JsonRead::integerOr(request.value(QStringLiteral("order_type")), 0);
    if (orderType == 3 || orderType == 4)
        if (const std::optional<QJsonObject> refusal
            = MoneyRights::checkCardSale(request.value(QStringLiteral("data")).toObject()))
            return fill(reply, *refusal);

    // Any open or paid payment of this order blocks a new scan, ours included: a transaction
    // still open may yet charge the customer. Money paid in advance on a running bill (a paid
    // prepayment) leaves the rest of the bill to pay.
    const DbRecordList open = tables.DbSelect(kOrderTable, { "status" },
        "orders_tb_id = " + SqlQuote::integer(ordersId).toUtf8()
            + " AND (status = 1 OR (status = 8 AND coalesce(ready_pay, 0) <> 1))");
    // Example: a row with status 8 and ready_pay 1 does not block, while status 8 with ready_pay
    // null counts as 0 and does. If several rows match, the first one returned picks the message.
    if (!open.isEmpty()) {
        const bool paying = open.first().value("status") == "1";
        return fill(reply,
            BridgeReply::fail(paying ? QStringLiteral("该订单已经在支付中") : QStringLiteral("订单已支付成功")));
    }

    // These texts are refused with a request to show a payment code, before an order number is
    // made or a row written, so the cashier can scan again at once.
    QString authCode = request.value(QStringLiteral("auth_code")).toString();
    if (authCode.contains(QStringLiteral("wxp://")) || authCode.contains(QStringLiteral("alipay")))
        return fill(reply, BridgeReply::fail(QStringLiteral("请出示付款码")));
    authCode.remove(QLatin1Char('\r'));
    authCode.remove(QStringLiteral("\\000026"));

    // Taken before data is removed from the request: the sale's details are kept locally in
    // pay_param and are not sent at the top level to the payment service, nor is orders_id.
    const QString payload = QString::fromUtf8(
        QJsonDocument(request.value(QStringLiteral("data")).toObject()).toJson(QJsonDocument::Compact));
    request.remove(QStringLiteral("data"));
    request.remove(QStringLiteral("orders_id"));
    // Keys the service expects are sent, as null when the page left them out.
    for (const char *key : { "ready_pay", "desc" })
        if (!request.contains(QLatin1String(key)))
            request.insert(QLatin1String(key), QJsonValue());
    // Only an explicit empty string gets the default text. A desc that was left out has just
    // become null and is sent as null.
    if (request.value(QStringLiteral("desc")).toString().isEmpty() && request.value(QStringLiteral("desc")).isString())
        request.insert(QStringLiteral("desc"), QStringLiteral("聚合支付"));

    const std::optional<qint64> id = SnowflakeGuidMgr::GetInstance().tryNextId();
    if (!id)
        return fill(reply, BridgeReply::fail(QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage)));
    const QString orderNo = QString::number(*id);
    request.insert(QStringLiteral("auth_code"), authCode);
    request.insert(QStringLiteral("order_no"), orderNo);

    const qint64 readyPay = JsonRead::integerOr(request.value(QStringLiteral("ready_pay")), 0);
    // Status 1 is what makes a second scan of the same order stop at the check above. Only a
    // ready_pay of exactly 1 is stored as 1, so 2 becomes 0; a missing order_type is stored as 1.
    DbRecord placeholder { { "id", "0" }, { "order_id", orderNo.toUtf8() }, { "order_no", orderNo.toUtf8() },
        { "orders_tb_id", QByteArray::number(ordersId) },
        { "account_id", QByteArray::fromStdString(m_account->accountId) }, { "auth_code", authCode.toUtf8() },
        { "order_type", QByteArray::number(JsonRead::integerOr(request.value(QStringLiteral("order_type")), 1)) },
        { "status", "1" }, { "ready_pay", readyPay == 1 ? "1" : "0" }, { "refund_amt", "0" },
        { "pay_param", payload.toUtf8() },
        { "created_at", SystemClock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8() } };
    {
        // Committed, and the scope closed, before the request goes out: a charge whose answer is
        // lost still has a row to be found by, and no transaction stays open during the network
        // wait. If the row can't be stored, the customer is not charged.
        TransactionScope tx("PayMgr::ReverseScanPay");
        if (!tables.DbInsert(kOrderTable, placeholder) || !tx.commit())
            return fill(reply, BridgeReply::fail(QStringLiteral("支付记录保存失败，请重试")));
    }
    const std::map<std::string, std::string> context { { "orders_tb_id", std::to_string(ordersId) },
        { "pay_param", payload.toStdString() }, { "id", orderNo.toStdString() } };
    if (!later) {
        handleReverseScanPayResponse(PostPayToWeb(WebPayUrl::g_strReverseScanPayUrl, request), reply, context);
        return;
    }
    // The answer arrives after this call may have returned, so the callback copies context and
    // later and fills a reply of its own instead of holding the caller's reference.
    AskPostPayToWeb(WebPayUrl::g_strReverseScanPayUrl, request, [this, context, later](const QJsonObject &answer) {
        QJsonObject answeredReply;
        handleReverseScanPayResponse(answer, answeredReply, context);
        later(answeredReply);
    });
}

// Shared end of the waiting and the callback road. The context must hold id, pay_param and
// orders_tb_id, since at() throws on a missing key.
void PayMgr::handleReverseScanPayResponse(
    const QJsonObject &answer, QJsonObject &reply, const std::map<std::string, std::string> &context)
{
    const QString orderNo = QString::fromStdString(context.at("id"));
    qDebug().noquote() << "Reverse Scan Pay Response: " << QJsonDocument(answer).toJson(QJsonDocument::Compact);
    const int code = answerCode(answer);
    if (code == kNoAnswer) {
        // The customer may have been charged: the row stays open until the service says what
        // became of this order number.
        return fill(reply, BridgeReply::fail(answer.value(QStringLiteral("message")).toString()));
    }
    if (code == kRefusedLocally) {
        // Status 9 takes the row out of the open-payment check, so the same order can be scanned
        // again.
        updateOrderRecordStatus(orderNo, 9);
        return fill(reply, BridgeReply::fail(answer.value(QStringLiteral("message")).toString()));
    }
    if (!accepted(answer)) {
        updateOrderRecordStatus(orderNo, 9);
        qDebug() << "Reverse Scan Pay Failed: Code = " << code
                 << ", Message = " << answer.value(QStringLiteral("message")).toString();
        return fill(reply, BridgeReply::fail(answer.value(QStringLiteral("message")).toString()));
    }
    const QJsonObject transaction = answer.value(QStringLiteral("data")).toObject();
    qint64 transactionId = 0;
    if (transaction.isEmpty() || !JsonRead::integer(transaction.value(QStringLiteral("id")), &transactionId)) {
        // Accepted but not described: left open for the re-checks by order number.
        qDebug() << "Reverse Scan Pay Response Data is Empty";
        return fill(reply, BridgeReply::fail(QStringLiteral("支付服务器数据返回为空")));
    }
    QJsonObject own = transaction;
    // The local order number replaces whatever the service sent, so storeTransaction finds the
    // placeholder and updates it rather than inserting a second row.
    own.insert(QStringLiteral("order_no"), orderNo);
    storeTransaction(own, { { "pay_param", QByteArray::fromStdString(context.at("pay_param")) },
                              { "orders_tb_id", QByteArray::fromStdString(context.at("orders_tb_id")) } });
    // Success here means the service accepted the request, not that the money is in; that is
    // learned from the status by polling.
    fill(reply, BridgeReply::ok(QStringLiteral("成功"),
                    QJsonObject { { QStringLiteral("id"), transaction.value(QStringLiteral("id")) } }));

    const std::string timer = orderNo.toStdString();
    // The entry must exist before the timer starts, because a tick that finds none ends the
    // polling. It starts with a deadline, no refresh in flight and not finished.
    m_polls[timer] = Poll { SystemClock::currentMSecsSinceEpoch() + kPollDeadlineMs, 0, false };
    TimerMgr &timers = TimerMgr::GetInstance();
    timers.addTimer(
        timer, kPollIntervalMs, [this](const TimerParams &params) { return pollReverseScanPay(params); },
        TimerParams { { "id", std::to_string(transactionId) }, { "order_no", timer } });
    timers.startTimer(timer);
}

// Returns true when there is nothing left to poll and false to go on.
bool PayMgr::pollReverseScanPay(const TimerParams &params)
{
    const auto orderNo = params.find("order_no");
    const auto id = params.find("id");
    if (orderNo == params.end() || id == params.end())
        return true;
    auto poll = m_polls.find(orderNo->second);
    if (poll == m_polls.end())
        return true;
    const qint64 now = SystemClock::currentMSecsSinceEpoch();
    // The answer callback only sets finished; the entry is erased here, on the next tick.
    if (poll->second.finished || now > poll->second.deadline) {
        // Paid, failed, or out of time: the re-checks by order number take over from here.
        m_polls.erase(poll);
        return true;
    }
    // A refresh whose answer never came is given up after a while.
    if (poll->second.inFlightSince != 0 && now - poll->second.inFlightSince < kRefreshWaitMs)
        return false;
    // A refresh sent at time T holds back further ones until its answer resets this to 0 or
    // kRefreshWaitMs has passed since T.
    poll->second.inFlightSince = now;
    const std::string key = orderNo->second;
    const QJsonObject request { { QStringLiteral("id"), QString::fromStdString(id->second).toLongLong() } };
    AsyncPostPayToWeb(WebPayUrl::g_strRefreshTransactionUrl, request, [this, key](const QJsonObject &answer) {
        // Looked up again by a copied key, since the entry may have been erased while the refresh
        // was out. An answer that comes after the deadline tick is dropped here without being
        // stored.
        auto it = m_polls.find(key);
        if (it == m_polls.end())
            return;
        it->second.inFlightSince = 0;
        const int status = applyRefresh(answer).value(QStringLiteral("status")).toInt();
        if (status == 8 || status == 9)
            it->second.finished = true;
        if (status == 9)
            dropFailedSale(QString::fromStdString(key));
    });
    return false;
}

// An unusable answer is returned as status 1, still open, and leaves the row untouched: a passing
// fault must not read as a failed payment, and the poll simply goes on.
QJsonObject PayMgr::applyRefresh(const QJsonObject &answer)
{
    if (!accepted(answer) || !answer.value(QStringLiteral("data")).isObject())
        return QJsonObject { { QStringLiteral("status"), 1 } };
    QJsonObject transaction = answer.value(QStringLiteral("data")).toObject();
    transaction.remove(QStringLiteral("result"));
    storeTransaction(transaction, {});
    return transaction;
}

// Refreshes on request and waits for the answer. The reply goes out through ok whatever the
// status, so the caller must read status in the data to tell paid (8) from failed (9) or still
// open (1).
void PayMgr::refreshTransaction(const QJsonObject &request, QJsonObject &reply)
{
    const QJsonObject transaction = applyRefresh(PostPayToWeb(WebPayUrl::g_strRefreshTransactionUrl,
        QJsonObject { { QStringLiteral("id"), request.value(QStringLiteral("id")) } }));
    const bool failed = transaction.value(QStringLiteral("status")).toInt() == 9;
    fill(reply,
        BridgeReply::ok(failed ? QStringLiteral("支付失败，请重试") : QStringLiteral("刷新交易状态成功"), transaction));
}
