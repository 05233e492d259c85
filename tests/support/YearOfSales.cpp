/*
 * Generates a year of business as SQL text, letting SQLite produce the rows from recursive
 * counters instead of sending them one by one. A single numbered series of orders is the source
 * for the sales tables, and the order number doubles as the key that ties bills, payments, goods
 * and profit together. The step between orders is worked out once per size and used both in the
 * SQL and in orderTime, so a benchmark can ask for the moment of a given order without a query.
 */
#include "support/YearOfSales.h"

namespace {

// Seconds between two orders so that the orders fill the year up to mid-December.
int spacing(const YearOfSales::Size &size)
{
    // 345 days are 29,808,000 seconds. With the default 300,000 orders the division gives 99, so
    // the last order falls 29,700,000 seconds after the start, on 10 December 2024. The inner qMax
    // avoids dividing by zero; the outer one keeps a step of at least one second when there are
    // more orders than seconds.
    return qMax(1, int(qint64(345) * 24 * 3600 / qMax(1, size.orders)));
}

} // namespace

QDateTime YearOfSales::orderTime(const Size &size, int i)
{
    // Same start and step as datetime() in the SQL: order 1 lies one step after 10:00, at 10:01:39
    // with the default size.
    return QDateTime(QDate(size.year, 1, 1), QTime(10, 0)).addSecs(qint64(i) * spacing(size));
}

QStringList YearOfSales::statements(const Size &size)
{
    // n(i, t): every order's number and moment; table orders are those with i % 3 != 0.
    const QString orders
        = QStringLiteral("(with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                         "select i, datetime('%2-01-01 10:00:00', '+' || (i * %3) || ' seconds') as t "
                         "from n)")
              .arg(size.orders)
              .arg(size.year)
              .arg(spacing(size));
    // Orders 1, 2, 4 and 5 are table orders, 3 and 6 counter sales. The series starts from a fixed
    // first row, so it holds order 1 even when the size asks for none.
    const QString tables = QStringLiteral("(select * from ") + orders + QStringLiteral(" where i % 3 != 0)");
    const QString counter = QStringLiteral("(select * from ") + orders + QStringLiteral(" where i % 3 = 0)");
    // The list must run in this order on one connection, as "begin" and "commit" are entries of
    // it; "analyze" comes last so that the query planner's statistics cover the finished rows.
    // Amounts agree across tables: the four payments 20 + 15 + 18 + 9 make the order's 62, and the
    // erase row's 0.5 + 1 makes its erase_price of 1.5. Stock agrees too: order 1 sells commodity
    // 2 from area 3, which is where commodity 2 and inventory row 2 are placed. Change one of
    // these figures and its counterparts must follow.
    return {
        "begin",
        "insert into poolTableType (id, name) values (1, '中式'), (2, '美式')",
        "insert into poolTable (id, number, pool_table_type_id, is_virtual) select i, i, 1 + i % 2, 0 from "
        "(with "
        "recursive n(i) as (select 1 union all select i + 1 from n where i < 20) select i from n)",
        "insert into commodityArea (id, name) values (1, '吧台'), (2, '仓库'), (3, '二楼')",
        "insert into commodity (id, name, area_id, price) select i, '商品' || i, 1 + i % 3, 6 from (with "
        "recursive "
        "n(i) as (select 1 union all select i + 1 from n where i < 50) select i from n)",
        "insert into commodityInventoryRecord (id, commodity_id, area_id, cost_price, number) select i, i, 1 "
        "+ i % 3, "
        "2.5, 100000 from (with recursive n(i) as (select 1 union all select i + 1 from n where i < 50) "
        "select i from n)",
        "insert into orders (id, trade_no, type, status, pay_time, order_price, pay_price, erase_price, "
        "member_id) "
        "select i, 'T' || i, case when i % 3 = 0 then 2 else 1 end, 1, t, 62, 62, (i % 20 = 0) * 1.5, i % "
        "500 from "
            + orders,
        "insert into billingRecord (id, order_id, number, poolNumber, type, is_pay, start, \"end\", "
        "pay_time, "
        "original_price, site_use_fee, round_amount, serve_price, comm, buy_fee, stop_billing_second) select "
        "i, i, "
        "1 + i % 20, 1 + i % 20, 1, 1, datetime(t, '-1 hours'), t, t, 60, 45.5, 0.5, 2, 12, 0, 60 from "
            + tables,
        // Four payments of every table bill in the order paid, a refund line every fiftieth.
        "insert into payRecord (billing_record_id, type, pay_type, status, money, date) select i, 1, 1 + (i "
        "+ k) % 6, "
        "0, case k when 0 then 20 when 1 then 15 when 2 then 18 else 9 end, datetime(t, '+' || k || ' "
        "seconds') from "
            + tables + " join (select 0 as k union all select 1 union all select 2 union all select 3)",
        "insert into payRecord (billing_record_id, type, pay_type, status, money, date) select i, 1, 3, 1, "
        "-5, "
        "datetime(t, '+10 seconds') from "
            + tables + " where i % 50 = 1",
        "insert into payRecord (billing_record_id, type, pay_type, status, money, date) select i, 2, 1 + i % "
        "6, 0, "
        "12, t from "
            + counter,
        // Card sales and renewals.
        "insert into payRecord (billing_record_id, type, pay_type, status, money, date) select i % 500, 3 + "
        "(i % 2), "
        "1 + i % 4, 0, 200, t from "
            + orders + " where i % 30 = 0",
        "insert into userBuyRecord (order_id, billing_record_id, commodity_id, commodity_name, number, "
        "unit_price, "
        "total_price, area_id, is_pay, is_refund, pay_time, set_meal_in_out) select i, case when i % 3 = 0 "
        "then 0 "
        "else i end, 1 + i % 50, '商品' || (1 + i % 50), 2, 6, 12, 1 + (1 + i % 50) % 3, 1, i % 40 = 0, t, "
        "i % 97 = 0 from "
            + orders,
        "insert into commodityProfit (commodity_id, order_id, inventory_id, number, price, type, time) "
        "select "
        "1 + i % 50, i, 1 + i % 50, 2, 7, 1, t from "
            + orders,
        "insert into assistantRecord (type, status, number, pay_time, assistant_money, "
        "assistant_origin_money, "
        "assistant_pirce, stadium_price, order_id, billing_record_id, assistant_user_id) select 0, 1, 0, t, "
        "10, 10, "
        "6, 4, i, i, i % 8 from "
            + tables + " where i % 10 = 1",
        "insert into memberCardUseRecord (billing_id, member_id, is_our, type, status, value, date) select "
        "i, i % 500, "
        "1, 1, case when i % 3 = 0 then 2 else 1 end, 20, t from "
            + orders + " where i % 7 = 0",
        "insert into income (time, paySite, payComm, order_id) select t, 45, 12, i from " + orders,
        "insert into erase (time, eraseSite, eraseComm, order_id) select t, 0.5, 1, i from " + orders
            + " where i % 20 = 0",
        "commit",
        "analyze",
    };
}
