// Refunds of online payments: the batch refund to the payment service, the rows of
// online_pay_refund_record, the state of one refund and the re-check of open refunds.
#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/members/CardOrders.h"
#include "billing/orders/OrderMgr.h"
#include "billing/orders/SalesReturn.h"
#include "billing/session/Prepayments.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/NowOrLater.h"
#include "services/ProcessLog.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

const QByteArray kRefundTable = "online_pay_refund_record";
const QByteArray kOrderTable = "online_pay_order_record";

bool answeredOk(const QJsonObject &answer)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    return code.isDouble() && code.toInt() == 0;
}

// A prepayment's online refund found made after its answer was lost: its refund rows and the
// refund on the bill, as the page's refund would have booked them, in one transaction.
QJsonObject bookFoundPrepaymentRefund(const QJsonObject &request, const std::function<QJsonObject()> &book)
{
    Prepayments::Refund refund;
    if (const auto refused = Prepayments::readRefund(request, &refund))
        return *refused;
    TransactionScope tx("PayMgr::bookFoundPrepaymentRefund");
    const QJsonObject kept = book();
    if (kept.value(QStringLiteral("status")).toInt() != 200)
        return kept;
    const QJsonObject reply = Prepayments::bookRefund(refund);
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        return reply;
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("退款记录保存失败"));
    return reply;
}

// The run of a refund an earlier version made and never booked, once the cashier was told of it.
constexpr char kEarlierRun[] = "earlier";

QString timeText()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// An id as the service sends it: a string as it is, a whole number in decimal.
QString idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    qint64 id = 0;
    return JsonRead::sentAsInteger(value, &id) ? QString::number(id) : QString();
}

QByteArray refundIdCondition(const QString &id)
{
    return "id = " + SqlQuote::text(id).toUtf8();
}

DbRecord recordOf(const QJsonObject &object)
{
    HttpTextMap texts;
    HttpMgr::GetInstance().JsonObjectToMap(object, texts);
    DbRecord row;
    for (const auto &entry : texts)
        row.insert(QByteArray::fromStdString(entry.first), QByteArray::fromStdString(entry.second));
    return row;
}

// A batch's lines: the reversals list theirs under "transaction", the page names one
// transaction and its amount.
QJsonArray batchLines(const QJsonObject &request)
{
    QJsonArray lines = request.value(QStringLiteral("transaction")).toArray();
    if (!request.contains(QStringLiteral("transaction"))
        && request.contains(QStringLiteral("transaction_id")))
        lines.append(QJsonObject {
            { QStringLiteral("transaction_id"), request.value(QStringLiteral("transaction_id")) },
            { QStringLiteral("money"), request.value(QStringLiteral("amount")) } });
    return lines;
}

// The lines as "transaction:cents", sorted: two batches of the same money compare equal.
QStringList lineKeys(const QJsonArray &lines)
{
    QStringList keys;
    for (const QJsonValue &entry : lines) {
        const QJsonObject line = entry.toObject();
        keys << QString::number(JsonRead::integerOr(line.value(QStringLiteral("transaction_id")), 0))
                + QLatin1Char(':')
                + QString::number(Money::wholeCents(
                    JsonRead::moneyOr(line.value(QStringLiteral("money")), 0), Money::Rounding::Decimal));
    }
    keys.sort();
    return keys;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// ---- the state of one refund ----------------------------------------------------------------

std::optional<QJsonObject> PayMgr::GetRefundStatus(const QJsonObject &request, ReplyDone done)
{
    // The state is written to the rows of this id: without one it would reach every row whose
    // id is empty.
    const QString id = idText(request.value(QStringLiteral("id")));
    if (id.isEmpty())
        return BridgeReply::fail(QStringLiteral("退款编号不能为空"));
    QJsonObject sent = request;
    sent.insert(QStringLiteral("id"), id);
    AskPayToWeb(WebPayUrl::g_strRefundStatusUrl, sent, [this, id, done](const QJsonObject &answer) {
        QJsonObject reply;
        takeRefundStatus(id, answer, reply);
        done(reply);
    });
    return std::nullopt;
}

int PayMgr::takeRefundStatus(const QString &id, const QJsonObject &answer, QJsonObject &reply)
{
    QLOG_INFO() << "PayMgr::GetRefundStatus->" << compact(answer);
    if (!answeredOk(answer)) {
        fill(reply, BridgeReply::fail(QStringLiteral("获取交易详情失败")));
        return 0;
    }
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    const int state = int(JsonRead::integerOr(data.value(QStringLiteral("status")), 0));
    if (setRefundState(refundIdCondition(id), state) && state == 8)
        bookRefundsGivenBack();
    fill(reply, BridgeReply::ok(QStringLiteral("获取交易详情成功"), data));
    qDebug() << reply << "_oResData"
             << "PayMgr::GetRefundStatus";
    return state;
}

bool PayMgr::setRefundState(const QByteArray &condition, int state)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    TransactionScope tx("PayMgr::setRefundState");
    // Read first: the condition may name rows by the state being left.
    const DbRecordList refunds = tables.DbSelect(kRefundTable, { "transaction_id" }, condition);
    DbRecord row { { "status", QByteArray::number(state) } };
    if (!tables.DbUpdate(kRefundTable, row, condition))
        return false;
    // A refund that failed gives its amount back to the transaction's remainder.
    for (const DbRecord &refund : refunds)
        syncRefundedAmount(refund.value("transaction_id").toLongLong());
    if (!tx.commit()) {
        qWarning() << "PayMgr::setRefundState not stored:" << condition;
        return false;
    }
    return true;
}

void PayMgr::syncRefundedAmount(qint64 transactionId)
{
    if (transactionId <= 0)
        return;
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray transaction = SqlQuote::integer(transactionId).toUtf8();
    double refunded = 0;
    for (const DbRecord &refund : tables.DbSelect(
             kRefundTable, { "refund_amt" }, "transaction_id = " + transaction + " AND status in (1, 2, 8)"))
        refunded += JsonRead::moneyOr(QString::fromUtf8(refund.value("refund_amt")), 0);
    DbRecord row { { "refund_amt", Money::fixed(Money::cents(refunded, Money::Rounding::Binary)).toUtf8() } };
    tables.DbUpdate(kOrderTable, row, "id = " + transaction);
}

// ---- the re-check of open refunds -----------------------------------------------------------

void PayMgr::loadRefundRecords()
{
    // Smart-screen refunds are the cloud's: their word comes back as a command.
    const DbRecordList open = DBTableMgr::GetInstance().DbSelect(kRefundTable, { "id" },
        "status = 1 AND transaction_id not in (select id from online_pay_order_record where source <> 0)");
    for (const DbRecord &row : open) {
        // The service knows a refund by its own id; the local key is never sent to it.
        const QString id = QString::fromUtf8(row.value("id"));
        if (id.isEmpty() || id == QLatin1String("0"))
            continue;
        AsyncGetPayToWeb(WebPayUrl::g_strRefundRecordUrl, QJsonObject { { QStringLiteral("id"), id } },
            [this, id](const QJsonObject &answer) { handleRefundRecordResponse(id, answer); });
    }
    // Refunds asked whose answer never came: the service's transaction tells whether they went,
    // asked apart and settled as each answer comes.
    recheckAskedRefunds();
    // A smart screen's payment an earlier run was confirming: the customer may have paid it.
    recheckLeftScreenPayments();
}

void PayMgr::recheckLeftScreenPayments()
{
    const char *const function = "PayMgr::recheckLeftScreenPayments";
    // Without the account nothing can be asked: the rows wait for a start that has it.
    if (!hasAccount())
        return;
    for (const tables::paymentAsk::LeftScreenPayment &left :
        tables::paymentAsk::leftScreenPayments(function)) {
        const QJsonObject request = QJsonDocument::fromJson(left.payment.request.toUtf8()).object();
        if (left.payment.road.isEmpty() || request.isEmpty() || left.payment.transactionId <= 0) {
            // Nothing to ask about: the screen named no transaction, so nothing was taken.
            tables::paymentAsk::screenPaymentAnswered(left.key, function);
            continue;
        }
        // Out while the service is asked: the order stays refused to every other road.
        tables::paymentAsk::sending(left.key);
        ++m_screenRechecks;
        askSmartScreenPayment(left.payment.screenOrderId, left.payment.transactionId, left.amount,
            [this, left, request, function](const std::optional<QString> &refusal) {
                --m_screenRechecks;
                if (refusal && *refusal == smartScreenNoAnswer()) {
                    tables::paymentAsk::answered(left.key);
                    qWarning() << function << "kept open:" << left.key;
                    return;
                }
                if (refusal) {
                    QLOG_INFO() << function << "not paid, let go:" << left.key << *refusal;
                    tables::paymentAsk::screenPaymentAnswered(left.key, function);
                    return;
                }
                settleLeftScreenPayment(left, request);
            });
    }
}

void PayMgr::settleLeftScreenPayment(
    const tables::paymentAsk::LeftScreenPayment &left, const QJsonObject &request)
{
    const char *const function = "PayMgr::settleLeftScreenPayment";
    const auto &book = completion().bookScreenPayment;
    QJsonObject reply = BridgeReply::fail(QStringLiteral("智慧屏支付入账未接通"));
    {
        // Booked and let go together: a stop between them leaves the row for the next start.
        TransactionScope tx(function);
        tables::paymentAsk::screenPaymentAnswered(left.key, function);
        if (book)
            reply = book(left.payment.road, request, left.payment.clientId);
        const bool booked = reply.value(QStringLiteral("status")).toInt() == 200;
        if (booked && tx.commit()) {
            QLOG_INFO() << function << "booked:" << left.key << compact(reply);
            return;
        }
        if (!booked)
            tx.rollback();
    }
    // The customer paid and the bill or order took it no more: the money is kept to be given back,
    // and the ask let go with it.
    TransactionScope tx(function);
    tables::paymentAsk::screenPaymentAnswered(left.key, function);
    const bool prepayment = left.payment.road == QLatin1String("payBalance");
    keepScreenPaymentUnbooked(left.payment.screenOrderId.toStdString(),
        std::to_string(left.payment.transactionId), left.amount,
        prepayment ? JsonRead::integerOr(request.value(QStringLiteral("id")), 0) : 0,
        prepayment ? 0 : left.ordersTbId, reply.value(QStringLiteral("message")).toString());
    if (!tx.commit())
        qWarning() << function << "not stored:" << left.key;
}

void PayMgr::settleAskedRefunds(const QByteArray &condition, std::function<void()> then)
{
    struct Settle
    {
        std::map<QByteArray, DbRecordList> reversals; // a reversal's refunds found made, by request key
        std::map<QByteArray, int> pending; // answers awaited, by request key
        int left = 0;
        std::function<void()> then;
    };
    auto settle = std::make_shared<Settle>();
    settle->then = std::move(then);
    const auto finish = [this, settle] {
        for (const auto &entry : settle->reversals)
            bookAskedReversal(entry.first, entry.second);
        // Card refunds whose money went back, learnt now or before the page could book them.
        bookRefundsGivenBack();
        if (settle->then)
            settle->then();
    };
    // An ask this run awaits, or one still within its own time-out, is left as it stands: the
    // service showing no refund yet says nothing of it. One already being asked about is left to
    // that ask.
    DbRecordList rows;
    for (const DbRecord &row : askedRefundRows(condition))
        if (!m_rechecking.contains(row.value("primary_id"))
            && tables::paymentAsk::settleable(
                QString::fromUtf8(row.value("request_key")), QString::fromUtf8(row.value("created_at"))))
            rows << row;
    if (rows.isEmpty())
        return finish();
    settle->left = rows.size();
    // Out while the service is asked: the same refund sent again meanwhile waits at the door.
    for (const DbRecord &row : rows)
        if (settle->pending[row.value("request_key")]++ == 0 && !row.value("request_key").isEmpty())
            tables::paymentAsk::sending(QString::fromUtf8(row.value("request_key")));
    for (const DbRecord &row : rows) {
        const QByteArray primary = row.value("primary_id");
        const QByteArray key = row.value("request_key");
        m_rechecking.insert(primary);
        AskPayToWeb(WebPayUrl::g_strTransactionUrl,
            QJsonObject { { QStringLiteral("id"), QString::fromUtf8(row.value("transaction_id")) } },
            [this, settle, primary, key, finish](const QJsonObject &answer) {
                m_rechecking.remove(primary);
                settleAskedRefund(primary, answer, settle->reversals, true);
                if (--settle->pending[key] == 0 && !key.isEmpty())
                    tables::paymentAsk::answered(QString::fromUtf8(key));
                if (--settle->left == 0)
                    finish();
            });
    }
}

DbRecordList PayMgr::askedRefundRows(const QByteArray &condition)
{
    return DBTableMgr::GetInstance().DbSelect(kRefundTable,
        { "primary_id", "transaction_id", "refund_amt", "request_key", "reversal", "orders_tb_id",
            "created_at" },
        "status = " + QByteArray::number(kRefundAsked)
            + (condition.isEmpty() ? QByteArray() : " AND " + condition));
}

void PayMgr::recheckAskedRefunds()
{
    // Each asked row's transaction is asked apart; the rows stay asked, and out, until their
    // answer comes, so the guard keeps their order refused meanwhile. A row this run is already
    // asking about is left to that ask.
    struct Recheck
    {
        std::map<QByteArray, int> pending; // answers awaited, by request key
        std::map<QByteArray, DbRecordList> reversals;
        int left = 0;
    };
    auto recheck = std::make_shared<Recheck>();
    DbRecordList rows;
    qint64 due = 0; // when the youngest ask left waiting may be asked about
    for (const DbRecord &row : askedRefundRows(QByteArray())) {
        if (m_rechecking.contains(row.value("primary_id")))
            continue;
        // An ask this run awaits, or one still within its own time-out, is not asked about yet; the
        // re-check comes back for it once its time-out is over.
        if (!tables::paymentAsk::settleable(
                QString::fromUtf8(row.value("request_key")), QString::fromUtf8(row.value("created_at")))) {
            const qint64 at = tables::paymentAsk::settleableAt(QString::fromUtf8(row.value("created_at")));
            due = due == 0 ? at : std::min(due, at);
            continue;
        }
        rows << row;
    }
    if (due > 0 && !m_recheckDue) {
        m_recheckDue = true;
        const qint64 wait
            = std::max<qint64>(due - SystemClock::now().toMSecsSinceEpoch(), kRefundQueryIntervalMs);
        QTimer::singleShot(int(std::min<qint64>(wait, 60000)), QCoreApplication::instance(), [this] {
            m_recheckDue = false;
            recheckAskedRefunds();
        });
    }
    for (const DbRecord &row : rows) {
        m_rechecking.insert(row.value("primary_id"));
        if (recheck->pending[row.value("request_key")]++ == 0 && !row.value("request_key").isEmpty())
            tables::paymentAsk::sending(QString::fromUtf8(row.value("request_key")));
    }
    recheck->left = rows.size();
    // Refunds whose money went back before the page could book them are booked now as well.
    if (rows.isEmpty())
        bookRefundsGivenBack();
    for (const DbRecord &row : rows) {
        const QByteArray primary = row.value("primary_id");
        const QByteArray key = row.value("request_key");
        AskPayToWeb(WebPayUrl::g_strTransactionUrl,
            QJsonObject { { QStringLiteral("id"), QString::fromUtf8(row.value("transaction_id")) } },
            [this, recheck, primary, key](const QJsonObject &answer) {
                m_rechecking.remove(primary);
                settleAskedRefund(primary, answer, recheck->reversals, true);
                if (--recheck->pending[key] == 0) {
                    if (!key.isEmpty())
                        tables::paymentAsk::answered(QString::fromUtf8(key));
                    const auto found = recheck->reversals.find(key);
                    if (found != recheck->reversals.end())
                        bookAskedReversal(found->first, found->second);
                }
                if (--recheck->left == 0)
                    bookRefundsGivenBack();
            });
    }
}

void PayMgr::settleAskedRefund(const QByteArray &primary, const QJsonObject &answer,
    std::map<QByteArray, DbRecordList> &reversals, bool rechecking)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    // Read again as it stands now: another road may have settled it while the service was asked.
    const DbRecordList rows
        = askedRefundRows("primary_id = " + SqlQuote::text(QString::fromUtf8(primary)).toUtf8());
    if (rows.isEmpty())
        return;
    const DbRecord &row = rows.first();
    // An ask this run still awaits, or one younger than its own time-out, may be on its way: the
    // service showing no refund yet says nothing of it.
    // The re-check marks the keys it asks about as out itself.
    if (!tables::paymentAsk::settleable(rechecking ? QString() : QString::fromUtf8(row.value("request_key")),
            QString::fromUtf8(row.value("created_at")))) {
        qInfo() << "PayMgr::settleAskedRefunds still out:" << primary;
        return;
    }
    const qint64 transaction = row.value("transaction_id").toLongLong();
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    double serviceRefunded = 0;
    if (!answeredOk(answer) || !JsonRead::money(data.value(QStringLiteral("refund_amt")), &serviceRefunded)) {
        qWarning() << "PayMgr::settleAskedRefunds kept open:" << primary;
        return;
    }
    // What the service has given back of the transaction, against the refunds known here.
    double known = 0;
    for (const DbRecord &refund : tables.DbSelect(kRefundTable, { "refund_amt" },
             "transaction_id = " + QByteArray::number(transaction) + " AND status in (1, 8)"))
        known += JsonRead::moneyOr(QString::fromUtf8(refund.value("refund_amt")), 0);
    const double amount = JsonRead::moneyOr(QString::fromUtf8(row.value("refund_amt")), 0);
    const double unexplained = Money::cents(serviceRefunded - known, Money::Rounding::Binary);
    int state = 0;
    if (!Money::exceeds(amount, unexplained, Money::Precision::Cents))
        state = 8; // the money went back
    else if (Money::isZero(unexplained, Money::Precision::Cents))
        state = 9; // the request never reached the service
    if (state == 0) {
        qWarning() << "PayMgr::settleAskedRefunds cannot tell:" << primary << Money::fixed(unexplained);
        return;
    }
    // A reversal's refund made: booked with its reversal, today.
    if (state == 8 && !row.value("reversal").isEmpty() && !row.value("request_key").isEmpty()) {
        reversals[row.value("request_key")] << row;
        return;
    }
    TransactionScope tx("PayMgr::settleAskedRefunds");
    DbRecord change { { "status", QByteArray::number(state) },
        { "resp_desc", state == 9 ? QStringLiteral("退款请求未到达支付服务").toUtf8() : QByteArray() },
        { "updated_at", timeText().toUtf8() } };
    const QString settled = QStringLiteral("primary_id = ") + SqlQuote::text(QString::fromUtf8(primary));
    // Known now: the row goes to the mirror as it stands.
    if (tables.DbUpdate(kRefundTable, change, settled.toUtf8())
        && Write::queueRowsCopy(QString::fromUtf8(kRefundTable), settled))
        syncRefundedAmount(transaction);
    if (!tx.commit())
        qWarning() << "PayMgr::settleAskedRefunds not stored:" << primary;
}

bool PayMgr::settleAskedRoad(const QString &road, const QList<qint64> &orders, ReplyDone done)
{
    if (orders.isEmpty())
        return false;
    const QByteArray ids = IdList::join(orders).toUtf8();
    const QByteArray condition = "road = " + SqlQuote::text(road).toUtf8() + " AND (orders_tb_id in (" + ids
        + ") OR transaction_id in (select id from online_pay_order_record where orders_tb_id in (" + ids
        + ")))";
    const DbRecordList earlier = askedRefundRows(condition);
    if (earlier.isEmpty())
        return false;
    settleAskedRefunds(condition, [this, condition, earlier, done] {
        if (!askedRefundRows(condition).isEmpty())
            return done(checkingReply());
        QByteArrayList primaries;
        for (const DbRecord &row : earlier)
            primaries << SqlQuote::text(QString::fromUtf8(row.value("primary_id"))).toUtf8();
        // One that never reached the service is kept as such (9); one made is booked, its asked row
        // replaced by the refund the service reports.
        const int notReached = DBTableMgr::GetInstance().DbSelectCount(
            kRefundTable, "status = 9 AND primary_id in (" + primaries.join(',') + ")");
        done(BridgeReply::fail(notReached < earlier.size()
                ? QStringLiteral("上一笔退款已完成并入账，请刷新后核对")
                : QStringLiteral("上一笔退款未到达支付服务，请刷新后重新退款")));
    });
    return true;
}

void PayMgr::bookAskedReversal(const QByteArray &key, const DbRecordList &rows)
{
    const auto stillAsked = [&key] {
        return DBTableMgr::GetInstance().DbSelectCount(kRefundTable,
            "status = " + QByteArray::number(kRefundAsked)
                + " AND request_key = " + SqlQuote::text(QString::fromUtf8(key)).toUtf8());
    };
    // Every refund of the batch must be known made; one still untold waits for the next re-check.
    if (stillAsked() != rows.size())
        return;
    QJsonArray refunds;
    QByteArrayList primaries;
    double amount = 0;
    for (const DbRecord &row : rows) {
        primaries << row.value("primary_id");
        const double money = JsonRead::moneyOr(QString::fromUtf8(row.value("refund_amt")), 0);
        amount += money;
        refunds.append(QJsonObject { { QStringLiteral("id"), QString::fromUtf8(row.value("primary_id")) },
            { QStringLiteral("transaction_id"), row.value("transaction_id").toLongLong() },
            { QStringLiteral("refund_amt"), money }, { QStringLiteral("status"), 8 },
            { QStringLiteral("reason"), QStringLiteral("反结账") } });
    }
    const std::string ordersTbId = rows.first().value("orders_tb_id").toStdString();
    const QByteArray asked = primaries.join(',');
    const QJsonObject answer { { QStringLiteral("code"), 0 }, { QStringLiteral("data"), refunds } };
    const QJsonObject reversal = QJsonDocument::fromJson(rows.first().value("reversal")).object();
    const auto book = [this, answer, ordersTbId, asked] { return bookedBatch(answer, ordersTbId, asked); };
    // Booked as the command that asked would have booked it: a reversal (its request itself), a
    // prepayment's refund, a goods return.
    const QString road = reversal.value(QStringLiteral("road")).toString();
    const QJsonObject request = reversal.value(QStringLiteral("request")).toObject();
    // An order reversed since the refund was asked (and maybe paid again) is not reversed a second
    // time, which would reopen a bill the cashier has closed: the refunds are booked off it as it
    // stands, and the cashier told.
    QString askedAt = QString::fromUtf8(rows.first().value("created_at"));
    for (const DbRecord &row : rows)
        askedAt = std::min(askedAt, QString::fromUtf8(row.value("created_at")));
    const QByteArray since = SqlQuote::text(askedAt).toUtf8();
    const QByteArray ofOrder = "order_id = " + SqlQuote::text(QString::fromStdString(ordersTbId)).toUtf8();
    const bool reversedSince = road != QLatin1String("returnPayBalance")
        && road != QLatin1String("commoditySalesReturn")
        && (DBTableMgr::GetInstance().DbSelectCount("billingReversal", ofOrder + " AND time >= " + since) > 0
            || DBTableMgr::GetInstance().DbSelectCount("orderReversal", ofOrder + " AND time >= " + since)
                > 0);
    QJsonObject reply;
    if (road == QLatin1String("returnPayBalance"))
        reply = bookFoundPrepaymentRefund(request, book);
    else if (road == QLatin1String("commoditySalesReturn"))
        reply = SalesReturn::bookFound(request, book);
    else if (reversedSince)
        reply = BridgeReply::fail(QStringLiteral("订单已在退款期间反结账"));
    else
        reply = OrderMgr::GetInstance().bookGivenBack(reversal, book);
    QLOG_INFO() << "PayMgr: a reversal's refunds found made," << QString::fromUtf8(key) << compact(reply);
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        return;
    // The order changed meanwhile and the reversal could not be booked: the refunds are kept all the
    // same, what the bill still takes as paid of them is booked back with them, and the cashier is
    // told what is left to do. One transaction: the money is never both given back and held.
    if (stillAsked() == 0)
        return;
    TransactionScope tx("PayMgr::bookAskedReversal");
    bookedBatch(answer, ordersTbId, asked);
    QList<qint64> transactions;
    for (const DbRecord &row : rows)
        transactions << row.value("transaction_id").toLongLong();
    QString todo;
    if (!OrderMgr::GetInstance().bookGivenBackApart(transactions, &todo, true, askedAt)) {
        tx.rollback();
        qWarning() << "PayMgr::bookAskedReversal not stored, asked again at the next re-check:"
                   << QString::fromUtf8(key);
        return;
    }
    Database::recordError(QStringLiteral("在线支付已退款") + Money::fixed(amount) + QStringLiteral("元，订单")
            + QString::fromStdString(ordersTbId) + QStringLiteral("未能反结账（")
            + reply.value(QStringLiteral("message")).toString() + QStringLiteral("），") + todo,
        QStringLiteral("PayMgr::bookAskedReversal"), __LINE__);
    if (!tx.commit())
        qWarning() << "PayMgr::bookAskedReversal not stored:" << QString::fromUtf8(key);
}

void PayMgr::handleRefundRecordResponse(const QString &refundId, const QJsonObject &answer)
{
    if (!answeredOk(answer)) {
        // Nothing learnt: the refund may well have gone through. Asked again at the next run.
        qWarning() << "PayMgr::handleRefundRecordResponse kept open:" << refundId
                   << answer.value(QStringLiteral("message")).toString();
        return;
    }
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    if (data.isEmpty()) {
        // The service has no such refund: no money went back.
        setRefundState(refundIdCondition(refundId), 9);
        return;
    }
    if (idText(data.value(QStringLiteral("id"))) != refundId)
        return;
    DbRecord row = recordOf(data);
    row.remove("primary_id");
    row.remove("orders_tb_id");
    DBTableMgr &tables = DBTableMgr::GetInstance();
    TransactionScope tx("PayMgr::handleRefundRecordResponse");
    const QByteArray condition = refundIdCondition(refundId);
    if (!tables.DbUpdate(kRefundTable, row, condition))
        return;
    for (const DbRecord &refund : tables.DbSelect(kRefundTable, { "transaction_id" }, condition))
        syncRefundedAmount(refund.value("transaction_id").toLongLong());
    if (!tx.commit()) {
        qWarning() << "PayMgr::handleRefundRecordResponse not stored:" << refundId;
        return;
    }
    bookRefundsGivenBack();
}

void PayMgr::bookRefundsGivenBack()
{
    bookCardRefunds();
    bookTableRefunds();
}

void PayMgr::bookTableRefunds()
{
    // A table bill's payment the counter gave back (or a reversal did without booking it): the bill
    // and the day no longer count it.
    // Only refunds this version made (their run is on file): one an earlier version made and never
    // booked is left as it stands, dated where it was, and the cashier told of it once, rather than
    // booked on whatever day the first refund after the update comes.
    const auto unbooked = [](const char *types) {
        return "status = 8 AND transaction_id in (select p.id from online_pay_order_record p "
               "join orders o on o.id = p.orders_tb_id and o.type in ("
            + QByteArray(types) + ") where p.status = 8 and p.source = 0)";
    };
    // Whatever the order is now: a table bill running or closed, a goods or an assistant order.
    QList<qint64> transactions;
    DBTableMgr &tables = DBTableMgr::GetInstance();
    for (const DbRecord &row : tables.DbSelect(kRefundTable, { "transaction_id" },
             unbooked("1, 2, 6") + " AND coalesce(run, '') not in ('', '" + QByteArray(kEarlierRun) + "')"))
        transactions << row.value("transaction_id").toLongLong();
    // Of an earlier version's refunds only table bills' are told: among those of goods and assistant
    // orders are their returns' and reversals', which booked them without a run on file.
    const QByteArray unbookedTable = unbooked("1");
    // Told once: the refund's run is marked as told, so later calls neither tell it again nor book it.
    const DbRecordList earlier = tables.DbSelect(kRefundTable, { "primary_id", "transaction_id", "refund_amt",
        "refund_time" }, unbookedTable + " AND coalesce(run, '') = ''");
    if (!earlier.isEmpty()) {
        TransactionScope told("PayMgr::bookTableRefunds");
        QStringList primaries;
        for (const DbRecord &row : earlier) {
            primaries << SqlQuote::text(QString::fromUtf8(row.value("primary_id")));
            Database::recordError(QStringLiteral("早期版本的柜台退款未从账单扣除：交易")
                    + QString::fromUtf8(row.value("transaction_id")) + QStringLiteral("，退款")
                    + Money::fixed(JsonRead::moneyOr(QString::fromUtf8(row.value("refund_amt")), 0))
                    + QStringLiteral("元（") + QString::fromUtf8(row.value("refund_time"))
                    + QStringLiteral("），请核对该账单"),
                QStringLiteral("PayMgr::bookTableRefunds"), __LINE__);
        }
        if (!Write::run(QStringLiteral("update online_pay_refund_record set run = '") + kEarlierRun
                    + QStringLiteral("' where primary_id in (") + primaries.join(QLatin1Char(',')) + QLatin1Char(')'),
                Mirror::None, "PayMgr::bookTableRefunds", __LINE__)
            || !told.commit())
            qWarning() << "PayMgr::bookTableRefunds: earlier refunds not marked as told";
    }
    // Each payment on its own, booked and told together: one that cannot be booked now stays for
    // the next re-check without holding the others. An order that moved since its refund was asked
    // (reversed, paid again) or held less than went back needs the cashier.
    for (const qint64 transaction : std::set<qint64>(transactions.cbegin(), transactions.cend())) {
        TransactionScope tx("PayMgr::bookTableRefunds", TransactionScope::Savepoint);
        QString todo;
        if (!OrderMgr::GetInstance().bookGivenBackApart({ transaction }, &todo, false)) {
            tx.rollback();
            qWarning() << "PayMgr::bookTableRefunds kept for the next re-check:" << transaction;
            continue;
        }
        if (!todo.isEmpty())
            Database::recordError(QStringLiteral("在线支付退款已从订单扣回：") + todo,
                QStringLiteral("PayMgr::bookTableRefunds"), __LINE__);
        if (!tx.commit())
            qWarning() << "PayMgr::bookTableRefunds kept for the next re-check:" << transaction;
    }
}

void PayMgr::bookCardRefunds()
{
    // Each on its own: one that cannot be booked now stays pending for the next re-check.
    for (const qint64 order : CardOrders::refundsGivenBack()) {
        TransactionScope tx("PayMgr::bookCardRefunds", TransactionScope::Savepoint);
        const QJsonObject reply = CardOrders::bookGivenBack(order);
        if (reply.value(QStringLiteral("status")).toInt() != 200 || !tx.commit())
            qWarning() << "PayMgr::bookCardRefunds kept pending:" << order << compact(reply);
    }
}

// ---- the batch refund -----------------------------------------------------------------------

double PayMgr::refundableAmount(qint64 transactionId, double paid)
{
    double refunded = 0;
    for (const DbRecord &refund : DBTableMgr::GetInstance().DbSelect(kRefundTable, { "refund_amt" },
             "transaction_id = " + SqlQuote::integer(transactionId).toUtf8() + " AND status in (1, 2, 8)"))
        refunded += JsonRead::moneyOr(QString::fromUtf8(refund.value("refund_amt")), 0);
    return Money::cents(paid - refunded, Money::Rounding::Binary);
}

QString PayMgr::refusedRefundLine(const QByteArray &transactionCondition, double money, const char *label)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const DbRecordList rows = tables.DbSelect(
        kOrderTable, { "id", "pay_amt" }, transactionCondition + " AND status in (8, 1017)");
    if (rows.isEmpty())
        return QStringLiteral("退款失败，未查询到支付记录");
    const qint64 id = rows.first().value("id").toLongLong();
    const double left
        = refundableAmount(id, JsonRead::moneyOr(QString::fromUtf8(rows.first().value("pay_amt")), 0));
    if (Money::exceeds(money, left, Money::Precision::Cents)) {
        qWarning() << label << "refused: refund" << Money::fixed(money) << "of transaction" << id
                   << "above what is left" << Money::fixed(left);
        return QStringLiteral("退款金额超过可退金额");
    }
    return QString();
}

QString PayMgr::checkedBatch(QJsonObject &request, const std::string &ordersTbId)
{
    const QJsonArray lines = batchLines(request);
    std::map<qint64, double> asked;
    for (const QJsonValue &entry : qAsConst(lines)) {
        const QJsonObject line = entry.toObject();
        qint64 transactionId = 0;
        double money = 0;
        if (!JsonRead::integer(line.value(QStringLiteral("transaction_id")), &transactionId)
            || !JsonRead::money(line.value(QStringLiteral("money")), &money)
            || !Money::isPositive(money, Money::Precision::Cents) || !Money::hasAtMostTwoDecimals(money))
            return QStringLiteral("退款金额错误");
        asked[transactionId] += money;
    }
    for (const auto &entry : asked) {
        const QString refused
            = refusedRefundLine("id = " + SqlQuote::integer(entry.first).toUtf8() + " AND source = 0",
                entry.second, "PayMgr::NewRefund");
        if (!refused.isEmpty())
            return refused;
    }

    // One key per batch: a batch sent again after its answer was lost carries the same key, and
    // the service refunds it once. Without a key from the caller it is made from the batch and
    // the refunds its transactions have so far, so that a later refund gets a new one.
    if (request.value(QStringLiteral("request_key")).toString().isEmpty()) {
        QByteArray text = QByteArray::fromStdString(ordersTbId);
        int earlier = 0;
        for (const auto &entry : asked) {
            text += '|' + QByteArray::number(entry.first) + ':' + Money::fixed(entry.second).toUtf8();
            earlier += DBTableMgr::GetInstance().DbSelectCount(
                kRefundTable, "transaction_id = " + SqlQuote::integer(entry.first).toUtf8());
        }
        text += '|' + QByteArray::number(earlier);
        request.insert(QStringLiteral("request_key"),
            QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex()));
    }

    return QString();
}

QString PayMgr::checkingText()
{
    return tables::paymentAsk::checkingText();
}

QJsonObject PayMgr::checkingReply()
{
    return QJsonObject { { QStringLiteral("status"), 400 }, { QStringLiteral("message"), checkingText() },
        { QStringLiteral("data"), QJsonValue() }, { QStringLiteral("checking"), true } };
}

std::optional<QJsonObject> PayMgr::NewRefund(QJsonObject request, ReplyDone done)
{
    QLOG_INFO() << compact(request) << "聚合退款参数_oReqBody"
                << "PayMgr::NewRefund";
    if (m_account->accountState != 1)
        return BridgeReply::fail(QStringLiteral("账户状态未激活"));
    // The rows of a refund the service made must stay stored whatever the caller does next; a
    // caller's open transaction could roll them back.
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        qWarning() << "PayMgr::NewRefund refused inside an open transaction";
        return BridgeReply::fail(QStringLiteral("退款失败，请重试"));
    }
    const std::map<std::string, std::string> context { { "orders_tb_id",
        std::to_string(JsonRead::integerOr(request.value(QStringLiteral("orders_id")), 0)) } };
    request.remove(QStringLiteral("orders_id"));
    // The command that asks travels only in the refund rows, never to the service.
    const QString road = JsonRead::textOr(request.take(QStringLiteral("road")), QStringLiteral("refund"));
    // So does what the asking command books once the money went back (found by the re-check).
    const QJsonValue booksAs = request.take(QStringLiteral("reversal"));
    if (!request.contains(QStringLiteral("remark")))
        request.insert(QStringLiteral("remark"), QJsonValue());
    else if (request.value(QStringLiteral("remark")).toString().isEmpty()
        && request.value(QStringLiteral("remark")).isString())
        request.insert(QStringLiteral("remark"), QStringLiteral("聚合支付退款"));

    // A batch of these transactions asked before, its answer lost: the service says first what
    // became of it. The same batch refunded then is answered as done, and sent no more.
    // A refusal before anything is sent is answered now; the service's answer later.
    NowOrLater call(std::move(done));
    const ReplyDone answer = call.answer();
    const bool settling = settleEarlierBatch(request, context.at("orders_tb_id"),
        [this, request, context, road, booksAs, answer](const std::optional<QJsonObject> &earlier) {
            if (earlier)
                return answer(*earlier);
            newRefundChecked(request, context, road, booksAs, answer);
        });
    if (!settling)
        newRefundChecked(request, context, road, booksAs, answer);
    return call.now();
}

void PayMgr::newRefundChecked(QJsonObject request, const std::map<std::string, std::string> &context,
    const QString &road, const QJsonValue &booksAs, ReplyDone done)
{
    // Never beyond what a transaction has left: its payment less its refunds applied or done.
    const QString refused = checkedBatch(request, context.at("orders_tb_id"));
    if (!refused.isEmpty())
        return done(BridgeReply::fail(refused));

    // Recorded before it is sent: if the answer is lost, the re-check finds what became of it,
    // and meanwhile the amount is not refunded a second time.
    std::map<std::string, std::string> asking = context;
    const std::optional<QByteArray> asked = recordAskedRefunds(request, context.at("orders_tb_id"),
        booksAs.isObject()
            ? QString::fromUtf8(QJsonDocument(booksAs.toObject()).toJson(QJsonDocument::Compact))
            : QString(),
        road);
    if (!asked)
        return done(BridgeReply::fail(QStringLiteral("退款记录保存失败，请重试")));
    asking["asked"] = asked->toStdString();
    // It books only once its money went back (see sendNewRefund).
    if (booksAs.isObject())
        asking["books"] = "1";
    sendNewRefund(request, asking, std::move(done));
}

struct PayMgr::RefundWait
{
    QJsonArray refunds;
    QDeadlineTimer deadline; // bounded by its own deadline, also when another refund waits around it
    int refunded = 0;
    int failed = 0;
    int position = 0;
    QJsonObject reply; // the answer's reply, which the final states complete
    ReplyDone done; // the reply; with `settled`, only the being-checked one when the wait ends first
    // Given the refunds with their final states instead of a reply, when set.
    std::function<void(const QJsonArray &)> settled;
};

void PayMgr::sendNewRefund(
    const QJsonObject &request, const std::map<std::string, std::string> &asking, ReplyDone done)
{
    // Out while its answer is awaited: no other road takes the order's money meanwhile.
    const QString key = request.value(QStringLiteral("request_key")).toString();
    tables::paymentAsk::sending(key);
    const std::string url = g_strServiceUrl + "/api/pay/batchRefund";
    const bool booksAs = asking.count("books") != 0;
    askApart([this, url, request] { return PostPayToWeb(url, request); },
        [this, key, asking, booksAs, done](const QJsonObject &answer) {
            tables::paymentAsk::answered(key);
            if (JsonRead::integerOr(answer.value(QStringLiteral("code")), 0) == kNoAnswer) {
                // The service may have refunded: the rows stay asked for the re-check, and the
                // sender is told the outcome is being checked.
                return done(checkingReply());
            }
            const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
            const auto underWay = [](const QJsonValue &entry) {
                const qint64 state = JsonRead::integerOr(entry.toObject().value(QStringLiteral("status")), 0);
                return state != 8 && state != 9;
            };
            // A command that books only once its money went back (it named what it books) keeps its
            // rows asked while a refund is under way: the final states, awaited here, are taken as
            // the answer; one still under way when the wait ends is the re-check's to find made and
            // book as asked.
            if (booksAs && answeredOk(answer) && std::any_of(refunds.begin(), refunds.end(), underWay)) {
                auto wait = std::make_shared<RefundWait>();
                wait->refunds = refunds;
                wait->deadline = QDeadlineTimer(m_refundWaitMs);
                wait->done = [done](const QJsonObject &waited) {
                    qWarning() << "PayMgr::NewRefund still under way, kept asked";
                    done(waited);
                };
                wait->settled = [this, answer, asking, done](const QJsonArray &finals) {
                    QJsonObject settledAnswer = answer;
                    settledAnswer.insert(QStringLiteral("data"), finals);
                    QJsonObject reply;
                    newHandleRefundResponse(settledAnswer, reply, asking);
                    if (reply.value(QStringLiteral("status")).toInt() == 400)
                        return done(reply);
                    waitForRefunds(finals, reply, done);
                };
                return queryRefundState(wait);
            }
            QJsonObject reply;
            newHandleRefundResponse(answer, reply, asking);
            if (reply.value(QStringLiteral("status")).toInt() == 400)
                return done(reply);
            waitForRefunds(refunds, reply, done);
        });
}

void PayMgr::newHandleRefundResponse(
    const QJsonObject &answer, QJsonObject &reply, const std::map<std::string, std::string> &context)
{
    handleRefundAnswer(answer, reply, context, "id", "PayMgr::newHandleRefundResponse");
}

void PayMgr::handleRefundAnswer(const QJsonObject &answer, QJsonObject &reply,
    const std::map<std::string, std::string> &context, const char *idKey, const char *caller)
{
    const QString message = JsonRead::textOr(answer.value(QStringLiteral("message")));
    fill(reply, QJsonObject { { QStringLiteral("status"), 400 }, { QStringLiteral("message"), message } });
    if (!answeredOk(answer)) {
        // Refused: nothing was given back.
        std::set<qint64> transactions;
        TransactionScope tx(caller);
        forgetAskedRefunds(context, &transactions);
        tx.commit();
        fill(reply,
            QJsonObject { { QStringLiteral("status"), 400 }, { QStringLiteral("message"), message },
                { QStringLiteral("data"), QJsonValue() } });
        return;
    }
    const QJsonArray refunds = answer.value(QStringLiteral("data")).toArray();
    // Taken without the refunds it made: what became of the money is not told, and the rows stay
    // asked for the re-check (the order's money commands wait for it).
    if (refunds.isEmpty()) {
        qWarning() << caller << "answered without its refunds, kept asked:" << compact(answer);
        fill(reply, checkingReply());
        return;
    }
    std::set<qint64> transactions;
    std::set<qint64> reported;
    for (const QJsonValue &entry : refunds)
        reported.insert(JsonRead::integerOr(entry.toObject().value(QStringLiteral("transaction_id")), 0));
    TransactionScope tx(caller);
    // The service answered: its report replaces what was recorded as asked; a line it left out
    // stays asked.
    forgetAskedRefunds(context, &transactions, &reported);
    for (const QJsonValue &entry : refunds) {
        const QJsonObject refund = entry.toObject();
        writeRefundObject(refund, context, idText(refund.value(QLatin1String(idKey))).toUtf8());
        transactions.insert(JsonRead::integerOr(refund.value(QStringLiteral("transaction_id")), 0));
        QJsonObject outcome;
        switch (JsonRead::integerOr(refund.value(QStringLiteral("status")), 0)) {
        case 1:
            outcome = BridgeReply::ok(QStringLiteral("已申请退款"));
            break;
        case 8:
            outcome = BridgeReply::ok(QStringLiteral("退款完成"));
            break;
        case 9:
            outcome = BridgeReply::fail(JsonRead::textOr(refund.value(QStringLiteral("resp_desc"))));
            break;
        default:
            continue;
        }
        outcome.insert(QStringLiteral("data"), QJsonValue());
        fill(reply, outcome);
        qDebug() << reply << "_oResData" << caller;
    }
    for (const qint64 transaction : transactions)
        syncRefundedAmount(transaction);
    if (!tx.commit()) {
        // The service has answered; what it reported could not be kept. The state queries and
        // the re-check find the refunds by their ids.
        qWarning() << caller << "refund rows not stored:" << compact(answer);
        fill(reply,
            QJsonObject { { QStringLiteral("status"), 400 },
                { QStringLiteral("message"), QStringLiteral("退款记录保存失败，请核对退款状态") },
                { QStringLiteral("data"), QJsonValue() } });
    }
}

bool PayMgr::earlierCardRefund(qint64 ordersId, std::function<void(std::optional<QJsonObject>)> then)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray ofOrder = "orders_tb_id = " + QByteArray::number(ordersId);
    const QByteArray asked = ofOrder + " AND status = " + QByteArray::number(kRefundAsked);
    if (tables.DbSelectCount("orders", "type = 5 AND id = " + QByteArray::number(ordersId)) == 0
        || tables.DbSelectCount(kRefundTable, asked) == 0)
        return false;
    settleAskedRefunds(ofOrder, [ordersId, ofOrder, asked, then] {
        DBTableMgr &tables = DBTableMgr::GetInstance();
        if (tables.DbSelectCount(kRefundTable, asked) > 0)
            return then(BridgeReply::fail(QStringLiteral("上一笔退款结果未知，请稍后再试")));
        double price = 0;
        for (const DbRecord &order :
            tables.DbSelect("orders", { "order_price" }, "id = " + QByteArray::number(ordersId)))
            price = JsonRead::moneyOr(QString::fromUtf8(order.value("order_price")), 0);
        double made = 0;
        for (const DbRecord &refund :
            tables.DbSelect(kRefundTable, { "refund_amt" }, ofOrder + " AND status = 8"))
            made += JsonRead::moneyOr(QString::fromUtf8(refund.value("refund_amt")), 0);
        if (Money::exceeds(price, made, Money::Precision::Cents))
            return then(std::nullopt);
        QLOG_INFO() << "PayMgr: card refund" << ordersId << "was given back already, nothing sent";
        then(BridgeReply::ok(QStringLiteral("退款成功")));
    });
    return true;
}

bool PayMgr::settleEarlierBatch(const QJsonObject &request, const std::string &ordersTbId,
    std::function<void(std::optional<QJsonObject>)> then)
{
    const QJsonArray lines = batchLines(request);
    QByteArrayList transactions;
    for (const QJsonValue &entry : lines)
        transactions << QByteArray::number(
            JsonRead::integerOr(entry.toObject().value(QStringLiteral("transaction_id")), 0));
    if (transactions.isEmpty())
        return false;
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const QByteArray ofBatch = "orders_tb_id = " + SqlQuote::text(QString::fromStdString(ordersTbId)).toUtf8()
        + " AND transaction_id in (" + transactions.join(',') + ")";
    const DbRecordList asked = tables.DbSelect(kRefundTable, { "primary_id", "transaction_id", "refund_amt" },
        ofBatch + " AND status = " + QByteArray::number(kRefundAsked));
    if (asked.isEmpty())
        return false;
    settleAskedRefunds(ofBatch, [asked, lines, then] {
        DBTableMgr &tables = DBTableMgr::GetInstance();
        QByteArrayList primaries;
        for (const DbRecord &row : asked)
            primaries << SqlQuote::text(QString::fromUtf8(row.value("primary_id"))).toUtf8();
        const QByteArray those = "primary_id in (" + primaries.join(',') + ")";
        if (tables.DbSelectCount(kRefundTable, those + " AND status = " + QByteArray::number(kRefundAsked))
            > 0)
            return then(BridgeReply::fail(QStringLiteral("上一笔退款结果未知，请稍后再试")));
        QJsonArray made;
        for (const DbRecord &row :
            tables.DbSelect(kRefundTable, { "transaction_id", "refund_amt" }, those + " AND status = 8"))
            made.append(
                QJsonObject { { QStringLiteral("transaction_id"), row.value("transaction_id").toLongLong() },
                    { QStringLiteral("money"),
                        JsonRead::moneyOr(QString::fromUtf8(row.value("refund_amt")), 0) } });
        if (made.size() == asked.size() && lineKeys(made) == lineKeys(lines)) {
            QLOG_INFO() << "PayMgr::NewRefund: the same batch was refunded already, nothing sent";
            return then(BridgeReply::ok(QStringLiteral("退款成功")));
        }
        then(std::nullopt);
    });
    return true;
}

std::optional<QByteArray> PayMgr::recordAskedRefunds(
    const QJsonObject &request, const std::string &ordersTbId, const QString &reversal, const QString &road)
{
    const QJsonArray lines = batchLines(request);
    TransactionScope tx("PayMgr::recordAskedRefunds");
    QByteArrayList primaries;
    for (const QJsonValue &entry : qAsConst(lines)) {
        const QJsonObject line = entry.toObject();
        const std::optional<qint64> primary = SnowflakeGuidMgr::GetInstance().tryNextId();
        if (!primary)
            return std::nullopt;
        const qint64 transaction = JsonRead::integerOr(line.value(QStringLiteral("transaction_id")), 0);
        DbRecord row { { "primary_id", QByteArray::number(*primary) },
            { "orders_tb_id", QByteArray::fromStdString(ordersTbId) },
            { "transaction_id", QByteArray::number(transaction) },
            { "refund_amt",
                Money::fixed(JsonRead::moneyOr(line.value(QStringLiteral("money")), 0)).toUtf8() },
            { "status", QByteArray::number(kRefundAsked) },
            { "request_key", request.value(QStringLiteral("request_key")).toString().toUtf8() },
            { "reversal", reversal.toUtf8() }, { "road", road.toUtf8() },
            { "run", tables::paymentAsk::thisRun().toUtf8() },
            { "reason",
                JsonRead::textOr(request.value(QStringLiteral("remark")), QStringLiteral("聚合支付退款"))
                    .toUtf8() } };
        fillRefundRecordDefaults(row);
        // Kept here alone until the service's word on it: the mirror gets the refund it reports.
        QStringList columns;
        QVariantList values;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            columns << QString::fromUtf8(it.key());
            values << QString::fromUtf8(it.value());
        }
        if (!Write::run(Write::Statement(QStringLiteral("insert into online_pay_refund_record (")
                                + columns.join(QLatin1Char(',')) + QStringLiteral(") values (")
                                + QStringLiteral(",?").repeated(columns.size()).mid(1) + QLatin1Char(')'),
                            values),
                Mirror::None, "PayMgr::recordAskedRefunds", __LINE__))
            return std::nullopt;
        primaries << QByteArray::number(*primary);
    }
    if (!tx.commit())
        return std::nullopt;
    return primaries.join(',');
}

std::optional<PayMgr::AskedBatch> PayMgr::askedBatch(
    const QJsonObject &request, const std::string &ordersTbId)
{
    const QStringList wanted = lineKeys(batchLines(request));
    if (wanted.isEmpty())
        return std::nullopt;
    std::map<QString, std::pair<QByteArrayList, QJsonArray>> byKey;
    for (const DbRecord &row : DBTableMgr::GetInstance().DbSelect(kRefundTable,
             { "primary_id", "transaction_id", "refund_amt", "request_key" },
             "status = " + QByteArray::number(kRefundAsked)
                 + " AND orders_tb_id = " + SqlQuote::text(QString::fromStdString(ordersTbId)).toUtf8())) {
        auto &batch = byKey[QString::fromUtf8(row.value("request_key"))];
        batch.first << row.value("primary_id");
        batch.second.append(QJsonObject {
            { QStringLiteral("transaction_id"), row.value("transaction_id").toLongLong() },
            { QStringLiteral("money"), JsonRead::moneyOr(QString::fromUtf8(row.value("refund_amt")), 0) } });
    }
    for (const auto &entry : byKey)
        if (!entry.first.isEmpty() && lineKeys(entry.second.second) == wanted)
            return AskedBatch { entry.first, entry.second.first.join(',') };
    return std::nullopt;
}

void PayMgr::forgetAskedRefunds(const std::map<std::string, std::string> &context,
    std::set<qint64> *transactions, const std::set<qint64> *only)
{
    const auto asked = context.find("asked");
    if (asked == context.end() || asked->second.empty())
        return;
    QByteArrayList quoted;
    for (const QByteArray &primary : QByteArray::fromStdString(asked->second).split(','))
        quoted << SqlQuote::text(QString::fromUtf8(primary)).toUtf8();
    QByteArray condition
        = "status = " + QByteArray::number(kRefundAsked) + " AND primary_id in (" + quoted.join(',') + ")";
    if (only) {
        QByteArrayList ids;
        for (const qint64 transaction : *only)
            ids << QByteArray::number(transaction);
        condition += " AND transaction_id in (" + ids.join(',') + ")";
    }
    DBTableMgr &tables = DBTableMgr::GetInstance();
    for (const DbRecord &row : tables.DbSelect(kRefundTable, { "transaction_id" }, condition))
        transactions->insert(row.value("transaction_id").toLongLong());
    Write::run(QStringLiteral("delete from online_pay_refund_record where ") + QString::fromUtf8(condition),
        Mirror::None, "PayMgr::forgetAskedRefunds", __LINE__);
}

void PayMgr::fillRefundRecordDefaults(DbRecord &row)
{
    const QByteArray now = timeText().toUtf8();
    const std::pair<const char *, QByteArray> defaults[] = { { "id", "0" }, { "transaction_id", "0" },
        { "refund_amt", "0" }, { "status", "0" }, { "reason", "" }, { "req_id", "" }, { "seq_id", "" },
        { "resp_desc", "" }, { "result", "" }, { "req_date", now }, { "refund_time", now },
        { "created_at", now }, { "updated_at", now }, { "run", tables::paymentAsk::thisRun().toUtf8() } };
    for (const auto &entry : defaults)
        if (!row.contains(entry.first))
            row.insert(entry.first, entry.second);
}

void PayMgr::writeRefundObject(
    const QJsonObject &object, const std::map<std::string, std::string> &context, const QByteArray &refundId)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    DbRecord row = recordOf(object);
    if (!refundId.isEmpty())
        row.insert("id", refundId);
    // A later report of the same refund updates its row: found by the service's request id,
    // or by the refund's id when it has none.
    const QString reqId = JsonRead::textOr(object.value(QStringLiteral("req_id")));
    const QByteArray where = reqId.isEmpty() ? refundIdCondition(QString::fromUtf8(row.value("id", "0")))
                                             : "req_id = " + SqlQuote::text(reqId).toUtf8();
    if (tables.DbSelectCount(kRefundTable, where) > 0) {
        tables.DbUpdate(kRefundTable, row, where);
        return;
    }
    const std::optional<qint64> primary = SnowflakeGuidMgr::GetInstance().tryNextId();
    if (!primary) {
        qWarning() << "PayMgr: refund row without a key, the clock went back:" << compact(object);
        return;
    }
    row.insert("primary_id", QByteArray::number(*primary));
    const auto order = context.find("orders_tb_id");
    row.insert(
        "orders_tb_id", order == context.end() ? QByteArray() : QByteArray::fromStdString(order->second));
    if (!row.contains("reason") || row.value("reason").isEmpty())
        row.insert("reason", "聚合支付退款");
    fillRefundRecordDefaults(row);
    tables.DbInsert(kRefundTable, row);
}


void PayMgr::waitForRefunds(const QJsonArray &refunds, const QJsonObject &reply, ReplyDone done)
{
    if (refunds.isEmpty())
        return done(reply);
    auto wait = std::make_shared<RefundWait>();
    wait->refunds = refunds;
    wait->deadline = QDeadlineTimer(m_refundWaitMs);
    wait->reply = reply;
    wait->done = std::move(done);
    queryRefundState(wait);
}

void PayMgr::queryRefundState(const std::shared_ptr<RefundWait> &wait)
{
    const QString id = QString::number(
        JsonRead::integerOr(wait->refunds.at(wait->position).toObject().value(QStringLiteral("id")), 0));
    AskPayToWeb(WebPayUrl::g_strRefundStatusUrl, QJsonObject { { QStringLiteral("id"), id } },
        [this, wait, id](const QJsonObject &answer) {
            QJsonObject scratch;
            const int state = takeRefundStatus(id, answer, scratch);
            const bool final = state == 8 || state == 9;
            if (state == 8)
                ++wait->refunded;
            else if (state == 9)
                ++wait->failed;
            if (final) {
                QJsonObject refund = wait->refunds.at(wait->position).toObject();
                refund.insert(QStringLiteral("status"), state);
                wait->refunds.replace(wait->position, refund);
            }
            if (wait->refunded + wait->failed == wait->refunds.size()) {
                if (wait->settled)
                    return wait->settled(wait->refunds);
                fill(wait->reply,
                    BridgeReply::ok(wait->failed == 0 ? QStringLiteral("退款成功")
                                                      : QStringLiteral("退款失败，请手动进行退款")));
                qDebug() << wait->reply << "_oResData"
                         << "PayMgr::NewRefund";
                return wait->done(wait->reply);
            }
            // Still under way when the wait is over: the refund rows say so, the order's money
            // waits for them, and the sender is told the outcome is being checked.
            if (wait->deadline.hasExpired())
                return wait->done(checkingReply());
            if (final) {
                ++wait->position;
                return queryRefundState(wait);
            }
            QTimer::singleShot(int(std::min<qint64>(kRefundQueryIntervalMs,
                                   std::max<qint64>(wait->deadline.remainingTime(), 0))),
                QCoreApplication::instance(), [this, wait] { queryRefundState(wait); });
        });
}
