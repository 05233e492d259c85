/*
 * Checks what BillingMgr writes to the local database after a cost pass. Each test inserts rows,
 * empties the sql table that holds statements queued for the cloud, makes its calls, then compares
 * the stored columns and the queue. QtTest runs init and cleanup around each data row too, so a
 * row starts from a new database and can reuse the same ids. The clock is pinned an hour after the
 * stored timers, so a moved timer is easy to tell from a kept one.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <ctime>

// What a cost pass stores: the cost columns of a session (local only), assistant money, the
// unit and buy prices of open purchases (queued for the cloud), a term card's seconds.
class CostWriteBackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void costColumns_data();
    void costColumns();
    void unitPrices();
    void buyPrices();
    void buyPricesWithNothingAtOriginalPrices();
    void assistantAndTermCard();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QStringList rows(const QString &sql)
{
    return LocalSql::column(sql);
}

FeeDeduction line(double original, double payable)
{
    FeeDeduction f;
    f.original_amount = original;
    f.payable_amount = payable;
    f.remaining_amount = payable;
    return f;
}

} // namespace

void CostWriteBackTest::initTestCase()
{
    // Local time has to be fixed before the tests build a QDateTime, as the expected moments are
    // written in it. tzset makes the C library read the changed variable.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void CostWriteBackTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)));
}

void CostWriteBackTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void CostWriteBackTest::costColumns_data()
{
    // The pass's values "type|table payable|table list price|service before|service payable|
    // card-payable original|payable|other original|payable|applied kind|factor" and the row
    // "price|site_use_fee|original_price|origin_billing_price|serve_price|origin_serve_price|
    // buy_fee|comm|origin_buy_fee|origin_comm|timer|auto_entire_id|discount".
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("row");

    // price is table 10 + service 0 + card-payable purchases 5 = 15.00; the 3.00 of the other
    // purchases goes to comm and is not part of price. origin_buy_fee joins both originals, 5 + 3
    // = 8.00.
    QTest::newRow("10.00 + 5.00 + 3.00")
        << "0|10|10|0|0|5|5|3|3|0|1"
        << "15.00|10.00|10.00|10.00|0.00|0.00|5.00|3.00|8.00|0.00|2024-05-01 12:00:00|9|0.50";
    // Six significant digits, Qt's default when a double becomes text, would turn 12345.67 into
    // 12345.7 and fail this row.
    QTest::newRow("cents kept on large amounts")
        << "0|12345.67|12345.67|0|0|0|0|0|0|0|1"
        << "12345.67|12345.67|12345.67|12345.67|0.00|0.00|0.00|0.00|0.00|0.00|2024-05-01 12:00:00|9|0.50";
    // Three times 3.333 is 9.999, stored as 10.00; adding the rounded 3.33s would give 9.99.
    // origin_serve_price keeps the 6 from before the cards, and origin_buy_fee is 3.333 + 2 =
    // 5.33.
    QTest::newRow("service payable after the cards, total from unrounded amounts")
        << "0|3.333|4|6|3.333|3.333|3.333|2|1.5|0|1"
        << "10.00|3.33|4.00|4.00|3.33|6.00|3.33|1.50|5.33|0.00|2024-05-01 12:00:00|9|0.50";
    // Type 4 leaves the timer at 11:00:00 while the money is still written. The pause settlement
    // measures paused time from that timer, so moving it here would lose the hour not yet settled.
    QTest::newRow("paused keeps its timer")
        << "4|10|10|0|0|0|0|0|0|0|1"
        << "10.00|10.00|10.00|10.00|0.00|0.00|0.00|0.00|0.00|0.00|2024-05-01 11:00:00|9|0.50";
    // Applied kind 4 and factor 0.8 replace the stored 9 and 0.50. In the rows with kind 0 and
    // factor 1 both stored values stay, so a pass that applies no discount does not clear an
    // earlier one.
    QTest::newRow("the table's own discount")
        << "0|8|10|0|0|0|0|0|0|4|0.8"
        << "8.00|8.00|10.00|10.00|0.00|0.00|0.00|0.00|0.00|0.00|2024-05-01 12:00:00|4|0.80";
}

void CostWriteBackTest::costColumns()
{
    QFETCH(QString, pass);
    const QStringList v = pass.split('|');
    // The stored origin_comm of 77 must come out as 0.00, which shows that the save resets it and
    // does not just leave it alone.
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,timer,auto_entire_id,discount,origin_comm) "
                          "values (20,"
        + v[0] + ",'2024-05-01 11:00:00',9,0.5,77)"));
    QVERIFY(LocalSql::run("delete from sql"));

    ServeFeeResult serve;
    serve.serve_price = v[3].toDouble();
    serve.discounted_serve_price = v[4].toDouble();
    serve.serve_second = 600;
    CardPaymentPlan plan;
    BillingMgr::GetInstance().saveBillingResult("20", QJsonObject { { "type", v[0].toInt() } },
        BillingDuration(), v[1].toDouble(), v[2].toDouble(), serve, line(v[5].toDouble(), v[6].toDouble()),
        line(v[7].toDouble(), v[8].toDouble()), 0, v[9].toInt(), v[10].toDouble(), plan);

    // The two-decimal format would show an unrounded 9.999 as 10.00, so the price check further
    // down compares the stored number with its own rounding.
    QTEST(rows("select printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|', price, site_use_fee, "
               "original_price, origin_billing_price, serve_price, origin_serve_price, buy_fee, comm, "
               "origin_buy_fee, origin_comm) || timer || '|' || auto_entire_id || printf('|%.2f', discount) "
               "from billingRecord where id = 20")
              .value(0),
        "row");
    QCOMPARE(rows("select serve_second from billingRecord where id = 20"), QStringList { "600" });
    // Money is written as two-decimal values, never as a rounded short form.
    QCOMPARE(rows("select count(*) from billingRecord where price != round(price, 2)"), QStringList { "0" });
    QCOMPARE(rows("select count(*) from sql"), QStringList { "0" });
    QCOMPARE(rows("select count(*) from error"), QStringList { "0" });
}

void CostWriteBackTest::unitPrices()
{
    g_nCommMember = 1;
    // Record 31's interior_id of 1 selects interior_price, where record 30's 0 leads to
    // member_price. The three prices of commodity 1 differ (10, 8, 6), so the result tells which
    // one was taken.
    const QStringList setUp {
        "insert into commodity (id,price,member_price,interior_price) values "
        "(1,10,8,6),(2,12345.67,12345.67,9),(3,7,0,0)",
        "insert into billingRecord (id,type,interior_id) values (30,0,0),(31,0,1)",
        "insert into orders (id,interior_id) values (300,0)",
        // Record 30: an open purchase at list price, one already at the member price (within
        // 0.001), paid, refunded and set-meal purchases at list price, one at a large price, and
        // one of a commodity whose member and staff prices are 0: no such prices, its retail price.
        "insert into userBuyRecord "
        "(id,commodity_id,unit_price,billing_record_id,is_pay,is_refund,set_meal_in_out) "
        "values "
        "(1,1,10,30,0,0,0),(2,1,8.0005,30,0,0,0),(3,1,10,30,1,0,0),(4,1,10,30,0,1,0),(5,1,10,30,0,0,1),"
        "(6,2,1,30,0,0,0),(9,3,5,30,0,0,0)",
        // Record 31 at interior prices; order 300 without cards.
        "insert into userBuyRecord (id,commodity_id,unit_price,billing_record_id,order_id) values "
        "(7,1,10,31,0),(10,3,5,31,0),"
        "(8,1,8,0,300)",
        "delete from sql",
    };
    for (const QString &sql : setUp)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));

    BillingMgr &engine = BillingMgr::GetInstance();
    // The ids are order, then billing record, with 0 for the one not used. The last call is for an
    // order without cards and puts purchase 8 back from 8 to the retail 10.
    engine.updateCommodityUnitPrice(0, 30, true);
    engine.updateCommodityUnitPrice(0, 31, true);
    engine.updateCommodityUnitPrice(300, 0, false);
    // Four decimals tell purchase 2, left at 8.0005, from one rewritten to 8.0000. Its gap of
    // 0.0005 is below 0.001, so it is neither updated nor queued.
    QCOMPARE(rows("select id || '|' || printf('%.4f', unit_price) from userBuyRecord order by id"),
        QStringList({ "1|8.0000", "2|8.0005", "3|10.0000", "4|10.0000", "5|10.0000", "6|12345.6700",
            "7|6.0000", "8|10.0000", "9|7.0000", "10|7.0000" }));
    const QStringList queued = rows("select value from sql order by id");
    // Ten purchases, less the paid, refunded and set-meal ones and the one already close enough,
    // leave six updates. They are queued in call order: three for record 30, two for record 31,
    // one for the order.
    QCOMPARE(queued.size(), 6);
    QVERIFY2(queued[0].contains("unit_price = 8.00 where ( id = 1)"), qPrintable(queued[0]));
    QVERIFY2(queued[1].contains("unit_price = 12345.67 where ( id = 6)"), qPrintable(queued[1]));
    QVERIFY2(queued[2].contains("unit_price = 7.00 where ( id = 9)"), qPrintable(queued[2]));
    QVERIFY2(queued[3].contains("unit_price = 6.00 where ( id = 7)"), qPrintable(queued[3]));
    QVERIFY2(queued[4].contains("unit_price = 7.00 where ( id = 10)"), qPrintable(queued[4]));
    QVERIFY2(queued[5].contains("unit_price = 10.00 where ( id = 8)"), qPrintable(queued[5]));
}

void CostWriteBackTest::buyPrices()
{
    const QStringList setUp {
        // Open: 2 × 10 and 1 × 10 already at 8.00 (card-payable), 1 × 5 (other). Paid, refunded
        // and set-meal purchases keep what they were sold at.
        "insert into userBuyRecord "
        "(id,org_unit_price,number,buy_unit_price,total_price,billing_record_id,is_pay,"
        "is_refund,set_meal_in_out) values (1,10,2,0,0,40,0,0,0),(2,10,1,8,8,40,0,0,0),(3,5,1,0,0,40,0,0,0),"
        "(4,10,1,10,10,40,1,0,0),(5,10,1,10,10,40,0,1,0),(6,10,1,0,0,40,0,0,1)",
        "delete from sql",
    };
    for (const QString &sql : setUp)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));

    // 35 at original prices cost 28 now: every open purchase at 0.8 of its original price.
    BillingMgr::GetInstance().updateCommodityBuyRecordInfo(40, 40, 30, 5, 24, 4);
    // 24 + 4 payable against 30 + 5 original is 28 / 35 = 0.8. Purchase 1 becomes 10 × 0.8 = 8.00
    // each and 16.00 for two; purchase 2 already holds its new values, so it is not queued again.
    QCOMPARE(
        rows("select id || printf('|%.2f|%.2f', buy_unit_price, total_price) from userBuyRecord order by id"),
        QStringList({ "1|8.00|16.00", "2|8.00|8.00", "3|4.00|4.00", "4|10.00|10.00", "5|10.00|10.00",
            "6|0.00|0.00" }));
    const QStringList queued = rows("select value from sql order by id");
    QCOMPARE(queued.size(), 2);
    QVERIFY2(queued[0].contains("buy_unit_price = 8.00, total_price = 16.00 where ( id = 1)"),
        qPrintable(queued[0]));
    QVERIFY2(queued[1].contains("buy_unit_price = 4.00, total_price = 4.00 where ( id = 3)"),
        qPrintable(queued[1]));
    QCOMPARE(rows("select count(*) from error"), QStringList { "0" });
}

void CostWriteBackTest::buyPricesWithNothingAtOriginalPrices()
{
    QVERIFY(LocalSql::run("insert into userBuyRecord (id,org_unit_price,number,buy_unit_price,total_price,"
                          "billing_record_id) values (1,3,2,3,6,41)"));
    QVERIFY(LocalSql::run("delete from sql"));
    // All four sums are 0, so no factor can be formed from 0 / 0. The purchase must keep its 3 and
    // 6 and not be overwritten with zero or an undefined number.
    BillingMgr::GetInstance().updateCommodityBuyRecordInfo(41, 41, 0, 0, 0, 0);
    QCOMPARE(
        rows("select buy_unit_price || '|' || total_price from userBuyRecord"), QStringList { "3.0|6.0" });
    QCOMPARE(rows("select count(*) from sql"), QStringList { "0" });
    QCOMPARE(rows("select count(*) from error"), QStringList { "0" });
}

void CostWriteBackTest::assistantAndTermCard()
{
    QVERIFY(LocalSql::run(
        "insert into assistantRecord (id,way_second,timer) values (5,0,'2024-05-01 11:00:00')"));
    QVERIFY(LocalSql::run("insert into userMember (id,second) values (3,100)"));
    // Two stadiums hold the same card id 4, so the id alone does not name one row; the update must
    // match the stadium as well.
    QVERIFY(LocalSql::run("insert into userMemberCloud (id,second,stadium_id) values (4,100,7),(4,100,8)"));
    QVERIFY(LocalSql::run("delete from sql"));

    BillingMgr &engine = BillingMgr::GetInstance();
    // The fourth argument is a piece of an SQL set list, hence its trailing comma. The 20000 is
    // stored twice, as assistant_origin_money and as origin_billing_price.
    QVERIFY(engine.updateAssistantRecordCost(5, 12345.67, 20000, "way_second = 120,", "2024-05-01 12:00:01"));
    QCOMPARE(rows("select way_second || '|' || timer || printf('|%.2f|%.2f|%.2f', assistant_money, "
                  "assistant_origin_money, origin_billing_price) from assistantRecord"),
        QStringList { "120|2024-05-01 12:00:01|12345.67|20000.00|20000.00" });

    engine.updateTermCardSecond(3, 4, 3600, 7);
    QCOMPARE(rows("select second from userMember"), QStringList { "3600" });
    QCOMPARE(rows("select stadium_id || ':' || second from userMemberCloud order by stadium_id"),
        QStringList({ "7:3600", "8:100" }));
    QCOMPARE(rows("select count(*) from sql"), QStringList { "0" });
}

static RegisterTestClass<CostWriteBackTest> registered;

#include "CostWriteBackTest.moc"
