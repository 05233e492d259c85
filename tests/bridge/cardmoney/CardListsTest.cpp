/*
 * Checks what MemberCard reports about cards: one customer's history, and the returns and refills
 * of a period with their sums. Each test row starts from a newly built database holding the same
 * small fixture, and the calls under test are only read from, with no table checked afterwards.
 * Requests for March come from one helper, and rows are read from replies whose lists are objects
 * keyed "0", "1" and so on. The expected sums cover the whole filtered list, while the rows listed
 * may be just one page of it.
 */
#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

#include <memory>

// A member's card history and the return and refill lists of a period: which rows each shows,
// and sums that cover the whole filtered list, each payment line once.
class CardListsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void memberHistory();
    void returnSums();
    void returnPages_data();
    void returnPages();
    void refillSums();
    void refillPages_data();
    void refillPages();

private:
    // Replaced by init() before each data row, so a test cannot see rows changed by another.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Member 8 holds 11 (stored value, sold 2024-03-01) and 12 (times, sold 2024-03-05); 13 is
// retired. Returns 1 to 4 lie in March, 5 in April; refill records 1 to 4 in March.
const QStringList kFixture {
    "insert into stadium (id,name,openTime,closeTime) values (7,'测试球房','10','2')",
    "insert into user (id,name,tel,pay_pwd,status) values (8,'王五','13800000000','secret-hash',1),"
    "(9,'赵六','139',null,1)",
    "insert into userMemberLevel (id,name) values (2,'金卡')",
    "insert into userMember (id,user_id,level_id,type,name,status,buy_time) values "
    "(11,8,2,1,'储值',1,'2024-03-01 10:00:00'),(12,8,2,2,'次卡',1,'2024-03-05 10:00:00'),"
    "(13,8,2,1,'旧卡',0,'2024-03-06 10:00:00'),(14,9,2,4,'月卡',1,'2024-03-06 10:00:00')",
    // The sales' payments, a refill's (not the sale's) and the use history.
    "insert into payRecord (id,billing_record_id,type,money,pay_type) values (1,11,3,100,3),(2,12,3,50,1),"
    "(3,70,4,30,3),(4,72,4,-30,3),(5,73,4,50,2)",
    "insert into billingRecord (id,type,member_id) values (500,1,11)",
    "insert into memberCardUseRecord (id,billing_id,member_id,value,status,is_our) values "
    "(1,500,11,20,1,1),(2,501,11,5,1,1),(3,500,11,7,1,0)",
    "insert into integralExchangeRecord (id,member_id,origin_stadium,subtract_integral) values "
    "(1,11,0,10),(2,11,5,20)",
    "insert into orders (id,member_id,type,order_time) values (600,12,2,'2024-03-06 12:00:00')",
    "insert into userBuyRecord (id,order_id,commodity_name,is_refund) values (1,600,'可乐',0),(2,600,'雪碧',1)",
    // Returns: 40 paid back half cash, half WeChat; uses; days of a term and a discount card.
    "insert into memberReturn (id,member_id,user_id,balance,price,is_return,time,type,order_id) values "
    "(1,11,8,40,40,1,'2024-03-02 10:00:00',1,0),(2,12,8,3,0,0,'2024-03-03 10:00:00',2,0),"
    "(3,15,9,5,0,0,'2024-03-04 10:00:00',6,0),(4,14,9,2,0,0,'2024-03-05 10:00:00',4,0),"
    "(5,11,8,100,100,1,'2024-04-01 10:00:00',1,0)",
    "insert into payRecord (billing_record_id,type,money,pay_type,status) values "
    "(1,5,-20,3,1),(1,5,-20,1,1),(5,5,-100,3,1)",
    // Sale of 11, its refill, the refill reversed, a refill of the times card.
    "insert into memberCardRefillRecord (id,member_id,user_id,type,top_up,give,time,admin,order_id) values "
    "(1,11,8,1,100,20,'2024-03-01 10:00:00','A',71),(2,11,8,2,30,0,'2024-03-02 10:00:00','B',70),"
    "(3,11,8,2,-30,0,'2024-03-03 10:00:00','B',72),(4,12,8,2,10,2,'2024-03-04 10:00:00','A',73)",
};

QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// Adds the March bounds to the given filters. The parameter is a copy, and the three keys set here
// overwrite values of the same name. Return 5, dated 1 April, falls outside.
QJsonObject march(QJsonObject value = {})
{
    value.insert("type", -1);
    value.insert("startTime", "2024-03-01 00:00:00");
    value.insert("endTime", "2024-03-31 23:59:59");
    return value;
}

// Reads the rows by number rather than by iterating, because a QJsonObject sorts its keys as text
// and would put "10" before "2". A gap in the numbering gives an empty string, so the comparison
// fails instead of hiding it.
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList out;
    for (int i = 0; i < rows.size(); ++i)
        out << rows.value(QString::number(i)).toObject().value(QLatin1String(key)).toVariant().toString();
    return out;
}

} // namespace

void CardListsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // A fixed time after the last date in the fixture keeps the results independent of the day the
    // tests run.
    SystemClock::pin(QDateTime(QDate(2024, 4, 10), QTime(12, 0)));
    QVERIFY(LocalSql::runAll(kFixture));
}

void CardListsTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void CardListsTest::memberHistory()
{
    // Without a period the history covers all the customer's active cards. Card 13 has status 0
    // and is left out, although it was bought last.
    const QJsonObject reply = MemberCard().rechargeRecord(QJsonObject { { "user_id", 8 } });
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject cards = reply.value("data").toObject();
    // The active cards, newest first.
    QCOMPARE(column(cards, "id"), (QStringList { "12", "11" }));
    const QJsonObject stored = cards.value("1").toObject();
    // Only the sale's payments, not the refill's.
    QCOMPARE(column(stored.value("rechargeRecord").toObject(), "money"), QStringList { "100" });
    // Uses here whose bill exists, carrying the bill's columns.
    const QJsonObject uses = stored.value("useRecord").toObject();
    // Of card 11's three use records one remains: the second names bill 501, which does not exist,
    // and the third has is_our 0.
    QCOMPARE(uses.size(), 1);
    QCOMPARE(uses.value("0").toObject().value("billing_id").toInt(), 500);
    // The use record's own id is 1, so the bill's id wins where both tables have a column of the
    // same name.
    QCOMPARE(uses.value("0").toObject().value("id").toInt(), 500);
    // The exchange with origin_stadium 5 is left out; only the one with 0 is shown.
    QCOMPARE(column(stored.value("integralExchangeRecord").toObject(), "subtract_integral"), QStringList { "10" });
    QCOMPARE(stored.value("userBuyRecord").toObject().size(), 0);
    const QJsonObject times = cards.value("0").toObject();
    // Card 12's order 600 has two items, and the refunded one is not listed.
    QCOMPARE(column(times.value("userBuyRecord").toObject(), "commodity_name"), QStringList { "可乐" });
    // This column may not appear in the rows handed out.
    QVERIFY(!times.value("userBuyRecord").toObject().value("0").toObject().contains("card_of_order"));
    QCOMPARE(column(times.value("rechargeRecord").toObject(), "money"), QStringList { "50" });

    // The id has to be a JSON number. The text "8" is not converted, and the reply simply holds no
    // cards.
    QCOMPARE(MemberCard().rechargeRecord(QJsonObject { { "user_id", "8" } }).value("data").toObject().size(), 0);
}

void CardListsTest::returnSums()
{
    // Four returns lie in March. Return 3 names card 15, which has no userMember row, and still
    // counts in the sums and the total.
    const QJsonObject reply = MemberCard().returnMemberList(march());
    QCOMPARE(reply.value("status").toInt(), 200);
    // Each refund line counts once at its own amount: a split refund is not counted twice.
    QCOMPARE(reply.value("cash").toString(), QStringLiteral("-20.00"));
    QCOMPARE(reply.value("wx").toString(), QStringLiteral("-20.00"));
    QCOMPARE(reply.value("ali").toString(), QStringLiteral("0.00"));
    QCOMPARE(reply.value("unionpay").toString(), QStringLiteral("0.00"));
    // Return 1 has two payment lines. A sum taken over returns joined to their payments would
    // count its 40 twice and give 80.
    QCOMPARE(reply.value("balance").toString(), QStringLiteral("40.00"));
    QCOMPARE(reply.value("times").toString(), QStringLiteral("3.00"));
    QCOMPARE(reply.value("hour").toString(), QStringLiteral("0.00"));
    // Term and discount cards' days together.
    QCOMPARE(reply.value("day").toString(), QStringLiteral("7.00"));
    QCOMPARE(reply.value("total").toInt(), 4);
    QCOMPARE(reply.value("sqlStartTime").toString(), QStringLiteral("2024-03-01 00:00:00"));

    // The list runs from newest to oldest, so the oldest of the four returns, number 1, has key
    // "3".
    const QJsonObject first = reply.value("data").toObject().value("3").toObject();
    QCOMPARE(first.value("id").toInt(), 1);
    QCOMPARE(column(first.value("pay").toObject(), "money"), (QStringList { "-20", "-20" }));
    const QJsonObject user = first.value("user").toObject();
    QCOMPARE(user.value("name").toString(), QStringLiteral("王五"));
    // The reply must not carry the stored payment password, only a flag that one is set.
    QVERIFY(!user.contains("pay_pwd"));
    QCOMPARE(user.value("has_pay_password").toInt(), 1);
}

void CardListsTest::returnPages_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");

    QTest::newRow("first page") << march({ { "page", QJsonObject { { "page", 1 }, { "limit", 2 } } } })
                                << QStringList { "4", "3" } << 4;
    // Rows are numbered from "0" again on each page, while the total still counts all 4 returns of
    // the period.
    QTest::newRow("second page") << march({ { "page", QJsonObject { { "page", 2 }, { "limit", 2 } } } })
                                 << QStringList { "2", "1" } << 4;
    // The kind is filtered before paging: the one times return on a page of one.
    QTest::newRow("times cards") << march({ { "membercardType", 2 }, { "page", QJsonObject { { "page", 1 }, { "limit", 1 } } } })
                                 << QStringList { "2" } << 1;
    // An empty request sets neither period nor page, so the return of April appears as well.
    QTest::newRow("all history") << QJsonObject {} << QStringList { "5", "4", "3", "2", "1" } << 5;
}

void CardListsTest::returnPages()
{
    QFETCH(QJsonObject, value);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    const QJsonObject reply = MemberCard().returnMemberList(value);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
}

void CardListsTest::refillSums()
{
    // Card type 2 picks the refills, records 2 to 4. For the stored-value card they add up to 30 -
    // 30 = 0, and the times card's 10 and 2 go into sums of their own.
    const QJsonObject reply = MemberCard().refillRecord(march({ { "cardType", 2 } }));
    QCOMPARE(reply.value("status").toInt(), 200);
    // The reversed refill lowers the totals but is not listed.
    QCOMPARE(reply.value("top_up").toString(), QStringLiteral("0.00"));
    QCOMPARE(reply.value("give").toString(), QStringLiteral("0.00"));
    QCOMPARE(reply.value("sum").toString(), QStringLiteral("0.00"));
    QCOMPARE(reply.value("times_top_up").toString(), QStringLiteral("10.00"));
    QCOMPARE(reply.value("times_give").toString(), QStringLiteral("2.00"));
    QCOMPARE(reply.value("day_top_up").toString(), QStringLiteral("0.00"));
    // What the listed records' payments brought in: 30 − 30 + 50.
    QCOMPARE(reply.value("price").toString(), QStringLiteral("50.00"));
    // Each operator appears once, though B entered two of the records.
    QCOMPARE(column(reply.value("admin").toObject(), "admin"), (QStringList { "A", "B" }));
    const QJsonObject rows = reply.value("data").toObject();
    // Record 3, the reversal, is missing here even though the sums include it, so adding up the
    // listed rows does not give the totals.
    QCOMPARE(column(rows, "id"), (QStringList { "4", "2" }));
    QCOMPARE(rows.value("0").toObject().value("userName").toString(), QStringLiteral("王五"));
    QCOMPARE(rows.value("0").toObject().value("levelName").toString(), QStringLiteral("金卡"));
    QCOMPARE(column(rows.value("0").toObject().value("payRecord").toObject(), "money"), QStringList { "50" });

    // Card type 1 picks the sale: 100 paid in and 20 given make a sum of 120.
    const QJsonObject sales = MemberCard().refillRecord(march({ { "cardType", 1 } }));
    QCOMPARE(sales.value("top_up").toString(), QStringLiteral("100.00"));
    QCOMPARE(sales.value("sum").toString(), QStringLiteral("120.00"));
    QCOMPARE(sales.value("price").toString(), QStringLiteral("100.00"));
    // A sale's payment is found by card id 11 and payment type 3. Its order 71 has no payment
    // line, whereas refills are matched through their order ids 70, 72 and 73.
    QCOMPARE(column(sales.value("data").toObject().value("0").toObject().value("payRecord").toObject(), "money"),
        QStringList { "100" });
}

void CardListsTest::refillPages_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("topUp");

    // The page holds only record 2 with its 30, but the sum stays 0.00 because it also takes in
    // the reversal, which is not listed. The total counts the 2 listed records, not all 3.
    QTest::newRow("second page of one") << march({ { "cardType", 2 }, { "page", QJsonObject { { "page", 2 }, { "limit", 1 } } } })
                                        << QStringList { "2" } << 2 << "0.00";
    QTest::newRow("one operator") << march({ { "cardType", 2 }, { "name", "B" } }) << QStringList { "2" } << 1 << "0.00";
    // The quotes belong to the name being searched for, so the text matches no operator and does
    // not alter the query.
    QTest::newRow("quoted operator") << march({ { "cardType", 2 }, { "name", "B' or '1'='1" } }) << QStringList {}
                                     << 0 << "0.00";
    // The 10 uses refilled do not count as money, so top_up stays 0.00.
    QTest::newRow("times cards") << march({ { "cardType", 2 }, { "membercardType", 2 } }) << QStringList { "4" } << 1
                                 << "0.00";
    QTest::newRow("stored value only") << march({ { "cardType", 2 }, { "membercardType", 1 } })
                                       << QStringList { "2" } << 1 << "0.00";
}

void CardListsTest::refillPages()
{
    QFETCH(QJsonObject, value);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(QString, topUp);
    const QJsonObject reply = MemberCard().refillRecord(value);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("top_up").toString(), topUp);
}

// Being static, the name is local to this source file, so another test file can use the same one
// without a clash.
static RegisterTestClass<CardListsTest> registered;
#include "CardListsTest.moc"
