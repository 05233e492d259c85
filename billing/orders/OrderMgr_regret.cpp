#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/orders/OrderMgr.h"
#include "billing/session/Prepayments.h"
#include "billing/statements/EraseStatement.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopedValueRollback>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

const char *const kRegret = "OrderMgr::OrderRegret";

// A reversal's refund lines: money of a known pay type, the aggregate service's (type 5) among
// them, which the reversal then holds to the transactions the service gives back.
const tables::payRecord::LineRules kRefundLines { true, false };

OrderMgr::RefundCalls &refundCalls()
{
    static OrderMgr::RefundCalls calls;
    return calls;
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

int statusOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt();
}

// An id list read from the database or built here: decimal ids joined by ",". Anything else is
// refused so that it never reaches statement text.
bool isIdList(const QString &ids)
{
    QList<qint64> parsed;
    return IdList::parse(ids, &parsed) && !parsed.isEmpty();
}

} // namespace

static std::function<QJsonObject(qint64)> &journalRow()
{
    static std::function<QJsonObject(qint64)> row;
    return row;
}

void OrderMgr::connectJournalRow(std::function<QJsonObject(qint64 orderId)> row)
{
    journalRow() = std::move(row);
}

QJsonObject OrderMgr::journalRowOf(qint64 orderId)
{
    return journalRow() ? journalRow()(orderId) : QJsonObject();
}

void OrderMgr::connectRefunds(RefundCalls calls)
{
    refundCalls() = std::move(calls);
}

void OrderMgr::refundBatchNow(const QJsonObject &request, std::function<void(RefundAnswer)> done)
{
    if (!refundCalls().batchNow) {
        RefundAnswer answer;
        answer.outcome = RefundAnswer::Refused;
        answer.book = [] { return BridgeReply::fail(QStringLiteral("在线支付退款未接通")); };
        return done(answer);
    }
    refundCalls().batchNow(request, std::move(done));
}

void OrderMgr::keepRefunds(const QJsonArray &refunds, qint64 ordersTbId)
{
    if (!refunds.isEmpty() && refundCalls().keep)
        refundCalls().keep(refunds, ordersTbId);
}

QString OrderMgr::getOrderTypeName(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("桌台费订单");
    case 2:
        return QStringLiteral("商品订单");
    case 3:
        return QStringLiteral("会员卡充值订单");
    case 4:
        return QStringLiteral("会员卡续费订单");
    case 5:
        return QStringLiteral("会员卡退费订单");
    case 6:
        return QStringLiteral("助教") + g_strSuperAssistantMessage + QStringLiteral("订单");
    default:
        return QStringLiteral("未知订单");
    }
}

void OrderMgr::logRegretOperation(QString orderIdText, QString typeName, QString message, bool success)
{
    Database::operationLog(success ? QStringLiteral("重要") : QStringLiteral("错误"), QStringLiteral("定单"),
        QStringLiteral("反结账"),
        orderIdText + QStringLiteral("号") + typeName + QStringLiteral(":") + message);
}

QJsonObject OrderMgr::OrderRegret(QJsonObject request)
{
    return OrderRegret(std::move(request), nullptr);
}

QJsonObject OrderMgr::OrderRegret(QJsonObject request, LaterRefunds *later)
{
    const QScopedValueRollback<LaterRefunds *> laterRun(m_later, later);
    qInfo().noquote() << "[OrderRegret] 反结账请求:" << compact(request);
    const int id = int(JsonRead::integerOr(request.value(QStringLiteral("id")), 0));
    int isReturn = int(JsonRead::integerOr(request.value(QStringLiteral("is_return")), 0));
    const int isScreenAlone = int(JsonRead::integerOr(request.value(QStringLiteral("is_screen_alone")), 0));
    const QJsonObject pay = request.value(QStringLiteral("pay")).toObject();
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString orderIdText = QString::number(id);

    QJsonObject reply;
    TransactionScope tx(kRegret);
    if (!tx.isActive()) {
        reply = BridgeReply::fail(QStringLiteral("数据库事务启动失败"));
        logRegretOperation(
            orderIdText, QStringLiteral("未知"), reply.value(QStringLiteral("message")).toString(), false);
        return reply;
    }
    m_plan = RefundPlan();

    try {
        OrderInfo order;
        if (!validateOrder(id, reply, order)) {
            tx.rollback();
            return reply;
        }
        if (order.user_cloud_id != 0 || order.origin_stadium != 0) {
            tx.rollback();
            return BridgeReply::fail(QStringLiteral("跨店消费不允许反结账"));
        }
        // The door refuses a reversal while money of its order is asked of a peer, but lets the
        // reversal that asked through once its answer was lost: only the same reversal, giving the
        // same money back, sends it once more under its own key. The booking of an answered ask is
        // that ask's own.
        // A reversal the program runs itself (a smart screen's request refused) meets no door.
        if (!(later && later->answered)) {
            const tables::paymentAsk::State asked = tables::paymentAsk::of(order.id, kRegret);
            if (asked == tables::paymentAsk::State::Out
                || (asked == tables::paymentAsk::State::Lost && !(later && isReturn == 1))) {
                tx.rollback();
                return BridgeReply::fail(tables::paymentAsk::busyTextOf(order.id));
            }
        }
        QList<int> memberIds;
        if (!validateMemberBindingOrder(id, order.type, memberIds, reply)
            || !validateMemberIntegral(memberIds, id, orderIdText, order.type, reply)) {
            tx.rollback();
            return reply;
        }

        QString billId;
        if (order.type == 1) {
            const auto bill
                = firstRow(QStringLiteral("SELECT id FROM billingRecord WHERE type = 1 AND order_id = ?"),
                    { id }, "OrderMgr::OrderRegret");
            if (!bill) {
                tx.rollback();
                return BridgeReply::fail(QStringLiteral("未找到账单记录"));
            }
            billId = bill->value(0).toString();
        }
        if (const auto refusal
            = refundLinesRefusal(order, billId, request.value(QStringLiteral("pay")), isReturn)) {
            tx.rollback();
            return *refusal;
        }

        // The journal's row of the order as paid, read before the reversal touches any of its rows,
        // and of the orders of the tables merged into its bill, paid with it (the reversal clears
        // their pay time).
        const QJsonObject asPaid = journalRow() ? journalRow()(order.id) : QJsonObject();
        QJsonArray mergedAsPaid;
        if (order.type == 1 && journalRow()) {
            const QString group = Database::relatedBillingIds(billId);
            const QString others = isIdList(group) ? getRelatedOrderIds(group, order.id) : QString();
            if (isIdList(others))
                eachRow(
                    QStringLiteral("SELECT id FROM orders WHERE status <> 1 AND coalesce(pay_time, '') <> '' "
                                   "AND id IN (")
                        + others + QStringLiteral(") ORDER BY id"),
                    {}, kRegret, [&mergedAsPaid](const QSqlQuery &q) {
                        const QJsonObject row = journalRow()(q.value(0).toLongLong());
                        if (!row.isEmpty())
                            mergedAsPaid.append(row);
                    });
        }
        const QJsonObject eraseLine = EraseStatement::lineOf(order.id);
        // The order stays counted on the day it was paid (a table bill keeps its group's with its
        // other records).
        if (order.type != 1 && order.type != 5
            && !tables::orders::keepReversal(QString::number(order.id), now, kRegret, __LINE__)) {
            tx.rollback();
            return BridgeReply::fail(QStringLiteral("反结账失败"));
        }
        switch (order.type) {
        case 1:
            reply = processBillingOrderRegret(order, billId, orderIdText, pay, isReturn, now);
            break;
        case 2:
            reply = processCommodityOrderRegret(order, orderIdText, pay, isReturn, now, isScreenAlone);
            break;
        case 3:
        case 4:
            reply = processMemberRechargeRegret(order, orderIdText, pay, isReturn, now);
            break;
        case 5:
            reply = BridgeReply::fail(QStringLiteral("会员卡退款订单不可反结账"));
            logRegretOperation(
                orderIdText, getOrderTypeName(5), reply.value(QStringLiteral("message")).toString(), false);
            break;
        case 6:
            reply = processAssistantOrderRegret(order, orderIdText, pay, isReturn, now);
            break;
        default:
            reply = BridgeReply::fail(QStringLiteral("未知的订单类型"));
            logRegretOperation(orderIdText, QStringLiteral("未知"),
                reply.value(QStringLiteral("message")).toString(), false);
            break;
        }
        if (statusOf(reply) != 200) {
            tx.rollback();
            return reply;
        }
        const auto text = [](const QJsonObject &row) {
            return row.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)));
        };
        const QVariant merged = mergedAsPaid.isEmpty()
            ? QVariant()
            : QVariant(QString::fromUtf8(QJsonDocument(mergedAsPaid).toJson(QJsonDocument::Compact)));
        if ((!asPaid.isEmpty() || !eraseLine.isEmpty() || !mergedAsPaid.isEmpty())
            && !Write::run(
                Write::Statement(QStringLiteral("update orderReversal set paid_row = ?, erase_row = ?, "
                                                "merged_rows = ? where order_id = ? and time = ? and "
                                                "paid_row is null"),
                    { text(asPaid), text(eraseLine), merged, order.id, now }),
                Mirror::None, kRegret, __LINE__)) {
            tx.rollback();
            return BridgeReply::fail(QStringLiteral("反结账失败"));
        }

        // The day paid keeps its figures; the reversal's own rows belong to today's business day.
        Database::refreshStatement(order.pay_date);
        const QString today = BusinessDay::textOf(SystemClock::now());
        if (today != order.pay_date)
            Database::refreshStatement(today);

        // Money leaves the venue last: only once every row of the reversal is written does the
        // payment service give the online payments back, and a refusal undoes the reversal.
        QJsonObject refunded = runOnlineRefunds(m_plan);
        // A trial that would ask for refunds stops here: they are asked once nothing is open.
        if (later && !later->answered && (later->asks() || later->trialOnly)) {
            tx.rollback();
            return QJsonObject();
        }
        if (statusOf(refunded) != 200) {
            tx.rollback();
            // The refunds the service made are stored again: the money has left all the same.
            const QJsonArray made = refunded.take(QStringLiteral("refunds")).toArray();
            const qint64 asked = refunded.take(QStringLiteral("orders_tb_id")).toVariant().toLongLong();
            if (!made.isEmpty() && refundCalls().keep)
                refundCalls().keep(made, asked);
            logRegretOperation(orderIdText, getOrderTypeName(order.type),
                refunded.value(QStringLiteral("message")).toString(), false);
            return refunded;
        }
        logRegretOperation(orderIdText, getOrderTypeName(order.type), QStringLiteral("反结账成功"), true);
        if (!tx.commit()) {
            reply.insert(QStringLiteral("status"), 400);
            reply.insert(QStringLiteral("message"), QStringLiteral("事务提交失败"));
            if (!m_plan.refunded.isEmpty()) {
                // The refunds are stored again, as after a refused refund: the money has left.
                if (!m_plan.moved.isEmpty() && refundCalls().keep)
                    refundCalls().keep(m_plan.moved, m_plan.ordersTbId);
                // The service has given the money back but the order is still paid: the cashier
                // must know, and the error table keeps what was refunded for whoever settles it.
                Database::recordError(QStringLiteral("反结账提交失败，在线支付已退款：订单") + orderIdText
                        + QStringLiteral("，交易") + IdList::join(m_plan.refunded) + QStringLiteral("，金额")
                        + Money::fixed(m_plan.amount),
                    QLatin1String(kRegret), __LINE__);
                reply.insert(QStringLiteral("message"),
                    QStringLiteral("事务提交失败，在线支付已退款") + Money::fixed(m_plan.amount)
                        + QStringLiteral("元，请联系管理员处理"));
            }
            return reply;
        }
        qInfo().noquote() << "[OrderRegret] 反结账成功:" << compact(reply);
        return reply;
    } catch (const std::exception &e) {
        tx.rollback();
        reply.insert(QStringLiteral("status"), 500);
        reply.insert(
            QStringLiteral("message"), QStringLiteral("系统异常: %1").arg(QString::fromUtf8(e.what())));
        logRegretOperation(
            orderIdText, QStringLiteral("未知"), reply.value(QStringLiteral("message")).toString(), false);
        return reply;
    }
}

bool OrderMgr::validateOrder(int orderId, QJsonObject &reply, OrderInfo &order)
{
    const QString sql = QStringLiteral(
        "SELECT id, type, interior_id, erase_price, remark, pay_price, order_price, user_id, member_id, "
        "user_cloud_id, origin_stadium, pay_time FROM orders WHERE status = 1 AND id = ?");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(orderId);
    if (!q.exec()) {
        Database::recordError(sql, QStringLiteral("OrderMgr::validateOrder"), __LINE__);
        reply = BridgeReply::fail(QStringLiteral("数据库查询失败"));
        return false;
    }
    if (!q.next()) {
        reply = BridgeReply::fail(QStringLiteral("订单不存在或状态不正确"));
        return false;
    }
    order.id = q.value(0).toInt();
    order.type = q.value(1).toInt();
    order.interior_id = q.value(2).toInt();
    order.erase_price = q.value(3).toDouble();
    order.remark = q.value(4).toString();
    order.pay_price = q.value(5).toDouble();
    order.order_price = q.value(6).toDouble();
    order.user_id = q.value(7).toInt();
    order.member_id = q.value(8).toInt();
    order.user_cloud_id = q.value(9).toInt();
    order.origin_stadium = q.value(10).toInt();
    order.pay_time = q.value(11).toString();
    // The business day the payment counted on: paid before the opening hour, the day before.
    const QDateTime paid = TimeText::parse(order.pay_time);
    order.pay_date = paid.isValid() ? BusinessDay::textOf(paid) : order.pay_time.left(10);
    order.valid = true;
    return true;
}

bool OrderMgr::refundLinesCents(const QJsonObject &pay, qint64 *cents)
{
    return tables::payRecord::readPayLines(pay, kRefundLines, cents, pay.size());
}

std::optional<QJsonObject> OrderMgr::refundLinesRefusal(
    const OrderInfo &order, const QString &billId, const QJsonValue &payValue, int isReturn)
{
    const QJsonObject wrong = BridgeReply::fail(QStringLiteral("退款金额有误"));
    if (payValue.isUndefined() || payValue.isNull())
        return std::nullopt;
    if (!payValue.isObject())
        return wrong;
    const QJsonObject pay = payValue.toObject();
    // Every line is booked by its key "0" … n − 1: a line under any other key would be read by
    // nothing and book nothing.
    for (auto it = pay.begin(); it != pay.end(); ++it) {
        qint64 key = -1;
        if (!JsonRead::integer(it.key(), &key) || QString::number(key) != it.key() || key < 0
            || key >= pay.size())
            return wrong;
    }
    // The one reader of pay lines: money of a known type only, whole cents, never below zero.
    qint64 typed = 0;
    if (!refundLinesCents(pay, &typed))
        return wrong;
    if (typed == 0)
        return std::nullopt;

    // What the lines give back, by channel: each pay type booked by hand, and the aggregate
    // service (a line of its transaction's type, or one marked as paid online), by transaction
    // named. The fixed code is money booked by hand (the reader above refused a line of it naming a
    // transaction).
    std::map<qint64, qint64> byHand; // pay type → cents
    std::map<qint64, qint64> byOnline; // pay type → cents
    tables::payRecord::OnlineCents byTransaction; // online_id (0: none named) → cents
    for (int i = 0; i < pay.size(); ++i) {
        const QJsonObject line = pay.value(QString::number(i)).toObject();
        double money = 0;
        const QJsonValue value = line.value(QStringLiteral("money"));
        if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty())
            || !JsonRead::amount(value, &money))
            continue;
        const qint64 cents = Money::wholeCents(money, Money::Rounding::Scaled);
        const qint64 type = JsonRead::integerOr(line.value(QStringLiteral("type")), 0);
        if (cents == 0 || type == 0)
            continue;
        if (PayType::needsTransaction(type)
            || JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0) != 0) {
            byOnline[type] += cents;
            byTransaction[JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0)] += cents;
        } else {
            byHand[type] += cents;
        }
    }

    // The lines give back what the order still holds by each channel: what it took, less what
    // earlier reversals gave back and, on a table bill, what a terminal gave back of its
    // prepayment on that channel. The cards go back by themselves and are not lines.
    QString owner;
    QString group;
    switch (order.type) {
    case 1: {
        group = Database::relatedBillingIds(billId);
        if (!isIdList(group))
            group = billId;
        if (!isIdList(group))
            return BridgeReply::fail(QStringLiteral("未找到账单记录"));
        owner = QStringLiteral("billing_record_id IN (") + group + QStringLiteral(") AND (type = 1 OR ")
            + tables::payRecord::givenBackByTerminal() + QLatin1Char(')');
        break;
    }
    case 3:
        owner = QStringLiteral("billing_record_id = %1 AND type = 3").arg(order.member_id);
        break;
    default:
        owner = QStringLiteral("billing_record_id = %1 AND type = %2").arg(order.id).arg(order.type);
        break;
    }
    const auto took = [&owner](qint64 type, bool online) {
        const QString channel = online
            ? (PayType::needsTransaction(type) ? QString()
                                               : QStringLiteral(" AND coalesce(is_online_pay, 0) != 0"))
            : QStringLiteral(" AND coalesce(is_online_pay, 0) = 0");
        return Money::wholeCents(
            Database::selectPrice(QStringLiteral("SELECT SUM(money) as price FROM payRecord WHERE ") + owner
                + QStringLiteral(" AND pay_type = ") + SqlQuote::integer(type) + channel),
            Money::Rounding::Decimal);
    };
    const QJsonObject beyond = BridgeReply::fail(QStringLiteral("退款金额不能超过实收金额"));
    for (const auto &[type, cents] : byHand)
        if (cents > took(type, false))
            return beyond;
    // Nor more in all than every channel still holds together: money given back on a channel
    // other than the one that took it leaves the bill holding less than the channels' own sums. A
    // table bill's is what it holds by its payment lines: goods a card paid at the table go back
    // to the card, never by a line.
    const qint64 stillHeld = order.type == 1
        ? tables::billingRecord::held(group).lines
        : Money::wholeCents(
            Database::selectPrice(QStringLiteral("SELECT SUM(money) as price FROM payRecord WHERE ") + owner),
            Money::Rounding::Decimal);
    if (typed > stillHeld)
        return beyond;
    if (byOnline.empty())
        return std::nullopt;

    // Online money goes back only through the payment service, which gives back the order's paid
    // transactions: a line of it needs the refund asked for and such a transaction behind it.
    if (isReturn != 1)
        return wrong;
    const QString orders = order.type == 1 ? getRelatedOrderIds(group) : QString::number(order.id);
    std::map<qint64, qint64> held; // transaction → cents still paid
    qint64 heldTotal = 0;
    if (isIdList(orders))
        eachRow(
            QStringLiteral("SELECT id, pay_amt - refund_amt FROM online_pay_order_record WHERE status = 8 "
                           "AND pay_amt - refund_amt > 0 AND orders_tb_id IN (")
                + orders + QLatin1Char(')'),
            {}, kRegret, [&](const QSqlQuery &q) {
                const qint64 cents = Money::wholeCents(q.value(1).toDouble(), Money::Rounding::Decimal);
                held[q.value(0).toLongLong()] += cents;
                heldTotal += cents;
            });
    if (heldTotal == 0)
        return wrong;
    qint64 online = 0;
    for (const auto &[transaction, cents] : byTransaction) {
        online += cents;
        if (transaction != 0 && held.count(transaction) == 0)
            return wrong;
        if (transaction != 0 && cents > held[transaction])
            return beyond;
    }
    if (online > heldTotal)
        return beyond;
    for (const auto &[type, cents] : byOnline)
        if (cents > took(type, true))
            return beyond;
    return std::nullopt;
}

bool OrderMgr::validateMemberBindingOrder(
    int orderId, int orderType, QList<int> &memberIds, QJsonObject &reply)
{
    const QString sql = QStringLiteral(
        "SELECT member_id, origin_stadium FROM memberBindingOrder WHERE order_id = ? AND order_type = ?");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(orderId);
    q.addBindValue(orderType);
    if (!q.exec()) {
        Database::recordError(sql, QStringLiteral("OrderMgr::validateMemberBindingOrder"), __LINE__);
        return true;
    }
    while (q.next()) {
        if (q.value(1).toLongLong() != 0) {
            reply = BridgeReply::fail(QStringLiteral("跨店消费不允许反结账"));
            return false;
        }
        memberIds << q.value(0).toInt();
    }
    return true;
}

// ---- payments given back ------------------------------------------------------------------

QJsonObject OrderMgr::onLinePayRefundBefor(QString orderIds)
{
    qInfo().noquote() << "onLinePayRefundBefor: order_ids=" << orderIds;
    if (!isIdList(orderIds))
        return BridgeReply::ok(QString());
    // Only payments still paid are given back: a row already refunded by an earlier reversal
    // (1017) is not refunded again when the order was paid anew.
    bool found = false;
    bool smartScreen = false;
    eachRow(QStringLiteral("SELECT id, pay_amt - refund_amt FROM online_pay_order_record WHERE status = 8 "
                           "AND pay_amt - refund_amt > 0 AND orders_tb_id IN (")
            + orderIds + QStringLiteral(") AND source > 0 LIMIT 1"),
        {}, "OrderMgr::onLinePayRefundBefor", [&](const QSqlQuery &) { smartScreen = true; });
    if (smartScreen && !refundCalls().smartScreenLater)
        return BridgeReply::fail(
            QStringLiteral("智慧屏支付的退款暂不能在反结账中办理，请选择不退回在线支付"));
    eachRow(
        QStringLiteral("SELECT id FROM online_pay_order_record WHERE status = 8 AND pay_amt - refund_amt > 0 "
                       "AND orders_tb_id IN (")
            + orderIds + QLatin1Char(')'),
        {}, "OrderMgr::onLinePayRefundBefor", [&](const QSqlQuery &) { found = true; });
    if (found)
        m_plan.orderIds << orderIds.split(QLatin1Char(','));
    qInfo().noquote() << "找到在线支付记录:" << found;
    return BridgeReply::ok(QString());
}

QJsonObject OrderMgr::runOnlineRefunds(RefundPlan &plan)
{
    if (plan.orderIds.isEmpty())
        return BridgeReply::ok(QString());
    plan.orderIds.removeDuplicates();
    const QString ids = plan.orderIds.join(QLatin1Char(','));
    QJsonArray transactions;
    QJsonArray smartScreen;
    qint64 mainOrder = 0;
    qint64 totalCents = 0; // summed in cents, as every amount of the reversal
    QList<qint64> rows;
    eachRow(QStringLiteral("SELECT id, pay_amt - refund_amt, orders_tb_id, source, order_id FROM "
                           "online_pay_order_record WHERE status = 8 AND pay_amt - refund_amt > 0 AND "
                           "orders_tb_id IN (")
            + ids + QStringLiteral(") ORDER BY rowid"),
        {}, "OrderMgr::runOnlineRefunds", [&](const QSqlQuery &q) {
            const double money = q.value(1).toDouble();
            mainOrder = q.value(2).toLongLong();
            rows << q.value(0).toLongLong();
            totalCents += Money::wholeCents(money, Money::Rounding::Decimal);
            QJsonObject row { { QStringLiteral("transaction_id"), q.value(0).toLongLong() },
                { QStringLiteral("money"), money },
                { QStringLiteral("orders_tb_id"), q.value(2).toLongLong() },
                { QStringLiteral("source"), q.value(3).toLongLong() },
                { QStringLiteral("order_id"), q.value(4).toString() } };
            if (q.value(3).toLongLong() <= 0) {
                transactions.append(row);
            } else {
                row.insert(QStringLiteral("amount"), money);
                // The smart screen's order as a number when it is one; any other id as it is.
                bool numeric = false;
                const qint64 screenOrder = q.value(4).toString().toLongLong(&numeric);
                if (numeric)
                    row.insert(QStringLiteral("order_id"), screenOrder);
                smartScreen.append(row);
            }
        });
    if (rows.isEmpty())
        return BridgeReply::ok(QString());
    const double total = totalCents / 100.0;

    QJsonArray moved; // the refunds the service reports made or under way: all but the failed (9)
    QJsonArray made; // those it reports made (8)
    const auto take = [&](const QJsonObject &answer) {
        for (const QJsonValue &value : answer.value(QStringLiteral("refunds")).toArray()) {
            const int state = value.toObject().value(QStringLiteral("status")).toInt();
            if (state != 9)
                moved.append(value);
            if (state == 8)
                made.append(value);
        }
    };
    const auto refused = [&](const QJsonObject &answer, QString message) {
        if (message.isEmpty())
            message = QStringLiteral("退款失败");
        qWarning().noquote() << "退款接口返回失败:" << compact(answer);
        // The reversal is undone. What was asked for, what the service reports given back and its
        // answer stay on record for whoever settles a refund made in part or answered too late.
        QString record = QStringLiteral("反结账在线支付退款未完成：订单") + ids + QStringLiteral("，交易")
            + IdList::join(rows) + QStringLiteral("，金额") + Money::fixed(total);
        qint64 given = 0; // cents
        QStringList givenText;
        for (const QJsonValue &value : qAsConst(made)) {
            const QJsonObject refund = value.toObject();
            // The service's amount, number or text, through the money reader.
            const double amount = JsonRead::moneyOr(refund.value(QStringLiteral("refund_amt")), 0);
            given += Money::wholeCents(amount, Money::Rounding::Decimal);
            givenText << QStringLiteral("交易")
                    + refund.value(QStringLiteral("transaction_id")).toVariant().toString() + QLatin1Char(' ')
                    + Money::fixed(amount);
        }
        if (!made.isEmpty())
            record += QStringLiteral("，已退款：") + givenText.join(QStringLiteral("、"));
        Database::recordError(record + QStringLiteral("：") + compact(answer),
            QStringLiteral("OrderMgr::onLinePayRefundBefor"), __LINE__);
        QJsonObject reply = BridgeReply::fail(QStringLiteral("在线支付退款失败：") + message
            + (made.isEmpty()
                    ? QString()
                    : QStringLiteral("（已退款") + Money::fixed(given / 100.0) + QStringLiteral("元）")));
        // For the engine to store again once it has rolled back: money that left, or may have.
        if (!moved.isEmpty()) {
            reply.insert(QStringLiteral("refunds"), moved);
            reply.insert(QStringLiteral("orders_tb_id"), mainOrder);
        }
        return reply;
    };
    const auto succeeded = [](const QJsonObject &answer) {
        return statusOf(answer) == 200
            && answer.value(QStringLiteral("message")).toString() == QStringLiteral("退款成功");
    };
    // The payments of `asked` the service does not report given back.
    const auto unanswered = [&made](const QJsonArray &asked) {
        QSet<qint64> given;
        for (const QJsonValue &value : qAsConst(made))
            given.insert(value.toObject().value(QStringLiteral("transaction_id")).toVariant().toLongLong());
        QList<qint64> missing;
        for (const QJsonValue &value : asked) {
            const qint64 id
                = value.toObject().value(QStringLiteral("transaction_id")).toVariant().toLongLong();
            if (!given.contains(id))
                missing << id;
        }
        return missing;
    };
    const QJsonObject batchRequest { { QStringLiteral("transaction"), transactions },
        { QStringLiteral("amount"), total }, { QStringLiteral("orders_id"), mainOrder },
        { QStringLiteral("remark"), QStringLiteral("反结账") } };
    const QJsonObject screenRequest { { QStringLiteral("order_list"), smartScreen },
        { QStringLiteral("venue_id"), g_strStadiumId },
        { QStringLiteral("remark"), QStringLiteral("智慧屏单卖退款") }, { QStringLiteral("refund_type"), 1 },
        { QStringLiteral("order_id"), mainOrder }, { QStringLiteral("port_type"), 5 } };
    if (m_later && !m_later->answered) {
        // A trial: the refunds are noted, to be asked once the trial is rolled back.
        if ((!transactions.isEmpty() && !refundCalls().batchLater)
            || (!smartScreen.isEmpty() && !refundCalls().smartScreenLater))
            return BridgeReply::fail(QStringLiteral("在线支付退款未接通，请选择不退回在线支付"));
        m_later->batch = transactions.isEmpty() ? QJsonObject() : batchRequest;
        m_later->smartScreen = smartScreen.isEmpty() ? QJsonObject() : screenRequest;
        m_later->rows = rows;
        return BridgeReply::ok(QString());
    }
    // The answer asked for the same request, booked here; the order changed meanwhile: not taken
    // here (the caller keeps the refunds it reports).
    const auto answered
        = [](const QJsonObject &request, const QJsonObject &asked, const RefundAnswer &answer, bool *booked) {
              if (request != asked || !answer.book)
                  return BridgeReply::fail(QStringLiteral("订单已变更"));
              *booked = true;
              return answer.book();
          };
    // Online money goes back only as asked by a reversal answered later (OrderRegretLater).
    if (!m_later)
        return BridgeReply::fail(QStringLiteral("在线支付退款暂不能办理，请稍后重试"));
    if (!transactions.isEmpty()) {
        const QJsonObject answer
            = answered(batchRequest, m_later->batch, m_later->batchAnswer, &m_later->batchBooked);
        take(answer);
        if (!succeeded(answer))
            return refused(answer, answer.value(QStringLiteral("message")).toString());
        // A success that leaves a payment out has not given that payment back.
        const QList<qint64> missing = unanswered(transactions);
        if (!missing.isEmpty())
            return refused(answer, QStringLiteral("未退回交易") + IdList::join(missing));
    }
    if (!smartScreen.isEmpty()) {
        const QJsonObject answer = answered(
            screenRequest, m_later->smartScreen, m_later->smartScreenAnswer, &m_later->smartScreenBooked);
        take(answer);
        if (!succeeded(answer))
            return refused(answer, answer.value(QStringLiteral("message")).toString());
    }
    plan.refunded = rows;
    plan.amount = total;
    plan.moved = moved;
    plan.ordersTbId = mainOrder;
    // Exactly the payments given back are marked. The money has left: a mark that fails is kept
    // in the error table and the reversal is still committed, as the order is no longer paid.
    if (!Write::run(
            QStringLiteral("UPDATE online_pay_order_record SET status = 1017 WHERE status = 8 AND id IN (")
                + IdList::join(rows) + QStringLiteral(") AND orders_tb_id IN (") + ids + QLatin1Char(')'),
            Mirror::Update, "OrderMgr::onLinePayRefundBefor", __LINE__))
        qCritical().noquote() << "在线支付已退款，但支付记录未能标记:" << IdList::join(rows);
    return BridgeReply::ok(QStringLiteral("退款成功"));
}

bool OrderMgr::bookRefundLines(const QJsonObject &pay, qint64 owner, int kind, int userId, double *written)
{
    tables::payRecord::Line base;
    base.ownerId = owner;
    base.kind = kind;
    base.refund = true;
    base.isPay = true;
    base.userId = userId;
    base.stamp(SystemClock::now());
    return tables::payRecord::insertPayLines(
        pay, base, "OrderMgr::bookRefundLines", __LINE__, written, pay.size());
}

bool OrderMgr::handleCashPaymentRefund(QString billingId, QJsonObject pay, int userId, bool onlineGivenBack)
{
    // Online money given back leaves the takings also when no line is given back by hand.
    if (pay.isEmpty() && !onlineGivenBack)
        return true;
    QJsonObject lines;
    const int n = pay.size();
    // The online lines are what the service gives back of the bill's aggregate payments, booked
    // below as one line of what those took; the lines booked by hand (the fixed code's too) are
    // booked as they are.
    for (int i = 0; i < n; ++i) {
        const QJsonObject entry = pay.value(QString::number(i)).toObject();
        if (JsonRead::integerOr(entry.value(QStringLiteral("is_online_pay")), 0) == 0
            && !PayType::needsTransaction(JsonRead::integerOr(entry.value(QStringLiteral("type")), 0)))
            lines.insert(QString::number(lines.size()), entry);
    }
    qint64 bill = 0;
    if (!JsonRead::integer(billingId, &bill))
        return false;
    const double aggregate = Database::selectPrice(
        QStringLiteral("SELECT SUM(money) as price FROM payRecord WHERE billing_record_id = ")
        + SqlQuote::integer(bill) + QStringLiteral(" AND type = 1 AND pay_type = 5 GROUP BY pay_type"));
    // Aggregate payments are booked back only when they are given back: kept, they are still takings.
    if (onlineGivenBack && Money::isPositive(aggregate, Money::Precision::Cents))
        lines.insert(QString::number(lines.size()),
            QJsonObject { { QStringLiteral("type"), 5 }, { QStringLiteral("money"), aggregate } });
    if (lines.isEmpty())
        return true;
    double written = 0;
    const bool stored = bookRefundLines(lines, bill, 1, userId, &written);
    qInfo().noquote() << "现金支付退款调用结果:" << stored << written;
    return stored;
}

QString OrderMgr::getRelatedOrderIds(QString billingIds)
{
    return getRelatedOrderIds(billingIds, 0);
}

QString OrderMgr::getRelatedOrderIds(QString billingIds, int currentOrderId)
{
    if (!isIdList(billingIds))
        return QString();
    QStringList ids;
    eachRow(QStringLiteral("SELECT order_id FROM billingRecord WHERE id IN (") + billingIds
            + QStringLiteral(") AND order_id != ? ORDER BY id"),
        { currentOrderId }, "OrderMgr::getRelatedOrderIds", [&](const QSqlQuery &q) {
            if (q.value(0).toLongLong() != 0)
                ids << q.value(0).toString();
        });
    qInfo().noquote() << "getRelatedOrderIds: billing_ids=" << billingIds << ", order_ids=" << ids.join(',');
    return ids.join(QLatin1Char(','));
}

// ---- a terminal's reversal, answered once the service has answered -------------------------------

std::optional<QJsonObject> OrderMgr::OrderRegretLater(
    const QJsonObject &request, const std::function<Later()> &takeLater)
{
    LaterRefunds asks;
    const QJsonObject tried = OrderRegret(request, &asks);
    if (!asks.asks())
        return tried;
    const Later answer = takeLater ? takeLater() : Later();
    // Online money is given back only by a reversal that can be answered once the payment peers
    // have answered: waiting for them here would hold the cashier's thread.
    if (!answer)
        return BridgeReply::fail(QStringLiteral("在线支付退款暂不能办理，请稍后重试"));
    // The refunds are kept as asked, with this reversal, before they go: the order's money is no
    // other road's until they are settled, and a re-check that finds them made books the reversal.
    asks.reversal = request;
    askRefundsLater(asks, [answer, request](const LaterRefunds &answered) {
        answer([request, answered] { return GetInstance().bookLaterRefunds(request, answered); });
    });
    return std::nullopt;
}

void OrderMgr::askRefundsLater(const LaterRefunds &asks, std::function<void(LaterRefunds)> done)
{
    auto state = std::make_shared<LaterRefunds>(asks);
    state->answered = true;
    // The smart screen's refunds follow the counter's only once those were all made.
    const auto screen = [state, done] {
        if (state->smartScreen.isEmpty()
            || (!state->batch.isEmpty() && state->batchAnswer.outcome != RefundAnswer::Answered))
            return done(*state);
        refundCalls().smartScreenLater(state->smartScreen, [state, done](const RefundAnswer &answer) {
            state->smartScreenAnswer = answer;
            done(*state);
        });
    };
    if (state->batch.isEmpty())
        return screen();
    QJsonObject sent = state->batch;
    if (!state->reversal.isEmpty())
        sent.insert(QStringLiteral("reversal"), state->reversal);
    refundCalls().batchLater(sent, [state, screen](const RefundAnswer &answer) {
        state->batchAnswer = answer;
        screen();
    });
}

QJsonObject OrderMgr::bookLaterRefunds(const QJsonObject &request, LaterRefunds answered)
{
    // Nothing answered: nothing is written; the refunds stay asked for the re-check and the
    // sender is told the outcome is being checked. Asked again, the service answers the same
    // request once.
    const RefundAnswer &first = answered.batch.isEmpty() ? answered.smartScreenAnswer : answered.batchAnswer;
    if (first.outcome == RefundAnswer::NotAnswered) {
        qWarning().noquote() << "[OrderRegret] 支付服务未响应:" << compact(request);
        return BridgeReply::fail(tables::paymentAsk::checkingText());
    }
    const QJsonObject reply = OrderRegret(request, &answered);
    // Refunds made that the reversal did not book (it was refused meanwhile, or the order changed):
    // the money has left all the same; kept, and told.
    qint64 givenCents = 0;
    const auto keepUnbooked = [&givenCents](const RefundAnswer &answer, bool booked) {
        if (booked || !answer.book || answer.outcome == RefundAnswer::NotAnswered)
            return;
        for (const QJsonValue &value : answer.book().value(QStringLiteral("refunds")).toArray()) {
            const QJsonObject refund = value.toObject();
            if (refund.value(QStringLiteral("status")).toInt() == 8)
                givenCents
                    += Money::wholeCents(JsonRead::moneyOr(refund.value(QStringLiteral("refund_amt")), 0),
                        Money::Rounding::Decimal);
        }
    };
    keepUnbooked(answered.batchAnswer, answered.batchBooked);
    keepUnbooked(answered.smartScreenAnswer, answered.smartScreenBooked);
    if (givenCents == 0)
        return reply;
    const QString message = QStringLiteral("在线支付已退款") + Money::fixed(givenCents / 100.0)
        + QStringLiteral("元，反结账未完成，请联系管理员处理");
    Database::recordError(QStringLiteral("反结账未完成，在线支付已退款：交易") + IdList::join(answered.rows)
            + QStringLiteral("：") + compact(reply),
        QLatin1String(kRegret), __LINE__);
    return BridgeReply::fail(message);
}

QJsonObject OrderMgr::bookGivenBack(const QJsonObject &reversal, const std::function<QJsonObject()> &book)
{
    // The reversal tried as it would be asked now: the refunds it would ask must be those given back.
    LaterRefunds asks;
    asks.trialOnly = true;
    const QJsonObject tried = OrderRegret(reversal, &asks);
    if (!tried.isEmpty())
        return tried;
    if (asks.batch.isEmpty() || !asks.smartScreen.isEmpty())
        return BridgeReply::fail(QStringLiteral("订单已变更"));
    asks.trialOnly = false;
    asks.answered = true;
    asks.batchAnswer.outcome = RefundAnswer::Answered;
    asks.batchAnswer.book = book;
    return bookLaterRefunds(reversal, asks);
}

bool OrderMgr::bookGivenBackApart(
    const QList<qint64> &transactions, QString *todo, bool tellEvery, const QString &askedAt)
{
    const char *const function = "OrderMgr::bookGivenBackApart";
    // Each order whose payments these are: a table bill (its money held by the bill's records), a
    // goods order or an assistant order (its money in its own lines). What the service gave back
    // of the order's payments less what its aggregate lines booked back (a reversal's, a goods
    // return's, a prepayment refund's, an earlier call's) is what is left to book: booked again,
    // only the difference is written. `asked` is when the newest of those refunds was asked.
    struct Order
    {
        qint64 id = 0;
        int type = 0;
        int status = 0;
        qint64 userId = 0;
        QString paidAt;
        qint64 transaction = 0;
        qint64 refundedCents = 0;
        QString asked;
    };
    QList<Order> orders;
    if (!transactions.isEmpty()
        && !eachRow(
            QStringLiteral(
                "SELECT o.id, o.type, o.status, o.user_id, coalesce(o.pay_time, ''), min(p.id), (SELECT "
                "coalesce(sum(cast(round(r.refund_amt * 100) as integer)), 0) FROM online_pay_refund_record "
                "r JOIN online_pay_order_record t ON t.id = r.transaction_id WHERE t.orders_tb_id = o.id "
                "AND t.source = 0 AND r.status = 8), (SELECT coalesce(max(r.created_at), '') FROM "
                "online_pay_refund_record r JOIN online_pay_order_record t ON t.id = r.transaction_id "
                "WHERE t.orders_tb_id = o.id AND t.source = 0 AND r.status = 8) FROM "
                "online_pay_order_record p JOIN orders o ON o.id = p.orders_tb_id AND o.type IN (1, 2, 6) "
                "WHERE p.status = 8 AND p.source = 0 AND p.id IN (")
                + IdList::join(transactions) + QStringLiteral(") GROUP BY o.id ORDER BY o.id"),
            {}, function, [&](const QSqlQuery &q) {
                Order o;
                o.id = q.value(0).toLongLong();
                o.type = q.value(1).toInt();
                o.status = q.value(2).toInt();
                o.userId = q.value(3).toLongLong();
                o.paidAt = q.value(4).toString();
                o.transaction = q.value(5).toLongLong();
                o.refundedCents = q.value(6).toLongLong();
                o.asked = askedAt.isEmpty() ? q.value(7).toString() : askedAt;
                orders << o;
            }))
        return false;
    QStringList told;
    bool booked = false;
    for (const Order &o : qAsConst(orders)) {
        // The owner of the order's lines: a table bill's own record (the first not moved or merged
        // away), whose bill holds the money on its records together; the order itself otherwise.
        qint64 owner = o.id;
        QList<qint64> group;
        if (o.type == 1) {
            const std::optional<QSqlRecord> own = firstRow(
                QStringLiteral("SELECT id FROM billingRecord WHERE order_id = ? ORDER BY type IN (2, 3), id"),
                { o.id }, function);
            if (!own)
                continue;
            owner = own->value(0).toLongLong();
            group = IdList::read(Database::relatedBillingIds(QString::number(owner)));
            // A record moved or merged away belongs to the bill it went into.
            qint64 into = owner;
            for (int hop = 0; hop < 16; ++hop) {
                const std::optional<QSqlRecord> link = firstRow(
                    QStringLiteral("SELECT CASE type WHEN 3 THEN merge_id WHEN 2 THEN exchange_id ELSE 0 END "
                                   "FROM billingRecord WHERE id = ?"),
                    { into }, function);
                if (!link || link->value(0).toLongLong() <= 0 || group.contains(link->value(0).toLongLong()))
                    break;
                into = link->value(0).toLongLong();
                for (const qint64 id : IdList::read(Database::relatedBillingIds(QString::number(into))))
                    if (!group.contains(id))
                        group << id;
            }
            if (group.isEmpty())
                group << owner;
        }
        const std::optional<QSqlRecord> lines = firstRow(o.type == 1
                ? QStringLiteral(
                    "SELECT coalesce(-sum(cast(round(money * 100) as integer)), 0) FROM payRecord "
                    "WHERE type = 1 AND pay_type = 5 AND money < 0 AND billing_record_id IN (SELECT id "
                    "FROM billingRecord WHERE order_id = ?)")
                : QStringLiteral(
                    "SELECT coalesce(-sum(cast(round(money * 100) as integer)), 0) FROM payRecord "
                    "WHERE type = ? AND pay_type = 5 AND money < 0 AND billing_record_id = ?"),
            o.type == 1 ? QVariantList { o.id } : QVariantList { o.type, o.id }, function);
        if (!lines)
            return false;
        const qint64 cents = o.refundedCents - lines->value(0).toLongLong();
        if (cents <= 0)
            continue;
        // Moved since the refund was asked: reversed, or paid (again) after it.
        const std::optional<QSqlRecord> reversed = firstRow(
            QStringLiteral("SELECT (SELECT count(*) FROM billingReversal WHERE order_id = ? AND time >= ?) + "
                           "(SELECT count(*) FROM orderReversal WHERE order_id = ? AND time >= ?)"),
            { o.id, o.asked, o.id, o.asked }, function);
        const bool reversedSince = reversed && reversed->value(0).toLongLong() > 0;
        const bool moved = reversedSince || (!o.asked.isEmpty() && o.paidAt >= o.asked);
        const double amount = cents / 100.0;
        double written = 0;
        const QJsonObject line { { QStringLiteral("0"),
            QJsonObject { { QStringLiteral("type"), 5 }, { QStringLiteral("money"), amount },
                { QStringLiteral("online_id"), o.transaction }, { QStringLiteral("is_online_pay"), 1 } } } };
        tables::payRecord::Line base;
        base.ownerId = owner;
        base.kind = o.type;
        base.refund = true;
        base.isPay = true;
        base.userId = o.userId;
        base.stamp(SystemClock::now());
        if (!tables::payRecord::insertPayLines(line, base, function, __LINE__, &written, line.size()))
            return false;
        booked = true;
        // A table bill holds that much less, as far as it holds it; what it no longer held went
        // back on top of what the bill counts as paid.
        qint64 shortCents = 0;
        if (o.type == 1) {
            // Within what its records hold in advance or as paid, which is what can be lowered.
            const std::optional<QSqlRecord> prepaid = firstRow(
                QStringLiteral(
                    "SELECT coalesce(sum(max(cast(round(already_pay_price * 100) as integer), 0)), 0) "
                    "FROM billingRecord WHERE id IN (")
                    + IdList::join(group) + QLatin1Char(')'),
                {}, function);
            if (!prepaid)
                return false;
            const qint64 held = std::clamp<qint64>(
                tables::billingRecord::held(IdList::join(group)).cents, 0, prepaid->value(0).toLongLong());
            const qint64 lowered = std::min(held, cents);
            shortCents = cents - lowered;
            if (lowered > 0 && !Prepayments::lowerPrepaid(group, owner, lowered / 100.0, function))
                return false;
        }
        const QString order = QStringLiteral("订单") + QString::number(o.id);
        QString what;
        const bool closed = o.type == 1 && o.status == 1 && (moved || tellEvery);
        if (closed)
            // The whole amount is to be collected: the bill was closed on it.
            what = order + (reversedSince ? QStringLiteral("已重新结账") : QStringLiteral("已结账"))
                + QStringLiteral("，已退款金额已从账单扣回，请核对该订单并向顾客补收") + Money::fixed(amount)
                + QStringLiteral("元");
        else if (o.type == 1 && (moved || tellEvery))
            what = QStringLiteral("已退款金额已从") + order
                + QStringLiteral("的已付金额中扣回，请核对该订单，重新结账时需再收取")
                + Money::fixed(double(cents - shortCents) / 100) + QStringLiteral("元");
        else if (o.type != 1 && (moved || tellEvery))
            what = QStringLiteral("已退款金额已从") + order
                + QStringLiteral("的收款中扣回，该订单在退款期间已变更，请核对该订单");
        if (shortCents > 0 && !closed)
            what += (what.isEmpty() ? QString() : QStringLiteral("；")) + order
                + QStringLiteral("的已付金额不足以扣回，顾客多得退款") + Money::fixed(shortCents / 100.0)
                + QStringLiteral("元，请核对并向顾客补收");
        if (!what.isEmpty())
            told << what;
    }
    // Given back whole, marked as a reversal marks what it gave back: a later reversal asks none
    // of it again.
    if (!transactions.isEmpty()
        && !Write::run(QStringLiteral("UPDATE online_pay_order_record SET status = 1017 WHERE status = 8 AND "
                                      "cast(round(refund_amt * 100) as integer) >= cast(round(pay_amt * 100) "
                                      "as integer) AND id IN (")
                + IdList::join(transactions) + QLatin1Char(')'),
            Mirror::Update, function, __LINE__))
        return false;
    if (booked)
        // The rows belong to today's business day, whatever day the bill was paid.
        Database::refreshStatement(BusinessDay::textOf(SystemClock::now()));
    if (!booked && tellEvery)
        *todo = QStringLiteral("请核对该订单并按已退款金额反结账，选择不退回在线支付");
    else
        *todo = told.join(QStringLiteral("；"));
    return true;
}
