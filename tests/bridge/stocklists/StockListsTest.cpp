/*
 * Checks the four stock lists of Commodity, namely movements, one commodity's journal, sales and
 * exchanges, along with its remaining batches, and the remote commands that ask for them. init
 * builds one fixed stock history for every data row; the row's request goes to Commodity, and
 * ids() or lines() shortens the reply to a string that is compared with the expected order. The
 * direct list tests take state() before and after the call to show that a read changes nothing.
 * All expected values depend on the rows in init and on the clock pinned there, so changing one of
 * those rows means recalculating them.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/commodity/CommodityAreas.h"
#include "bridge/commodity/Commodity.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The stock room's read-only lists: the movement journal with its period, kind, direction,
// search and column filters, and the batches of a commodity that still hold units. Neither
// writes anything, and request texts never change the statement.
class StockListsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void movements_data();
    void movements();
    void movementRowsAreCompleted();
    void journal_data();
    void journal();
    void journalLinesNameTheirSource();
    void sales_data();
    void sales();
    void salesCarryTheirOrder();
    void exchanges_data();
    void exchanges();
    void exchangesCarryTheirMember();
    void batches_data();
    void batches();
    void remoteCommands_data();
    void remoteCommands();

private:
    // A text copy of the tables a list might touch, taken before and after a call.
    static QStringList state();

    // Made once for the whole run, while m_dir is replaced for every data row; init writes the
    // path of its CA file into each new configuration.
    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The ids of a row set in its order.
QString ids(const QJsonObject &rows)
{
    QStringList out;
    // Reply rows are keyed "0", "1", "2" and so on. The loop stops at the first missing key, so a
    // gap in the numbering would show up as a shorter list.
    for (int i = 0; rows.contains(QString::number(i)); ++i)
        out << QString::number(rows.value(QString::number(i)).toObject().value("id").toInt());
    return out.join(',');
}

// Journal lines as "type:number" in their order.
QString lines(const QJsonObject &rows)
{
    QStringList out;
    for (int i = 0; rows.contains(QString::number(i)); ++i) {
        const QJsonObject row = rows.value(QString::number(i)).toObject();
        // The sign of the number is kept: goods that leave read like "1:-3", goods that arrive
        // like "2:10".
        out << QString::number(row.value("type").toInt()) + ':' + QString::number(row.value("number").toInt());
    }
    return out.join(',');
}

} // namespace

QStringList StockListsTest::state()
{
    QStringList rows;
    // The tables sql and error are part of the copy, so a read that queues a change or records an
    // error fails as well. Ordering by rowid keeps two copies comparable.
    for (const char *table : { "commodity", "commodityType", "commodityArea", "commodityInventoryRecord", "userBuyRecord",
             "orders", "integralExchangeRecord", "payRecord", "user", "userMember", "sql", "error" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void StockListsTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    // Fills the shared table that remoteCommands hands to its WebsocketC. Once is enough, as it
    // does not depend on the database that init replaces.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

// Builds the stock history all tests work on. Commodity 5 has the full story: 10 in, 2 out, 3
// moved from area 1 to area 2, then sales and exchanges. The other commodities are there to be
// filtered out or to show what happens when a type, an area or the commodity itself is missing.
void StockListsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // The business day runs from 10:00 to 01:59 the next calendar day.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    // Set back for every row, because remoteCommands turns it on and the variable is global.
    g_bHasRemoteClient = false;
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/");
    // Commodity 50's barcode holds a 5, commodity 99 no longer exists, area 9 is not known.
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id,openTime,closeTime) values (7,'10','2')",
        "insert into commodityArea (id,name,pool_type,is_alone) values (0,'默认区域','',0),(1,'吧台','',1),"
        "(2,'仓库','',1)",
        "insert into commodityType (id,name,sort,is_del) values (1,'饮料',1,0),(2,'零食',2,0)",
        "insert into commodity (id,name,barcode,type,is_del) values (5,'可乐','690105',1,0),"
        "(7,'薯片','111',2,0),(8,'O''Neil','222',1,0),(50,'五十','50',3,0)",
        "insert into commodityInventoryRecord (id,commodity_id,commodity_name,area_id,number,surplus,allot,time,"
        "cost_price,admin_name) values "
        "(1,5,'可乐',1,10,4,0,'2026-12-14 11:00:00',2.5,'店长'),"
        "(2,5,'可乐',1,-2,0,0,'2026-12-14 12:00:00',0,'店长'),"
        "(3,5,'可乐',1,-3,0,1,'2026-12-14 13:00:00',2.5,'店长'),"
        "(4,5,'可乐',2,3,3,1,'2026-12-14 13:00:01',2.5,'店长'),"
        "(5,7,'薯片',2,6,6,0,'2026-12-13 15:00:00',1.2,'店长'),"
        "(6,8,'O''Neil',1,2,0,0,'2026-12-14 01:30:00',8,'店长'),"
        "(7,50,'五十',9,1,1,0,'2026-12-14 14:00:00',1,'店长'),"
        "(8,99,'旧货',1,5,5,0,'2026-11-02 09:00:00',3,'店长')",
        // Cola's sales: paid, paid and refunded, paid without an order, unpaid.
        // Order 1 sold goods, paid 30 in cash with 2 erased and its price stored as 0; its customer
        // has a payment password.
        "insert into orders (id,type,status,admin_name,order_price,erase_price) values (1,2,1,'小王',0,2),"
        "(2,2,4,'小李',5,0)",
        "insert into payRecord (type,billing_record_id,money,pay_type) values (2,1,30,3)",
        "insert into user (id,tel,pay_pwd) values (1,'13800000000','secret99')",
        "insert into userMember (id,user_id,level_id) values (1,1,0)",
        "insert into memberBindingOrder (id,member_id,user_id,order_id,origin_stadium) values (1,1,1,1,0)",
        "insert into userBuyRecord (id,order_id,commodity_id,commodity_name,area_id,number,is_pay,is_refund,buy_time,"
        "pay_time) values (1,1,5,'可乐',1,3,1,0,'2026-12-14 12:30:00','2026-12-14 12:30:00'),"
        "(2,2,5,'可乐',2,1,1,1,'2026-12-14 12:40:00','2026-12-14 12:40:00'),"
        "(3,0,5,'可乐',1,4,1,0,'2026-12-14 12:50:00','2026-12-14 12:50:00'),"
        "(4,1,5,'可乐',1,2,0,0,'2026-12-14 12:55:00',''),"
        "(5,1,7,'薯片',2,1,1,0,'2026-12-14 12:31:00','2026-12-14 12:31:00')",
        // Member 9 is gone.
        "insert into integralExchangeRecord (id,member_id,commodity_id,type,area_id,number,message,time,admin_name) "
        "values (1,1,5,2,1,1,'积分兑换可乐','2026-12-14 14:30:00','小王'),"
        "(2,9,5,1,1,9,'积分抵扣','2026-12-14 14:40:00','小王'),(3,1,0,3,0,0,'兑换礼品','2026-12-14 14:50:00','小李')",
    }));
    // Has to come after the inserts, since the areas it is to pick up are among them.
    CommodityAreas::refreshMaps();
}

void StockListsTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// The order is by id and not by time: record 8 is dated in November, the earliest of all, and
// still comes first. The total counts every match, not just the rows on the page, and an unusable
// filter gives an empty list with total 0, not an error.
void StockListsTest::movements_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // ids, newest first
    QTest::addColumn<int>("total");

    QTest::newRow("everything, newest first") << "{}" << "8,7,6,5,4,3,2,1" << 8;
    // The kinds 3 and 4 both select records with allot 0 and differ by the sign of the number: 3
    // takes the positive ones, 4 the negative record 2.
    QTest::newRow("stock-in, incoming") << R"({"allot": 3, "type": 1})" << "8,7,6,5,1" << 5;
    // A transfer is stored as two records with allot 1, -3 in the area it leaves and 3 in the area
    // it reaches. The kinds 1 and 2 pick one side each.
    QTest::newRow("transfer out") << R"({"allot": 1})" << "3" << 1;
    QTest::newRow("transfer in") << R"({"allot": 2})" << "4" << 1;
    QTest::newRow("stock-out") << R"({"allot": 4})" << "2" << 1;
    QTest::newRow("kind 0 is both directions of kind 0") << R"({"allot": 0})" << "8,7,6,5,2,1" << 6;
    QTest::newRow("an unknown kind is kind 0") << R"({"allot": 5})" << "8,7,6,5,2,1" << 6;
    QTest::newRow("outgoing only") << R"({"type": 0})" << "3,2" << 2;
    QTest::newRow("one area") << R"({"area_id": 2})" << "5,4" << 2;
    // The day runs from 10:00 on the 14th, so record 6 at 01:30 on that date belongs to the day
    // before and appears under timeType 2 instead.
    QTest::newRow("today's business day") << R"({"timeType": 1})" << "7,4,3,2,1" << 5;
    QTest::newRow("yesterday's business day, past midnight too") << R"({"timeType": 2})" << "6,5" << 2;
    QTest::newRow("two times as given")
        << R"({"timeType": -1, "startTime": "2026-11-01 00:00:00", "endTime": "2026-11-30 23:59:59"})" << "8"
        << 1;
    QTest::newRow("given period without times is any time") << R"({"timeType": -1})" << "8,7,6,5,4,3,2,1" << 8;
    // The valid end time is dropped together with the broken start: applied by itself it would
    // have left just record 8.
    QTest::newRow("a time that is no time is no condition")
        << R"({"timeType": -1, "startTime": "2026-11-01' or '1'='1", "endTime": "2026-11-30"})"
        << "8,7,6,5,4,3,2,1" << 8;
    // The 5 matches commodity 5 by id and commodity 50 by its digits, which adds record 7. Record
    // 8 cannot be found by any search here, as its commodity 99 no longer exists.
    QTest::newRow("search by id also finds the same digits") << R"({"name": "5"})" << "7,4,3,2,1" << 5;
    QTest::newRow("search by barcode") << R"({"name": "22"})" << "6" << 1;
    QTest::newRow("search with a quote") << R"({"name": "O'Neil"})" << "6" << 1;
    QTest::newRow("search that breaks out of its quotes")
        << R"({"name": "x') or 1=1 or ('"})" << "" << 0;
    // A search without a match must not turn into no filter at all, unlike the empty text in the
    // next row.
    QTest::newRow("search that finds nothing lists nothing") << R"({"name": "无此商品"})" << "" << 0;
    QTest::newRow("empty search lists everything") << R"({"name": ""})" << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("the commodity id is ignored") << R"({"commodity_id": 7})" << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("a key that is no column") << R"({"color": "red"})" << "" << 0;
    QTest::newRow("a quote in a filter value") << R"({"admin_name": "x' or '1'='1"})" << "" << 0;
    // Newest first the pages are 8,7,6 and 5,4,3 and 2,1, so page 2 of size 3 starts at record 5.
    // Pages count from 1.
    QTest::newRow("second page by size") << R"({"page": {"page": 2, "size": 3}})" << "5,4,3" << 8;
    QTest::newRow("size before limit") << R"({"page": {"page": 1, "limit": 10, "size": 2}})" << "8,7" << 8;
    // Six records have a positive number: 8, 7, 6, 5 and 4 fill the first page and leave 1 for the
    // second.
    QTest::newRow("second page by limit") << R"({"page": {"page": 2, "limit": 5}, "type": 1})" << "1" << 6;
    // Record 2 meets the area, the search and the day, but is negative. That it is missing shows
    // that allot 3 asks for incoming goods even without "type".
    QTest::newRow("everything combined")
        << R"({"area_id": 1, "allot": 3, "name": "可", "timeType": 1, "page": {"page": 1, "limit": 15}})" << "1"
        << 1;
}

// The reply is a success for each row, refused filters included; only the list and the total tell
// them apart.
void StockListsTest::movements()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(int, total);
    const QStringList before = state();
    const QJsonObject reply = Commodity().commodityInventoryRecord(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QString("查询成功！"));
    QCOMPARE(ids(reply.value("data").toObject()), expected);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(state(), before);
}

// Checks what the reply adds to the stored record: the names of the area and the commodity type.
// If either cannot be found the field is empty text, and the row itself stays in the list.
void StockListsTest::movementRowsAreCompleted()
{
    QJsonObject reply = Commodity().commodityInventoryRecord(json(R"({"timeType": 1})"));
    QCOMPARE(reply.value("sqlStartTime").toString(), QString("2026-12-14 10:00:00"));
    QCOMPARE(reply.value("sqlEndTime").toString(), QString("2026-12-15 09:59:59"));
    const QJsonObject newest = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(newest.value("id").toInt(), 7);
    QCOMPARE(newest.value("area").toString(), QString()); // area 9 is not known
    QCOMPARE(newest.value("type").toString(), QString()); // type 3 is not known
    // Key "4" is the last of the five records of the day, 7,4,3,2,1, and therefore record 1.
    const QJsonObject oldest = reply.value("data").toObject().value("4").toObject();
    QCOMPARE(oldest.value("type").toString(), QString("饮料"));
    QCOMPARE(oldest.value("area").toString(), QString("吧台"));
    QCOMPARE(oldest.value("cost_price").toDouble(), 2.5);
    QCOMPARE(oldest.value("surplus").toInt(), 4);

    // Dates without a time of day are accepted as a period as well.
    reply = Commodity().commodityInventoryRecord(json(R"({"timeType": -1, "startTime": "2026-11-01",
        "endTime": "2026-11-30"})"));
    const QJsonObject gone = reply.value("data").toObject().value("0").toObject();
    // The name comes from the movement record itself and so outlives the commodity. The type is
    // looked up through the commodity and is empty once that is gone.
    QCOMPARE(gone.value("commodity_name").toString(), QString("旧货"));
    QCOMPARE(gone.value("type").toString(), QString());
    QCOMPARE(gone.value("area").toString(), QString("吧台"));
}

// A journal line is a sale (1), a stock movement (2) or an exchange (3), merged by time. "sub" is
// what went out by sales and exchanges, "add" the net of the movements: 3 + 1 = 4 and 10 - 2 - 3 +
// 3 = 8.
void StockListsTest::journal_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // type:number, newest first
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("add");

    // Two sales of commodity 5 are missing here: the one without an order and the unpaid one.
    // Exchange 2 names the commodity too, but its type is 1, not 2, so its 9 units neither appear
    // nor count.
    const QString all = "3:-1,2:3,2:-3,1:-1,1:-3,2:-2,2:10";
    // Sold 3 and exchanged 1; the refunded sale is listed but not counted; the batches net 8.
    QTest::newRow("every line") << R"({"id": 5})" << all << 7 << 4 << 8;
    QTest::newRow("type 0 is every line") << R"({"id": 5, "type": 0})" << all << 7 << 4 << 8;
    // Area 1 nets 10 - 2 - 3 = 5. The 3 units moved to area 2 count as gone here and as 3 arrived
    // in the next row, so the two areas add up to the 8 of the whole.
    QTest::newRow("one area") << R"({"id": 5, "area_id": 1})" << "3:-1,2:-3,1:-3,2:-2,2:10" << 5 << 4 << 5;
    QTest::newRow("the other area, its sale refunded") << R"({"id": 5, "area_id": 2})" << "2:3,1:-1" << 2 << 0
                                                        << 3;
    // The type narrows the list and its total, while both sums stay those of the full journal.
    QTest::newRow("sales; sums of everything") << R"({"id": 5, "type": 1})" << "1:-1,1:-3" << 2 << 4 << 8;
    QTest::newRow("exchanges") << R"({"id": 5, "type": 3})" << "3:-1" << 1 << 4 << 8;
    QTest::newRow("exchanges of an area; its in-sum filtered")
        << R"({"id": 5, "type": 3, "area_id": 1})" << "3:-1" << 1 << 4 << 0;
    // The outgoing transfer at 13:00:00 is included and the incoming one at 13:00:01 is not, which
    // is why init sets them one second apart. The period does not narrow the sums.
    QTest::newRow("between two times, both included")
        << R"({"id": 5, "startTime": "2026-12-14 12:00:00", "endTime": "2026-12-14 13:00:00"})"
        << "2:-3,1:-1,1:-3,2:-2" << 4 << 4 << 8;
    // Unlike in the movement list, a time that is no time leaves the journal empty and does not
    // lift the condition.
    QTest::newRow("a time that breaks out of its quotes")
        << R"({"id": 5, "startTime": "2000' or '1'='1", "endTime": "2000"})" << "" << 0 << 4 << 8;
    QTest::newRow("second page") << R"({"id": 5, "page": {"page": 2, "limit": 3}})" << "1:-1,1:-3,2:-2" << 7 << 4
                                 << 8;
    QTest::newRow("never moved") << R"({"id": 77})" << "" << 0 << 0 << 0;
}

void StockListsTest::journal()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(int, total);
    QFETCH(int, sub);
    QFETCH(int, add);
    const QStringList before = state();
    const QJsonObject reply = Commodity().commodityOnlyRecord(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QString("查询成功"));
    QCOMPARE(lines(reply.value("data").toObject()), expected);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("sub").toInt(), sub);
    QCOMPARE(reply.value("add").toInt(), add);
    QCOMPARE(state(), before);
}

// The lines come from different tables and are brought to the same fields. An exchange shows its
// message as the name, and its "id" is that of the commodity, 5, not that of exchange 1.
void StockListsTest::journalLinesNameTheirSource()
{
    const QJsonObject rows = Commodity().commodityOnlyRecord(json(R"({"id": 5})")).value("data").toObject();
    const QJsonObject exchange = rows.value("0").toObject();
    QCOMPARE(exchange.value("commodity_name").toString(), QString("积分兑换可乐"));
    QCOMPARE(exchange.value("id").toInt(), 5);
    QCOMPARE(exchange.value("time").toString(), QString("2026-12-14 14:30:00"));
    const QJsonObject refunded = rows.value("3").toObject();
    QCOMPARE(refunded.value("admin_name").toString(), QString("小李")); // the order's cashier
    QCOMPARE(refunded.value("time").toString(), QString("2026-12-14 12:40:00"));
}

void StockListsTest::sales_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // purchase-line ids, latest paid first
    QTest::addColumn<int>("total");

    QTest::newRow("paid and unrefunded only") << "{}" << "3,5,1" << 3;
    QTest::newRow("one commodity") << R"({"commodity_id": 7})" << "5" << 1;
    // The request's own is_pay and is_refund are overridden; taken literally they would ask for
    // unpaid, refunded lines and find none.
    QTest::newRow("paid and unrefunded whatever is asked") << R"({"is_pay": 0, "is_refund": 1})" << "3,5,1" << 3;
    QTest::newRow("a page by size") << R"({"page": {"page": 1, "size": 2}})" << "3,5" << 3;
    QTest::newRow("second page by limit") << R"({"page": {"page": 2, "limit": 2}})" << "1" << 3;
    QTest::newRow("size before limit") << R"({"page": {"page": 1, "limit": 10, "size": 1}})" << "3" << 3;
    QTest::newRow("a quote in a filter value") << R"({"area_id": "1' or '1'='1"})" << "" << 0;
    QTest::newRow("a key that is no column") << R"({"colour": 1})" << "" << 0;
}

void StockListsTest::sales()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(int, total);
    const QStringList before = state();
    const QJsonObject reply = Commodity().commoditySellList(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QString("查询成功"));
    QCOMPARE(ids(reply.value("data").toObject()), expected);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(state(), before);
}

void StockListsTest::salesCarryTheirOrder()
{
    const QStringList before = state();
    const QJsonObject reply = Commodity().commoditySellList(json("{}"));
    const QJsonObject rows = reply.value("data").toObject();
    QCOMPARE(rows.value("0").toObject().value("order").toObject(), QJsonObject()); // no order
    const QJsonObject order = rows.value("2").toObject().value("order").toObject();
    QCOMPARE(order.value("id").toInt(), 1);
    // The stored price is 0, so the reply works it out from 30 paid plus 2 erased. The database
    // must still hold 0 afterwards, which is checked below.
    QCOMPARE(order.value("order_price").toDouble(), 32.0); // shown as paid, not written back
    QCOMPARE(order.value("payRecord").toObject().value("0").toObject().value("name").toString(), QString("现金"));
    QCOMPARE(rows.value("1").toObject().value("order").toObject(), order);
    QVERIFY(order.contains("user"));
    // Searching the whole reply as text finds the password at any depth, under its column name or
    // by its value.
    const QByteArray text = QJsonDocument(reply).toJson();
    QVERIFY(!text.contains("pay_pwd"));
    QVERIFY(!text.contains("secret99"));
    QCOMPARE(LocalSql::column("select order_price from orders where id = 1"), QStringList { "0" });
    QCOMPARE(state(), before);
}

void StockListsTest::exchanges_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // ids, newest first
    QTest::addColumn<int>("total");

    // Exchange 2 is listed although its member 9 is gone; exchange 3 is listed without a
    // commodity.
    QTest::newRow("every exchange") << "{}" << "3,2,1" << 3;
    QTest::newRow("one member") << R"({"member_id": 1})" << "3,1" << 2;
    QTest::newRow("commodity exchanges") << R"({"type": 2})" << "1" << 1;
    QTest::newRow("second page by size") << R"({"page": {"page": 2, "size": 2}})" << "1" << 3;
    QTest::newRow("size before limit") << R"({"page": {"page": 1, "limit": 10, "size": 1}})" << "3" << 3;
    QTest::newRow("a quote in a filter value") << R"({"message": "x' or '1'='1"})" << "" << 0;
    QTest::newRow("a key that is no column") << R"({"colour": 1})" << "" << 0;
}

void StockListsTest::exchanges()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    QFETCH(int, total);
    const QStringList before = state();
    const QJsonObject reply = Commodity().integralExchangeRecord(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QString("查询成功"));
    QCOMPARE(ids(reply.value("data").toObject()), expected);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(state(), before);
}

// Every exchange gets its membership and user as row sets keyed from "0". The password itself is
// replaced by the flag has_pay_password, so a terminal can tell that one is set without receiving
// it.
void StockListsTest::exchangesCarryTheirMember()
{
    const QJsonObject reply = Commodity().integralExchangeRecord(json("{}"));
    const QJsonObject rows = reply.value("data").toObject();
    const QJsonObject known = rows.value("2").toObject();
    QCOMPARE(known.value("userMember").toObject().value("0").toObject().value("id").toInt(), 1);
    const QJsonObject user = known.value("user").toObject().value("0").toObject();
    QCOMPARE(user.value("tel").toString(), QString("13800000000"));
    QCOMPARE(user.value("has_pay_password").toInt(), 1);
    // For the missing member both sets are empty objects, not missing keys or null, and the row is
    // kept.
    const QJsonObject gone = rows.value("1").toObject();
    QCOMPARE(gone.value("userMember").toObject(), QJsonObject());
    QCOMPARE(gone.value("user").toObject(), QJsonObject());
    const QByteArray text = QJsonDocument(reply).toJson();
    QVERIFY(!text.contains("pay_pwd"));
    QVERIFY(!text.contains("secret99"));
}

void StockListsTest::batches_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // ids, sorted

    // A batch is a movement record with a surplus left: records 1 and 4 hold 4 and 3 units of
    // commodity 5. Commodity 8 came in with 2 units, but its surplus is 0, so it has no batch.
    QTest::newRow("batches of every area") << R"({"id": 5})" << "1,4";
    QTest::newRow("one batch") << R"({"id": 7})" << "5";
    QTest::newRow("all used up") << R"({"id": 8})" << "";
    QTest::newRow("no commodity") << "{}" << "";
}

void StockListsTest::batches()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    const QStringList before = state();
    const QJsonObject reply = Commodity().commoditySurplusList(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QString("列表查询成功"));
    QStringList got = ids(reply.value("data").toObject()).split(',', Qt::SkipEmptyParts);
    // Sorted before comparing, because the test does not fix the order in which batches are
    // returned.
    std::sort(got.begin(), got.end());
    QCOMPARE(got.join(','), expected);
    QCOMPARE(state(), before);
}

// The same lists asked for by a remote client, once from a source that may have them and once from
// sources that may not. The enum values are passed as int because the column is declared as int,
// and Qt Test checks the type of each value.
void StockListsTest::remoteCommands_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows"); // -1: no "data"

    const int counter = WebsocketC::PageRelay;
    QTest::newRow("movements from the counter") << counter << "commodityInventoryRecords" << R"({"area_id": 2})"
                                                << 200 << 2;
    QTest::newRow("batches from the counter") << counter << "commoditySurplusLists" << R"({"id": 5})" << 200 << 2;
    QTest::newRow("movements from a customer's mini-program")
        << int(WebsocketC::MiniProgram) << "commodityInventoryRecords" << "{}" << 400 << -1;
    QTest::newRow("journal from the counter") << counter << "commodityOnlyRecords" << R"({"id": 5, "type": 1})"
                                              << 200 << 2;
    QTest::newRow("exchanges from the counter") << counter << "integralExchangeRecords" << "{}" << 200 << 3;
    QTest::newRow("exchanges from a customer's app")
        << int(WebsocketC::App) << "integralExchangeRecords" << "{}" << 400 << -1;
    QTest::newRow("batches from the smart screen")
        << int(WebsocketC::SmartScreen) << "commoditySurplusLists" << R"({"id": 5})" << 400 << -1;
}

void StockListsTest::remoteCommands()
{
    QFETCH(int, server);
    QFETCH(QString, signal);
    QFETCH(QString, data);
    QFETCH(int, status);
    QFETCH(int, rows);
    // Set in the test itself, since init switches it off before every row.
    g_bHasRemoteClient = true;
    WebsocketC client(&Remote::CommandTable::instance());
    const QJsonObject answer = client.fsend("commodity", signal, json(data), server, "c1", true);
    QCOMPARE(answer.value("status").toInt(), status);
    // A refusal may leave "data" out or send it empty; both count as no rows, so the check accepts
    // either but no content.
    if (rows < 0)
        QVERIFY(!answer.contains("data") || answer.value("data").toObject().isEmpty());
    else
        QCOMPARE(answer.value("data").toObject().size(), rows);
}

QTEST_MAIN(StockListsTest)
#include "StockListsTest.moc"
