/*
 * Drives MemberCard, and in one test the remote command path, against a local database, then
 * compares the JSON reply and the stored rows with expected values. QtTest calls init before each
 * test function and each data row, so each starts from the same venue rows, operator, rate and
 * pinned time. The tests then follow one path: parse a JSON request, call MemberCard, check
 * message and status, and read the tables back through LocalSql. Refusals are checked by comparing
 * a database dump taken before the call with one taken after it. The global settings and the sql
 * table, which queues changes for the cloud, are shared state that some expectations depend on.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Members' points: the rates, exchanges for balance, goods and named items, their return, points
// given and taken by hand and the reversal of such a gift, and the reports on all of it. Every
// refusal must leave the database exactly as it was.
class MemberPointsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void exchange_data();
    void exchange();
    void exchangeRefusals_data();
    void exchangeRefusals();
    void exchangeFailingHalfWayLeavesNothing();
    void exchangeLeavesUnitsHeldByOpenBills();
    void returnRunsOnce();
    void goodsReturnGivesTheBatchesBack();
    void balanceReturnNeedsTheCreditStillOnTheCard();
    void giftAndItsReversal();
    void giftRefusals_data();
    void giftRefusals();
    void rates();
    void remoteExchangeNeedsTheMemberRight();
    void exchangeRanking();
    void journalMergedWithExchanges();
    void periodRankingAndLists();

private:
    // Replaced in init for each run and dropped in cleanupTestCase, so the last test's directory
    // goes before the clock is released instead of waiting for the destructor.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// The expected time strings, the payTime seconds and the day bounds in the report tests all rest
// on this instant or its date, so they must be changed together.
const QDateTime kNow(QDate(2026, 12, 14), QTime(15, 0));

// Gives the first value of the first column. A query without rows yields an empty string, not a
// failure, so a check that expects empty text cannot tell "no row" from "blank value".
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// Malformed text becomes an empty object without an error, so a typing mistake in a request would
// quietly test an empty request.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Replies hold their rows under "data" as an object keyed "0", "1" and so on, not as an array. A
// missing index gives an empty object, and its fields then read as empty or 0.
QJsonObject row(const QJsonObject &reply, int index)
{
    return reply.value("data").toObject().value(QString::number(index)).toObject();
}

// Collects one integer field over the rows in reply order, so comparing the list checks order and
// length at once. A missing or non-numeric field shows up as 0.
QList<int> column(const QJsonObject &reply, const char *key)
{
    QList<int> out;
    const QJsonObject rows = reply.value("data").toObject();
    // The walk ends at the first missing index, so a gap in the numbering would shorten the list
    // and fail the comparison.
    for (int i = 0; rows.contains(QString::number(i)); ++i)
        out << rows.value(QString::number(i)).toObject().value(QLatin1String(key)).toInt();
    return out;
}

// Card 3 (member 8) holds 150 points and 20.00; card 4 (member 9) 40 points; card 5 is retired
// with 500. Goods 7 cost 20 points a unit, 3 units left in area 2 (10 counted); goods 8 cannot be
// exchanged. One point buys 1/10 yuan.
const QStringList kVenue {
    "insert into stadium (id,openTime,closeTime) values (7,'10','2')",
    "insert into integral (id,top_up,exchange) values (1,0,10)",
    "insert into user (id,name,tel) values (8,'王五','13800000008'),(9,'李四','13900000009'),"
    "(10,'赵六','13700000010')",
    "insert into userMemberLevel (id,name) values (2,'金卡')",
    "insert into userMember (id,user_id,level_id,type,name,status,balance,integral) values "
    "(3,8,2,1,'储值卡',1,20,150),(4,9,2,2,'次卡',1,0,40),(5,9,2,1,'旧卡',0,0,500),(6,10,0,5,'台费卡',1,0,0)",
    "insert into commodity (id,name,exchange_integral,repertory) values (7,'可乐',20,10),(8,'雪碧',0,10)",
    "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
    "(1,7,2,5,3,2.5)",
    "delete from sql",
};

// Uses a new MemberCard for each call, so nothing held in the object can carry over from one
// exchange to the next; what they share is the database and the globals.
QJsonObject exchangeOf(const QString &request)
{
    return MemberCard().integralExchange(json(request));
}

} // namespace

// Runs before each data row as well as each plain test. It sets the globals that the tests change,
// such as the rate and the permissions, so a test that alters them need not put them back.
void MemberPointsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Matches the id of the stadium row inserted by kVenue.
    g_strStadiumId = "7";
    // Expected again as admin_name in the exchange rows and the gift orders.
    g_strOperatorName = QStringLiteral("收银");
    // The rate exists twice, here in memory and in the integral table. Both must say 10 for the
    // expected prices to hold; rates() checks that an update changes the two together.
    g_jsonIntegralSetting = QJsonObject { { "exchange", 10 } };
    // The right that remoteExchangeNeedsTheMemberRight takes away and gives back.
    g_listOperatorPermissions = QStringList { QStringLiteral("vip") };
    SystemClock::pin(kNow);
    // The last statement of kVenue empties the sql table, so later counts in it cover what the
    // test caused and not the setup.
    QVERIFY(LocalSql::runAll(kVenue));
}

void MemberPointsTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

// Each row gives a request and the state it must leave, written as columns joined by "|". At the
// rate of 10, a price in yuan costs ten times as many points.
void MemberPointsTest::exchange_data()
{
    QTest::addColumn<QString>("request");
    // The card's points and balance, the exchange row, the goods' count and batch afterwards.
    QTest::addColumn<QString>("card");
    // Order of the parts: status, member_id, type, subtract_integral, number, commodity_id,
    // area_id, message, admin_name. The goods fields are 0 for the types that move no goods.
    QTest::addColumn<QString>("record");
    // The goods' overall count, then the surplus of batch 1. "10|3" means untouched, and
    // exchange() uses exactly that text to decide whether a profit row is due.
    QTest::addColumn<QString>("stock");

    // 10 yuan at 10 points each cost 100: points go from 150 to 50 and the balance from 20.00 to
    // 30.00. The request's own figure of 100 agrees with this.
    QTest::newRow("points to balance") << R"({"type":1,"member_id":3,"price":10,"integral":100})"
                                       << "50|30.00"
                                       << "1|3|1|100|10|0|0|100积分兑换10元，充值到会员卡中。|收银"
                                       << "10|3";
    // Without "integral" in the request the cost comes from the rate alone: 15 × 10 = 150, which
    // takes the card to exactly 0 points and shows that spending the last point is allowed.
    QTest::newRow("balance without the page's figure")
        << R"({"type":1,"member_id":3,"price":15})"
        << "0|35.00"
        << "1|3|1|150|15|0|0|150积分兑换15元，充值到会员卡中。|收银"
        << "10|3";
    // Two units at 20 points cost 40, leaving 110. The overall count falls from 10 to 8 and the
    // batch in area 2 from 3 to 1, while the balance stays at 20.00.
    QTest::newRow("goods from the area's batches")
        << R"({"type":2,"member_id":3,"commodity_id":7,"number":2,"area_id":2,"name":"可乐","integral":40})"
        << "110|20.00"
        << "1|3|2|40|2|7|2|40积分兑换可乐，数量：2|收银"
        << "8|1";
    // A named item has no stock behind it and no stored price: the 30 points come from the
    // request, and both goods figures stay as they were.
    QTest::newRow("a named item") << R"({"type":3,"member_id":3,"integral":30,"number":1,"name":"球杆"})"
                                  << "120|20.00"
                                  << "1|3|3|30|1|0|0|30积分兑换球杆|收银"
                                  << "10|3";
}

void MemberPointsTest::exchange()
{
    QFETCH(QString, request);
    QFETCH(QString, card);
    QFETCH(QString, record);
    QFETCH(QString, stock);

    const QJsonObject reply = exchangeOf(request);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("兑换成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // The balance is formatted to two decimals in SQL, so the comparison does not depend on how a
    // floating-point value happens to be printed.
    QCOMPARE(one("select integral||'|'||printf('%.2f',balance) from userMember where id = 3"), card);
    QCOMPARE(one("select status||'|'||member_id||'|'||type||'|'||subtract_integral||'|'||cast(number as "
                 "integer)||'|'||"
                 "commodity_id||'|'||area_id||'|'||message||'|'||admin_name from integralExchangeRecord"),
        record);
    // The row carries the pinned clock's time, so a write that took the real time would fail here.
    QCOMPARE(one("select time from integralExchangeRecord"), QStringLiteral("2026-12-14 15:00:00"));
    QCOMPARE(one("select c.repertory||'|'||b.surplus from commodity c, commodityInventoryRecord b "
                 "where c.id = 7 and b.id = 1"),
        stock);
    // Goods leave at their cost, booked against the exchange row; the card change and the row go
    // to the cloud.
    const bool goods = stock != "10|3";
    // One row for the goods case: 2 units, exchange row 1, type 0, batch 1. The other types must
    // leave the profit table empty.
    QCOMPARE(LocalSql::rows("select number,order_id,type,inventory_id from commodityProfit"),
        goods ? QStringList { "2|1|0|1" } : QStringList {});
    QVERIFY(one("select count(*) from sql where value like '%userMember%'").toInt() >= 1);
    // Exactly one entry, so an exchange row queued twice would be caught. The card check above
    // accepts more than one.
    QCOMPARE(
        one("select count(*) from sql where value like '%integralExchangeRecord%'"), QStringLiteral("1"));
}

void MemberPointsTest::exchangeRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    // 16 × 10 = 160 points against the 150 held, one yuan above the largest exchange the card can
    // pay for.
    QTest::newRow("balance above the points") << R"({"type":1,"member_id":3,"price":16})"
                                              << "积分不足，兑换失败";
    // Eight units would cost 160 points and also exceed the 3 in the area. The expected message
    // fixes which refusal wins: the points are reported, not the stock.
    QTest::newRow("goods above the points")
        << R"({"type":2,"member_id":3,"commodity_id":7,"number":8,"area_id":2})"
        << "积分不足，兑换失败";
    // Four units cost 80 points, which the card can pay, and the overall count of 10 would cover
    // them. The refusal comes from the 3 left in this area's batch.
    QTest::newRow("goods above the area's stock")
        << R"({"type":2,"member_id":3,"commodity_id":7,"number":4,"area_id":2})"
        << "出库失败，当前区域可乐库存不足";
    QTest::newRow("goods from an area without them")
        << R"({"type":2,"member_id":3,"commodity_id":7,"number":1,"area_id":5})"
        << "出库失败，当前区域可乐库存不足";
    QTest::newRow("goods without a points price")
        << R"({"type":2,"member_id":3,"commodity_id":8,"number":1,"area_id":2})"
        << "商品设置兑换的积分为0，兑换失败";
    // An unknown id gets the parameter error, which keeps it apart from goods that exist but have
    // a points price of 0.
    QTest::newRow("unknown goods") << R"({"type":2,"member_id":3,"commodity_id":99,"number":1,"area_id":2})"
                                   << "参数错误，兑换失败";
    // One point above the 150 held; the 150-point balance exchange in exchange_data covers the
    // other side of the limit.
    QTest::newRow("named item above the points") << R"({"type":3,"member_id":3,"integral":151,"name":"x"})"
                                                 << "积分不足，兑换失败";
    // Subtracting a negative cost would add points to the card, so the sign has to be refused
    // before the card is changed.
    QTest::newRow("named item for negative points") << R"({"type":3,"member_id":3,"integral":-50,"name":"x"})"
                                                    << "参数错误，兑换失败";
    // The request says 50 while 10 yuan work out at 100. A figure that is sent must agree with the
    // computed one; neither of the two is silently preferred.
    QTest::newRow("the page's points differ") << R"({"type":1,"member_id":3,"price":10,"integral":50})"
                                              << "参数错误，兑换失败";
    QTest::newRow("yuan with a fraction") << R"({"type":1,"member_id":3,"price":10.5})"
                                          << "参数错误，兑换失败";
    // Card 5 holds 500 points, far more than the 10 asked, so its status of 0 is what stops it.
    // The reply is the same as for too few points.
    QTest::newRow("retired card") << R"({"type":3,"member_id":5,"integral":10,"name":"x"})"
                                  << "积分不足，兑换失败";
    // Types 0 and 4 are the neighbours of the accepted range 1 to 3. Type 0 also matters because
    // return rows are stored with it, so it must not be open to a request.
    QTest::newRow("type 0") << R"({"type":0,"member_id":3,"integral":10})"
                            << "参数错误，兑换失败";
    QTest::newRow("type 4") << R"({"type":4,"member_id":3,"integral":10})"
                            << "参数错误，兑换失败";
}

// The dump is compared as a whole, so a stray change in a table no one thought to query still
// fails the test.
void MemberPointsTest::exchangeRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    const QString before = LocalSql::dump();
    const QJsonObject reply = exchangeOf(request);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

// Units sold to a running table stay in their area for its close, as a transfer leaves them: an
// exchange of more than the rest is refused with the units held named, and nothing is written.
void MemberPointsTest::exchangeLeavesUnitsHeldByOpenBills()
{
    // The open bill holds 2 of the 3 units in area 2, unpaid and not refunded, so 3 - 2 = 1 is
    // free to exchange.
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,order_id,number,poolNumber) values (40,0,400,3,3)",
        "insert into userBuyRecord (commodity_id,area_id,billing_record_id,number,is_pay,is_refund) values "
        "(7,2,40,2,0,0)",
        "delete from sql",
    }));
    const QString before = LocalSql::dump();
    QJsonObject reply = exchangeOf(R"({"type":2,"member_id":3,"commodity_id":7,"number":2,"area_id":2})");
    QCOMPARE(
        reply.value("message").toString(), QStringLiteral("出库失败，当前区域可乐库存不足，可乐有2个未结账"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
    // The one unit nobody holds may go.
    reply = exchangeOf(R"({"type":2,"member_id":3,"commodity_id":7,"number":1,"area_id":2})");
    QCOMPARE(reply.value("status").toInt(), 200);
    // The batch goes from 3 to 2, so the two held units are still there for the bill.
    QCOMPARE(one("select surplus from commodityInventoryRecord where id = 1"), QStringLiteral("2"));
}

void MemberPointsTest::exchangeFailingHalfWayLeavesNothing()
{
    // The exchange row cannot be written: the points and the stock stay where they were.
    QVERIFY(LocalSql::run("create trigger stop before insert on integralExchangeRecord begin "
                          "select raise(abort, 'stopped'); end"));
    // Taken after the trigger is created, so the dump compares the exchange's effects and not the
    // setup. SQLite's abort undoes just the failing insert; earlier writes of the same exchange
    // have to be undone by the caller's transaction.
    const QString before = LocalSql::dump();
    const QJsonObject reply
        = exchangeOf(R"({"type":2,"member_id":3,"commodity_id":7,"number":1,"area_id":2})");
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
    // A refused exchange is an ordinary answer, but a failed write is also expected to leave one
    // row in the error table.
    QCOMPARE(one("select count(*) from error"), QStringLiteral("1"));
}

// Spends 40 points on 2 units and returns them. The exchange row is kept with status 0 and a
// second row records the return, so the status is what marks an exchange as already cancelled.
void MemberPointsTest::returnRunsOnce()
{
    QCOMPARE(exchangeOf(R"({"type":2,"member_id":3,"commodity_id":7,"number":2,"area_id":2})")
                 .value("status")
                 .toInt(),
        200);
    MemberCard card;
    const QJsonObject reply = card.integralReturn(json(R"({"id":1})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("取消兑换成功"));
    QCOMPARE(one("select integral from userMember where id = 3"), QStringLiteral("150"));
    // The count and the batch come back, and the exchange no longer books the goods' cost.
    QCOMPARE(one("select repertory from commodity where id = 7"), QStringLiteral("10"));
    QCOMPARE(one("select surplus from commodityInventoryRecord where id = 1"), QStringLiteral("3"));
    QCOMPARE(one("select count(*) from commodityProfit"), QStringLiteral("0"));
    // Row 1 keeps its type, points and number and loses only its status. Row 2 is the return, with
    // type 0 and status 0. The request gave no name, so the first message has nothing between 兑换
    // and the comma.
    QCOMPARE(
        LocalSql::rows("select id,status,type,member_id,subtract_integral,cast(number as integer),message "
                       "from integralExchangeRecord order by id"),
        (QStringList { "1|0|2|3|40|2|40积分兑换，数量：2", "2|0|0|3|40|1|取消积分兑换，增加40积分。" }));

    // A second return of the same exchange, and a return of the return row, change nothing.
    const QString before = LocalSql::dump();
    const QJsonObject again = card.integralReturn(json(R"({"id":1})"));
    QCOMPARE(again.value("status").toInt(), 400);
    QCOMPARE(again.value("message").toString(), QStringLiteral("该兑换已取消，不能重复取消"));
    // Id 2 is the return row itself. It gets the parameter error and not the "already cancelled"
    // message, so the two refusals stay distinct.
    QCOMPARE(card.integralReturn(json(R"({"id":2})")).value("message").toString(),
        QStringLiteral("参数错误，取消兑换失败"));
    QCOMPARE(card.integralReturn(json(R"({"id":99})")).value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

// Five units need two batches, and the return must put each batch's share back where it came from.
// The sale's profit row has the same order_id of 1 but type 1, so undoing by order_id alone would
// also remove the sale's booking.
void MemberPointsTest::goodsReturnGivesTheBatchesBack()
{
    // A second batch of 4 in the area, and a sale (order 1) whose profit row shares the number
    // of the exchange row to come.
    QVERIFY(LocalSql::runAll({
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(2,7,2,4,4,3)",
        "insert into commodityProfit (number,commodity_id,price,time,inventory_id,order_id,type) values "
        "(2,7,4.5,'2026-12-14 14:00:00',1,1,1)",
    }));
    const QString batches = "select id,surplus from commodityInventoryRecord order by id";
    const QStringList before = LocalSql::rows(batches);
    // All columns are read, so the later comparison also notices a changed price or time in the
    // sale's row.
    const QStringList profits = LocalSql::rows("select * from commodityProfit order by id");

    QCOMPARE(exchangeOf(R"({"type":2,"member_id":3,"commodity_id":7,"number":5,"area_id":2,"integral":100})")
                 .value("status")
                 .toInt(),
        200);
    // The 5 units empty batch 1 (3 to 0) and take the other 2 from batch 2 (4 to 2). The profit
    // rows record this split, 3 and 2, with the batch each part came from.
    QCOMPARE(LocalSql::rows(batches), (QStringList { "1|0", "2|2" }));
    QCOMPARE(LocalSql::rows("select number,inventory_id,order_id,type from commodityProfit where type = 0 "
                            "order by id"),
        (QStringList { "3|1|1|0", "2|2|1|0" }));

    QCOMPARE(MemberCard().integralReturn(json(R"({"id":1})")).value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows(batches), before);
    QCOMPARE(LocalSql::rows("select * from commodityProfit order by id"), profits);
    // The overall count is back to 10 after losing 5, and the card is back to 150 after paying 5 ×
    // 20 = 100.
    QCOMPARE(one("select repertory||'|'||(select integral from userMember where id = 3) from commodity "
                 "where id = 7"),
        QStringLiteral("10|150"));
    // The batches' return reaches the cloud with the rest.
    QVERIFY(one("select count(*) from sql where value like '%commodityInventoryRecord%'").toInt() >= 4);
}

// Undoing a balance exchange takes yuan off the card again, so it is refused when the balance no
// longer covers the amount credited.
void MemberPointsTest::balanceReturnNeedsTheCreditStillOnTheCard()
{
    QCOMPARE(exchangeOf(R"({"type":1,"member_id":3,"price":10})").value("status").toInt(), 200);
    MemberCard card;
    // 25.00 of the 30.00 spent: the 10 credited are no longer all there.
    QVERIFY(LocalSql::run("update userMember set balance = 5 where id = 3"));
    QString before = LocalSql::dump();
    QJsonObject reply = card.integralReturn(json(R"({"id":1})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("会员卡余额不足，取消兑换失败"));
    QCOMPARE(LocalSql::dump(), before);

    // 12.50 covers the 10 credited, leaving 2.50, and the 100 points go back on top of the
    // remaining 50. The balance need not be what it was after the exchange, just large enough.
    QVERIFY(LocalSql::run("update userMember set balance = 12.5 where id = 3"));
    reply = card.integralReturn(json(R"({"id":1})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("取消兑换成功"));
    QCOMPARE(one("select integral||'|'||printf('%.2f',balance) from userMember where id = 3"),
        QStringLiteral("150|2.50"));
    QCOMPARE(one("select message from integralExchangeRecord where id = 2"),
        QStringLiteral("取消积分兑换，扣除会员卡余额10元，增加100积分。"));
}

// donateIntegral has two uses: "id" with "integral" gives points, or takes them if negative, and
// "order_id" reverses such an order. Each step adds a journal row, and the order's status shows
// whether it was reversed.
void MemberPointsTest::giftAndItsReversal()
{
    MemberCard card;
    // The apostrophe in the remark must be stored as text; unescaped in a quoted SQL literal it
    // would end the string early.
    QJsonObject reply = card.donateIntegral(json(R"({"id":4,"integral":30,"remark":"老顾客's"})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("赠送成功"));
    QCOMPARE(one("select integral from userMember where id = 4"), QStringLiteral("70"));
    // A gift is an order of type 7 with status 1. It stores the moment twice, as local text in
    // order_time and as Unix seconds in payTime.
    QCOMPARE(one("select type||'|'||status||'|'||member_id||'|'||user_id||'|'||remark||'|'||admin_name||'|'||"
                 "order_time||'|'||payTime from orders"),
        QStringLiteral("7|1|4|9|老顾客's|收银|2026-12-14 15:00:00|")
            + QString::number(kNow.toSecsSinceEpoch()));
    QVERIFY(!one("select trade_no from orders").isEmpty());
    const QString order = one("select id from orders");

    reply = card.donateIntegral(json(QStringLiteral(R"({"order_id":%1})").arg(order)));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("反结账成功"));
    QCOMPARE(one("select integral from userMember where id = 4"), QStringLiteral("40"));
    QCOMPARE(one("select status from orders"), QStringLiteral("5"));
    // The reversal does not delete the gift's journal row but adds an opposite one, so the journal
    // for the order sums to 0.
    QCOMPARE(LocalSql::rows("select member_id,integral,type,order_id from userMemberIntegral order by id"),
        (QStringList { "4|30|7|" + order, "4|-30|7|" + order }));

    // A second reversal takes nothing off again.
    const QString before = LocalSql::dump();
    reply = card.donateIntegral(json(QStringLiteral(R"({"order_id":%1})").arg(order)));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);

    // A deduction, reversed: the points come back.
    reply = card.donateIntegral(json(R"({"id":4,"integral":-15,"remark":""})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("扣除成功"));
    QCOMPARE(one("select integral from userMember where id = 4"), QStringLiteral("25"));
    // The first gift's order is still in the table, so the highest id picks out the deduction just
    // made.
    const QString deduction = one("select max(id) from orders");
    reply = card.donateIntegral(json(QStringLiteral(R"({"order_id":%1})").arg(deduction)));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("反结账成功"));
    QCOMPARE(one("select integral from userMember where id = 4"), QStringLiteral("40"));
    // Two orders with one reversal each make four journal rows. The refused second reversal must
    // not have queued a fifth.
    QCOMPARE(one("select count(*) from sql where value like '%userMemberIntegral%'"), QStringLiteral("4"));
}

// "setup" holds SQL statements that giftRefusals splits at each semicolon, so a semicolon inside a
// quoted value would break a statement apart.
void MemberPointsTest::giftRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    // Card 4 holds 40 points, so taking 41 would leave -1.
    QTest::newRow("deduction below 0") << ""
                                       << R"({"id":4,"integral":-41})"
                                       << "积分不足，无法扣减";
    QTest::newRow("unknown card") << ""
                                  << R"({"id":99,"integral":10})"
                                  << "未查询到会员卡信息";
    // The largest signed 64-bit integer: added to the 40 points held it would overflow, so the
    // amount has to be refused before the sum is stored.
    QTest::newRow("points beyond any count") << ""
                                             << R"({"id":4,"integral":9223372036854775807})"
                                             << "赠送失败";
    // The journal says 41 points were given but the card holds 40, so taking them back would end
    // at -1. The amount comes from the journal row, since the request names just the order.
    QTest::newRow("reversal after the points were spent")
        << "insert into orders (id,type,status) values (50,7,1);"
           "insert into userMemberIntegral (member_id,integral,type,order_id) values (4,41,7,50)"
        << R"({"order_id":50})"
        << "积分不足，反结失败";
    // The card could give back these 10 points, so the order's type, 2 and not 7, is the reason
    // for the refusal.
    QTest::newRow("reversal of an order that is no gift")
        << "insert into orders (id,type,status) values (50,2,1);"
           "insert into userMemberIntegral (member_id,integral,type,order_id) values (4,10,2,50)"
        << R"({"order_id":50})"
        << "该订单不可反结账";
}

void MemberPointsTest::giftRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, request);
    QFETCH(QString, message);
    if (!setup.isEmpty())
        QVERIFY(LocalSql::runAll(setup.split(';')));
    // Taken after the setup statements, so the rows they add belong to the state that must stay
    // unchanged.
    const QString before = LocalSql::dump();
    const QJsonObject reply = MemberCard().donateIntegral(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

// An update has to reach the table, the copy in g_jsonIntegralSetting and the cloud queue, and a
// refused one must reach none of them.
void MemberPointsTest::rates()
{
    MemberCard card;
    QJsonObject reply = card.upIntegral(json(R"({"id":1,"exchange":5,"top_up":30,"server":3})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("修改成功"));
    // "commodity" was not in the request and still reads 0.
    QCOMPARE(one("select top_up||'|'||exchange||'|'||commodity from integral"), QStringLiteral("30|5|0"));
    QCOMPARE(g_jsonIntegralSetting.value("exchange").toInt(), 5);
    QCOMPARE(g_jsonIntegralSetting.value("top_up").toInt(), 30);
    QCOMPARE(row(card.integral(), 0).value("exchange").toInt(), 5);
    QCOMPARE(one("select count(*) from sql where value like '%integral%'"), QStringLiteral("1"));

    // Refused: a rate that is no whole number, a row that does not exist, a key that is no rate.
    const QString before = LocalSql::dump();
    // Each request has one thing wrong and the rest right, so a refusal points to that one check:
    // text for a number, a negative rate, an unknown row, a key outside the known rates.
    for (const char *bad : { R"({"id":1,"exchange":"abc"})", R"({"id":1,"exchange":-1})",
             R"({"id":99,"exchange":7})", R"({"id":1,"id = 1 or 1":7})" }) {
        reply = card.upIntegral(json(QString::fromUtf8(bad)));
        QCOMPARE(reply.value("message").toString(), QStringLiteral("修改失败"));
    }
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(g_jsonIntegralSetting.value("exchange").toInt(), 5);
    // The new rate prices the next exchange.
    QCOMPARE(exchangeOf(R"({"type":1,"member_id":3,"price":30})").value("status").toInt(), 200);
    // At 5 points a yuan, 30 yuan cost exactly the 150 points held. At the old rate of 10 they
    // would have cost 300 and been refused, so success shows that the new rate is used.
    QCOMPARE(one("select integral from userMember where id = 3"), QStringLiteral("0"));
}

// Sends the same commands as a remote page would, through fsend, to check that the right is
// required there. The role and the client flag are saved and put back because init does not set
// them.
void MemberPointsTest::remoteExchangeNeedsTheMemberRight()
{
    RemoteCommands::fill(Remote::CommandTable::instance());
    const bool hadClient = g_bHasRemoteClient;
    g_bHasRemoteClient = true;
    const QString wasRole = g_strRoleId;
    g_strRoleId = QStringLiteral("5");
    // No rights at all, so both commands must be turned away before they touch the database.
    g_listOperatorPermissions = QStringList {};
    const QString before = LocalSql::dump();
    // One payload serves both commands: "id" is there for the return, the other fields for the
    // exchange. No exchange row 1 exists yet, so the permission message shows that the right is
    // checked before the row is looked up.
    for (const char *command : { "integralExchanges", "integralReturns" }) {
        const QJsonObject reply = WebsocketC::instance()->fsend(QStringLiteral("memberCard"),
            QString::fromLatin1(command), json(R"({"type":3,"member_id":3,"integral":10,"name":"x","id":1})"),
            WebsocketC::PageRelay, QString(), true);
        QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
    }
    QCOMPARE(LocalSql::dump(), before);

    g_listOperatorPermissions = QStringList { QStringLiteral("vip") };
    const QJsonObject reply = WebsocketC::instance()->fsend(QStringLiteral("memberCard"),
        QStringLiteral("integralExchanges"), json(R"({"type":3,"member_id":3,"integral":10,"name":"x"})"),
        WebsocketC::PageRelay, QString(), true);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("兑换成功"));
    // 150 - 10 = 140. The refused attempts took nothing, and the permitted one was applied once.
    QCOMPARE(one("select integral from userMember where id = 3"), QStringLiteral("140"));
    g_strRoleId = wasRole;
    g_bHasRemoteClient = hadClient;
}

namespace {

// Card 3: 100 standing, 50 returned (with its return row); card 4: 120; card 6: 30.
const QStringList kExchanges {
    "insert into integralExchangeRecord (id,time,status,member_id,type,subtract_integral,number) values "
    "(1,'2026-12-14 11:00:00',1,3,3,100,1),(2,'2026-12-14 11:05:00',0,3,3,50,1),"
    "(3,'2026-12-14 11:06:00',0,3,0,50,2),(4,'2026-12-14 11:07:00',1,4,1,120,12),"
    "(5,'2026-12-13 12:00:00',1,6,3,30,1)",
};

} // namespace

// Ranks cards by the points of their standing exchanges: card 4 with 120, card 3 with 100, card 6
// with 30. Counting card 3's returned rows would give it 200 and put it first.
void MemberPointsTest::exchangeRanking()
{
    QVERIFY(LocalSql::runAll(kExchanges));
    MemberCard card;
    // Only exchanges that stand count, and the total is every ranked card, whatever the page.
    const QJsonObject first = card.exchangeDesc(json(R"({"page":{"page":1,"limit":2}})"));
    QCOMPARE(first.value("total").toInt(), 3);
    QCOMPARE(column(first, "id"), (QList<int> { 4, 3 }));
    QCOMPARE(column(first, "subtract_integral"), (QList<int> { 120, 100 }));
    QCOMPARE(row(first, 0).value("userName").toString(), QStringLiteral("李四"));
    const QJsonObject second = card.exchangeDesc(json(R"({"page":{"page":2,"limit":2}})"));
    QCOMPARE(second.value("total").toInt(), 3);
    QCOMPARE(column(second, "subtract_integral"), (QList<int> { 30 }));
    // Without a "page" object the whole ranking comes back in one reply.
    QCOMPARE(column(card.exchangeDesc({}), "subtract_integral"), (QList<int> { 120, 100, 30 }));

    // The list of rows as stored, newest first, paged; its total is the whole list.
    const QJsonObject rows
        = card.integralExchangeRecord(json(R"({"page":{"page":2,"limit":2},"member_id":3})"));
    // Card 3 has rows 1, 2 and 3, returned ones included. Newest first that is 3, 2, 1, so the
    // second page of two holds just row 1.
    QCOMPARE(rows.value("total").toInt(), 3);
    QCOMPARE(column(rows, "id"), (QList<int> { 1 }));
}

// Checks how two tables share one paged list. The day holds 4 exchange rows and 6 journal rows,
// and a page boundary that falls between the two sources must neither drop nor repeat a row.
void MemberPointsTest::journalMergedWithExchanges()
{
    QVERIFY(LocalSql::runAll(kExchanges));
    // Six journal rows in the day, one the day before.
    QVERIFY(LocalSql::run("insert into userMemberIntegral (id,member_id,integral,type,order_id,time) values "
                          "(1,3,10,1,1,'2026-12-14 10:00:00'),(2,4,20,1,2,'2026-12-14 12:00:00'),"
                          "(3,3,-5,7,3,'2026-12-14 13:00:00'),(4,6,7,3,4,'2026-12-14 09:00:00'),"
                          "(5,3,1,1,5,'2026-12-14 14:00:00'),(6,4,2,1,6,'2026-12-14 14:30:00'),"
                          "(7,3,99,1,7,'2026-12-13 10:00:00')"));
    MemberCard card;
    // The closing brace is left off on purpose, so that each call can append its "page" object
    // before closing the JSON.
    const QString day = R"({"type":-1,"startTime":"2026-12-14 00:00:00","endTime":"2026-12-14 23:59:59")";
    // The four exchange rows of the day come first, then the journal; a page is sorted within.
    const QJsonObject first = card.memberIntegralRecord(json(day + R"(,"page":{"page":1,"limit":5}})"));
    QCOMPARE(first.value("message").toString(), QStringLiteral("列表查询成功"));
    QCOMPARE(first.value("total").toInt(), 10);
    QStringList times;
    // mid(11) cuts the 11 characters of date and space, leaving the time of day.
    for (int i = 0; i < 5; ++i)
        times << row(first, i).value("time").toString().mid(11);
    QCOMPARE(times, (QStringList { "11:07:00", "11:06:00", "11:05:00", "11:00:00", "10:00:00" }));
    // The fifth place of page 1 goes to journal row 1, the first in id order, after the four
    // exchange rows.
    QCOMPARE(row(first, 4).value("integral").toInt(), 10);
    QCOMPARE(row(first, 0).value("levelName").toString(), QStringLiteral("金卡"));
    const QJsonObject second = card.memberIntegralRecord(json(day + R"(,"page":{"page":2,"limit":5}})"));
    // Page 2 takes journal rows 2 to 6 and sorts them by time, newest first: 14:30, 14:00, 13:00,
    // 12:00, 09:00. Later times than on page 1 are expected, since sorting happens within a page.
    QCOMPARE(column(second, "id"), (QList<int> { 6, 5, 3, 2, 4 }));
    // The period's ranking sums the points of exchanges that stand.
    const QJsonObject ranking = first.value("integralExchangeRecord").toObject();
    // Cards 4 and 3 only: card 6's exchange was made the day before and falls outside the period.
    QCOMPARE(ranking.size(), 2);
    QCOMPARE(ranking.value("0").toObject().value("integrals").toInt(), 120);
    QCOMPARE(ranking.value("1").toObject().value("integrals").toInt(), 100);
    // This list is not bound to the period: it has one entry for each of the venue's four cards,
    // the retired one included.
    QCOMPARE(first.value("memberIntegralDesc").toObject().size(), 4);
    QCOMPARE(first.value("sqlStartTime").toString(), QStringLiteral("2026-12-14 00:00:00"));

    // A period without rows.
    const QJsonObject empty = card.memberIntegralRecord(
        json(R"({"type":-1,"startTime":"2025-01-01 00:00:00","endTime":"2025-01-01 23:59:59"})"));
    // An empty period is a success with a total of 0, not an error.
    QCOMPARE(empty.value("status").toInt(), 200);
    QCOMPARE(empty.value("total").toInt(), 0);
    QVERIFY(empty.value("data").toObject().isEmpty());
}

// Sums each card's journal over the period, deductions included: card 3 has 10 - 5 = 5, card 4 has
// 20, card 6 has 7. The 99 points of the day before would put card 3 first if the bounds were
// ignored.
void MemberPointsTest::periodRankingAndLists()
{
    QVERIFY(LocalSql::run("insert into userMemberIntegral (member_id,integral,type,order_id,time) values "
                          "(3,10,1,1,'2026-12-14 10:00:00'),(4,20,1,2,'2026-12-14 12:00:00'),"
                          "(3,-5,7,3,'2026-12-14 13:00:00'),(6,7,3,4,'2026-12-14 09:00:00'),"
                          "(3,99,1,7,'2026-12-13 10:00:00')"));
    MemberCard card;
    const QString day = R"({"type":-1,"startTime":"2026-12-14 00:00:00","endTime":"2026-12-14 23:59:59")";
    const QJsonObject all = card.integralBetweenDesc(json(day + "}"));
    QCOMPARE(all.value("total").toInt(), 3);
    QCOMPARE(column(all, "member_id"), (QList<int> { 4, 6, 3 }));
    QCOMPARE(column(all, "integral"), (QList<int> { 20, 7, 5 }));
    QCOMPARE(row(all, 0).value("typeName").toString(), QStringLiteral("次卡"));
    QCOMPARE(row(all, 2).value("cardName").toString(), QStringLiteral("储值卡"));
    const QJsonObject paged = card.integralBetweenDesc(json(day + R"(,"page":{"page":2,"limit":2}})"));
    // The total stays 3 although page 2 has just one row, so it counts the ranked cards and not
    // the rows returned.
    QCOMPARE(paged.value("total").toInt(), 3);
    QCOMPARE(column(paged, "member_id"), (QList<int> { 3 }));

    // Points held: active cards only, counted over every page.
    const QJsonObject held = card.integralDesc(json(R"({"page":{"page":1,"limit":1}})"));
    // Cards 3, 4 and 6 are active. Card 6 counts although it holds 0 points, while retired card 5
    // is left out despite its 500.
    QCOMPARE(held.value("total").toInt(), 3);
    QCOMPARE(column(held, "id"), (QList<int> { 3 }));
    QCOMPARE(row(held, 0).value("userName").toString(), QStringLiteral("王五"));
    // "type" filters by card type; card 4 is the one card of type 2.
    QCOMPARE(column(card.integralDesc(json(R"({"type":2})")), "id"), (QList<int> { 4 }));
    // The top list takes every card, retired ones too.
    QCOMPARE(column(card.memberIntegralDesc(json(R"({"number":2})")), "id"), (QList<int> { 5, 3 }));
}

// A static object, so its constructor runs before main. The moc output is included below it
// because the Q_OBJECT class is defined in this .cpp and the generated code needs that definition.
static RegisterTestClass<MemberPointsTest> registered;
#include "MemberPointsTest.moc"
