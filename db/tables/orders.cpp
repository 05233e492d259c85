#include "db/tables/orders.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/income.h"
#include "services/IdList.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// The kinds of order whose reversal is read through `orderReversal` alone (card sales, refills and
// assistant bills): a table bill's and a counter sale's have records of their own as well.
const char *const kOwnRecordKinds = "(3,4,6)";

} // namespace

std::optional<qint64> tables::orders::insertTableOrder(
    const QString &at, const QString &tradeNo, const char *function, int line)
{
    return Write::insert(
        Write::Statement(QStringLiteral("insert into orders (update_time,admin_name,type,status,"
                                        "order_time,trade_no) values (?,?,1,6,?,?);"),
            { at, g_strOperatorName, at, tradeNo }),
        QStringLiteral("orders"), function, line);
}

bool tables::orders::exists(qint64 id, const char *function)
{
    return firstRow(QStringLiteral("select id from orders where id = ?"), { id }, function).has_value();
}

std::optional<int> tables::orders::goodsOrderStatus(qint64 id, const char *function)
{
    const auto order
        = firstRow(QStringLiteral("select status from orders where type = 2 and id = ?"), { id }, function);
    if (!order)
        return std::nullopt;
    return order->value(0).toInt();
}

tables::orders::ByTradeNo tables::orders::byTradeNo(const QString &tradeNo, const char *function)
{
    ByTradeNo out;
    const QString sql = QStringLiteral(
        "select id,type,status,member_id,user_id,order_price,pay_price,erase_price,is_free,"
        "ifnull((select give from memberCardRefillRecord where order_id = orders.id order by id "
        "limit 1),0) as give from orders where trade_no = ? order by id limit 1");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(tradeNo);
    if (!q.exec()) {
        Database::recordError(sql, QLatin1String(function), __LINE__);
        return out;
    }
    out.read = true;
    if (q.next()) {
        out.found = true;
        out.row = q.record();
    }
    return out;
}

QString tables::orders::handErase(const QString &prefix)
{
    return QStringLiteral(
        "(case when (%1type = 4 and %1order_price - %1pay_price < 0.005) or (%1type = 3 and "
        "%1order_price < 0.005) then 0 else %1erase_price end)")
        .arg(prefix);
}

double tables::orders::handErase(qint64 type, double orderPrice, double payPrice, double erasePrice)
{
    if ((type == 4 && orderPrice - payPrice < 0.005) || (type == 3 && orderPrice < 0.005))
        return 0;
    return erasePrice;
}

QString tables::orders::freeBill(const QString &bills)
{
    return QStringLiteral(
        "exists (select 1 from orders where orders.id = %1.order_id and orders.is_free = 1)")
        .arg(bills);
}

bool tables::orders::markRunning(qint64 id, const char *function, int line)
{
    return Write::run(QStringLiteral("update orders set status = 6 where id = ") + SqlQuote::integer(id),
        Mirror::Update, function, line);
}

bool tables::orders::payable(int status, int type)
{
    return status == 0 || status == 6 || (status == 5 && type == 1);
}

bool tables::orders::markUnpaid(qint64 id, const QString &now, const char *function, int line)
{
    return Write::run(QStringLiteral("update orders set status = 0,update_time = ") + SqlQuote::text(now)
            + QStringLiteral(" where id = ") + SqlQuote::integer(id),
        Mirror::Update, function, line);
}

bool tables::orders::keepFreeReversal(
    const QString &orderIds, const QString &time, const char *function, int line)
{
    const std::optional<QString> ids = IdList::checked(orderIds);
    if (!ids || ids->isEmpty())
        return ids.has_value();
    // The bill's income rows hold money: they keep its day, the reversal's row answers them.
    const QString held = QStringLiteral("(abs(ifnull((select sum(") + tables::income::incomeRowSum()
        + QStringLiteral(
            ") from income indexed by idx_income_order_id where income.order_id = orders.id), 0)) >= 0.005)");
    return Write::run(
        QStringLiteral(
            "insert into freeBillReversal (order_id,price,paid_time,paid_job,time,job,by_income,is_free) "
            "select id,order_price,pay_time,job_id,")
            + SqlQuote::text(time) + QStringLiteral(",0,") + held
            + QStringLiteral(",is_free = 1 from orders where status = 1 and (is_free = 1 or not ") + held
            + QStringLiteral(") and id in (") + *ids + QLatin1Char(')'),
        Mirror::None, function, line);
}

QString tables::orders::freeBillsOfShift(qint64 job)
{
    const QString n = SqlQuote::integer(job);
    return QStringLiteral(
        "(select order_price as price, 1 as sign from orders where job_id = %1 and is_free = 1 "
        "and status = 1 union all select price, 1 from freeBillReversal where paid_job = %1 and is_free = 1 "
        "union all select -price, -1 from freeBillReversal where job = %1 and is_free = 1)")
        .arg(n);
}

QString tables::orders::freeBillsReversed(
    const std::function<QString(const QString &)> &within, const QString &kind)
{
    return QStringLiteral("select order_id, paid_time as time, 1 as sign from freeBillReversal indexed by "
                          "idx_freeBillReversal_paid_time where by_income = 0")
        + kind + QStringLiteral(" and ") + within(QStringLiteral("paid_time"))
        + QStringLiteral(" union all select order_id, time, -1 from freeBillReversal indexed by "
                         "idx_freeBillReversal_time where by_income = 0")
        + kind + QStringLiteral(" and ") + within(QStringLiteral("time"));
}

QString tables::orders::paidOrKept()
{
    return QStringLiteral("(orders.status = 1 or exists (select 1 from orderReversal indexed by "
                          "idx_orderReversal_order_id where orderReversal.order_id = orders.id))");
}

QString tables::orders::ordersReversed(
    const std::function<QString(const QString &)> &within, ReversedKinds kinds)
{
    const QString kind = kinds == ReversedKinds::OwnRecords
        ? QStringLiteral("type in ") + QLatin1String(kOwnRecordKinds) + QStringLiteral(" and ")
        : QString();
    return QStringLiteral(
               "(select order_id, type, member_id, price, erase, paid_time as time, 1 as sign from "
               "orderReversal indexed by idx_orderReversal_paid_time where ")
        + kind + within(QStringLiteral("paid_time"))
        + QStringLiteral(" union all select order_id, type, member_id, -price, -erase, time, -1 from "
                         "orderReversal indexed by idx_orderReversal_time where ")
        + kind + within(QStringLiteral("time")) + QLatin1Char(')');
}

QString tables::orders::counterSalesErase(
    const std::function<QString(const QString &)> &within, const QString &asStanding)
{
    return QStringLiteral("select ifnull((select sum(erase_price) from orders indexed by idx_orders_pay_time "
                          "where status = 1 and type = 2")
        + asStanding + QStringLiteral(" and ") + within(QStringLiteral("pay_time"))
        + QStringLiteral("), 0) + ifnull((select sum(erase) from ")
        + ordersReversed(within, ReversedKinds::Every) + QStringLiteral(" where type = 2), 0) as price");
}

QString tables::orders::ordersReversedInShift(qint64 job)
{
    const QString n = SqlQuote::integer(job);
    // A part of an order given back leaves the order counted where it was paid.
    return QStringLiteral("(select type, erase, case when partial = 1 then 0 else 1 end as sign from "
                          "orderReversal indexed by idx_orderReversal_paid_job where paid_job = %1 union all "
                          "select type, -erase, case when partial = 1 then 0 else -1 end from orderReversal "
                          "indexed by idx_orderReversal_job where job = %1)")
        .arg(n);
}

QString tables::orders::discountsOfShift(qint64 job)
{
    const QString n = SqlQuote::integer(job);
    // The open shift takes only the orders paid as they stand: an unpaid or reversed one stays open
    // and its discount would come back in every later shift. A handed-over one keeps every order
    // stamped with it, reversed since or not: one reversed before the reversal freed its order of
    // the shift and kept its discounts has them there alone.
    const QString taken = job == 0 ? QStringLiteral(" and status = 1") : QString();
    return QStringLiteral(
               "(select the_pool_discount as pool_discount, the_member_discount as member_discount, 1 as "
               "sign from orders where job_id = %1")
               .arg(n)
        + taken
        + QStringLiteral(" union all select pool_discount, member_discount, 1 from orderReversal indexed by "
                         "idx_orderReversal_paid_job where paid_job = %1 union all select -pool_discount, "
                         "-member_discount, -1 from orderReversal indexed by idx_orderReversal_job where job "
                         "= %1)")
              .arg(n);
}

namespace {

// The counter sales a reversal took back: one on the day paid, one less on the reversal's (a sale
// still standing after part of it was given back is counted as it stands).
QString counterSalesReturned(const std::function<QString(const QString &)> &within)
{
    const QString notPartlyReturned = QStringLiteral(
        " and not exists (select 1 from orderReversal r indexed by idx_orderReversal_order_id where "
        "r.order_id = goodsReversal.order_id and r.time = goodsReversal.time and r.partial = 1)");
    return QStringLiteral("(select count(distinct order_id) from goodsReversal indexed by "
                          "idx_goodsReversal_paid_time where billing_record_id = 0 and ")
        + within(QStringLiteral("paid_time")) + notPartlyReturned
        + QStringLiteral(") - (select count(distinct order_id) from goodsReversal indexed by "
                         "idx_goodsReversal_time where billing_record_id = 0 and ")
        + within(QStringLiteral("time")) + notPartlyReturned + QLatin1Char(')');
}

} // namespace

QString tables::orders::settledCount(const std::function<QString(const QString &)> &within)
{
    // A table bill by its payment and reversal; a counter sale by the goods its reversal took back;
    // a card sale, refill or assistant bill by its own record.
    return QStringLiteral(
               "select (select count(*) from orders indexed by idx_orders_pay_time where status = 1 "
               "and ")
        + within(QStringLiteral("pay_time")) + QStringLiteral(") + (select ifnull(sum(sign), 0) from ")
        + ordersReversed(within) + QStringLiteral(") + (select ifnull(sum(sign), 0) from ")
        + tables::income::reversedBills(within) + QStringLiteral(") + ") + counterSalesReturned(within)
        + QStringLiteral(" as count");
}

QString tables::orders::settledByOtherRecords(const std::function<QString(const QString &)> &within)
{
    return QStringLiteral("select (select ifnull(sum(sign), 0) from (") + freeBillsReversed(within)
        + QStringLiteral(")) + ") + counterSalesReturned(within) + QStringLiteral(" as count");
}

bool tables::orders::keepReversal(
    const QString &orderIds, const QString &time, const char *function, int line)
{
    const std::optional<QString> ids = IdList::checked(orderIds);
    if (!ids || ids->isEmpty())
        return ids.has_value();
    // A card sale's card price, and the hand erase of every order but a table bill (whose erase is
    // read from its `erase` rows): a counter sale's reversal clears its order's, the other kinds'
    // own rows hold the rest. The table and member discounts stay with the shift paid: a table
    // bill's reversal frees its order of that shift.
    return Write::run(
        QStringLiteral("insert into orderReversal (order_id,type,member_id,order_price,pay_price,price,"
                       "erase,pool_discount,member_discount,paid_time,paid_job,time,job) select id,type,"
                       "member_id,order_price,pay_price,case when type = 3 then ifnull((select price from "
                       "userMember where userMember.id = orders.member_id), 0) else 0 end,case when type = 1 "
                       "then 0 else ")
            + handErase()
            + QStringLiteral(
                " end,ifnull(the_pool_discount, 0),ifnull(the_member_discount, 0),pay_time,job_id,")
            + SqlQuote::text(time) + QStringLiteral(",0 from orders where status = 1 and id in (") + *ids
            + QStringLiteral(") order by id"),
        Mirror::None, function, line);
}

bool tables::orders::keepReturn(qint64 orderId, bool whole, double orderPrice, double payPrice,
    const QString &time, const char *function, int line)
{
    // No erase (an order with one is reversed, not returned) and no discounts: the order keeps them
    // where it was paid, as it stands.
    const QString taken = whole ? QStringLiteral("order_price,pay_price")
                                : SqlQuote::money(orderPrice) + QLatin1Char(',') + SqlQuote::money(payPrice);
    return Write::run(
        QStringLiteral("insert into orderReversal (order_id,type,member_id,order_price,pay_price,"
                       "price,erase,pool_discount,member_discount,paid_time,paid_job,time,job,"
                       "partial) select id,type,member_id,")
            + taken + QStringLiteral(",0,0,0,0,pay_time,job_id,") + SqlQuote::text(time)
            + QStringLiteral(",0,") + (whole ? QStringLiteral("0") : QStringLiteral("1"))
            + QStringLiteral(" from orders where status = 1 and id = ") + SqlQuote::integer(orderId),
        Mirror::None, function, line);
}

QString tables::orders::countedIn(const std::function<QString(const QString &)> &within, const QString &alias)
{
    return QStringLiteral(
               "(select id,type,status,member_id,order_price,pay_price,pay_time,1 as sign from orders "
               "indexed by idx_orders_pay_time where status <> 5 and ")
        + within(QStringLiteral("pay_time"))
        // An order a kept return gave back whole counts through what the return kept.
        + QStringLiteral(
            " and (status <> 4 or not exists (select 1 from orderReversal indexed by "
            "idx_orderReversal_order_id where orderReversal.order_id = orders.id and partial = 0))")
        + QStringLiteral(
            " union all select order_id,type,1,member_id,order_price,pay_price,paid_time,case when "
            "partial = 1 then 0 else 1 end from orderReversal indexed by idx_orderReversal_paid_time "
            "where ")
        + within(QStringLiteral("paid_time"))
        + QStringLiteral(
            " union all select order_id,type,1,member_id,-order_price,-pay_price,time,case when "
            "partial = 1 then 0 else -1 end from orderReversal indexed by idx_orderReversal_time where ")
        + within(QStringLiteral("time"))
        // A table bill reversed without its order kept (before the record was, or in a file that
        // lost the program's own tables) is read through its income rows: the money they hold.
        + QStringLiteral(" union all select income.order_id,1,1,orders.member_id,")
        + tables::income::incomeRowSum() + QLatin1Char(',') + tables::income::incomeRowSum()
        + QStringLiteral(",income.time,") + tables::income::incomeRowSign()
        + QStringLiteral(
            " from income indexed by idx_income_time cross join orders on orders.id = income.order_id "
            "where ")
        + within(QStringLiteral("income.time")) + QStringLiteral(" and ") + tables::income::reversedPayment()
        + QStringLiteral(
            " and not exists (select 1 from orderReversal indexed by idx_orderReversal_order_id where "
            "orderReversal.order_id = income.order_id and orderReversal.partial = 0)) as ")
        + alias;
}

QString tables::orders::members(const QString &orders)
{
    return QStringLiteral(
               "select count(distinct case when sign > 0 then member_id end) - count(distinct case "
               "when sign < 0 then member_id end) as count from ")
        + orders + QStringLiteral(" where member_id > 0");
}

QString tables::orders::walkIns(const QString &orders)
{
    return QStringLiteral("select ifnull(sum(sign), 0) as count from ") + orders
        + QStringLiteral(" where member_id = 0");
}

int tables::orders::parkedGoodsCount()
{
    return Database::selectCount(
        QStringLiteral("select count(*) as count from orders where type = 2 and status = 0 and source = 0;"));
}
