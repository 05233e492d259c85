#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/CloudAddress.h"
#include "services/JsonRead.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// A refusal made here, told on a later turn as an answer would be.
void refusedLater(const QJsonObject &reply, PayMgr::RefundDone done)
{
    QTimer::singleShot(0, QCoreApplication::instance(),
        [reply, done] { done(PayMgr::RefundOutcome::Refused, [reply] { return reply; }); });
}

// Whether the service's answer leaves what became of the money untold: lost, given without its
// refunds, or with one still under way (1). Its rows stay asked.
// A smart screen's refund under way is the cloud's to end (its later word comes as a command): it
// is kept as under way, not as asked (`underWayTold`).
bool untold(const QJsonObject &answer, const QJsonArray &refunds, bool underWayTold = false)
{
    if (answer.value(QStringLiteral("code")).toInt() == PayMgr::kNoAnswer)
        return true;
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
        return false;
    if (refunds.isEmpty())
        return true;
    for (const QJsonValue &refund : refunds)
        if (!underWayTold && refund.toObject().value(QStringLiteral("status")).toInt() == 1)
            return true;
    return false;
}

PayMgr::RefundOutcome outcomeOf(
    const QJsonObject &answer, const QJsonArray &refunds, bool underWayTold = false)
{
    if (untold(answer, refunds, underWayTold))
        return PayMgr::RefundOutcome::NotAnswered;
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
        return PayMgr::RefundOutcome::Refused;
    for (const QJsonValue &refund : refunds)
        if (refund.toObject().value(QStringLiteral("status")).toInt() != 8)
            return PayMgr::RefundOutcome::Refused;
    return PayMgr::RefundOutcome::Made;
}

} // namespace

void PayMgr::askApart(std::function<QJsonObject()> ask, std::function<void(const QJsonObject &)> done)
{
    auto answer = std::make_shared<QJsonObject>();
    QThread *worker = QThread::create([answer, ask] { *answer = ask(); });
    QObject::connect(worker, &QThread::finished, QCoreApplication::instance(), [worker, answer, done] {
        worker->deleteLater();
        done(*answer);
    });
    worker->start();
}

std::optional<QJsonObject> PayMgr::preparedBatch(
    QJsonObject &request, std::string &ordersTbId, QByteArray *asked)
{
    if (m_account->accountState != 1)
        return BridgeReply::fail(QStringLiteral("账户状态未激活"));
    // The local order travels only in the refund rows, never to the service; so does the reversal
    // that asks.
    ordersTbId = std::to_string(JsonRead::integerOr(request.value(QStringLiteral("orders_id")), 0));
    request.remove(QStringLiteral("orders_id"));
    const QJsonValue reversal = request.take(QStringLiteral("reversal"));
    const QString road = JsonRead::textOr(request.take(QStringLiteral("road")), QStringLiteral("regret"));
    // The same refunds asked before, their answer lost: sent again with the same key, and the
    // service refunds them once.
    if (const std::optional<AskedBatch> earlier = askedBatch(request, ordersTbId)) {
        request.insert(QStringLiteral("request_key"), earlier->key);
        *asked = earlier->primaries;
        return std::nullopt;
    }
    // Never beyond a transaction's remainder.
    const QString refused = checkedBatch(request, ordersTbId);
    if (!refused.isEmpty())
        return BridgeReply::fail(refused);
    // On file before it is sent: an answer lost leaves the rows asked for the re-check, and the
    // order's money is no other road's meanwhile.
    const std::optional<QByteArray> recorded = recordAskedRefunds(request, ordersTbId,
        reversal.isObject()
            ? QString::fromUtf8(QJsonDocument(reversal.toObject()).toJson(QJsonDocument::Compact))
            : QString(),
        road);
    if (!recorded)
        return BridgeReply::fail(QStringLiteral("退款记录保存失败，请重试"));
    *asked = *recorded;
    return std::nullopt;
}

QJsonObject PayMgr::bookedBatch(
    const QJsonObject &answer, const std::string &ordersTbId, const QByteArray &asked)
{
    const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
    // Lost, without its refunds, or one still under way: the rows stay asked, the re-check (or the
    // same reversal sent again) learns what became of the money, and the sender is told so.
    if (untold(answer, refunds))
        return checkingReply();
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
        return BridgeReply::fail(answer.value(QStringLiteral("message")).toString());
    // The service's report replaces the rows kept as asked, in the same transaction.
    TransactionScope tx("PayMgr::bookedBatch");
    std::set<qint64> transactions;
    std::set<qint64> reported;
    for (const QJsonValue &entry : refunds)
        reported.insert(JsonRead::integerOr(entry.toObject().value(QStringLiteral("transaction_id")), 0));
    // A line the answer left out stays asked.
    forgetAskedRefunds({ { "asked", asked.toStdString() } }, &transactions, &reported);
    keepReversalRefunds(refunds, ordersTbId);
    for (const qint64 transaction : transactions)
        syncRefundedAmount(transaction);
    tx.commit();
    return reversalReply(refunds);
}

QString PayMgr::askedKey(const QByteArray &asked)
{
    const QList<QByteArray> primaries = asked.split(',');
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect("online_pay_refund_record",
        { "request_key" }, "primary_id = " + SqlQuote::text(QString::fromUtf8(primaries.value(0))).toUtf8());
    return rows.isEmpty() ? QString() : QString::fromUtf8(rows.first().value("request_key"));
}

void PayMgr::forgetUnmoved(const QJsonObject &answer, const QJsonArray &refunds, const QByteArray &asked)
{
    // No answer, or one that does not tell, may have moved anything: the rows stay asked for the
    // re-check.
    if (answer.value(QStringLiteral("code")).toInt() == kNoAnswer || asked.isEmpty()
        || (answer.value(QStringLiteral("code")).toInt(-1) == 0 && refunds.isEmpty()))
        return;
    // Refused as a whole: nothing left the venue, and its rows go. Answered: a refund it reports
    // failed did not leave; one it left out or reports given back or under way may have.
    const bool refused = answer.value(QStringLiteral("code")).toInt(-1) != 0;
    QSet<qint64> failed;
    for (const QJsonValue &value : refunds)
        if (value.toObject().value(QStringLiteral("status")).toInt() == 9)
            failed.insert(JsonRead::integerOr(value.toObject().value(QStringLiteral("transaction_id")), 0));
    QByteArrayList quoted;
    for (const QByteArray &primary : asked.split(','))
        quoted << SqlQuote::text(QString::fromUtf8(primary)).toUtf8();
    QByteArrayList unmoved;
    for (const DbRecord &row : DBTableMgr::GetInstance().DbSelect("online_pay_refund_record",
             { "primary_id", "transaction_id" }, "primary_id in (" + quoted.join(',') + ")"))
        if (refused || failed.contains(row.value("transaction_id").toLongLong()))
            unmoved << row.value("primary_id");
    std::set<qint64> transactions;
    if (!unmoved.isEmpty())
        forgetAskedRefunds({ { "asked", unmoved.join(',').toStdString() } }, &transactions);
}

std::optional<QJsonObject> PayMgr::preparedSmartScreenList(
    QJsonObject &request, std::string &ordersTbId, QByteArray *asked)
{
    if (m_account->accountState != 1)
        return BridgeReply::fail(QStringLiteral("账户状态未激活"));
    ordersTbId = std::to_string(JsonRead::integerOr(request.value(QStringLiteral("order_id")), 0));
    // Never beyond what a smart-screen payment has left.
    const QString refused = checkedSmartScreenList(request);
    if (!refused.isEmpty())
        return BridgeReply::fail(refused);
    // On file before the cloud is asked, as the service's refunds are; the cloud knows no key.
    QJsonArray lines;
    for (const QJsonValue &entry : request.value(QStringLiteral("order_list")).toArray())
        lines.append(QJsonObject {
            { QStringLiteral("transaction_id"), entry.toObject().value(QStringLiteral("transaction_id")) },
            { QStringLiteral("money"), entry.toObject().value(QStringLiteral("amount")) } });
    const std::optional<qint64> key = SnowflakeGuidMgr::GetInstance().tryNextId();
    const std::optional<QByteArray> recorded = key
        ? recordAskedRefunds(QJsonObject { { QStringLiteral("transaction"), lines },
                                 { QStringLiteral("request_key"), QStringLiteral("SCREEN%1").arg(*key) },
                                 { QStringLiteral("remark"), request.value(QStringLiteral("remark")) } },
            // The cloud knows no key: no command may send it again while it is unanswered.
            ordersTbId, QString(), QString())
        : std::nullopt;
    if (!recorded)
        return BridgeReply::fail(QStringLiteral("退款记录保存失败，请重试"));
    *asked = *recorded;
    return std::nullopt;
}

QJsonObject PayMgr::smartScreenRefunds(const std::string &url, const std::string &statusUrl,
    const QJsonObject &request, qint64 waitMs, QJsonArray *refunds)
{
    // The cloud applies the refunds at once; their final states are asked of the service within
    // the refund wait.
    const QJsonObject answer = PostPayToWeb(url, request);
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0)
        return answer;
    *refunds = answer.value(QStringLiteral("data")).toArray();
    const QDeadlineTimer deadline(waitMs);
    for (int i = 0; i < refunds->size(); ++i) {
        QJsonObject refund = refunds->at(i).toObject();
        const qint64 id = JsonRead::integerOr(refund.value(QStringLiteral("id")), 0);
        int state = int(JsonRead::integerOr(refund.value(QStringLiteral("status")), 0));
        while (id > 0 && state != 8 && state != 9 && !deadline.hasExpired()) {
            const QJsonObject status
                = GetPayToWeb(statusUrl, QJsonObject { { QStringLiteral("id"), QString::number(id) } });
            const int found = int(JsonRead::integerOr(
                status.value(QStringLiteral("data")).toObject().value(QStringLiteral("status")), 0));
            if (status.value(QStringLiteral("code")).toInt(-1) == 0 && found > 0)
                state = found;
            if (state != 8 && state != 9)
                QThread::msleep(quint32(
                    std::min<qint64>(kRefundQueryIntervalMs, std::max<qint64>(deadline.remainingTime(), 0))));
        }
        refund.insert(QStringLiteral("status"), state);
        refunds->replace(i, refund);
    }
    return answer;
}

QJsonObject PayMgr::bookedSmartScreenList(const QJsonObject &answer, const QJsonArray &refunds,
    const std::string &ordersTbId, const QByteArray &asked)
{
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0 || refunds.isEmpty()) {
        const QString message = answer.value(QStringLiteral("message")).toString();
        return BridgeReply::fail(message.isEmpty() ? QStringLiteral("退款失败") : message);
    }
    TransactionScope tx("PayMgr::bookedSmartScreenList");
    std::set<qint64> transactions;
    forgetAskedRefunds({ { "asked", asked.toStdString() } }, &transactions);
    keepReversalRefunds(refunds, ordersTbId);
    for (const qint64 transaction : transactions)
        syncRefundedAmount(transaction);
    tx.commit();
    return reversalReply(refunds);
}

void PayMgr::askReversalRefund(QJsonObject request, RefundDone done)
{
    std::string ordersTbId;
    QByteArray asked;
    if (const auto refused = preparedBatch(request, ordersTbId, &asked))
        return refusedLater(*refused, std::move(done));
    const std::string url = g_strServiceUrl + "/api/pay/batchRefund";
    const QString key = request.value(QStringLiteral("request_key")).toString();
    tables::paymentAsk::sending(key);
    askApart([this, url, request] { return PostPayToWeb(url, request); },
        [this, ordersTbId, asked, key, done](const QJsonObject &answer) {
            tables::paymentAsk::answered(key);
            const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
            forgetUnmoved(answer, refunds, asked);
            done(outcomeOf(answer, refunds), [this, answer, ordersTbId, asked] {
                if (answer.value(QStringLiteral("code")).toInt() == kNoAnswer)
                    return BridgeReply::fail(smartScreenNoAnswer());
                return bookedBatch(answer, ordersTbId, asked);
            });
        });
}

void PayMgr::askReversalRefundNow(QJsonObject request, RefundDone done)
{
    std::string ordersTbId;
    QByteArray asked;
    if (const auto refused = preparedBatch(request, ordersTbId, &asked)) {
        const QJsonObject reply = *refused;
        return done(RefundOutcome::Refused, [reply] { return reply; });
    }
    const std::string url = g_strServiceUrl + "/api/pay/batchRefund";
    const QString key = request.value(QStringLiteral("request_key")).toString();
    tables::paymentAsk::sending(key);
    askApart([this, url, request] { return PostPayToWeb(url, request); },
        [this, ordersTbId, asked, key, done](const QJsonObject &answer) {
            tables::paymentAsk::answered(key);
            const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
            forgetUnmoved(answer, refunds, asked);
            done(outcomeOf(answer, refunds),
                [this, answer, ordersTbId, asked] { return bookedBatch(answer, ordersTbId, asked); });
        });
}

void PayMgr::askReversalSmartScreenRefund(QJsonObject request, RefundDone done)
{
    std::string ordersTbId;
    QByteArray asked;
    if (const auto refused = preparedSmartScreenList(request, ordersTbId, &asked))
        return refusedLater(*refused, std::move(done));
    const std::string url
        = CloudAddress::join(g_strCloudUrl, QStringLiteral("/api/set_refund_order")).toStdString();
    const std::string statusUrl = WebPayUrl::g_strRefundStatusUrl;
    const qint64 waitMs = m_refundWaitMs;
    auto refunds = std::make_shared<QJsonArray>();
    const QString key = askedKey(asked);
    tables::paymentAsk::sending(key);
    askApart([this, url, statusUrl, request, waitMs,
                 refunds] { return smartScreenRefunds(url, statusUrl, request, waitMs, refunds.get()); },
        [this, ordersTbId, done, refunds, asked, key](const QJsonObject &answer) {
            tables::paymentAsk::answered(key);
            forgetUnmoved(answer, *refunds, asked);
            done(outcomeOf(answer, *refunds, true), [this, answer, ordersTbId, refunds, asked] {
                if (answer.value(QStringLiteral("code")).toInt() == kNoAnswer)
                    return BridgeReply::fail(smartScreenNoAnswer());
                return bookedSmartScreenList(answer, *refunds, ordersTbId, asked);
            });
        });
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
    // What the service reports replaces what was kept as asked of the same order and payments.
    QStringList reported;
    for (const QJsonValue &value : refunds)
        reported << QString::number(
            JsonRead::integerOr(value.toObject().value(QStringLiteral("transaction_id")), 0));
    if (!reported.isEmpty())
        Write::run(Write::Statement(QStringLiteral("delete from online_pay_refund_record where status = ")
                           + QString::number(kRefundAsked)
                           + QStringLiteral(" and orders_tb_id = ? and transaction_id in (")
                           + reported.join(QLatin1Char(',')) + QLatin1Char(')'),
                       { QString::fromStdString(ordersTbId) }),
            Mirror::None, "PayMgr::keepReversalRefunds", __LINE__);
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
    calls.keep = [](const QJsonArray &refunds, qint64 ordersTbId) {
        GetInstance().keepReversalRefunds(refunds, std::to_string(ordersTbId));
    };
    const auto later = [](void (PayMgr::*ask)(QJsonObject, RefundDone)) {
        return [ask](const QJsonObject &request, std::function<void(OrderMgr::RefundAnswer)> done) {
            (GetInstance().*ask)(request, [done](RefundOutcome outcome, std::function<QJsonObject()> book) {
                OrderMgr::RefundAnswer answer;
                answer.outcome = outcome == RefundOutcome::Made ? OrderMgr::RefundAnswer::Answered
                    : outcome == RefundOutcome::Refused         ? OrderMgr::RefundAnswer::Refused
                                                                : OrderMgr::RefundAnswer::NotAnswered;
                answer.book = std::move(book);
                done(answer);
            });
        };
    };
    calls.batchLater = later(&PayMgr::askReversalRefund);
    calls.batchNow = later(&PayMgr::askReversalRefundNow);
    calls.smartScreenLater = later(&PayMgr::askReversalSmartScreenRefund);
    OrderMgr::connectRefunds(std::move(calls));
}
