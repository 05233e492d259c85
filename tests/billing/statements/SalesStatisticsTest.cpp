/*
 * Checks the single reply that gathers a day's sales figures, computed from a database seeded
 * afresh for the test. Qt Test runs init before dayFigures and cleanup after it, so the expected
 * numbers rest on the rows inserted there and on the pinned clock, not on the machine's date. Rows
 * that must stay out carry amounts of their own, so a filter that lets one through shows up as a
 * wrong sum or count.
 */
#include "billing/statements/SalesStatistics.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

// The sales statistics of a day: goods with their units, card sales and refills with how each
// was paid (settled orders only), turnover per table type.
class SalesStatisticsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dayFigures();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void SalesStatisticsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The request names no dates, so its day follows from this clock. 20:00 lies after the opening
    // hour 10, which makes the business day start at 10:00 on the 14th.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id, openTime, closeTime) values (7, '10', '02')",
        "insert into commodityUnits (id, name) values (1, '瓶')",
        "insert into commodity (id, name, units) values (1, '可乐', 1)",
        "insert into userBuyRecord (commodity_id, commodity_name, number, total_price, is_pay, is_refund, "
        "pay_time) values"
        " (1, '可乐', 2, 10, 1, 0, '2026-12-14 12:00:00'), (1, '可乐', 1, 5, 1, 0, '2026-12-14 13:00:00'),"
        " (1, '可乐', 4, 20, 1, 1, '2026-12-14 13:00:00'), (1, '可乐', 9, 45, 1, 0, '2026-12-13 13:00:00')",
        "insert into user (id, name, tel) values (1, '张三', '13900000001')",
        "insert into userMemberLevel (id, name) values (1, '金卡')",
        "insert into userMember (id, user_id, level_id, type, status) values (5, 1, 1, 1, 1)",
        "insert into orders (id, type, status) values (10, 3, 1), (11, 4, 1), (12, 3, 0)",
        "insert into memberCardRefillRecord (user_id, member_id, top_up, type, time, order_id) values"
        " (1, 5, 300, 1, '2026-12-14 12:00:00', 10), (1, 5, 150, 2, '2026-12-14 14:00:00', 11),"
        " (1, 5, 999, 1, '2026-12-14 15:00:00', 12)",
        "insert into payRecord (billing_record_id, type, pay_type, money) values (5, 3, 3, 300), (11, 4, 1, "
        "100), (11, 4, 3, 50)",
        "insert into poolTableType (id, name) values (1, '中式八球'), (2, '斯诺克')",
        "insert into poolTable (id, pool_table_type_id, number) values (3, 1, 3), (4, 1, 4)",
        "insert into billingRecord (number, type, site_use_fee, round_amount, buy_fee, comm, \"end\") values"
        " (3, 1, 60, 0.5, 10, 2, '2026-12-14 12:00:00'), (4, 1, 40, 0, 0, 0, '2026-12-14 16:00:00'),"
        " (4, 0, 99, 0, 0, 0, '2026-12-14 16:00:00')",
    }));
}

void SalesStatisticsTest::cleanup()
{
    // Done here and not at the end of the test, because a failed QCOMPARE returns from the test
    // function at once while cleanup still runs.
    SystemClock::release();
    m_dir.reset();
}

void SalesStatisticsTest::dayFigures()
{
    const QJsonObject r = SalesStatistics::statistics({ { "type", 1 } });
    QCOMPARE(r.value("sqlStartTime").toString(), "2026-12-14 10:00:00");
    const QJsonObject goods = r.value("commodity").toObject().value("0").toObject();
    // 2 + 1 bottles. The refunded 4 and the 9 sold the day before would give 7 or 12 if they
    // slipped in.
    QCOMPARE(goods.value("count").toInt(), 3);
    QCOMPARE(goods.value("total_price").toDouble(), 15.0);
    QCOMPARE(goods.value("name").toString(), QStringLiteral("瓶"));

    QCOMPARE(r.value("newMemberCount").toInt(), 1); // the unsettled sale is not counted
    // The seeded payment of a new card carries the card's id 5 and type 3, while those of a refill
    // carry the order's id 11 and type 4. Mixing up the two keys would lose the text checked here.
    QCOMPARE(r.value("newMember").toObject().value("0").toObject().value("payName").toString(),
        QStringLiteral("收取300.00(现金)"));
    QCOMPARE(r.value("newMember").toObject().value("0").toObject().value("levelName").toString(),
        QStringLiteral("金卡"));
    QCOMPARE(r.value("renewMemberCount").toInt(), 1);
    // One refill paid in two ways gives one text with both parts, 100 and 50, in a single row.
    QCOMPARE(r.value("renewMember").toObject().value("0").toObject().value("payName").toString(),
        QStringLiteral("收取100.00(微信)50.00(现金)"));

    // Table type 1 is charged 60 - 0.5 + 40 = 99.50, so the rounding amount is taken off the table
    // fee. The goods figure adds comm to buy_fee: 10 + 2 = 12.00.
    const QJsonObject types = r.value("poolFrequency").toObject();
    QCOMPARE(types.value("0").toObject().value("site_use_fee").toString(),
        "99.50"); // the session in play is left out
    QCOMPARE(types.value("0").toObject().value("buy_fee").toString(), "12.00");
    QCOMPARE(types.value("1").toObject().value("site_use_fee").toString(), "0.00"); // a type without tables
    // A successful reply has no status key, so callers tell failure by its presence.
    QVERIFY(!r.contains("status"));

    // A period that is not made of dates must be refused with 400 before its text can become part
    // of a query.
    QCOMPARE(
        SalesStatistics::statistics({ { "type", -1 }, { "startTime", "x' or 1=1 --" }, { "endTime", "y" } })
            .value("status")
            .toInt(),
        400);
}

static RegisterTestClass<SalesStatisticsTest> registered;

#include "SalesStatisticsTest.moc"
