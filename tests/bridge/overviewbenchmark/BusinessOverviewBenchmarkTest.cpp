/*
 * Times the venue's business reports against plain SQL on the same SQLite data and prints medians
 * and ratios; the assertions cover setup, reply status and bill counts, not speed. Each benchmark
 * needs a seeded database in m_dir and a pinned clock, because the requests name relative periods
 * and leave their start and end empty. The first benchmark records the statements behind one
 * report with StatementLog and replays them by hand. The second seeds its own file through
 * salesSeed, times the reports beside handAggregates, adds years of older rows and times them
 * again.
 */
#include "app/state/globals.h"
#include "bridge/statement/Statement.h"
#include "db/PlannerStatistics.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <sqlite3.h>

// statements_new_and_grown: the business overview and the payment statement of a day and of a year,
// on a file that holds the day alone and again once it has grown by years of history (the start's
// statistics taken again), each against hand-written aggregates that read the same rows by their
// date indexes. Ratios printed, never asserted; TAV_BENCHMARK=full grows the file by 300,000 bills.
//
// business_overview: the business statement screen for this month on a venue with 20,000 orders,
// against a baseline that runs the same aggregate statements by hand, in the same run. The ratio
// is printed, never asserted.
class BusinessOverviewBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs the slots in the order they are declared. This one must come before
    // statements_new_and_grown, which throws away the database seeded in initTestCase and pins the
    // clock to another date.
    void business_overview();
    void statements_new_and_grown();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// At one order every three minutes, 20000 orders cover 60000 minutes, so the seed runs from 15
// April 2024 10:00 to 27 May 02:00, ahead of the clock pinned to 31 May.
constexpr int kOrders = 20000;

// The statements a task runs, as SQLite starts them.
class StatementLog
{
public:
    // Registers this object's address as the callback's context, so the object has to stay where
    // it is until its destructor runs. SQLite keeps one trace callback per connection: registering
    // here replaces whatever was set before. Without a handle the log simply stays empty.
    StatementLog()
        : m_db(StatementCount::localHandle())
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::onTrace, this);
    }
    ~StatementLog()
    {
        // A zero mask with a null callback switches tracing off. Without it SQLite would go on
        // calling onTrace with the address of a destroyed object.
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    QStringList statements;

private:
    static int onTrace(unsigned, void *self, void *, void *text)
    {
        // For this trace event SQLite passes the SQL text as the last argument. Statements run
        // inside a trigger are reported as text beginning with "--"; they are left out because the
        // outer statement sets them off again when it is replayed.
        const char *sql = static_cast<const char *>(text);
        if (sql && qstrncmp(sql, "--", 2) != 0)
            static_cast<StatementLog *>(self)->statements << QString::fromUtf8(sql);
        return 0;
    }
    sqlite3 *m_db;
};

// Orders from `first` on, one every `step` minutes from `since`, each with its table bill, payment
// line, goods line and income row; every tenth with a card use, an assistant and a coupon line.
QStringList salesSeed(qint64 first, qint64 count, const QString &since, qint64 step)
{
    // The recursion counts from first to first + count - 1, so count has to be at least 1. Row i
    // gets since plus (i - first) * step minutes: with first 10000001, count 300 and step 2, the
    // last row lies 598 minutes after 10:00, at 19:58.
    const QString moments
        = QStringLiteral("with recursive n(i) as (select %1 union all select i + 1 from n where i < %2) "
                         "select i, datetime('%3', '+' || ((i - %1) * %4) || ' minutes') as t from n")
              .arg(first)
              .arg(first + count - 1)
              .arg(since)
              .arg(step);
    const QString from = QStringLiteral(" from (") + moments + QLatin1Char(')');
    // The remainders of i spread the rows over the cases the reports tell apart. Row 30, for
    // example, becomes an order of type 2 (30 % 6 is 0) priced 52 (50 + 30 % 7), not free, with a
    // goods line tied to no bill because 30 is even, and with an assistant row because 30 % 10 is
    // 0.
    return {
        "insert into orders (id, type, status, pay_time, order_price, pay_price, erase_price, is_free, "
        "member_id, "
        "user_id) select i, 1 + (i % 6 = 0), 1, t, 50 + i % 7, 50 + i % 7, i % 3, i % 50 = 0, i % 4, i % 4"
            + from,
        "insert into billingRecord (id, order_id, number, poolNumber, type, is_pay, start, \"end\", "
        "pay_time, "
        "original_price, site_use_fee, round_amount, serve_price, erase_price, stop_billing_second) select "
        "i, i, "
        "1 + i % 20, 1 + i % 20, 1, 1, datetime(t, '-1 hours'), t, t, 60, 45, 0.5, 2, 1, 60"
            + from,
        "insert into payRecord (billing_record_id, type, pay_type, status, money, date) select i, 1 + (i % 9 "
        "= 0), "
        "1 + i % 6, 0, 50 + i % 7, t"
            + from,
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, number, "
        "total_price, "
        "org_unit_price, buy_unit_price) select i, i * (i % 2), 1, 0, t, 2, 12, 6, 6"
            + from,
        "insert into income (time, paySite, payComm, order_id) select t, 45, 12, i" + from,
        "insert into assistantRecord (type, status, number, pay_time, origin_billing_price, assistant_money, "
        "assistant_pirce, stadium_price, order_id, billing_record_id, assistant_user_id) select i % 2, 1, 0, "
        "t, 80, "
        "70, 40, 30, i, i, i % 8"
            + from + QStringLiteral(" where i % 10 = 0"),
        "insert into memberCardUseRecord (billing_id, is_our, type, status, value, date) select i, 1, 1, 1, "
        "20, t"
            + from + QStringLiteral(" where i % 10 = 1"),
        "insert into billingCouponRecord (billing_id, ticket_id, billing_pay_time, total_price, "
        "realCostOfBill, "
        "page, pay_price) select i, 1000, t, 30, 19.9, 1, 19.9"
            + from + QStringLiteral(" where i % 10 = 2"),
    };
}

// The figures of a period written by hand: one grouped read per table, each by its date index.
void handAggregates(const QString &start, const QString &end)
{
    // SQL's between takes in both ends, so a row stamped exactly at start or end is counted.
    const QString in
        = QStringLiteral(" between '") + start + QStringLiteral("' and '") + end + QLatin1Char('\'');
    // With "indexed by", SQLite refuses a statement whose named index is missing or cannot be
    // used, instead of quietly scanning the table. The baseline therefore cannot turn into a full
    // scan unnoticed: the failure is printed as a warning below.
    const QStringList statements {
        "select pay_type, type, status, sum(money), count() from payRecord indexed by idx_payRecord_date "
        "where date"
            + in + " group by 1, 2, 3",
        "select sum(original_price), sum(site_use_fee - round_amount), sum(erase_price), sum(serve_price), "
        "count() "
        "from billingRecord indexed by idx_billingRecord_pay_time where is_pay = 1 and pay_time"
            + in,
        "select status, type, is_free, count(), sum(order_price), sum(erase_price) from orders indexed by "
        "idx_orders_pay_time where pay_time"
            + in + " group by 1, 2, 3",
        "select billing_record_id > 0, sum(total_price), sum(number), sum(org_unit_price * number) from "
        "userBuyRecord indexed by idx_ubr_pay_time where is_pay = 1 and is_refund = 0 and pay_time"
            + in + " group by 1",
        "select sum(paySite), sum(payComm), sum(payServer), sum(payAssistant) from income indexed by "
        "idx_income_time where time"
            + in,
        "select is_our, type, status, sum(value), count() from memberCardUseRecord indexed by idx_mcur_date "
        "where "
        "date"
            + in + " group by 1, 2, 3",
        "select type, status, number > 0, sum(origin_billing_price), sum(assistant_money), "
        "sum(assistant_pirce) "
        "from assistantRecord indexed by idx_ar_pay_time where pay_time"
            + in + " group by 1, 2, 3",
        "select ticket_id, sum(total_price), sum(realCostOfBill), sum(pay_price), count(distinct billing_id) "
        "from "
        "billingCouponRecord indexed by idx_bcr_pay_time where billing_pay_time"
            + in + " group by 1",
    };
    for (const QString &sql : statements) {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(sql))
            qWarning() << sql << q.lastError().text();
        // The values are fetched and dropped, so the measured time includes delivering the rows
        // and not just starting the query. After a failed exec, next() returns false and the loop
        // is skipped.
        while (q.next())
            for (int c = 0; c < q.record().count(); ++c)
                q.value(c);
    }
}

} // namespace

void BusinessOverviewBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_nPoolTableCount = 20;
    g_dAssistantCount = 8;
    // The reports resolve "this month" from this clock. May begins 22440 minutes after the first
    // moment of the seed, at about row 7480, which leaves roughly 12500 of the 20000 orders inside
    // the month.
    SystemClock::pin(QDateTime(QDate(2024, 5, 31), QTime(15, 0)));

    // A month and a half of orders, each with its table session, payment, purchase and income
    // row; every tenth with an assistant, a card use and a coupon.
    const QString moments = QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select i, datetime('2024-04-15 10:00:00', '+' || (i * 3) || ' minutes') as t from n")
                                .arg(kOrders);
    // The same moments query feeds the inserts, so row i carries one time and one id across the
    // tables and the joins find their partners. "analyze" has to come last: run earlier, it would
    // give the query planner statistics of empty or half-filled tables.
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (number, use_type) select i, i % 2 from (with recursive n(i) as (select 1 "
        "union all "
        "select i + 1 from n where i < 20) select i from n)",
        "insert into orders (id, type, status, pay_time, order_price, pay_price, erase_price, is_free, "
        "member_id, user_id) "
        "select i, 1 + (i % 6 = 0), 1, t, 50 + i % 7, 50 + i % 7, i % 3, i % 50 = 0, i % 4, i % 4 from ("
            + moments + ")",
        "insert into billingRecord (id, order_id, number, poolNumber, type, is_pay, start, \"end\", "
        "pay_time, "
        "original_price, site_use_fee, round_amount, serve_price, stop_billing_second) select i, i, 1 + i % "
        "20, "
        "1 + i % 20, 1, 1, datetime(t, '-1 hours'), t, t, 60, 45, 0.5, 2, 60 from ("
            + moments + ")",
        "insert into payRecord (billing_record_id, type, pay_type, status, money, date) select i, 1, 1 + i % "
        "6, 0, "
        "50 + i % 7, t from ("
            + moments + ")",
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, number, "
        "total_price, "
        "org_unit_price, buy_unit_price) select i, i * (i % 2), 1, 0, t, 2, 12, 6, 6 from ("
            + moments + ")",
        "insert into income (time, paySite, payComm, order_id) select t, 45, 12, i from (" + moments + ")",
        "insert into assistantRecord (type, status, number, pay_time, origin_billing_price, assistant_money, "
        "assistant_pirce, stadium_price, order_id, billing_record_id, assistant_user_id) select i % 2, 1, 0, "
        "t, 80, "
        "70, 40, 30, i, i, i % 8 from ("
            + moments + ") where i % 10 = 0",
        "insert into memberCardUseRecord (is_our, type, status, value, date) select 1, 1, 1, 20, t from ("
            + moments + ") where i % 10 = 1",
        "insert into billingCouponRecord (billing_id, ticket_id, billing_pay_time, total_price, "
        "realCostOfBill, page, "
        "pay_price) select i, 1000, t, 30, 19.9, 1, 19.9 from ("
            + moments + ") where i % 10 = 2",
        "insert into usageRate (date, poolTableNumber, usageRate, useSecond, pool_table_type_id) select "
        "date(t), "
        "1 + (i / 20) % 20, 0.3, 3600, 1 from ("
            + moments + ") where i % 20 = 0",
        "analyze",
    }));
}

void BusinessOverviewBenchmarkTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void BusinessOverviewBenchmarkTest::business_overview()
{
    const QJsonObject request { { "type", 5 }, { "startTime", "" }, { "endTime", "" }, { "number", 3 } };
    Statement statement;
    QJsonObject reply;
    QStringList statements;
    {
        // The inner block ends the trace before the timed runs below, so logging neither slows
        // them nor holds the connection's only trace slot.
        StatementLog log;
        reply = statement.doBusines(request);
        statements = log.statements;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
    // A floor, not an exact count: it makes sure the report really covers the seeded month, since
    // timing an almost empty period would say nothing.
    QVERIFY(reply.value("data")
                .toObject()
                .value("busines")
                .toObject()
                .value("data")
                .toObject()
                .value("settleCount")
                .toString()
                .toInt()
        > 9000);

    const BenchmarkMeasure screen = measureRuns(5, [&] { statement.doBusines(request); });
    // By hand: the same statements, each run and its rows read.
    const BenchmarkMeasure byHand = measureRuns(5, [&] {
        // Replays the recorded texts in their order on the same connection. The ratio then shows
        // what the report spends beyond running its SQL, such as building the reply.
        for (const QString &sql : statements) {
            QSqlQuery q(g_dbLocal);
            q.exec(sql);
            while (q.next()) {
                for (int c = 0; c < q.record().count(); ++c)
                    q.value(c);
            }
        }
    });
    qInfo(
        "business_overview: doBusines for a month of %d orders %.2f ms, %lld statements; the same aggregate "
        "statements by hand %.2f ms, %lld statements; time ratio %.2f",
        kOrders, screen.medianMs, screen.statements, byHand.medianMs, byHand.statements,
        byHand.medianMs > 0 ? screen.medianMs / byHand.medianMs : 0.0);
}

void BusinessOverviewBenchmarkTest::statements_new_and_grown()
{
    // The old directory is released before the new one is made. With a plain assignment the new
    // TestAppDir would be constructed first and the old one's destructor would run after it.
    m_dir.reset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    SystemClock::pin(QDateTime(QDate(2024, 12, 20), QTime(21, 0)));
    // The day: 300 bills from ten in the morning, one every two minutes.
    QVERIFY(LocalSql::runAll(salesSeed(10000001, 300, QStringLiteral("2024-12-20 10:00:00"), 2)));
    QVERIFY(PlannerStatistics::refresh());

    const QJsonObject today { { "type", 1 }, { "startTime", "" }, { "endTime", "" } };
    const QJsonObject thisYear { { "type", 7 }, { "startTime", "" }, { "endTime", "" } };
    Statement statement;
    // Takes the period from the report's own reply, so the hand-written aggregates cover exactly
    // the rows the report covers. This extra call happens before the timed runs.
    const auto windowOf = [&statement](const QJsonObject &request) {
        const QJsonObject w = statement.business(request);
        return qMakePair(w.value("sqlStartTime").toString(), w.value("sqlEndTime").toString());
    };
    struct Figures
    {
        BenchmarkMeasure overview, payments, hand;
    };
    // Five runs for each of the three subjects, on whatever the file holds at that moment; the
    // lambda is called before and after the growth so that the figures can be compared.
    const auto measure = [&](const QJsonObject &request) {
        const auto window = windowOf(request);
        Figures f;
        f.overview = measureRuns(5, [&] { statement.business(request); });
        f.payments = measureRuns(5, [&] { statement.payBusines(request); });
        f.hand = measureRuns(5, [&] { handAggregates(window.first, window.second); });
        return f;
    };
    // Checks that the window holds precisely the seeded day before anything is timed.
    QCOMPARE(statement.business(today).value("data").toObject().value("settleCount").toString(), "300");
    const Figures dayNew = measure(today);
    const Figures yearNew = measure(thisYear);

    // Years of history before the day, as a venue's file grows.
    const qint64 history = qgetenv("TAV_BENCHMARK") == "full" ? 300000 : 60000;
    // The span is about 2085900 minutes, and the integer division by the number of bills gives a
    // step of 34 for 60000 bills or 6 for 300000. Rounding down keeps the last bill before 19
    // December 23:00, so history never reaches the measured day. Its ids start at 1 and stay far
    // below the day's 10000001.
    const qint64 minutes
        = QDateTime(QDate(2021, 1, 1), QTime(10, 0)).secsTo(QDateTime(QDate(2024, 12, 19), QTime(23, 0)))
        / 60;
    // One transaction around the eight large inserts spares a commit to disk after each of them.
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(
        LocalSql::runAll(salesSeed(1, history, QStringLiteral("2021-01-01 10:00:00"), minutes / history)));
    QVERIFY(g_dbLocal.commit());
    QVERIFY(PlannerStatistics::refresh()); // as every start does
    // Still 300: the added history must not leak into the day, or the two day measurements would
    // cover different rows.
    QCOMPARE(statement.business(today).value("data").toObject().value("settleCount").toString(), "300");
    const Figures dayGrown = measure(today);
    const Figures yearGrown = measure(thisYear);

    // Gives 0 where the divisor is 0, so a median too short to measure prints as 0.00 instead of
    // infinity.
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const auto print = [&](const char *what, const Figures &f) {
        qInfo(
            "statements_new_and_grown: %s: overview %.2f ms (%lld statements), payment statement %.2f ms "
            "(%lld statements), hand-written aggregates %.2f ms; overview %.2f×, payment statement %.2f× the "
            "aggregates",
            what, f.overview.medianMs, f.overview.statements, f.payments.medianMs, f.payments.statements,
            f.hand.medianMs, ratio(f.overview.medianMs, f.hand.medianMs),
            ratio(f.payments.medianMs, f.hand.medianMs));
    };
    print("day, new file", dayNew);
    print("year, new file", yearNew);
    // qPrintable points into a temporary string, which lives until the print call has returned.
    print(qPrintable(QStringLiteral("day, grown by %1 bills").arg(history)), dayGrown);
    print(qPrintable(QStringLiteral("year, grown by %1 bills").arg(history)), yearGrown);
    qInfo("statements_new_and_grown: the day on the grown file against the new one: overview %.2f×, payment "
          "statement %.2f× (goal 1.5×)",
        ratio(dayGrown.overview.medianMs, dayNew.overview.medianMs),
        ratio(dayGrown.payments.medianMs, dayNew.payments.medianMs));
}

// The class is declared in this source file, so its generated moc code has to be included here,
// after the declaration.
QTEST_MAIN(BusinessOverviewBenchmarkTest)
#include "BusinessOverviewBenchmarkTest.moc"
