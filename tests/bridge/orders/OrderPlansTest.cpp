/*
 * Checks the query plans behind the order list and the order detail on a local SQLite database
 * that is filled once with the fixture's orders and 20000 generated ones. Each data row sends one
 * request to Orders while a trace on the database connection collects the distinct select
 * statements it runs. Those are then explained one by one, and a plain scan of a growing table
 * fails the row with the statement's text. The generated rows must be in place before the planner
 * statistics are refreshed, and the trace must be on before the request is sent.
 */
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "db/PlannerStatistics.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tests/bridge/orders/OrderFixture.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

// The order screens and the statements read orders over years of history: on a grown file, after
// the start-up's statistics ran, no statement of the order list or the order detail may read an
// order table in full. Every statement they run is recorded and goes through EXPLAIN QUERY PLAN.
class OrderPlansTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noScanOfOrderTables_data();
    void noScanOfOrderTables();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<OrderPlansTest> registered;

namespace {

// Rows made by each generated insert. The orders take the ids 100001 to 120000; at 20 orders a day
// the last one, i = 20000, falls 1000 days after 2021-01-01, on 2023-09-28.
constexpr int kHistory = 20000;

// Listens to the local connection for as long as it lives. SQLite keeps the raw pointer to this
// object, so the destructor has to take the trace off before the object goes.
class Recorded
{
public:
    Recorded()
        : m_db(StatementCount::localHandle())
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &Recorded::onRun, this);
    }
    ~Recorded()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    Recorded(const Recorded &) = delete;
    Recorded &operator=(const Recorded &) = delete;

    bool isRecording() const { return m_db != nullptr; }
    QStringList statements() const { return m_statements; }

private:
    static int onRun(unsigned, void *self, void *stmt, void *)
    {
        // The expanded text has the bound values filled in, so it can be explained later without
        // binding anything. SQLite allocates it and the caller frees it; when memory runs out it
        // is null, which becomes an empty string and is dropped below.
        char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt));
        const QString sql = QString::fromUtf8(expanded).simplified();
        sqlite3_free(expanded);
        auto *me = static_cast<Recorded *>(self);
        if (sql.startsWith(QLatin1String("select"), Qt::CaseInsensitive) && !me->m_statements.contains(sql))
            me->m_statements << sql;
        return 0;
    }

    sqlite3 *m_db = nullptr;
    QStringList m_statements;
};

// Tables that grow with every order.
const QStringList kGrowing { "orders", "payRecord", "billingRecord", "userBuyRecord", "assistantRecord",
    "memberCardUseRecord", "memberBindingOrder", "memberCardRefillRecord", "memberReturn", "userMemberIntegral",
    "online_pay_order_record", "divideRecord", "billingCouponRecord", "billingEntireDiscountRecord",
    "antiVerifyCoupon" };

QStringList fullScans(const QString &sql)
{
    QStringList scans;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("explain query plan ") + sql))
        return scans;
    while (q.next()) {
        const QString detail = q.value(3).toString();
        // The whole text must match: SCAN orders is a full read of the table, while a scan through
        // an index names that index after the table and is let pass.
        for (const QString &table : kGrowing)
            if (detail == QStringLiteral("SCAN ") + table)
                scans << detail;
    }
    return scans;
}

} // namespace

void OrderPlansTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(OrderFixture::kNow);
    QVERIFY(LocalSql::runAll(OrderFixture::seed()));
    // Years of paid orders of every kind, each with a payment and a bill or a purchase.
    const QString n = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) ")
                          .arg(kHistory);
    // Ids line up across the inserts, so bill 100000 + i belongs to order 100000 + i. Worked
    // through for i = 100: type 1 + 100 % 9 = 2, status 0 because 50 divides 100, day 100 / 20 = 5
    // and so 2021-01-06, not free since 97 does not divide 100. Every 50th order is unpaid, 400 in
    // all.
    QVERIFY(LocalSql::runAll({
        n + "insert into orders (id,type,status,order_price,pay_price,pay_time,update_time,order_time,user_id,"
            "member_id,is_free) select 100000 + i, 1 + i % 9, case when i % 50 = 0 then 0 else 1 end, 30, 30, "
            "datetime('2021-01-01', '+' || (i / 20) || ' days'), datetime('2021-01-01', '+' || (i / 20) || ' days'), "
            "datetime('2021-01-01', '+' || (i / 20) || ' days'), i % 300, i % 300, case when i % 97 = 0 then 1 "
            "else 0 end from n",
        n + "insert into billingRecord (id,type,number,poolNumber,order_id,price,pay_time) select 100000 + i, 1, "
            "3, 3, 100000 + i, 30, datetime('2021-01-01', '+' || (i / 20) || ' days') from n",
        n + "insert into payRecord (billing_record_id,pay_type,money,type,date) select 100000 + i, 3, 30, "
            "1 + i % 9, datetime('2021-01-01', '+' || (i / 20) || ' days') from n",
        n + "insert into userBuyRecord (billing_record_id,order_id,commodity_id,commodity_name,number,total_price) "
            "select 100000 + i, 100000 + i, 1, '可乐', 1, 6 from n",
        n + "insert into memberCardUseRecord (billing_id,member_id,value,type,status,is_our) select 100000 + i, "
            "1, 5, 1, 1 + i % 4, 1 from n",
        n + "insert into user (id,name,tel,status) select 1000 + i, '客' || i, '139' || i, 1 from n",
        n + "insert into memberBindingOrder (member_id,user_id,order_id,origin_stadium) select 1, 1, 100000 + i, 0 "
            "from n",
        n + "insert into divideRecord (order_id,type,status,worker_id,worker_name,parent_id) select 100000 + i, 1, 0, "
            "5, '阿强', 100 + i from n",
        n + "insert into billingCouponRecord (billing_id,order_id,ticket_id,name,is_online,realCostOfBill) select "
            "100000 + i, 100000 + i, 2, '券', 1, 5 from n",
        n + "insert into antiVerifyCoupon (billingCouponRecordId,receipt_code) select 100 + i, 'R' || i from n",
        n + "insert into assistantRecord (billing_record_id,order_id,assistant_user_id,assistant_user_name,type,status,"
            "number) select 100000 + i, 100000 + i, 1, '小美', i % 2, 1, 1 from n",
        n + "insert into memberCardRefillRecord (member_id,user_id,top_up,type,order_id) select 1, 1, 100, 1 + i % 9, "
            "100000 + i from n",
        n + "insert into memberReturn (member_id,user_id,price,order_id) select 1, 1, 10, 100000 + i from n",
        n + "insert into userMemberIntegral (member_id,integral,type,order_id) select 1, 5, 7, 100000 + i from n",
        n + "insert into online_pay_order_record (orders_tb_id,order_id,status,pay_amt,req_id) select 100000 + i, "
            "'P' || i, 8, 30, 'R' || i from n",
        n + "insert into billingEntireDiscountRecord (type,discount,billing_id) select 1, 0.9, 100000 + i from n",
    }));
    // Comes after the last insert, as statistics describe the tables at the moment they are
    // gathered.
    QVERIFY(PlannerStatistics::refresh());
}

void OrderPlansTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void OrderPlansTest::noScanOfOrderTables_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::newRow("paid today") << "orderList" << R"({"status":1,"timeType":1,"page":{"page":1,"limit":15}})";
    QTest::newRow("paid this year") << "orderList" << R"({"status":1,"timeType":7,"page":{"page":1,"limit":15}})";
    QTest::newRow("unpaid of every kind") << "orderList" << R"({"status":0,"page":{"page":1,"limit":10}})";
    QTest::newRow("parked goods") << "orderList" << R"({"type":2,"status":0})";
    QTest::newRow("parked assistants") << "orderList" << R"({"type":6,"status":0})";
    QTest::newRow("a customer") << "orderList" << R"({"status":1,"name":"张","sreachType":1})";
    QTest::newRow("a table") << "orderList" << R"({"status":1,"name":"3","sreachType":2,"timeType":1})";
    QTest::newRow("one order") << "orderList" << R"({"id":1})";
    // Orders 1, 2, 3, 5, 6, 9 and 10 stand for a table bill, goods, a card sale, a card refund, an
    // assistant order, a refill and an unpaid goods order. newRow copies the name, so the
    // temporary string may go.
    for (int id : { 1, 2, 3, 5, 6, 9, 10 })
        QTest::newRow(qPrintable(QStringLiteral("detail of order %1").arg(id)))
            << "orderShow" << QStringLiteral(R"({"id":%1})").arg(id);
}

void OrderPlansTest::noScanOfOrderTables()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    Orders orders;
    // Made after Orders, so that whatever the constructor of Orders runs is not recorded.
    Recorded recorded;
    QVERIFY2(recorded.isRecording(), "the local connection is not SQLite");
    const QJsonObject value = QJsonDocument::fromJson(request.toUtf8()).object();
    const QJsonObject reply = operation == "orderList" ? orders.orderList(value) : orders.orderShow(value);
    QCOMPARE(reply.value("status").toInt(), 200);
    // Without this an empty recording would pass, as there would be nothing to explain.
    QVERIFY(!recorded.statements().isEmpty());
    QStringList found;
    // statements() hands out a copy, so the loop is not disturbed by the trace still being on; the
    // explain statements run here do not start with select and are not kept either.
    for (const QString &sql : recorded.statements())
        for (const QString &scan : fullScans(sql))
            found << scan + QStringLiteral(" in: ") + sql;
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

#include "OrderPlansTest.moc"
