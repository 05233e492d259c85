/*
 * Takes unpaid orders back, either by cancelling them or by deleting a temporary order along with
 * its dependent rows. Both entry points test the order's state and its payments by code before the
 * first write, then go on only while the writes succeed. Nothing is undone here after a failure:
 * the partial work is left to the surrounding transaction. Deleting a temporary commodity order
 * goes through the cancel first, because that is where stock and commissions are put right.
 */
#include "billing/orders/OrderDeletion.h"

#include "app/state/globals.h"
#include "billing/sale/PurchaseCommissions.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/notices/NotifyManager.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr const char *kCancel = "Orders::orderDel";
constexpr const char *kRemove = "Orders::newOrderDel";

// Values of orders.type as stored in the database, so they cannot be renumbered. Only commodity
// and assistant orders can be cancelled; the temporary removal handles the five of them.
constexpr int kCommodityOrder = 2;
constexpr int kCardSaleOrder = 3;
constexpr int kRenewalOrder = 4;
constexpr int kCardRefundOrder = 5;
constexpr int kAssistantOrder = 6;

// A payment by code in progress (1), taken (8) or being given back: every state but failed (9).
bool paidOnline(qint64 orderId, const char *function, bool *readFailed)
{
    // A false result means "none" only if readFailed is false too, because a failed read also
    // leaves found unset.
    bool found = false;
    *readFailed = !eachRow(
        QStringLiteral(
            "select 1 from online_pay_order_record where orders_tb_id = ? and status <> 9 limit 1"),
        { orderId }, function, [&found](const QSqlQuery &) { found = true; });
    return found;
}

// Money of the order being given back by the service or given back already: every state but
// failed (9).
bool givenBackOnline(qint64 orderId, const char *function, bool *readFailed)
{
    // Has the same contract as paidOnline, but looks at the refunds. It is asked only for card
    // refund orders, where money travels back to the customer.
    bool found = false;
    *readFailed = !eachRow(
        QStringLiteral(
            "select 1 from online_pay_refund_record where orders_tb_id = ? and status <> 9 limit 1"),
        { orderId }, function, [&found](const QSqlQuery &) { found = true; });
    return found;
}

// Something of the order already paid for: a purchase still standing or an assistant record paid.
bool anythingPaid(qint64 orderId, bool *readFailed)
{
    // The limit applies to the union as a whole, so one hit in either table is enough. The id is
    // bound twice because each select has its own placeholder. A purchase that was paid and then
    // refunded does not count.
    bool found = false;
    *readFailed = !eachRow(QStringLiteral("select 1 from userBuyRecord where order_id = ? and is_pay = 1 and "
                                          "is_refund = 0 union all select 1 from assistantRecord where "
                                          "order_id = ? and status = 1 limit 1"),
        { orderId, orderId }, kCancel, [&found](const QSqlQuery &) { found = true; });
    return found;
}

// Holds what the loop below needs from a purchase line, so that its writes do not depend on an
// open query.
struct OpenLine
{
    qint64 id = 0;
    qint64 number = 0;
    qint64 commodityId = 0;
    QString commodityName;
};

// Takes finished SQL without bound values, so ids and texts must already have gone through
// SqlQuote.
bool run(const QString &sql, Mirror mirror, const char *function, int line)
{
    return Write::run(sql, mirror, function, line);
}

// Only lines not yet returned come back: a returned line's units are already in the count.
bool giveBackOpenLines(qint64 orderId, int isBack, const QString &now)
{
    // A reversal's copy holds no units: its lines hold them again, to be given back as any.
    if (!tables::userBuyRecord::holdAgain(orderId, kCancel, __LINE__))
        return false;
    // Read completely before anything is written: the loop changes is_refund, the very column this
    // select filters on.
    QList<OpenLine> lines;
    if (!eachRow(QStringLiteral(
                     "select id,number,commodity_id,commodity_name from userBuyRecord where order_id = ? "
                     "and is_refund = 0 order by id"),
            { orderId }, kCancel, [&lines](const QSqlQuery &q) {
                lines << OpenLine { q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                    q.value(3).toString() };
            }))
        return false;
    // A line of 3 units with a stock of 10 is marked refunded, raises the stock to 13 and leaves a
    // movement line of -3. The first failing write ends the loop, with the earlier lines already
    // changed.
    for (const OpenLine &line : qAsConst(lines)) {
        // The chain stops at the first failure. The commissions are followed up after the mark is
        // set, so that step meets the line as refunded.
        if (!run(QStringLiteral("update userBuyRecord set is_refund = 1 where id = ")
                    + SqlQuote::integer(line.id),
                Mirror::Update, kCancel, __LINE__)
            || !run(QStringLiteral("update commodity set repertory = repertory + ")
                    + SqlQuote::integer(line.number) + QStringLiteral(" where id = ")
                    + SqlQuote::integer(line.commodityId),
                Mirror::Update, kCancel, __LINE__)
            || !PurchaseCommissions::follow(line.id))
            return false;
        // The status is written as 1 in the statement itself, and the nine placeholders take the
        // nine values in column order. The number is negative because the movement takes back a
        // sale, and the type column receives the order's is_back value.
        if (!Write::insert(
                { QStringLiteral(
                      "insert into userBuyRecordLine (status,order_id,record_id,number,time,commodity_id,"
                      "commodity_name,admin_id,admin_name,type) values(1,?,?,?,?,?,?,?,?,?)"),
                    { orderId, line.id, -line.number, now, line.commodityId, line.commodityName,
                        g_strAdminId.toLongLong(), g_strOperatorName, isBack } },
                QStringLiteral("userBuyRecordLine"), kCancel, __LINE__))
            return false;
    }
    // An order without open lines counts as success as well.
    return true;
}

// A delete queued for the cloud only when it has rows to remove.
bool deleteWhere(const QString &table, const QString &condition, const char *function, int line)
{
    // Three outcomes: a failed look gives false, no matching rows gives true without a write, and
    // otherwise the delete's own result is returned. The condition goes into both statements as it
    // stands, so its values must be quoted beforehand.
    bool any = false;
    if (!eachRow(QStringLiteral("select 1 from ") + table + QStringLiteral(" where ") + condition
                + QStringLiteral(" limit 1"),
            {}, function, [&any](const QSqlQuery &) { any = true; }))
        return false;
    return !any
        || run(QStringLiteral("delete from ") + table + QStringLiteral(" where ") + condition, Mirror::Delete,
            function, line);
}

} // namespace

// The state is checked from cheap to costly: the id, the order's status and type, then the payment
// tables. The order row is changed first and its dependent rows after it, with the notice
// registered only once the writes have succeeded.
QJsonObject OrderDeletion::cancel(qint64 id, bool notify)
{
    // One clock reading serves the text and the seconds on the order as well as the stock movement
    // lines, so they agree on the moment.
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    if (id <= 0)
        return BridgeReply::fail(QStringLiteral("删除失败，传参错误"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("删除失败"));
    const auto order
        = firstRow(QStringLiteral("select status,type,is_back from orders where id = ?"), { id }, kCancel);
    if (!order)
        return BridgeReply::fail(QStringLiteral("当前订单不可删除"));
    // Status 0 is the only one that can be cancelled, so an order already cancelled (4) is refused
    // here.
    if (order->value(0).toInt() != 0)
        return BridgeReply::fail(QStringLiteral("当前状态不可删除"));
    const int type = order->value(1).toInt();
    if (type != kCommodityOrder && type != kAssistantOrder)
        return BridgeReply::fail(QStringLiteral("当前订单不可删除"));
    bool readFailed = false;
    if (paidOnline(id, kCancel, &readFailed) || anythingPaid(id, &readFailed))
        return BridgeReply::fail(QStringLiteral("当前状态不可删除"));
    if (readFailed)
        return failed;

    // Selects the order's rows in dependent tables; the orders table itself is addressed by id.
    const QString where = QStringLiteral(" where order_id = ") + SqlQuote::integer(id);
    // Guarded by the status read above: a second cancel in the same moment changes nothing.
    const std::optional<int> changed = Write::runCounted(
        QStringLiteral("update orders set status = 4,pay_price = 0,pay_time = ") + SqlQuote::text(now)
            + QStringLiteral(",payTime = ") + SqlQuote::integer(at.toSecsSinceEpoch())
            + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QStringLiteral(" and status = 0"),
        Mirror::Update, kCancel, __LINE__);
    // Exactly one row must have changed. Going on with none would give the units back for an order
    // that something else has already closed.
    if (!changed || *changed != 1)
        return failed;
    QString title;
    QString content;
    if (type == kCommodityOrder) {
        if (!giveBackOpenLines(id, order->value(2).toInt(), now))
            return failed;
        title = QStringLiteral("商品取消挂单成功");
        content = QStringLiteral("请核对好顾客归还的商品是否与挂单一致");
    } else {
        // Voids the order's assistant records in one statement; no stock is involved in this kind.
        if (!run(QStringLiteral("update assistantRecord set status = 4") + where, Mirror::Update, kCancel,
                __LINE__))
            return failed;
        title = QStringLiteral("助教取消挂单成功");
        content = QStringLiteral("请核对好助教订单");
    }
    // Applies to both kinds of order. It runs without looking for rows first, so an order without
    // commissions passes here too.
    if (!run(QStringLiteral("delete from divideRecord") + where, Mirror::Delete, kCancel, __LINE__))
        return failed;
    // The texts are captured by value because the callback runs after this function has returned.
    if (notify)
        TransactionScope::afterCommit([title, content] {
            NotifyManager::instance()->notify(
                title, content, QStringLiteral("://img/message.png"), QString());
        });
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    logJsonObject(reply);
    return reply;
}

// Looks the order up, rules out money in motion, then deletes table by table according to the
// type. The type and member id are read at the start, since the order row is the first or among
// the first to go.
QJsonObject OrderDeletion::removeTemporary(const QJsonObject &value)
{
    logJsonObject(value);
    const QJsonObject refused = BridgeReply::fail(QStringLiteral("未查到订单信息或不允许删除"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("临时订单删除失败"));
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id) || id <= 0)
        return refused;
    // Temporary and unpaid are conditions of the select itself, so an unknown id, a normal order
    // and a paid one all get the same refusal.
    const auto order = firstRow(
        QStringLiteral("select type,member_id from orders where is_temporary = 1 and status = 0 and id = ?"),
        { id }, kRemove);
    if (!order)
        return refused;
    bool readFailed = false;
    if (paidOnline(id, kRemove, &readFailed))
        return refused;
    if (readFailed)
        return failed;
    // A card refund whose money went back, or may still go back, stays to be booked.
    if (order->value(0).toInt() == kCardRefundOrder && givenBackOnline(id, kRemove, &readFailed))
        return refused;
    // The flag was false before the refund check, so at this point it can only report a failure of
    // that check.
    if (readFailed)
        return failed;

    const QString orderId = SqlQuote::integer(id);
    const QString byOrder = QStringLiteral("order_id = ") + orderId;
    // Carries the result through the whole switch. Once it is false, the remaining deletes are
    // skipped without a test after each call.
    bool done = true;
    // The line number is passed in so that it names the call in the switch and not this lambda.
    auto remove = [&done](const QString &table, const QString &condition, int line) {
        done = done && deleteWhere(table, condition, kRemove, line);
    };
    const int type = order->value(0).toInt();
    switch (type) {
    case kCommodityOrder:
        // Has to run before the deletes, as the cancel reads the order row and its open lines. Any
        // reply other than 200 keeps the deletes from running. The stock movement lines written by
        // the cancel are left in place.
        done = OrderDeletion::cancel(id).value(QStringLiteral("status")).toInt() == 200;
        remove(QStringLiteral("orders"), QStringLiteral("id = ") + orderId, __LINE__);
        remove(QStringLiteral("userBuyRecord"), byOrder, __LINE__);
        // The cancel has already cleared these rows, so as a rule this finds nothing and queues no
        // second delete.
        remove(QStringLiteral("divideRecord"), byOrder, __LINE__);
        break;
    case kCardSaleOrder: {
        remove(QStringLiteral("orders"), QStringLiteral("id = ") + orderId, __LINE__);
        const qint64 memberId = order->value(1).toLongLong();
        // Removes the member row that the order points to, as the card was not paid for. An id of
        // 0 means there is none to remove.
        if (memberId > 0)
            remove(QStringLiteral("userMember"), QStringLiteral("id = ") + SqlQuote::integer(memberId),
                __LINE__);
        remove(QStringLiteral("memberCardRefillRecord"), byOrder, __LINE__);
        break;
    }
    // The member row stays, because a renewal concerns a card that existed before this order.
    case kRenewalOrder:
        remove(QStringLiteral("orders"), QStringLiteral("id = ") + orderId, __LINE__);
        remove(QStringLiteral("memberCardRefillRecord"), byOrder, __LINE__);
        break;
    case kCardRefundOrder:
        remove(QStringLiteral("orders"), QStringLiteral("id = ") + orderId, __LINE__);
        // Run directly, not through remove, because that would queue the delete for the cloud;
        // these rows are deleted with no mirroring.
        done = done
            && run(QStringLiteral("delete from memberReturnPending where ") + byOrder, Mirror::None, kRemove,
                __LINE__);
        // Written at the pending step by earlier versions.
        remove(QStringLiteral("memberReturn"), byOrder, __LINE__);
        // The status belongs in the condition: billing_id holds an order id for status 3 but a
        // bill id for status 1, so equal numbers could hit a table bill's card use.
        remove(QStringLiteral("memberCardUseRecord"),
            QStringLiteral("status = 3 and billing_id = ") + orderId, __LINE__);
        break;
    // Deleted outright without a cancel, as there are no units to give back.
    case kAssistantOrder:
        remove(QStringLiteral("orders"), QStringLiteral("id = ") + orderId, __LINE__);
        remove(QStringLiteral("assistantRecord"), byOrder, __LINE__);
        remove(QStringLiteral("divideRecord"), byOrder, __LINE__);
        break;
    default:
        // Table and points orders are not written by a pending-then-pay step: nothing to remove.
        break;
    }
    // Some deletes may already have run at this point; the failed reply is what tells the caller
    // to roll them back.
    if (!done)
        return failed;
    return BridgeReply::ok(QStringLiteral("临时订单删除成功"));
}
