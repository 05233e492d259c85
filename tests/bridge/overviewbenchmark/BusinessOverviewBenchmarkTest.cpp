#include "app/state/globals.h"
#include "bridge/statement/Statement.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <sqlite3.h>

// business_overview: the business statement screen for this month on a venue with 20,000 orders,
// against a baseline that runs the same aggregate statements by hand, in the same run. The ratio
// is printed, never asserted.
class BusinessOverviewBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void business_overview();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

constexpr int kOrders = 20000;

// The statements a task runs, as SQLite starts them.
class StatementLog
{
public:
    StatementLog()
        : m_db(StatementCount::localHandle())
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::onTrace, this);
    }
    ~StatementLog()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    QStringList statements;

private:
    static int onTrace(unsigned, void *self, void *, void *text)
    {
        const char *sql = static_cast<const char *>(text);
        if (sql && qstrncmp(sql, "--", 2) != 0)
            static_cast<StatementLog *>(self)->statements << QString::fromUtf8(sql);
        return 0;
    }
    sqlite3 *m_db;
};

} // namespace

void BusinessOverviewBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_nPoolTableCount = 20;
    g_dAssistantCount = 8;
    SystemClock::pin(QDateTime(QDate(2024, 5, 31), QTime(15, 0)));

    // A month and a half of orders, each with its table session, payment, purchase and income
    // row; every tenth with an assistant, a card use and a coupon.
    const QString moments = QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select i, datetime('2024-04-15 10:00:00', '+' || (i * 3) || ' minutes') as t from n")
                                .arg(kOrders);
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
        StatementLog log;
        reply = statement.doBusines(request);
        statements = log.statements;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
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

QTEST_MAIN(BusinessOverviewBenchmarkTest)
#include "BusinessOverviewBenchmarkTest.moc"
