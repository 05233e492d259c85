/*
 * Runs member card requests in process against a freshly built local database, then checks the
 * JSON reply and the rows left behind. init() gives each test function, and each data row of one,
 * the same venue, cards and pinned clock, so ids, totals and days left can be fixed numbers.
 * Requests are JSON text turned into objects for MemberCard, User, BillingRecord or Orders, or go
 * through the remote command table. Rows in a reply sit under index keys "0", "1" and so on.
 * Several refusals are checked by comparing dumps of the database from before and after the call.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/user/User.h"
#include "db/RemoteHooks.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

// The member cards as the page and the terminals see them: the card list and search, one card's
// history, the card edit and its limits, and the cards bound to goods and assistant orders.
class MemberCardsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot before each test function, and again before each row of a function
    // that has a _data partner. Test functions are found as private slots, so a new one must be
    // declared in this section to run.
    void init();
    void cleanupTestCase();
    void list_data();
    void list();
    void cardRows();
    void cardSoldWithANewMember_data();
    void cardSoldWithANewMember();
    void show();
    void showListsReversedOrdersAsPaid_data();
    void showListsReversedOrdersAsPaid();
    void edit_data();
    void edit();
    void retiredUnusedCardTellsTheChainAfterTheCommit();
    void moneyNotEditableRemotely();
    void orderBinding();
    void failedBindingUndoesTheOrderChange();
    void goodsPaymentTakesNoMoreThanTheCardHolds();
    void goodsPaymentCountsNoGiftOfAChainCard();
    void goodsPaymentCountsTheCardAtTheCentsCharged();

private:
    // Owns the application directory of the running test. init() replaces it, so rows written by
    // one test or data row are not there for the next.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// The fixture's dates are absolute and chosen around this moment: card 4 ends the same evening,
// card 5 the evening before. Moving it changes the expected days left and must be matched in the
// statement rows that the payment tests insert for 2026-12-14.
const QDateTime kNow(QDate(2026, 12, 14), QTime(15, 0));

// Reads a single value as text. value(0) on an empty list gives an empty string, so a query that
// finds no row compares as "" and converts to the number 0.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// Text that does not parse gives an empty object without any error. A slip in a request literal
// would therefore be sent as {}, which selUserMember answers with the whole list of active cards.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Members 8 (O'Neil, with cards), 9 (no card); level 2 at 0.8 on the table fee. Cards: 3 stored
// value, 4 term card ending today, 5 discount card that ended yesterday on an unknown level, 6
// retired.
const QStringList kVenue {
    "insert into user (id,name,tel,serialNumber,status,pay_pwd) values (8,'O''Neil','13800000008','A8',1,"
    "'stored-hash'),(9,'无卡','13900000009','A9',1,'')",
    "insert into userMemberLevel (id,name,play_discount,zero_play_discount) values (2,'金卡',0.8,0.9)",
    "insert into memberCard (id,name,minRechargeAmount,maxGiveAmount) values (1,'储值卡方案',100,20)",
    "insert into userMember "
    "(id,user_id,card_id,level_id,type,name,status,balance,give_balance,integral,end_time) "
    "values (3,8,1,2,1,'卡三',1,30,5.5,10,''),(4,8,0,2,4,'期限卡',1,0,0,0,'2026-12-14 23:59:59'),"
    "(5,8,0,77,6,'折扣卡',1,0,0,0,'2026-12-13 23:59:59'),(6,8,0,2,1,'旧卡',0,0,0,0,'')",
};

// Counts up from "0" until a key is missing, because a JSON object does not keep rows in list
// order: sorted as text, "10" comes before "2". A gap in the numbering would end the list early.
QList<int> ids(const QJsonObject &rows)
{
    QList<int> out;
    for (int i = 0; rows.contains(QString::number(i)); ++i)
        out << rows.value(QString::number(i)).toObject().value("id").toInt();
    return out;
}

// Picks one entry of the reply's data by its position. A position that is not there gives an empty
// object, whose values then read as 0 or "".
QJsonObject row(const QJsonObject &reply, int index)
{
    return reply.value("data").toObject().value(QString::number(index)).toObject();
}

// Messages caught instead of being sent. It lives outside the test object's own data, so init()
// has to empty it between tests.
QList<QJsonObject> s_sent;

// Has the shape of RemoteHooks::send and takes its place in the chain test, so a message can be
// read back from s_sent in the order it was sent.
void sent(const QJsonObject &message)
{
    s_sent << message;
}

} // namespace

void MemberCardsTest::init()
{
    // The new directory is constructed before the assignment destroys the old one, so for a moment
    // both exist.
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // This venue's own id. The stadium row inserted later uses the same 7, and the chain tests use
    // 9 to mean another venue.
    g_strStadiumId = "7";
    SystemClock::pin(kNow);
    QVERIFY(LocalSql::runAll(kVenue));
    s_sent.clear();
}

// Runs once after the last test. The clock pinned in init() is process-wide state, so it is let go
// here together with the last directory.
void MemberCardsTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void MemberCardsTest::list_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The total counts the matches before paging: the two page rows below expect 3 while listing
    // one card and none.
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("cards");

    // Card 6 has status 0 and is left out, which makes three of the four cards in kVenue. The
    // expired card 5 is still active and stays in.
    QTest::newRow("every active card, newest first")
        << "{}" << 200 << "查询成功" << 3 << QList<int> { 5, 4, 3 };
    // Page 2 with a limit of 1 skips (2 - 1) * 1 = 1 card of 5, 4, 3 and takes the next one, card
    // 4.
    QTest::newRow("page 2 of 1") << R"({"page":{"page":2,"limit":1}})" << 200 << "查询成功" << 3
                                 << QList<int> { 4 };
    // Page 3 with a limit of 20 skips 40 cards. A page past the end is still a success with an
    // empty list, not the 400 given when no member or card is found.
    QTest::newRow("page 3 of 20") << R"({"page":{"page":3,"limit":20}})" << 200 << "查询成功" << 3
                                  << QList<int> {};
    // Part of the member's name is enough, and the quote has to reach the query as plain text. The
    // match is on member 8, so all three of that member's active cards come back.
    QTest::newRow("a name with an apostrophe")
        << R"({"tel":"O'Ne"})" << 200 << "查询成功" << 3 << QList<int> { 5, 4, 3 };
    // Level 2 alone would give cards 4 and 3, since 6 is retired. Type 4 narrows that to card 4,
    // so both conditions must hold together.
    QTest::newRow("by level and kind")
        << R"({"level_id":2,"type":4})" << 200 << "查询成功" << 1 << QList<int> { 4 };
    // With search_type 1 the text is looked for in card names instead of member data. Only the
    // plan of card 3 contains 方案; the card's own name, 卡三, does not.
    QTest::newRow("by the plan's name")
        << R"({"tel":"方案","search_type":1})" << 200 << "查询成功" << 1 << QList<int> { 3 };
    // Card 5 has card_id 0 and so no plan to take a name from. It can be found only if the card's
    // own name is searched as well.
    QTest::newRow("by the card's own name")
        << R"({"tel":"折扣","search_type":1})" << 200 << "查询成功" << 1 << QList<int> { 5 };
    // Member 9 exists but holds no card, which is told apart from a number that belongs to nobody.
    // Each case has its own message.
    QTest::newRow("a member without cards")
        << R"({"tel":"13900000009"})" << 400 << "该会员未办卡，请与用户核对信息；" << 0 << QList<int> {};
    QTest::newRow("the same from the official account")
        << R"({"tel":"13900000009","is_wx":1})" << 400
        << "该会员未办卡，请与用户核对信息，或在公众号重新登录后重试；" << 0 << QList<int> {};
    // The quotes are part of the text searched for. Read as SQL, the condition would hold for all
    // members; taken literally, it matches no one.
    QTest::newRow("nobody") << R"({"tel":"x' or '1'='1"})" << 400 << "非本店会员，请与用户核对信息；" << 0
                            << QList<int> {};
}

void MemberCardsTest::list()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    // Timing is recorded only while this is set. The guard resets it even when a QCOMPARE or QTEST
    // below fails, since those macros return from the function at once.
    g_nRequestTimeRecord = 1;
    const auto off = qScopeGuard([] { g_nRequestTimeRecord = 0; });
    // Empties the queue so that the timing rows counted at the end can come only from this one
    // search.
    QVERIFY(LocalSql::run("delete from sql"));
    const QJsonObject reply = MemberCard().selUserMember(json(request));
    QTEST(reply.value("status").toInt(), "status");
    QCOMPARE(reply.value("message").toString(), message);
    QTEST(reply.value("total").toInt(), "total");
    QTEST(ids(reply.value("data").toObject()), "cards");
    // A search by telephone number leaves its timing for the cloud, with the reply's message.
    const QStringList timed = LocalSql::column("select value from sql where value like '%request_time_record%'");
    // Refused searches are timed too: the rows answered with 400 also carry tel and expect one
    // entry. Requests without tel, such as the page rows, expect none.
    QCOMPARE(timed.size(), json(request).contains("tel") ? 1 : 0);
    if (!timed.isEmpty())
        QVERIFY2(timed.first().contains("message_" + message + ";"), qPrintable(timed.first()));
}

// Each card with its plan, level rates, member (never the payment password) and days left.
void MemberCardsTest::cardRows()
{
    // With no filter the rows come newest first, so index 0 is card 5, index 1 is card 4 and index
    // 2 is card 3. The checks below depend on that order.
    const QJsonObject reply = MemberCard().selUserMember(json("{}"));
    const QJsonObject discount = row(reply, 0).value("discount").toObject();
    QVERIFY(discount.isEmpty()); // level 77 does not exist
    QCOMPARE(row(reply, 0).value("times").toInt(), 0); // ended yesterday
    QVERIFY(row(reply, 0).value("level").toObject().isEmpty());
    // Today counts as a whole day: the card ends at 23:59:59 and the clock stands at 15:00, yet
    // the answer is 1 rather than 0.
    QCOMPARE(row(reply, 1).value("times").toInt(), 1); // ends today

    const QJsonObject stored = row(reply, 2);
    QCOMPARE(stored.value("cardName").toString(), QStringLiteral("储值卡方案"));
    // Card 4 has no plan, so cardName falls back to the card's own name, while card 3 shows its
    // plan's name in place of 卡三.
    QCOMPARE(row(reply, 1).value("cardName").toString(), QStringLiteral("期限卡"));
    QCOMPARE(stored.value("minRechargeAmount").toDouble(), 100.0);
    // Balance and gift balance added together: 30 + 5.5 = 35.5.
    QCOMPARE(stored.value("total_balance").toDouble(), 35.5);
    QCOMPARE(stored.value("discount").toObject().value("play_discount").toDouble(), 0.8);
    QCOMPARE(stored.value("discount").toObject().value("zero_play_discount").toDouble(), 0.9);
    QCOMPARE(stored.value("discount").toObject().size(), 10);
    const QJsonObject member = stored.value("data").toObject().value("0").toObject();
    QCOMPARE(member.value("name").toString(), QStringLiteral("O'Neil"));
    // The page learns only that a password is set. The checks that follow search the whole reply
    // for the stored hash as well as the member object for the key, so a copy elsewhere in the
    // reply would be noticed too.
    QCOMPARE(member.value("has_pay_password").toInt(), 1);
    QVERIFY(!QJsonDocument(reply).toJson().contains("stored-hash"));
    QVERIFY(!member.contains("pay_pwd"));
    QCOMPARE(MemberCard::levelDiscounts(2).value("play_discount").toDouble(), 0.8);
}

void MemberCardsTest::cardSoldWithANewMember_data()
{
    QTest::addColumn<QString>("pay");
    QTest::addColumn<double>("erase");
    QTest::newRow("paid whole in cash")
        << R"({"0":{"money":20,"type":3,"is_online_pay":0,"online_id":0}})" << 0.0;
    // The parts and the waived amount have to add up to the plan's price: 10 + 9.90 + 0.10 = 20.
    QTest::newRow("cash and WeChat, 0.10 waived")
        << R"({"0":{"money":10,"type":3,"is_online_pay":0,"online_id":0},"1":{"money":9.9,"type":1,)"
           R"("is_online_pay":0,"online_id":0}})"
        << 0.1;
}

// A new member added with a card as the member form does it (the member, the card's pending sale,
// its payment at the counter): the card list shows the card at once, with the gift its sale credited
// into the balance said as given; a card of the earlier rows, whose gift balance is apart, gave none.
void MemberCardsTest::cardSoldWithANewMember()
{
    QFETCH(QString, pay);
    QFETCH(double, erase);
    TestAppDir::logIn(1, 1, {}, 1);
    // The plan costs 20, credits 20 and gives 2 on top. The card sold from it should therefore
    // hold 22 in its ordinary balance.
    QVERIFY(
        LocalSql::run("insert into memberCard (id,name,type,price,\"key\",value,level_id,is_sold_out,is_del) "
                      "values (2,'储值20送2',1,20,20,2,2,0,0)"));
    const QJsonObject added = User().addUser(json(R"({"name":"韩梅","tel":"13922220000","serialNumber":"",)"
                                                  R"("birthday":"","remark":""})"));
    QCOMPARE(added.value("status").toInt(), 200);
    const qint64 user = one("select id from user where tel = '13922220000'").toLongLong();
    QVERIFY(user > 0);
    // Creates the unpaid order for the card. Its order_id is what memberPay needs as id, so the
    // three calls only work in this order: member, pending sale, payment.
    const QJsonObject pending = User().memberPending(QJsonObject {
        { "user_id", user }, { "card_id", 2 }, { "level_id", 2 }, { "remark", "" }, { "divedePerson", "" } });
    QCOMPARE(pending.value("status").toInt(), 200);
    const QJsonObject paid = User().memberPay(QJsonObject { { "id", pending.value("order_id") },
        { "data", json(pay) }, { "erase_price", erase }, { "is_free", 0 }, { "remark", "" } });
    QVERIFY2(paid.value("status").toInt() == 200, qPrintable(paid.value("message").toString()));

    const QJsonObject listed = MemberCard().selUserMember(json(R"({"page":{"page":1,"limit":10}})"));
    QCOMPARE(listed.value("status").toInt(), 200);
    // The three active cards of kVenue and the new one. Being the newest it is at index 0, which
    // pushes card 3 to index 3.
    QCOMPARE(listed.value("total").toInt(), 4);
    const QJsonObject sold = row(listed, 0);
    QCOMPARE(sold.value("user_id").toVariant().toLongLong(), user);
    QCOMPARE(sold.value("cardName").toString(), QStringLiteral("储值20送2"));
    QCOMPARE(sold.value("balance").toDouble(), 22.0);
    QCOMPARE(sold.value("total_balance").toDouble(), 22.0);
    QCOMPARE(sold.value("gift_given").toString(), QStringLiteral("2.00"));
    // Card 3 holds a gift balance of 5.5, but gift_given speaks only of a gift credited by the
    // card's sale, so it stays at 0.00.
    QCOMPARE(row(listed, 3).value("gift_given").toString(), QStringLiteral("0.00"));
    // Found by the member's number as the card search sends it.
    const QJsonObject found = MemberCard().selUserMember(json(R"({"tel":"13922220000","search_type":0})"));
    QCOMPARE(ids(found.value("data").toObject()), QList<int> { int(sold.value("id").toInt()) });
}

void MemberCardsTest::show()
{
    // Four orders of card 3: 21 and 23 are paid goods orders, 22 is paid but of type 4, and 24 is
    // still open. Order 21 is stored with a price of 0 so that the repair of its price can be
    // seen. The sql queue is emptied last, so it afterwards holds only what the call under test
    // wrote.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,member_id,order_price,pay_price,erase_price,pay_time) values "
        "(21,2,1,3,0,0,1,'2026-12-10 10:00:00'),(22,4,1,3,0,50,0,'2026-12-11 10:00:00'),"
        "(23,2,1,3,12,12,0,'2026-12-12 10:00:00'),(24,2,0,3,0,0,0,'2026-12-12 11:00:00')",
        "insert into payRecord (billing_record_id,type,money,user_id,date) values (21,2,8.5,8,'2026-12-10 "
        "10:00:00'),"
        "(22,4,50,8,'2026-12-11 10:00:00'),(3,3,100,8,'2026-12-01 10:00:00')",
        "insert into memberCardUseRecord (billing_id,member_id,value,status,date) values "
        "(21,3,10,2,'2026-12-10 "
        "10:00:00')",
        "delete from sql",
    }));
    const QJsonObject reply
        = MemberCard().userMemberShow(json(R"({"id":3,"page":{"page":1,"limit":2},"order_type":2})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // Type 2 leaves out order 22 and status 1 leaves out order 24, so 23 and 21 remain, latest
    // payment first.
    QCOMPARE(reply.value("total").toInt(), 2);
    const QJsonObject card = row(reply, 0);
    QCOMPARE(ids(card.value("orders").toObject()), (QList<int> { 23, 21 }));
    // The goods order kept at 0 gets back what paid it: 8.50 paid, 10.00 from the card, 1.00 erased.
    QCOMPARE(one("select printf('%.2f', order_price) from orders where id = 21"), QStringLiteral("19.50"));
    QCOMPARE(card.value("orders").toObject().value("1").toObject().value("order_price").toDouble(), 19.5);
    // The repaired price is not only stored here. Exactly one statement must be queued to carry
    // the same 19.50 to the synced copy of the order.
    QCOMPARE(
        one("select count(*) from sql where value like 'update mirt_sync_orders set order_price = 19.50%'"),
        QStringLiteral("1"));
    QCOMPARE(card.value("haveDeductedBalance").toString(), QStringLiteral("10.00"));
    // The sum of the three payRecord rows, 8.50 + 50 + 100. The goods filter of the request
    // narrows the order list but not this total.
    QCOMPARE(card.value("payPrice").toString(), QStringLiteral("158.50"));
    QCOMPARE(card.value("recharge").toObject().size(), 1); // the sale; the refill is not on this page
    QCOMPARE(card.value("memberCardUseRecord").toObject().size(), 1);

    // A retired card: only its lists.
    const QJsonObject retired = row(MemberCard().userMemberShow(json(R"({"id":6})")), 0);
    QVERIFY(!retired.contains("balance"));
    QVERIFY(retired.contains("orders"));
    QCOMPARE(row(MemberCard().userMemberShow(json(R"({"id":4})")), 0).value("times").toInt(), 1);
}

void MemberCardsTest::showListsReversedOrdersAsPaid_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("orders"); // id price pay time, as listed
    QTest::addColumn<int>("total");

    // A part of a JSON object without its braces. Each row adds them, along with any further keys,
    // so the same day can be asked for in several ways.
    const QString day10 = R"("timeType":0,"startTime":"2026-12-10","endTime":"2026-12-10")";
    // Order 33 shows the 60 paid that day, although its row in orders now says 80 and the 11th.
    // The list runs from the latest payment time to the earliest.
    QTest::newRow("the day paid") << "{" + day10 + "}"
                                  << "32 12.00 12:00, 31 135.00 11:00, 33 60.00 09:00" << 3;
    QTest::newRow("the day paid again") << R"({"timeType":0,"startTime":"2026-12-11","endTime":"2026-12-11"})"
                                        << "33 80.00 10:00" << 1;
    // Two of the three payments fill the first page, leaving the earliest, order 33, for the
    // second. The total stays at 3.
    QTest::newRow("the second page") << "{" + day10 + R"(,"page":{"page":2,"limit":2}})"
                                     << "33 60.00 09:00" << 3;
    // Order 32 is a goods order of type 2 and drops out, and the total follows the filter.
    QTest::newRow("table bills") << "{" + day10 + R"(,"order_type":1})"
                                 << "31 135.00 11:00, 33 60.00 09:00" << 2;
    // Every day up to now: each payment once, the one reversed as it was.
    QTest::newRow("every day") << "{}"
                               << "33 80.00 10:00, 32 12.00 12:00, 31 135.00 11:00, 33 60.00 09:00" << 4;
}

// A card's orders of a day are those paid on it: a reversal since, the card taken off the bill
// and a payment again on a later day leave them as they were paid, with the price they had.
void MemberCardsTest::showListsReversedOrdersAsPaid()
{
    QFETCH(QString, request);
    QFETCH(QString, orders);
    QFETCH(int, total);
    // 31 paid by card 3 and reversed, its card taken off; 32 paid; 33 paid, reversed and paid
    // again the next day; 34 another card's, reversed.
    const auto kept = [](int id, const char *time) {
        return QString(R"('{"id":%1,"order_id":%1,"type":1,"status":1,"member_id":3,"order_price":999,)"
                       R"("pay_price":"999.00","pay_time":"%2","admin_name":"前台小王","stringData":[]}')")
            .arg(id)
            .arg(time);
    };
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id,openTime,closeTime) values (7,'0','24')",
        "insert into orders (id,type,status,member_id,order_price,pay_price,pay_time,admin_name) values "
        "(31,1,5,0,0,0,'','前台小王'),(32,2,1,3,12,12,'2026-12-10 12:00:00','前台小王'),"
        "(33,1,1,3,80,80,'2026-12-11 10:00:00','前台小王'),(34,1,5,0,0,0,'','前台小王')",
        "insert into orderReversal (order_id,type,member_id,order_price,pay_price,paid_time,time,paid_row) "
        "values "
        "(31,1,3,135,100,'2026-12-10 11:00:00','2026-12-11 09:00:00',"
            + kept(31, "2026-12-10 11:00:00") + "),(33,1,3,60,60,'2026-12-10 09:00:00','2026-12-10 09:30:00',"
            + kept(33, "2026-12-10 09:00:00") + "),(34,1,5,70,70,'2026-12-10 10:00:00','2026-12-11 09:00:00',"
            + kept(34, "2026-12-10 10:00:00") + ")",
    }));
    QJsonObject asked = json(request);
    asked.insert("id", 3);
    const QJsonObject reply = MemberCard().userMemberShow(asked);
    QCOMPARE(reply.value("status").toInt(), 200);
    QStringList listed;
    const QJsonObject rows = row(reply, 0).value("orders").toObject();
    for (int i = 0; rows.contains(QString::number(i)); ++i) {
        const QJsonObject order = rows.value(QString::number(i)).toObject();
        // In orders, rows 31 and 33 now have different states, 5 and 1. What is listed is the
        // state at payment, so each entry must say 1.
        QCOMPARE(order.value("status").toInt(), 1);
        // The kept JSON carries this key, so it has to be taken out before the entry goes to the
        // page.
        QVERIFY(!order.contains("stringData"));
        listed << QString("%1 %2 %3")
                      .arg(order.value("id").toInt())
                      .arg(order.value("order_price").toDouble(), 0, 'f', 2)
                      .arg(order.value("pay_time").toString().mid(11, 5));
    }
    QCOMPARE(listed.join(", "), orders);
    QCOMPARE(reply.value("total").toInt(), total);
    // Nothing written for the orders kept as paid.
    QCOMPARE(one("select order_price from orders where id = 31"), QStringLiteral("0"));
}

void MemberCardsTest::edit_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("card"); // type|name|status|balance|integral of card 3 afterwards

    // Card 3 as kVenue stores it. Refused edits are expected to end here in full, with none of
    // their fields applied.
    const QString unchanged = "1|卡三|1|30.00|10";
    QTest::newRow("balance refused") << QStringList() << R"({"id":3,"balance":9999})"
                                     << "不可修改balance" << unchanged;
    // The name by itself would be allowed. One forbidden key refuses the whole request, so the
    // card must keep its old name too.
    QTest::newRow("points refused") << QStringList() << R"({"id":3,"name":"新","integral":9999})"
                                    << "不可修改integral" << unchanged;
    QTest::newRow("gift money refused") << QStringList() << R"({"id":3,"give_balance":1})"
                                        << "不可修改give_balance" << unchanged;
    // The message repeats the key as the request spelled it, while the comparison behind it
    // ignores letter case.
    QTest::newRow("balance in other letters refused") << QStringList() << R"({"id":3,"Balance":1})"
                                                      << "不可修改Balance" << unchanged;
    // A stored value card (1) may become a table fee card (5) and keeps its balance and points.
    // The next row shows that the change to type 2 is not open to it.
    QTest::newRow("stored value to table fee") << QStringList() << R"({"id":3,"type":5,"name":"台费卡"})"
                                               << "修改成功"
                                               << "5|台费卡|1|30.00|10";
    QTest::newRow("stored value to times card") << QStringList() << R"({"id":3,"type":2})"
                                                << "不可修改卡类型" << unchanged;
    // SQLite takes a column name in any letter case: the kind and status checks must too.
    QTest::newRow("times card in other letters") << QStringList() << R"({"id":3,"Type":2})"
                                                 << "不可修改卡类型" << unchanged;
    QTest::newRow("retire in other letters with a session open")
        << QStringList { "insert into billingRecord (id,type,member_id) values (1,0,3)" }
        << R"({"id":3,"STATUS":0})"
        << "还有未结账的台费订单" << unchanged;
    QTest::newRow("status in other letters beyond 0 and 1") << QStringList() << R"({"id":3,"Status":7})"
                                                            << "修改失败" << unchanged;
    // The card is named by its id once; another spelling must not renumber it.
    QTest::newRow("a second id in other letters")
        << QStringList() << R"({"id":3,"ID":30,"name":"新"})"
        << "修改失败" << unchanged;
    QTest::newRow("an unknown card") << QStringList() << R"({"id":404,"name":"x"})"
                                     << "未查询到会员卡" << unchanged;
    QTest::newRow("a name with an apostrophe") << QStringList() << R"({"id":3,"name":"O'Neil卡"})"
                                               << "修改成功"
                                               << "1|O'Neil卡|1|30.00|10";
    QTest::newRow("retire with a session open")
        << QStringList { "insert into billingRecord (id,type,member_id) values (1,0,3)" }
        << R"({"id":3,"status":0})"
        << "还有未结账的台费订单" << unchanged;
    QTest::newRow("retire with a goods order open")
        << QStringList { "insert into orders (id,type,status,member_id) values (1,2,0,3)" }
        << R"({"id":3,"status":0})"
        << "还有未结账的商品或事假订单" << unchanged;
    // A card used here keeps everything but its status.
    QTest::newRow("retire a used card")
        << QStringList { "insert into memberCardUseRecord (billing_id,member_id,value,status) values "
                         "(1,3,5,1)" }
        << R"({"id":3,"status":0,"name":"改名"})"
        << "逻辑删除成功"
        << "1|卡三|0|30.00|10";
    QTest::newRow("retire an unused card") << QStringList() << R"({"id":3,"status":0,"name":"改名"})"
                                           << "修改成功"
                                           << "1|改名|0|30.00|10";
}

void MemberCardsTest::edit()
{
    QFETCH(QStringList, setUp);
    QFETCH(QString, request);
    QVERIFY(LocalSql::runAll(setUp));
    const QJsonObject reply = MemberCard().upUserMember(json(request));
    QTEST(reply.value("message").toString(), "message");
    // The expected code follows from the message: the texts for success all end in 成功 and go with
    // 200, anything else with 400. A new message in edit_data() has to fit this rule.
    QCOMPARE(reply.value("status").toInt(), reply.value("message").toString().endsWith("成功") ? 200 : 400);
    // Joins the five fields into one text so that a single comparison covers them. printf fixes
    // the balance at two decimals, so 30 reads as 30.00.
    QTEST(one("select type || '|' || name || '|' || status || '|' || printf('%.2f', balance) || '|' || "
              "integral "
              "from userMember where id = 3"),
        "card");
}

// The chain's other venues drop a card that was never used here, once its retirement is stored.
void MemberCardsTest::retiredUnusedCardTellsTheChainAfterTheCommit()
{
    const QString wasChain = g_strIsChain;
    const QStringList venues = g_listChainVenue;
    const auto wasSend = RemoteHooks::send;
    // A chain with another venue in it, 9, besides this venue's 7, gives the retirement someone to
    // tell. The hook then collects the message instead of sending it.
    g_strIsChain = "1";
    g_listChainVenue = QStringList { "9" };
    RemoteHooks::send = sent;

    QCOMPARE(MemberCard().upUserMember(json(R"({"id":3,"status":0})")).value("status").toInt(), 200);
    QCOMPARE(s_sent.size(), 1);
    QCOMPARE(s_sent.first().value("signal").toString(), QStringLiteral("syncDelMember"));
    QCOMPARE(s_sent.first().value("member_id").toInt(), 3);
    // A refused retirement tells nobody.
    s_sent.clear();
    // An open table session on card 4 makes its retirement fail, so a message sent before the
    // outcome is known would show up in s_sent.
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,member_id) values (1,0,4)"));
    QCOMPARE(MemberCard().upUserMember(json(R"({"id":4,"status":0})")).value("status").toInt(), 400);
    QVERIFY(s_sent.isEmpty());

    RemoteHooks::send = wasSend;
    g_strIsChain = wasChain;
    g_listChainVenue = venues;
}

void MemberCardsTest::moneyNotEditableRemotely()
{
    // Fills the command table first, so that fsend can find upUserMembers by its two names. The
    // request then takes the route of a remote command instead of calling MemberCard directly.
    RemoteCommands::fill(Remote::CommandTable::instance());
    const bool hadClient = g_bHasRemoteClient;
    g_bHasRemoteClient = true;
    const QJsonObject reply
        = WebsocketC::instance()->fsend(QStringLiteral("memberCard"), QStringLiteral("upUserMembers"),
            json(R"({"id":3,"balance":9999,"integral":9999})"), WebsocketC::PageRelay, QString(), true);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(one("select printf('%.2f|%d', balance, integral) from userMember where id = 3"),
        QStringLiteral("30.00|10"));
    // What a terminal may change it still changes; the command's own keys are not the card's.
    const QJsonObject renamed
        = WebsocketC::instance()->fsend(QStringLiteral("memberCard"), QStringLiteral("upUserMembers"),
            json(R"({"id":3,"name":"远程","server":3})"), WebsocketC::PageRelay, QString(), true);
    QCOMPARE(renamed.value("message").toString(), QStringLiteral("修改成功"));
    QCOMPARE(one("select name from userMember where id = 3"), QStringLiteral("远程"));
    g_bHasRemoteClient = hadClient;
}

// Goods and assistant orders take their card through the card manager, inside their own work.
void MemberCardsTest::orderBinding()
{
    // Order 31 starts out bound to card 4, so the first call has to replace a binding and not just
    // add one.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (31,2,0),(32,6,0)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type) values "
        "(4,8,31,4,2)",
    }));
    BillingRecord records;
    const QString goods = R"({"id":31,"user_id":8,"member_id":3})";
    QCOMPARE(
        records.commodityBindMember(json(goods)).value("message").toString(), QStringLiteral("操作成功"));
    // Reads card, card type and order type. 3/1/2 is card 3 with its own type 1 on a goods order;
    // as a list of one row it also proves that card 4's row is gone.
    QCOMPARE(
        LocalSql::rows("select member_id || '/' || member_type || '/' || order_type from memberBindingOrder "
                       "where order_id = 31"),
        QStringList { "3/1/2" });
    QCOMPARE(records.commodityBindMember(json(goods)).value("message").toString(),
        QStringLiteral("该会员已绑定此订单，不能重复绑定"));

    QCOMPARE(records.singleAssistantBindMember(json(R"({"id":32,"user_id":8,"member_id":3})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(one("select member_id || '/' || order_type from memberBindingOrder where order_id = 32"),
        QStringLiteral("3/6"));
    // Another member's card takes the order over: the card bound before pays nothing of it.
    QVERIFY(LocalSql::run("insert into user (id,name,tel,status) values (10,'新客','13700000010',1)"));
    QVERIFY(LocalSql::run("insert into userMember (id,user_id,type,name,status,balance) values "
                          "(7,10,1,'新卡',1,100)"));
    QCOMPARE(records.singleAssistantBindMember(json(R"({"id":32,"user_id":10,"member_id":7})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(LocalSql::rows("select member_id || '/' || user_id || '/' || order_type from memberBindingOrder "
                            "where order_id = 32"),
        QStringList { "7/10/6" });
    // A member_id of 0 means no card: the call succeeds and removes the binding without putting
    // another in its place.
    QCOMPARE(records.singleAssistantBindMember(json(R"({"id":32,"user_id":0,"member_id":0})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(one("select count(*) from memberBindingOrder where order_id = 32"), QStringLiteral("0"));
}

// A binding row that cannot be written undoes the member change of its order.
void MemberCardsTest::failedBindingUndoesTheOrderChange()
{
    // The trigger aborts any insert into the binding table, which makes the work fail after it has
    // begun.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (31,2,0)",
        "create trigger refuse_binding before insert on memberBindingOrder begin select raise(abort, "
        "'full'); end",
    }));
    // Taken once the order and the trigger are in place, so any difference afterwards comes from
    // the call itself.
    const QString before = LocalSql::dump();
    const QJsonObject reply
        = BillingRecord().commodityBindMember(json(R"({"id":31,"user_id":8,"member_id":3})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

// Paying goods with a card never takes more than the card holds: a card short of the amount
// refuses the whole payment and nothing of it is stored.
void MemberCardsTest::goodsPaymentTakesNoMoreThanTheCardHolds()
{
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (5,2,0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,unit_price,total_price,"
        "is_pay,is_refund) values (1,5,0,1,1,50,50,0,0)",
        // The stock the paid goods leave.
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5)",
        "insert into statement (date) values ('2026-12-14')",
        "delete from sql",
    }));
    const QString card = R"("member":{"0":{"member_id":3,"user_id":8,"member_type":1,"card_pay":%1,)"
                         R"("give_card_pay":0}})";
    const QString before = LocalSql::dump();
    // The card holds 30 and is asked for 50. The amount matches the goods, so only the balance can
    // be the reason for refusal.
    QJsonObject reply
        = Orders().payTheBill(json(QStringLiteral("{\"id\":5,\"type\":2,") + card.arg(50) + "}"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付失败"));
    QCOMPARE(LocalSql::dump(), before);

    // The same order can be paid now because the refusal left it open: 20 in cash and 30 from the
    // card make 50 and empty the card exactly.
    reply = Orders().payTheBill(
        json(QStringLiteral("{\"id\":5,\"type\":2,\"pay\":{\"0\":{\"type\":3,\"money\":20}},") + card.arg(30)
            + "}"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(one("select printf('%.2f', balance) from userMember where id = 3"), QStringLiteral("0.00"));
    // One record only, for the payment that went through: 30.00 taken and 0.00 left. The refused
    // attempt left no record.
    QCOMPARE(LocalSql::rows("select printf('%.2f|%d|%.2f', value, status, balance) from memberCardUseRecord"),
        QStringList { "30.00|2|0.00" });

    // One card named twice in one payment must hold both parts: 20 and 20 from 30 is refused whole.
    QVERIFY(LocalSql::runAll({
        "update userMember set balance = 30 where id = 3",
        "insert into orders (id,type,status) values (6,2,0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,unit_price,total_price,"
        "is_pay,is_refund) values (2,6,0,1,1,40,40,0,0)",
        "delete from sql",
    }));
    const QString twice = LocalSql::dump();
    const QString part = R"({"member_id":3,"user_id":8,"member_type":1,"card_pay":20,"give_card_pay":0})";
    // Both places of %1 receive the same part. Together they match the price of 40, and each 20
    // alone would fit into 30, so the parts have to be added up per card before the balance is
    // checked.
    reply = Orders().payTheBill(
        json(QStringLiteral(R"({"id":6,"type":2,"member":{"0":%1,"1":%1}})").arg(part)));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付失败"));
    QCOMPARE(LocalSql::dump(), twice);
}

// A card part finer than a cent (2.005 against goods of 2.01) is refused as any amount of three
// decimals is, rather than charged at cents and left a cent short: nothing is written.
void MemberCardsTest::goodsPaymentCountsTheCardAtTheCentsCharged()
{
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (5,2,0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,unit_price,total_price,"
        "is_pay,is_refund) values (1,5,0,1,1,2.01,2.01,0,0)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5)",
        "insert into statement (date) values ('2026-12-14')",
        "delete from sql",
    }));
    const QString before = LocalSql::dump();
    // The card holds 30, so the balance is not what stops this. Rounded up to 2.01, the part would
    // seem to cover the goods; cut to 2.00, it would leave 0.01 open.
    const QJsonObject reply = Orders().payTheBill(
        json(R"({"id":5,"type":2,"member":{"0":{"member_id":3,"user_id":8,"member_type":1,"card_pay":2.005,)"
             R"("give_card_pay":0}}})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付失败"));
    QCOMPARE(LocalSql::dump(), before);
}

// A chain card pays goods from its balance only: a gift part the payment names for it is taken from
// nowhere, so it cannot cover any of the goods.
void MemberCardsTest::goodsPaymentCountsNoGiftOfAChainCard()
{
    // The chain card shares id 5 with a local discount card in kVenue. The request's
    // origin_stadium of 9 is what points to this one, owned by venue 9.
    QVERIFY(LocalSql::runAll({
        "insert into userMemberCloud (ids,id,user_id,type,name,status,balance,give_balance,stadium_id) values "
        "(1,5,18,1,'连锁卡',1,40,10,9)",
        "insert into orders (id,type,status) values (5,2,0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,unit_price,total_price,"
        "is_pay,is_refund) values (1,5,0,1,1,50,50,0,0)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5)",
        "insert into statement (date) values ('2026-12-14')",
        "delete from sql",
    }));
    const QString before = LocalSql::dump();
    const QJsonObject reply = Orders().payTheBill(json(
        R"({"id":5,"type":2,"member":{"0":{"member_id":5,"user_id":18,"member_type":1,"origin_stadium":9,)"
        R"("card_pay":40,"give_card_pay":10}}})"));
    // Balance and gift would add up to the price, 40 + 10 = 50. Only the 40 counts, so 10.00 is
    // still to be paid.
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付金额不足，仍需支付10.00元"));
    QCOMPARE(LocalSql::dump(), before);
}

// A static object, so its constructor runs during program start and adds the class to the test
// run. The .moc include has to follow because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there.
static RegisterTestClass<MemberCardsTest> registered;
#include "MemberCardsTest.moc"
