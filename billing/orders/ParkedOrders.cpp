/*
 * Keeps unpaid parked orders of two kinds, commodity lines and assistant services: they can be
 * listed, joined, split again and, for assistants, added to. A small per-kind record supplies the
 * order type, item table and conditions, so one set of SQL builders serves both kinds. Merging and
 * splitting are linked only through the text column orders_id on each item: a merge puts the
 * emptied order's id in front, and a split picks items by that first id and takes it off again.
 * Each writing path first checks that the orders are still parked and open, then changes sums and
 * items step by step, stopping at the first failure. Candidates and change lines are only read.
 */
#include "billing/orders/ParkedOrders.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

using ParkedOrders::Kind;

// What tells the two kinds apart: the order type, the item table and which of its rows still
// stand.
struct KindOf
{
    // Also decides the branch in itemsOf, which treats type 2 as commodity lines, so a changed
    // value here must be changed there too.
    int orderType;
    QString items; // the item table
    // Written without a table alias, for statements on the item table alone; itemsOf spells the
    // same condition out again for its own queries, so the two must stay in step.
    QString live; // condition of a standing item
    QString key; // key of the items in a candidate
    // Labels handed to the database helpers as the calling function; both point at string
    // literals, so they outlive any call.
    const char *mergeName;
    const char *offMergeName;
    // Serves both as the title in the operation log and as the text of a successful merge reply.
    QString mergeTitle;
};

// Any kind other than Commodity gets the assistant settings, so a third kind would need its own
// branch here.
KindOf of(Kind kind)
{
    if (kind == Kind::Commodity)
        return { 2, QStringLiteral("userBuyRecord"), QStringLiteral("is_refund = 0"),
            QStringLiteral("commodity"), "Orders::commodityMergePendingOrder",
            "Orders::commodityOffMergePendingOrder", QStringLiteral("商品并单") };
    return { 6, QStringLiteral("assistantRecord"), QStringLiteral("status in (0,1,2,3)"),
        QStringLiteral("assistant"), "Orders::assistantMergePendingOrder",
        "Orders::assistantOffMergePendingOrder", QStringLiteral("助教并单") };
}

// A missing key reads as 0, which the callers then refuse as an order id or a quantity.
qint64 integer(const QJsonObject &o, const char *key)
{
    return JsonRead::integerOr(o.value(QLatin1String(key)), 0);
}

// The first entry of a merge history, 0 when it is empty.
qint64 beforOrderId(const QString &history)
{
    // The newest merge stands first: "15,12" gives 15. Text that is no number also gives 0, and
    // offMerge refuses 0 as a search value, so items never merged cannot match.
    return history.isEmpty() ? 0 : history.section(QLatin1Char(','), 0, 0).trimmed().toLongLong();
}

// An order of the kind that is parked and not paid, with no payment by code under way or taken
// for it: the only orders whose items may move.
bool parkedAndOpen(const KindOf &k, qint64 id, const char *function)
{
    // A missing id arrives as 0 and is turned away before any query.
    if (id <= 0)
        return false;
    const auto order
        = firstRow(QStringLiteral("select 1 from orders where id = ? and type = ? and status = 0 and "
                                  "pending = 1 and is_temporary = 0"),
            { id, k.orderType }, function);
    if (!order)
        return false;
    const tables::onlinePayOrderRecord::Outstanding online
        = tables::onlinePayOrderRecord::outstanding(id, function);
    // If the payment state could not be read, the order counts as not open, so a failed lookup
    // blocks the change instead of allowing it.
    return online.read && !online.inProgress && online.paidTransactions.isEmpty();
}

bool run(const QString &sql, Mirror mirror, const char *function, int line)
{
    return Write::run(sql, mirror, function, line);
}

// One item as merge and offMerge need it. For assistant records only the id and history are
// filled; the price fields keep their defaults and known stays false, so they add nothing to the
// sums of a split.
struct Item
{
    qint64 id = 0;
    QString history;
    qint64 commodityId = 0;
    double total = 0;
    bool cardPays = false;
    bool known = false;
};

// The standing items of an order that belong to no table session.
std::optional<QList<Item>> itemsOf(const KindOf &k, qint64 orderId, const char *function)
{
    QList<Item> items;
    const bool goods = k.orderType == 2;
    // The left join keeps lines whose commodity has been deleted; an inner join would drop them,
    // and they would then get no merge history and could not be split off later.
    const QString sql = goods
        ? QStringLiteral(
            "select l.id,l.orders_id,l.total_price,c.allow_mumber_card_pay,c.id from userBuyRecord l "
            "left join commodity c on c.id = l.commodity_id where l.is_refund = 0 and "
            "l.billing_record_id = 0 and l.order_id = ? order by l.id")
        : QStringLiteral("select id,orders_id from assistantRecord where status in (0,1,2,3) and "
                         "billing_record_id = 0 and order_id = ? order by id");
    if (!eachRow(sql, { orderId }, function, [&](const QSqlQuery &q) {
            Item item;
            item.id = q.value(0).toLongLong();
            item.history = q.value(1).toString();
            if (goods) {
                item.total = q.value(2).toDouble();
                item.cardPays = q.value(3).toInt() != 0;
                // The joined commodity id is null exactly when no commodity row matched, which
                // marks the line as one whose payment side is unknown.
                item.known = !q.value(4).isNull();
            }
            items << item;
        }))
        return std::nullopt;
    return items;
}

// Replaces the whole history text of one item, so the caller passes the complete new list, not
// just the entry to add.
bool storeHistory(const KindOf &k, qint64 itemId, const QString &history, const char *function, int line)
{
    return run(QStringLiteral("update ") + k.items + QStringLiteral(" set orders_id = ")
            + SqlQuote::text(history) + QStringLiteral(" where id = ") + SqlQuote::integer(itemId),
        Mirror::Update, function, line);
}

} // namespace

QJsonObject ParkedOrders::candidates(Kind kind, const QJsonObject &value)
{
    const KindOf k = of(kind);
    const qint64 current = integer(value, "order_id");
    // Only orders a merge accepts: unpaid, parked, not being paid.
    QJsonObject orders = Database::selectList(QStringLiteral("select * from orders where type = ")
        + QString::number(k.orderType)
        + QStringLiteral(" and status = 0 and pending = 1 and is_temporary = 0 and id != ")
        + SqlQuote::integer(current) + QStringLiteral(" order by id"));
    // A result holding "message" is taken as no rows, so the reply is still a success with an
    // empty list.
    if (orders.contains(QLatin1String("message")))
        orders = {};
    QList<qint64> ids;
    // Used here only to walk the rows and collect their ids, so that the items of the listed
    // orders come from one query instead of one per order.
    RowSet::change(orders, [&ids](QJsonObject &row) { ids << RowSet::integer(row, "id"); });
    QHash<qint64, QJsonObject> items;
    // With no orders the list in "in (...)" would be empty, so the query is skipped.
    if (!ids.isEmpty())
        items = RowSet::grouped(QStringLiteral("select * from ") + k.items + QStringLiteral(" where ")
                + k.live + QStringLiteral(" and order_id in (") + SqlQuote::integers(ids)
                + QStringLiteral(") order by id"),
            QStringLiteral("order_id"),
            kind == Kind::Commodity ? "Orders::commodityCanPendingList" : "Orders::assistantCanPendingList");
    // Each order gets its items under "commodity" or "assistant". An order without standing items
    // stays in the list, just without that key.
    RowSet::change(orders, [&](QJsonObject &row) {
        QJsonObject own = items.value(RowSet::integer(row, "id"));
        if (own.isEmpty())
            return;
        RowSet::change(own, [](QJsonObject &item) {
            // This is the value offMerge expects back to undo the latest merge of the item; 0
            // means there is none to undo.
            item.insert(QStringLiteral("beforOrderId"), beforOrderId(RowSet::text(item, "orders_id")));
        });
        row.insert(k.key, own);
    });
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"));
    reply.insert(QStringLiteral("data"), orders);
    return reply;
}

// Empties the order "befor_id" into "after_id" and deletes the emptied one. The order of steps
// matters: checks, then sums, then item histories, then the move, and the delete last, once the
// items no longer point at that order.
QJsonObject ParkedOrders::merge(Kind kind, const QJsonObject &value)
{
    const KindOf k = of(kind);
    const char *function = k.mergeName;
    const qint64 after = integer(value, "after_id");
    const qint64 before = integer(value, "befor_id");
    // Also catches a request with both ids missing, since 0 equals 0. Without it an order would
    // double its own sums and then be deleted.
    if (after == before)
        return BridgeReply::fail(QStringLiteral("同一个订单无法并单"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败！"));
    // Passes the reply through unchanged and logs the outcome, judged by status 200. Every return
    // after this point goes through it, so refused merges are logged as well.
    auto logged = [&](const QJsonObject &reply) {
        const bool ok = reply.value(QLatin1String("status")).toInt() == 200;
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), k.mergeTitle,
            ok ? k.mergeTitle + QStringLiteral("成功") : QStringLiteral("修改失败！"));
        return reply;
    };
    // Both unpaid parked orders of the kind: a paid order, a table's bill or an order being paid
    // by code is never emptied into another or deleted.
    if (!parkedAndOpen(k, before, function) || !parkedAndOpen(k, after, function))
        return logged(failed);

    // A commodity order is priced for the member and staff member it names: lines of an order
    // naming other people would take this one's prices, so such orders stay apart.
    if (kind == Kind::Commodity) {
        const QString who = QStringLiteral("select user_id,member_id,user_cloud_id,user_member_cloud_id,"
                                           "origin_stadium,interior_id from orders where id = ?");
        const auto first = firstRow(who, { before }, function);
        const auto second = firstRow(who, { after }, function);
        if (!first || !second)
            return logged(failed);
        // The bound 6 must match the number of columns selected above. Null converts to 0, so an
        // unset person equals one stored as 0.
        for (int i = 0; i < 6; ++i)
            if (first->value(i).toLongLong() != second->value(i).toLongLong())
                return logged(BridgeReply::fail(QStringLiteral("并单失败，两个挂单的会员或员工不同")));
    }

    const QString a = SqlQuote::integer(after);
    const QString b = SqlQuote::integer(before);
    if (kind == Kind::Commodity) {
        // Both sums are carried over separately. Emptying an order of 30.00 and 12.00 into one of
        // 50.00 and 8.00 leaves 80.00 and 20.00. Assistant merges touch no sums.
        const auto amounts = firstRow(
            QStringLiteral("select order_price,comm from orders where id = ?"), { before }, function);
        if (!amounts
            || !run(QStringLiteral("update orders set order_price = order_price + ")
                    + SqlQuote::money(amounts->value(0).toDouble()) + QStringLiteral(",comm = comm + ")
                    + SqlQuote::money(amounts->value(1).toDouble()) + QStringLiteral(" where id = ") + a,
                Mirror::Update, function, __LINE__))
            return logged(failed);
    }
    // Read before the move: afterwards these items would share an order id with the target's own
    // and could not be told apart.
    const auto items = itemsOf(k, before, function);
    if (!items)
        return logged(failed);
    for (const Item &item : *items) {
        // The newest id goes in front. An item of order 12 merged into 15 gets "12"; when 15 is
        // then merged into 20 it becomes "15,12", so merges can be undone from the latest
        // backwards.
        const QString history = item.history.isEmpty() ? b : b + QLatin1Char(',') + item.history;
        if (!storeHistory(k, item.id, history, function, __LINE__))
            return logged(failed);
    }
    // A commodity order's returned lines stay with it: they were never part of what it charges.
    const QString move = QStringLiteral("update ") + k.items + QStringLiteral(" set order_id = ") + a
        + QStringLiteral(" where ") + (kind == Kind::Commodity ? k.live + QStringLiteral(" and ") : QString())
        + QStringLiteral("billing_record_id = 0 and order_id = ") + b;
    if (!run(move, Mirror::Update, function, __LINE__))
        return logged(failed);
    // Counted because a delete that matches no row is not an SQL error. The status is tested again
    // in the statement, so an order paid since the check is not deleted and the merge reports
    // failure.
    const std::optional<int> deleted
        = Write::runCounted(QStringLiteral("delete from orders where status = 0 and id = ") + b,
            Mirror::Delete, function, __LINE__);
    if (!deleted || *deleted != 1)
        return logged(failed);
    return logged(BridgeReply::ok(k.mergeTitle));
}

// Undoes one merge by moving the matching items into a newly inserted parked order. The old order
// was deleted by the merge, so its id does not come back; the reply carries the new one.
QJsonObject ParkedOrders::offMerge(Kind kind, const QJsonObject &value)
{
    const KindOf k = of(kind);
    const char *function = k.offMergeName;
    const qint64 orderId = integer(value, "order_id");
    const qint64 earlier = integer(value, "beforOrderId");
    const QJsonObject noItems = BridgeReply::fail(QStringLiteral("修改失败,数据错误！"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败！"));
    // Items without history read as 0, so a search for 0 would split off goods that were never
    // merged.
    if (earlier <= 0)
        return noItems;
    if (!parkedAndOpen(k, orderId, function))
        return failed;
    const auto items = itemsOf(k, orderId, function);
    if (!items)
        return failed;

    QList<qint64> ids;
    qint64 cardCents = 0;
    qint64 otherCents = 0;
    for (const Item &item : *items) {
        // Only the first entry counts: an item with "15,12" answers to 15 and not to 12, which
        // becomes reachable once 15 has been undone.
        if (beforOrderId(item.history) != earlier)
            continue;
        ids << item.id;
        QStringList rest = item.history.split(QLatin1Char(','));
        // The list is never empty here, because a match with a positive id needs a non-empty
        // history. "15,12" becomes "12", and "12" becomes an empty text, the state of an item
        // never merged.
        rest.removeFirst();
        if (!storeHistory(k, item.id, rest.join(QLatin1Char(',')), function, __LINE__))
            return failed;
        // Goods of a commodity that no longer exists count on neither side, as when kept.
        if (item.known)
            (item.cardPays ? cardCents : otherCents)
                += Money::wholeCents(item.total, Money::Rounding::Binary);
    }
    // Histories are written only for matching items, so when none matched nothing has been changed
    // yet.
    if (ids.isEmpty())
        return noItems;

    const double card = double(cardCents) / 100.0;
    const double other = double(otherCents) / 100.0;
    // What is subtracted here is exactly what the new order receives below, so the two orders
    // together still charge the same. Assistant orders skip this and start with 0 in both sums.
    if (kind == Kind::Commodity
        && !run(QStringLiteral("update orders set order_price = order_price - ") + SqlQuote::money(card)
                + QStringLiteral(",comm = comm - ") + SqlQuote::money(other) + QStringLiteral(" where id = ")
                + SqlQuote::integer(orderId),
            Mirror::Update, function, __LINE__))
        return failed;

    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const bool goods = kind == Kind::Commodity;
    // The items leave with the member and staff member they were priced for: a merge joins only
    // orders naming the same.
    const auto owner = firstRow(QStringLiteral("select user_id,member_id,user_cloud_id,user_member_cloud_id,"
                                               "origin_stadium,interior_id from orders where id = ?"),
        { orderId }, function);
    if (!owner)
        return failed;
    // pending, status and pay_price are literals in the statement, so the thirteen bound values
    // follow the remaining columns in order. With pending 1 and status 0 the new order is parked
    // and unpaid like the one it came from.
    const std::optional<qint64> created = Write::insert(
        Write::Statement(
            QStringLiteral(
                "insert into orders (update_time,pending,type,status,order_time,order_price,"
                "pay_price,comm,trade_no,admin_name,user_id,member_id,user_cloud_id,"
                "user_member_cloud_id,origin_stadium,interior_id) values(?,1,?,0,?,?,0,?,?,?,?,?,?,?,?,?)"),
            { now, k.orderType, now, goods ? card : 0.0, goods ? other : 0.0,
                Database::createOrderNumber(k.orderType), g_strOperatorName, owner->value(0), owner->value(1),
                owner->value(2), owner->value(3), owner->value(4), owner->value(5) }),
        QStringLiteral("orders"), function, __LINE__);
    if (!created)
        return failed;
    // Moves just the collected ids, so items with another first history entry stay where they are.
    // The table session condition is repeated in case an item was attached to one in the meantime.
    if (!run(QStringLiteral("update ") + k.items + QStringLiteral(" set order_id = ")
                + SqlQuote::integer(*created) + QStringLiteral(" where id in (") + SqlQuote::integers(ids)
                + QStringLiteral(") and billing_record_id = 0"),
            Mirror::Update, function, __LINE__))
        return failed;
    QJsonObject reply = BridgeReply::ok(QStringLiteral("取消并单成功"));
    reply.insert(QStringLiteral("order_id"), *created);
    return reply;
}

// Adds assistant services to a parked assistant order. The entries come as an object keyed "0",
// "1", "2" and so on; a gap in the numbering reads as an empty entry and is refused for its
// missing quantity.
QJsonObject ParkedOrders::keepAssistants(const QJsonObject &value)
{
    const char *function = "Orders::assistantKeepPendingOrder";
    const KindOf k = of(Kind::Assistant);
    const qint64 orderId = integer(value, "id");
    if (!parkedAndOpen(k, orderId, function))
        return BridgeReply::fail(QStringLiteral("添加失败，当前订单不可添加"));
    const QJsonObject entries = value.value(QStringLiteral("assistant")).toObject();
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败"));
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    // Read once, so each entry of a request is charged with the same surcharge.
    const double surcharge = g_dStadiumAssistantPrice;
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject e = entries.value(QString::number(i)).toObject();
        const qint64 number = integer(e, "number");
        double price = 0;
        // A service of no quantity or no price would be an order line nobody can charge.
        if (number < 1 || !JsonRead::amount(e.value(QStringLiteral("single_assistant_price")), &price))
            return BridgeReply::fail(QStringLiteral("添加失败，数据中缺少助教数量或单价"));
        const qint64 userId = integer(e, "assistant_user_id");
        // The group is looked up from the assistant's own row rather than taken from the request;
        // an unknown assistant is stored with group 0.
        const auto group = firstRow(
            QStringLiteral("select group_id from assistantUser where id = ?"), { userId }, function);
        // The surcharge applies per unit. A price of 50 with a surcharge of 5 and a quantity of 2
        // gives 110 charged, stored beside its parts: 100 as assistant_pirce and 10 as
        // stadium_price.
        const double charged = Money::cents((price + surcharge) * double(number), Money::Rounding::Binary);
        // Status 2 is fixed in the statement and belongs to the standing statuses, so the new
        // record shows up among an order's items in candidates.
        const std::optional<qint64> id = Write::insert(
            Write::Statement(
                QStringLiteral("insert into assistantRecord (group_id,assistant_user_name,"
                               "assistant_user_id,assistant_level_id,assistant_level_name,coach_id,"
                               "assistant_origin_money,assistant_money,status,add_time,assistant_pirce,"
                               "stadium_price,order_id) values(?,?,?,?,?,?,?,?,2,?,?,?,?)"),
                { group ? group->value(0).toLongLong() : 0,
                    JsonRead::textOr(e.value(QStringLiteral("assistant_user_name"))), userId,
                    integer(e, "assistant_level_id"),
                    JsonRead::textOr(e.value(QStringLiteral("assistant_level_name"))), integer(e, "coach_id"),
                    charged, charged, now, Money::cents(price * double(number), Money::Rounding::Binary),
                    Money::cents(surcharge * double(number), Money::Rounding::Binary), orderId }),
            QStringLiteral("assistantRecord"), function, __LINE__);
        if (!id)
            return failed;
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("添加成功"));
    logJsonObject(reply);
    return reply;
}

QJsonObject ParkedOrders::changeLines(Kind kind, QJsonObject value)
{
    // "size" stands for "limit" here.
    const QJsonObject paging = value.value(QStringLiteral("page")).toObject();
    // Whatever remains in the value is used as a filter, so the paging object has to go first or
    // it would count as an unknown column.
    value.remove(QStringLiteral("page"));
    const QString table = kind == Kind::Commodity ? QStringLiteral("userBuyRecordLine")
                                                  : QStringLiteral("assistantRecordLine");
    const Database::PageWindow window = Database::pageWindow(paging, true);
    QJsonObject rows;
    // Rows and total keep these defaults when the filter is refused, so the caller gets a
    // successful reply with an empty list and 0.
    qint64 total = 0;
    // Filter keys must be columns of the change-line table; any other key lists nothing.
    if (const auto conditions = Database::pageConditions(table, value, QJsonObject())) {
        const QString where = conditions->isEmpty()
            ? QString()
            : QStringLiteral(" where ") + conditions->join(QStringLiteral(" and "));
        // Count and page share this text and the same conditions, so the total fits the rows. The
        // inner join leaves out assistant lines whose record is gone, from both alike.
        const QString from = kind == Kind::Commodity
            ? QStringLiteral(" from userBuyRecordLine")
            : QStringLiteral(" from assistantRecordLine join assistantRecord on assistantRecord.id = "
                             "assistantRecordLine.record_id");
        const QString columns = kind == Kind::Commodity
            ? QStringLiteral("userBuyRecordLine.*")
            : QStringLiteral("assistantRecordLine.*,assistantRecord.start_time,assistantRecord.end_time,"
                             "assistantRecord.assistant_money");
        const auto count = firstRow(QStringLiteral("select count(*)") + from + where, {},
            kind == Kind::Commodity ? "Orders::commodityRemove" : "Orders::assistantRemove");
        total = count ? count->value(0).toLongLong() : 0;
        // The id is qualified because both joined tables have one. Newest lines come first; a
        // start of 20 and a size of 10 skip twenty rows and return at most ten.
        rows = Database::selectList(QStringLiteral("select ") + columns + from + where
            + QStringLiteral(" order by ") + table + QStringLiteral(".id desc limit ")
            + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));
        if (rows.contains(QLatin1String("message")))
            rows = {};
    }
    // The table name is looked up from the shared label object by pool id as text; an id without a
    // label gives an empty name, not an error.
    RowSet::change(rows, [](QJsonObject &row) {
        row.insert(QStringLiteral("poolName"),
            g_jsonPoolTableLabel.value(QString::number(RowSet::integer(row, "pool_id"))).toString());
    });
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"));
    reply.insert(QStringLiteral("data"), rows);
    reply.insert(QStringLiteral("total"), total);
    return reply;
}
