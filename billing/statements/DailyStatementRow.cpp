#include "billing/statements/DailyStatementRow.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/StatementHooks.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingCouponRecord.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The payment channels' columns alone (six channels, six each) do not need the thirty figures.
constexpr int kPaymentColumns = 36;

// The figures of the moment the row is refreshed, not of the day's records: the tables and
// assistants as they stand, and the day's openings over the tables there are.
const char *const kMomentFigures[] = { "rockover", "truePoolNumber", "virtualPoolNumber", "poolIdles",
    "assistantUsageRate", "assistantIdles" };

// A whole number of the first row's "count", 64 bits wide (seconds summed over many rows).
qint64 wide(const QString &sql)
{
    return Database::selectValue(sql, QStringLiteral("count")).toLongLong();
}

// a / b, and 0 where b is 0: a ratio of nothing is no ratio.
double ratio(double a, double b)
{
    return b != 0 ? a / b : 0;
}

class Period
{
public:
    Period(const QString &start, const QString &end)
        : m_start(SqlQuote::text(start))
        , m_end(SqlQuote::text(end))
    {
    }
    // head + "'S' and 'E'" + tail.
    QString operator()(const QString &head, const QString &tail = QString()) const
    {
        return head + m_start + QStringLiteral(" and ") + m_end + tail;
    }

private:
    QString m_start;
    QString m_end;
};

} // namespace

QJsonObject DailyStatementRow::sums(const QJsonObject &request)
{
    const QJsonObject window = StatementPeriod::window(request);
    if (StatementPeriod::refusedTimes(window))
        return window;
    const QString startText = window.value(QLatin1String("sqlStartTime")).toString();
    const QString endText = window.value(QLatin1String("sqlEndTime")).toString();
    const QString first = startText.left(10);
    const QString last = StatementPeriod::lastBusinessDay(startText, endText);

    QStringList columns;
    QStringList sums;
    for (const QString &column : Database::tableColumns(QStringLiteral("statement"))) {
        if (column != QLatin1String("date") && column != QLatin1String("id")) {
            columns << column;
            sums << QStringLiteral("sum(") + column + QStringLiteral(") as ") + column;
        }
    }
    // Today's row is stored as the day goes on only for its counters; the figures recomputed from
    // the rows are stored when the day is over. Today counts with its figures as they stand now.
    const QString today = BusinessDay::textOf(SystemClock::now());
    const bool live = first <= today && today <= last;
    QJsonObject data = Database::selectListOne(QStringLiteral("select ") + sums.join(QLatin1Char(','))
        + QStringLiteral(" from statement where date BETWEEN ") + SqlQuote::text(first)
        + QStringLiteral(" and ") + SqlQuote::text(last)
        + (live ? QStringLiteral(" and date != ") + SqlQuote::text(today) : QString()) + QLatin1Char(';'));
    if (live && !data.contains(QLatin1String("message"))) {
        const QJsonObject stored
            = Database::selectListOne(QStringLiteral("select * from statement where date = ")
                + SqlQuote::text(today) + QLatin1Char(';'));
        QStringList recomputed = columns;
        for (const QString &kept : StatementHooks::keptColumns())
            recomputed.removeAll(kept);
        const QJsonObject now = recompute(
            QJsonObject { { QStringLiteral("startTime"), today }, { QStringLiteral("endTime"), today },
                { QStringLiteral("type"), 0 }, { QStringLiteral("id"), stored.value(QLatin1String("id")) } },
            recomputed);
        const auto number
            = [](const QJsonValue &v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); };
        for (const QString &column : qAsConst(columns)) {
            const QJsonValue value = now.contains(column) ? now.value(column) : stored.value(column);
            data.insert(column, number(data.value(column)) + number(value));
        }
    }

    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), data);
    reply.insert(QStringLiteral("sqlStartTime"), first);
    reply.insert(QStringLiteral("sqlEndTime"), last);
    return reply;
}

QJsonObject DailyStatementRow::figures(QJsonObject row, const QString &start, const QString &end)
{
    QElapsedTimer timer;
    timer.start();
    const Period in(start, end);
    // "column between 'S' and 'E'".
    const auto within = [&in](const QString &column) { return in(column + QStringLiteral(" between ")); };
    const QString firstDay = SqlQuote::text(start.left(10));
    // The business days' dates (the usage rows' key): a day to the next opening is one date.
    const QString lastDay = SqlQuote::text(StatementPeriod::lastBusinessDay(start, end));
    const auto count = [](const QString &sql) { return Database::selectCount(sql); };
    const auto price = [](const QString &sql) { return Database::selectPrice(sql); };
    const auto amount
        = [&row](const char *key, double value) { row.insert(QLatin1String(key), Money::fixed(value)); };
    const auto whole = [&row](const char *key, qint64 value) { row.insert(QLatin1String(key), value); };

    const qint64 settleCount = JsonRead::integerOr(row.value(QLatin1String("settleCount")), 0);
    const double total = JsonRead::moneyOr(row.value(QLatin1String("total")), 0);

    // Customers: the members served and the walk-in orders. An order a later reversal took back
    // counts on the day it was paid as it was, and one less on the reversal's.
    const QString orders = tables::orders::countedIn(within, QStringLiteral("counted"));
    const auto paidOrders = [&](const QString &sum, const QString &condition) {
        return QStringLiteral("select ") + sum + QStringLiteral(" from ") + orders
            + QStringLiteral(" where status = 1") + condition;
    };
    const qint64 members = count(tables::orders::members(orders));
    const qint64 walkIns = count(tables::orders::walkIns(orders));
    const qint64 customers = members + walkIns;

    // A table bill's erase from its per-fee rows, which a reversal answers with negative rows on its
    // own day; every other paid order's from the order, at its pay time.
    amount("omitLooseChange",
        price(QStringLiteral("select sum(price) as price from (")
            + tables::income::erasures(
                in(QString()), QStringLiteral(" and orders.status = 1 and orders.is_free = 0"))
            + QLatin1Char(')')));
    amount("averageSettleCount", ratio(double(settleCount), double(customers)));
    const double openings
        = price(QStringLiteral("select usePoolTableFrequency as price from statement where date = ")
            + firstDay + QLatin1Char(';'));
    amount("rockover", ratio(openings, double(ReaderCopy::of(g_nPoolTableCount))) * 100);
    // Goods lines a reversal took back count on the day paid as they were and, negative, on the
    // reversal's (their free bill's gift, their profit: their stock rows went back).
    const QString sold = tables::userBuyRecord::soldIn(within, QStringLiteral("sold"));
    const auto kept = [&](const QString &sum, const QString &condition) {
        return price(QStringLiteral("select sum(") + sum + QStringLiteral(") as price from ") + sold
            + QStringLiteral(" where kept = 1") + condition);
    };
    amount("commodityConcessions",
        kept(QStringLiteral("total_price"), QStringLiteral(" and is_free = 1"))
            + price(in(QStringLiteral(
                "select sum(userBuyRecord.total_price) as price from orders indexed by idx_orders_pay_time "
                "join "
                "userBuyRecord indexed by idx_ubr_order on "
                "orders.id = userBuyRecord.order_id where orders.status = 1 and orders.type = 1 and "
                "orders.is_free = 1 and orders.pay_time between ")))
            + price(tables::orders::counterSalesErase(within, QStringLiteral(" and is_free = 0")))
            + price(in(QStringLiteral("select sum(order_price) as price from orders indexed by "
                                      "idx_orders_pay_time where status = 1 and type = 2 and "
                                      "is_free > 0 and pay_time between "))));
    const double memberOrders = price(
        paidOrders(QStringLiteral("sum(order_price) as price"), QStringLiteral(" and member_id > 0")));
    amount("memberConsumeProportion", ratio(memberOrders, total) * 100);

    // The average playing time per customer of the paid table sessions.
    const StatementPeriod::Played played = StatementPeriod::played(within);
    const double averageHour
        = played.seconds > 0 ? ratio(double(played.seconds), double(played.players)) / 3600 : 0;
    amount("averageHour", averageHour);

    const double goodsProfit = kept(QStringLiteral("profit"), QString())
        + price(in(QStringLiteral(
            "select sum(price) as price from commodityProfit indexed by idx_cp_time where time between ")));
    amount("commodityProfit", goodsProfit);
    whole("truePoolNumber",
        count(QStringLiteral("select count(*) as count from poolTable where is_virtual = 0;")));
    whole("trueOpenNumber",
        count(in(QStringLiteral("SELECT count(*) as count from billingRecord indexed by "
                                "idx_billingRecord_start where number in (select id from poolTable "
                                "where is_virtual = 0) and start BETWEEN "),
            QStringLiteral(";"))));
    whole("virtualPoolNumber",
        count(QStringLiteral("select count(*) as count from poolTable where is_virtual = 1;")));
    whole("usePoolTableFrequencyVirtual",
        count(in(QStringLiteral("SELECT count(*) as count from billingRecord indexed by "
                                "idx_billingRecord_start where number in (select id from poolTable "
                                "where is_virtual = 1) and start BETWEEN "),
            QStringLiteral(";"))));
    whole("poolIdles", count(QStringLiteral("select count(*) as count from poolTable where use_type = 0")));

    double assistantUsage = 0;
    if (ReaderCopy::of(g_dAssistantCount) > 0)
        assistantUsage
            = price(QStringLiteral("SELECT count(*) as price from (SELECT * from assistantRecord where "
                                   "status in (0,3) and type = 0 GROUP BY assistant_user_id)"))
            / ReaderCopy::of(g_dAssistantCount) * 100;
    amount("assistantUsageRate", assistantUsage);
    // Assistant records a reversal took back count on the day paid as they were and, negative, on
    // the reversal's.
    amount("assistantWorkHour", double(wide(tables::assistantRecord::tableWorkSeconds(within))) / 3600);
    whole("assistantIdles",
        count(QStringLiteral(
            "select count(*) as count from assistantUser where is_del = 0 and type = 0 and status = 0;")));

    const QString couponLines = tables::billingCouponRecord::paidIn(within);
    const double onlineTotal
        = price(QStringLiteral("select sum(realCostOfBill) as price from ") + couponLines);
    amount("onlineTotal", onlineTotal);
    // What was taken other than through platform coupons: the day's nominal turnover less them.
    amount("offlineTotal", total - onlineTotal);
    const qint64 onlineOrders = count(QStringLiteral("select ") + tables::billingCouponRecord::billCount()
        + QStringLiteral(" as count from ") + couponLines);
    whole("onlineOrderNumber", onlineOrders);
    whole("offlineOrderNumber", settleCount - onlineOrders);

    // Card refunds are paid back once: they come off the takings once.
    const double taken = price(paidOrders(QStringLiteral("sum(pay_price) as price"), QString()));
    const double refunds
        = price(paidOrders(QStringLiteral("sum(pay_price) as price"), QStringLiteral(" and type = 5")));
    amount("perCustomerTransaction", ratio(taken - refunds, double(customers)));
    amount("memberPerCustomerTransaction", ratio(memberOrders, double(members)));

    const double sales = price(QStringLiteral("select sum(total_price) as price from ") + sold
        + QStringLiteral(" where is_pay = 1 and is_refund = 0"));
    const double cost = sales - goodsProfit;
    amount("commodityGrossMargin", cost <= 0 || sales <= 0 ? 0 : (1 - cost / sales) * 100);
    whole("stockNumber",
        wide(in(QStringLiteral(
            "select sum(number) as count from commodityInventoryRecord where allot = 0 and time between "))));
    // The bills and counter orders whose goods were sold, one less for each a reversal took back.
    const qint64 goodsSales = count(tables::userBuyRecord::salesCount(sold));
    amount("commodityPerCustomerTransaction", ratio(sales, double(goodsSales)));
    amount("stockPrice",
        price(in(QStringLiteral(
            "select sum(cost_price * number) as price from commodityInventoryRecord where allot = 0 "
            "and time between "))));
    const auto ordersOf = [&](int type) {
        return count(paidOrders(QStringLiteral("ifnull(sum(sign), 0) as count"),
            QStringLiteral(" and type = ") + QString::number(type)));
    };
    whole("commodityOrderNumber", ordersOf(2));

    double poolHours = 0;
    Database::forEachRow(QStringLiteral("select sum(useSecond) as useSecond, count(*) as count from "
                                        "usageRate indexed by idx_usageRate_key where "
                                        "date between ")
            + firstDay + QStringLiteral(" and ") + lastDay,
        [&poolHours](const QSqlQuery &q) {
            const double seconds = q.value(0).toDouble();
            const double rows = q.value(1).toDouble();
            if (seconds > 0 && rows > 0)
                poolHours = seconds / rows / 3600;
        });
    amount("averagePoolHour", poolHours);
    amount("usePoolAverageHour", poolHours);
    whole("poolOrderNumber", ordersOf(1));
    // The assistant bills, and the table bills with assistants booked at the table.
    whole("assistantOrderNumber", ordersOf(6) + count(tables::assistantRecord::tableBillsPaidIn(within)));

    qDebug() << timer.elapsed() << "毫秒"
             << "Statement::newBusiness";
    return row;
}

QJsonObject DailyStatementRow::recompute(const QJsonObject &request, const QStringList &columns)
{
    const QJsonObject overview = BusinessOverview::business(request);
    // Without a period (no venue row) the figures would all be 0: the row keeps what it has.
    if (overview.value(QLatin1String("status")).toInt() != 200
        || overview.value(QLatin1String("sqlStartTime")).toString().isEmpty())
        return {};
    const QJsonObject data = overview.value(QLatin1String("data")).toObject();

    QJsonObject row;
    for (const QString &column : columns) {
        const QJsonValue value = data.value(column);
        // A figure the overview does not give keeps the row's stored value.
        if (!value.isUndefined() && !value.isNull() && !value.isObject())
            row.insert(column, value);
    }
    row.insert(QStringLiteral("id"), request.value(QLatin1String("id")));
    if (columns.size() > kPaymentColumns) {
        const QString start = overview.value(QLatin1String("sqlStartTime")).toString();
        row = figures(row, start, overview.value(QLatin1String("sqlEndTime")).toString());
        // The tables and assistants as they stand describe the day while it is the last one kept; a
        // day after it began closes it with them. Refreshed later (a reversal, a rebuild at start),
        // an earlier day keeps the ones it was closed with.
        const QString newest = Database::selectValue(
            QStringLiteral("select max(date) as date from statement"), QStringLiteral("date"));
        if (start.left(10) < newest)
            for (const char *moment : kMomentFigures)
                row.remove(QLatin1String(moment));
    }
    return row;
}

// The database helpers reach the recomputation through their hook, filled as the program loads.
const bool s_hookFilled = [] {
    StatementHooks::recompute = DailyStatementRow::recompute;
    return true;
}();
