/*
 * Builds a local database of generated sales, then runs each Statement report beside equivalent
 * SQL, comparing figures and printing times. Setup must come first: it sets the opening-hour
 * globals, pins the clock and fills the tables, and together these decide which rows count as this
 * year. Inside the one test slot, each section measures both sides through lambdas that leave
 * their last results in local variables, compares them, then reports. The filters and some hand
 * results are reused by later sections, so the order of sections matters. A failed comparison
 * leaves the slot at once, skipping that section's report and everything after it.
 */
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "bridge/statement/Statement.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/YearOfSales.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

// business_year: the sales statements and the business overview for "this year" on a generated
// year of about 300,000 orders and a million payment lines, each against hand-written aggregate
// SQL for the same figures, in the same run. The figures must agree; the ratios are printed,
// never asserted. TAV_BENCHMARK=full runs the whole year; by default the run is short (30,000
// orders), so the suite checks the figures without the minutes the full year takes.
// TAV_BENCH_ORDERS sets another number of orders.
class BusinessYearBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void business_year();

private:
    // Created in initTestCase and held until cleanupTestCase, so the database outlives all the
    // measurements.
    std::unique_ptr<TestAppDir> m_dir;
    YearOfSales::Size m_size;
};

namespace {

const QJsonObject kThisYear { { "type", 7 }, { "startTime", "" }, { "endTime", "" } };
// The bounds carry their own SQL quotes because they are pasted straight into statements. They
// follow from the setup: with the clock at 20 December 15:00, opening hour 10 and closing hour 01
// on the next day, the current business day runs to 01:59:59 on 21 December. Change the pinned
// time or the hours and these must change too.
const QString kStart = QStringLiteral("'2024-01-01 10:00:00'");
const QString kEnd = QStringLiteral("'2024-12-21 01:59:59'");

// Both ends are inclusive: a row at 01:59:59 on the last night counts, one at 02:00:00 does not.
// The result has no brackets, so a condition using "or" beside it needs its own, as in paidSql.
QString between(const QString &column)
{
    return column + QStringLiteral(" between ") + kStart + QStringLiteral(" and ") + kEnd;
}

// The first row of a hand-written statement, every column read.
QVariantList firstRow(const QString &sql)
{
    // A failed statement is only logged; the list stays empty, and value(0) on it then reads as
    // zero in the comparisons.
    QSqlQuery q(g_dbLocal);
    QVariantList row;
    if (!q.exec(sql))
        qWarning() << sql << q.lastError().text();
    bool first = true;
    // Later rows are fetched and read as well, though not kept, so that the measured time covers
    // the whole result and not just its first row.
    while (q.next()) {
        for (int c = 0; c < q.record().count(); ++c) {
            const QVariant v = q.value(c);
            if (first)
                row << v;
        }
        first = false;
    }
    return row;
}

// Rows of a hand-written statement as pay type → amount.
QHash<int, double> byPayType(const QString &sql)
{
    QHash<int, double> sums;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql))
        qWarning() << sql << q.lastError().text();
    // A repeated pay type would overwrite the earlier amount, so the statement must group by pay
    // type. Types without rows are absent and read as 0 through value().
    while (q.next())
        sums.insert(q.value(0).toInt(), q.value(1).toDouble());
    return sums;
}

// Puts a hand-computed sum into the same text form as the statement's amounts, so the two can be
// compared as strings. A null sum, which SQL gives over no rows, becomes zero.
QString money(const QVariant &v)
{
    return Money::fixed(v.toDouble());
}

// The ratio is statement time over hand time: 30 ms against 10 ms prints 3.00. A hand median of
// zero prints 0.00 instead of dividing by it.
void report(const char *name, const BenchmarkMeasure &statement, const BenchmarkMeasure &byHand, int orders)
{
    qInfo("business_year: %s for this year of %d orders %.2f ms, %lld statements; hand-written aggregate SQL "
          "%.2f ms, %lld statements; time ratio %.2f",
        name, orders, statement.medianMs, statement.statements, byHand.medianMs, byHand.statements,
        byHand.medianMs > 0 ? statement.medianMs / byHand.medianMs : 0.0);
}

// Indexed by pay type minus one, so type 1 is Wx and type 3 is Cash. The order must match the
// pay_type numbers in payRecord.
const char *const kSuffixes[]
    = { "Wx", "Ali", "Cash", "Unionpay", "Polymerization", "PolymerizationImmobilization" };

} // namespace

void BusinessYearBenchmarkTest::initTestCase()
{
    // An unset or non-numeric variable reads as 0 and falls through to the next choice. A positive
    // count wins even over TAV_BENCHMARK=full; with full alone, m_size keeps its own default.
    const int orders = qEnvironmentVariableIntValue("TAV_BENCH_ORDERS");
    if (orders > 0)
        m_size.orders = orders;
    else if (qgetenv("TAV_BENCHMARK") != "full")
        m_size.orders = 30000;
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    // The id matches the stadium row inserted above.
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    g_nPoolTableCount = 20;
    // Fixes what "this year" means, so the window matches kStart and kEnd whatever day the test
    // runs.
    SystemClock::pin(QDateTime(QDate(2024, 12, 20), QTime(15, 0)));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(LocalSql::runAll(YearOfSales::statements(m_size)));
    qInfo("business_year: %d orders, %s payment lines generated in %lld ms", m_size.orders,
        qPrintable(LocalSql::column("select count(*) from payRecord").value(0)), clock.elapsed());
}

void BusinessYearBenchmarkTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void BusinessYearBenchmarkTest::business_year()
{
    Statement statement;
    const int orders = m_size.orders;
    const int runs = 3;

    // Table fees.
    QJsonObject pool;
    // The second sum is billed seconds: a session from 12:00:00 to 13:30:00 with 600 stopped
    // seconds adds 5400 - 600 = 4800. The column end is quoted because END is an SQL keyword.
    const QString poolSql
        = QStringLiteral("select sum(site_use_fee - round_amount), sum(strftime('%s', \"end\") - "
                         "strftime('%s', start) - stop_billing_second) from billingRecord where ")
        + between(QStringLiteral("pay_time")) + QStringLiteral(" and type > 0 and is_pay = 1");
    QVariantList poolHand;
    const BenchmarkMeasure poolRun = measureRuns(runs, [&] { pool = statement.poolBusines(kThisYear); });
    const BenchmarkMeasure poolHandRun = measureRuns(runs, [&] { poolHand = firstRow(poolSql); });
    QCOMPARE(pool.value("status").toInt(), 200);
    QCOMPARE(pool.value("sqlStartTime").toString(), "2024-01-01 10:00:00");
    QCOMPARE(pool.value("site_use_fee").toString(), money(poolHand.value(0)));
    QCOMPARE(pool.value("duration").toVariant().toLongLong(), poolHand.value(1).toLongLong());
    report("poolBusines", poolRun, poolHandRun, orders);

    // Payments by channel: what the statement splits by purpose adds up, per channel, to the
    // period's table and counter payments.
    QJsonObject pay;
    QHash<int, double> paidHand;
    QHash<int, double> cardsHand;
    // For type 2 payments, billing_record_id is matched against an order_id in userBuyRecord, and
    // only orders with no table bill (billing_record_id = 0) are taken. The outer brackets keep
    // the date range applied to both kinds of payment.
    const QString paidSql = QStringLiteral("select pay_type, sum(money) from payRecord where ")
        + between(QStringLiteral("date"))
        + QStringLiteral(
            " and ((type = 1 and billing_record_id > 0) or (type = 2 and billing_record_id in (select "
            "order_id from userBuyRecord where billing_record_id = 0))) group by pay_type");
    // Type 3 payments are summed apart, because they are checked against the newCardPay group and
    // not the split above.
    const QString cardsSql = QStringLiteral("select pay_type, sum(money) from payRecord where type = 3 and ")
        + between(QStringLiteral("date")) + QStringLiteral(" group by pay_type");
    const BenchmarkMeasure payRun = measureRuns(1, [&] { pay = statement.payBusines(kThisYear); });
    const BenchmarkMeasure payHandRun = measureRuns(1, [&] {
        paidHand = byPayType(paidSql);
        cardsHand = byPayType(cardsSql);
    });
    QCOMPARE(pay.value("status").toInt(), 200);
    const QJsonObject groups = pay.value("data").toObject();
    for (int type = 1; type <= 6; ++type) {
        const QString suffix = QLatin1String(kSuffixes[type - 1]);
        double split = 0;
        // Keys are prefix plus suffix, so type 1 adds poolPayWx, leaseWx, assistantWx, serveWx and
        // commidityPayWx. The prefix differs from the group name for pool and commidity. An absent
        // key adds 0.
        for (const auto &[group, prefix] : { std::pair { "pool", "poolPay" }, { "lease", "lease" },
                 { "assistant", "assistant" }, { "serve", "serve" }, { "commidity", "commidityPay" } })
            split += groups.value(group).toObject().value(prefix + suffix).toString().toDouble();
        QCOMPARE(Money::fixed(split), Money::fixed(paidHand.value(type)));
        QCOMPARE(groups.value("newCardPay").toObject().value("newCardPay" + suffix).toString(),
            Money::fixed(cardsHand.value(type)));
    }
    report("payBusines", payRun, payHandRun, orders);

    // Commodity sales, as the screen asks: a page of twenty lines and the top ten.
    const QString sold
        = QStringLiteral("is_pay = 1 and is_refund = 0 and ") + between(QStringLiteral("pay_time"));
    QJsonObject request = kThisYear;
    request.insert("page", QJsonObject { { "page", 1 }, { "limit", 20 } });
    request.insert("number", 10);
    QJsonObject sales;
    QVariantList salesHand;
    QVariantList profitHand;
    const BenchmarkMeasure salesRun = measureRuns(runs, [&] { sales = statement.commidityBusines(request); });
    const BenchmarkMeasure salesHandRun = measureRuns(runs, [&] {
        salesHand = firstRow(
            QStringLiteral("select sum(number), sum(total_price), count(*) from userBuyRecord where ")
            + sold);
        // One profit row can match several sale lines of the same order and commodity; distinct on
        // its id counts it once, so a price of 4 matched by two lines adds 4, not 8. Selecting the
        // id also keeps separate rows with equal prices apart. The replacements work on a copy of
        // sold and prefix its columns with the table name, so they stay unambiguous in the join.
        profitHand
            = firstRow(QStringLiteral("select sum(price) from (select distinct commodityProfit.id, "
                                      "commodityProfit.price from userBuyRecord join commodityProfit on "
                                      "commodityProfit.order_id = userBuyRecord.order_id and "
                                      "commodityProfit.commodity_id = userBuyRecord.commodity_id where ")
                + QString(sold)
                      .replace(QStringLiteral("is_"), QStringLiteral("userBuyRecord.is_"))
                      .replace(QStringLiteral("pay_time"), QStringLiteral("userBuyRecord.pay_time"))
                + QLatin1Char(')'));
        // This ranking by quantity and the next by amount are run for their time alone; their rows
        // are dropped.
        firstRow(QStringLiteral("select commodity_id, sum(number) as n from userBuyRecord where ") + sold
            + QStringLiteral(" group by commodity_id order by n desc limit 10"));
        firstRow(QStringLiteral("select commodity_id, sum(total_price) as p from userBuyRecord where ") + sold
            + QStringLiteral(" group by commodity_id order by p desc limit 10"));
    });
    QCOMPARE(sales.value("status").toInt(), 200);
    // Here count is units sold and total is the number of sale lines: two lines of 2 and 3 units
    // give count 5 and total 2.
    QCOMPARE(sales.value("count").toVariant().toLongLong(), salesHand.value(0).toLongLong());
    QCOMPARE(sales.value("total_price").toString(), money(salesHand.value(1)));
    QCOMPARE(sales.value("total").toVariant().toLongLong(), salesHand.value(2).toLongLong());
    QCOMPARE(sales.value("profit").toString(), money(profitHand.value(0)));
    QCOMPARE(sales.value("data").toObject().size(), 20);
    report("commidityBusines", salesRun, salesHandRun, orders);

    // Table sales, area sales and profit per commodity.
    QJsonObject tableSales;
    QJsonObject areaSales;
    QJsonObject profit;
    QVariantList tableHand;
    QVariantList profitCount;
    // The three calls are timed as one block, so the report gives a single combined figure for
    // them.
    const BenchmarkMeasure othersRun = measureRuns(runs, [&] {
        tableSales = statement.poolCommidityBusines(request);
        areaSales = statement.areaBusines(kThisYear);
        profit = statement.commodityProfit(request);
    });
    const BenchmarkMeasure othersHandRun = measureRuns(runs, [&] {
        tableHand = firstRow(QStringLiteral("select sum(number), sum(total_price) from userBuyRecord where ")
            + sold + QStringLiteral(" and billing_record_id > 0"));
        firstRow(
            QStringLiteral("select area_id, commodity_id, sum(total_price) as p from userBuyRecord where ")
            + sold + QStringLiteral(" group by area_id, commodity_id order by p desc"));
        // Counts commodities, not lines: one sold many times counts once, provided at least one of
        // its sales has a matching profit row.
        profitCount
            = firstRow(QStringLiteral("select count(distinct commodity_id) from userBuyRecord where ") + sold
                + QStringLiteral(
                    " and exists (select 1 from commodityProfit where commodityProfit.order_id = "
                    "userBuyRecord.order_id and commodityProfit.commodity_id = userBuyRecord.commodity_id)"));
    });
    QCOMPARE(tableSales.value("count").toVariant().toLongLong(), tableHand.value(0).toLongLong());
    QCOMPARE(tableSales.value("total_price").toString(), money(tableHand.value(1)));
    // Areas are checked against the total of all sales from the previous section, not the
    // table-only sum, so salesHand must already be filled.
    QCOMPARE(areaSales.value("total_price").toString(), money(salesHand.value(1)));
    QCOMPARE(profit.value("total").toVariant().toLongLong(), profitCount.value(0).toLongLong());
    report("poolCommidityBusines, areaBusines and commodityProfit", othersRun, othersHandRun, orders);

    // The business overview and the business screen, against the table-fee and sales figures
    // by hand (their other figures are read the same way).
    QJsonObject overview;
    // Both calls share one timing and the result of doBusines is dropped; of the overview, only
    // the status is compared.
    const BenchmarkMeasure overviewRun = measureRuns(1, [&] {
        overview = statement.business(kThisYear);
        statement.doBusines(kThisYear);
    });
    QCOMPARE(overview.value("status").toInt(), 200);
    const BenchmarkMeasure overviewHand = measureRuns(1, [&] {
        firstRow(poolSql);
        firstRow(QStringLiteral("select sum(number), sum(total_price) from userBuyRecord where ") + sold);
        byPayType(paidSql);
    });
    report("business and doBusines", overviewRun, overviewHand, orders);
}

// Supplies main(). The moc include has to follow the class, because a Q_OBJECT class defined in a
// source file gets its meta-object code that way.
QTEST_MAIN(BusinessYearBenchmarkTest)
#include "BusinessYearBenchmarkTest.moc"
