/*
 * Runs the Orders operations for parked orders against a real SQLite database and checks the
 * replies together with the rows they leave behind. init empties the tables, drops leftover
 * triggers and seeds the same orders, lines and stock before each test and data row, so the ids in
 * the expectations are fixed. Most tests go through call, which invokes an Orders method by name
 * with JSON; remoteSenders goes through WebsocketC, to check who may send the command. Where a
 * request is to be refused, stored is taken before and after and must be equal.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Parked commodity and assistant orders: goods kept through the sale's checks and line writer,
// merges and their undoing as a stack of order ids, amounts moving with the goods, refused merges
// changing nothing, and the change-line lists.
class ParkedOrdersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void keepGoods_data();
    void keepGoods();
    void keptGoodsPaidFromTheirArea();
    void keepAssistants();
    void mergeStack_data();
    void mergeStack();
    void refusedMerges_data();
    void refusedMerges();
    void failingMergeLeavesNothing();
    void offMergeOfNoSuchOrder();
    void changeLines();
    void remoteSenders_data();
    void remoteSenders();

private:
    QJsonObject call(const char *operation, const QString &json);

    std::unique_ptr<TestAppDir> m_dir;
    // Created with the test object, before initTestCase has built the database, and shared by the
    // tests. init resets tables and globals but not this object.
    Orders m_orders;
};

// Constructed during static initialisation. This file has no QTEST_MAIN, so the registration is
// what makes the class known to a test runner.
static RegisterTestClass<ParkedOrdersTest> registered;

namespace {

// The pinned time shows up literally in expected values further down, such as "2026-12-14
// 20:15:30"; change both together.
const QDateTime kNow(QDate(2026, 12, 14), QTime(20, 15, 30));

// The tables a refused operation must leave alone. "sql" belongs here because the statements
// queued for the mirror have to vanish with the change. "error" is left out on purpose: a failing
// merge is expected to write there.
const QStringList kTables { "orders", "userBuyRecord", "commodity", "assistantRecord", "divideRecord",
    "commodityInventoryRecord", "commodityProfit", "payRecord", "sql" };

// Ordering by the first column keeps the row order stable, so two snapshots differ only when the
// contents do.
QStringList stored()
{
    QStringList out;
    for (const QString &table : kTables)
        out << LocalSql::rows(QStringLiteral("select * from %1 order by 1").arg(table));
    return out;
}

// Joins the values of a query's rows with semicolons, so several rows can be compared with one
// literal such as "11;19"; no rows give an empty string.
QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(';'));
}

// The id ranges carry meaning for the tests: 11 to 17 are goods and table orders, 21 to 24
// assistant orders, 101 to 108 goods lines and 201 to 205 assistant records. Tests find new rows
// by "id > 108", "id > 205" or an order id above 24, so a seed row beyond these limits breaks
// them.
QStringList seed()
{
    return {
        // Cola (card-payable, 10) has 12 in area 1 (batch 3: 2, batch 7: 10) and 1 in area 3;
        // chips (5, not card-payable) 20 in area 1. Areas 1 and 3 sell over the counter.
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values "
        "(5,'可乐',10,13,1),(6,'薯片',5,20,0)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,2,2,4),(7,5,1,10,10,6),(8,5,3,1,1,6),(9,6,1,20,20,2)",
        // Parked goods 11, 12, 13; 14 paid; 15 a table's bill; 16 being paid (temporary); 17
        // parked with a payment by code under way. Parked assistants 21, 22, 23; 24 paid.
        "insert into orders (id,type,status,pending,is_temporary,order_price,comm,trade_no) values "
        "(11,2,0,1,0,20,5,'T11'),(12,2,0,1,0,10,0,'T12'),(13,2,0,1,0,8,0,'T13'),(14,2,1,0,0,10,0,'T14'),"
        "(15,1,0,0,0,0,0,'T15'),(16,2,0,1,1,10,0,'T16'),(17,2,0,1,0,10,0,'T17'),"
        "(21,6,0,1,0,0,0,'A21'),(22,6,0,1,0,0,0,'A22'),(23,6,0,1,0,0,0,'A23'),(24,6,1,0,0,0,0,'A24')",
        // Order 11: cola 2 x 10 and chips 1 x 5, and a returned cola; 12 and 13: one cola each.
        "insert into userBuyRecord (id,order_id,commodity_id,commodity_name,number,unit_price,total_price,"
        "is_pay,is_refund,billing_record_id,area_id,orders_id,buy_unit_price) values "
        "(101,11,5,'可乐',2,10,20,0,0,0,1,'',10),(102,11,6,'薯片',1,5,5,0,0,0,1,'',5),"
        "(103,11,5,'可乐',1,10,10,0,1,0,1,'',10),(104,12,5,'可乐',1,10,10,0,0,0,1,'',10),"
        "(105,13,5,'可乐',1,8,8,0,0,0,1,'',8),(106,14,5,'可乐',1,10,10,1,0,0,1,'',10),"
        "(107,16,5,'可乐',1,10,10,0,0,0,1,'',10),(108,17,5,'可乐',1,10,10,0,0,0,1,'',10)",
        "insert into assistantRecord (id,order_id,status,billing_record_id,assistant_money,orders_id) values "
        "(201,21,2,0,100,''),(202,21,4,0,50,''),(203,22,2,0,80,''),(204,23,2,0,60,''),(205,24,1,0,60,'')",
        "insert into online_pay_order_record (id,orders_tb_id,status) values (1,17,1)",
    };
}

} // namespace

void ParkedOrdersTest::initTestCase()
{
    // tzset makes the C library take up the changed variable, so local times do not depend on the
    // machine's zone.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_strAdminId = QStringLiteral("3");
    g_strOperatorName = QStringLiteral("小王");
    g_bHasRemoteClient = true;
    // Fills the table of remote commands, which remoteSenders depends on when it sends an
    // operation by name.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void ParkedOrdersTest::init()
{
    SystemClock::pin(kNow);
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 }, { "3", 1 } };
    g_dStadiumAssistantPrice = 10;
    g_nCommMember = 0;
    g_nCommInterior = 0;
    // The trigger goes before the rows: the one from failingMergeLeavesNothing aborts deletes on
    // orders and would stop this cleanup. It is found by its name, so a trigger made by a test has
    // to be called after its table with "_fail" added.
    for (const QString &table : kTables
            + QStringList {
                "error", "online_pay_order_record", "userBuyRecordLine", "assistantRecordLine" }) {
        QVERIFY(LocalSql::run(QStringLiteral("drop trigger if exists %1_fail").arg(table)));
        QVERIFY(LocalSql::run("delete from " + table));
    }
    QVERIFY(LocalSql::runAll(seed()));
}

void ParkedOrdersTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

// A direct connection runs the method at once, and its result is in reply when invokeMethod
// returns. If no method of that name takes a QJsonObject, reply stays empty and its status reads
// as 0, which fails the caller's check. Malformed JSON reaches the method as an empty object.
QJsonObject ParkedOrdersTest::call(const char *operation, const QString &json)
{
    QJsonObject reply;
    QMetaObject::invokeMethod(&m_orders, operation, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, reply),
        Q_ARG(QJsonObject, QJsonDocument::fromJson(json.toUtf8()).object()));
    return reply;
}

void ParkedOrdersTest::keepGoods_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lines"); // the new lines; "" for a refusal (nothing may change)
    QTest::addColumn<QString>("order"); // order 12's order_price:comm
    QTest::addColumn<QString>("stock"); // repertory of cola and chips

    // Order 12 starts at 10.0 with comm 0. The two colas can be paid by card and add 20 to
    // order_price, giving 30.0; the chips cannot, and their 5 goes to comm. Stock falls from 13 to
    // 11 and from 20 to 19.
    QTest::newRow("card-payable and other goods")
        << R"({"id":12,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10},
               "1":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":1,"unit_price":5,"specification":"大"}}})"
        << "添加成功"
        << "5:1:2:10.0:20.0:10.0:10.0:0:0:;6:1:1:5.0:5.0:5.0:5.0:0:0:大"
        << "30.0:5.0"
        << "11;19";
    // Each entry alone fits the 12 colas of area 1, but 7 + 6 is 13. The commodity's overall stock
    // of 13 would cover it, so the check has to add up the entries per area.
    QTest::newRow("one commodity twice, together more than the area holds")
        << R"({"id":12,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":7,"unit_price":10},
               "1":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":6,"unit_price":10}}})"
        << "添加失败，当前区域可乐数量不足"
        << ""
        << ""
        << "";
    // Area 3 holds one cola, and the 12 in area 1 do not count for it.
    QTest::newRow("in stock, but not in that area")
        << R"({"id":12,"data":{"0":{"area_id":3,"commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}}})"
        << "添加失败，当前区域可乐数量不足"
        << ""
        << ""
        << "";
    // The good first entry must not be kept either: a request is taken whole or not at all.
    QTest::newRow("an entry after a good one lacks its price")
        << R"({"id":12,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10},
               "1":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":1}}})"
        << "添加失败，数据中缺少商品单价"
        << ""
        << ""
        << "";
    QTest::newRow("no area")
        << R"({"id":12,"data":{"0":{"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})"
        << "添加失败，数据中缺少区域id"
        << ""
        << ""
        << "";
    QTest::newRow("no quantity")
        << R"({"id":12,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":0,"unit_price":10}}})"
        << "添加失败，数据中缺少商品数量"
        << ""
        << ""
        << "";
    QTest::newRow("a paid order")
        << R"({"id":14,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})"
        << "添加失败，当前订单不可添加"
        << ""
        << ""
        << "";
    QTest::newRow("a table's bill")
        << R"({"id":15,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})"
        << "添加失败，当前订单不可添加"
        << ""
        << ""
        << "";
    // Order 17 looks like an ordinary parked order in its own row; what bars it is its row in
    // online_pay_order_record.
    QTest::newRow("an order being paid by code")
        << R"({"id":17,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})"
        << "添加失败，当前订单不可添加"
        << ""
        << ""
        << "";
}

void ParkedOrdersTest::keepGoods()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, lines);
    QFETCH(QString, order);
    QFETCH(QString, stock);

    // Taken after init has seeded and before the call, so the comparison sees only what the call
    // did.
    const QStringList before = stored();
    const QJsonObject reply = call("commodityKeepPendingOrder", request);
    QCOMPARE(reply.value("message").toString(), message);
    // An empty expectation marks a refusal, for which the full snapshot replaces the separate
    // checks below.
    if (lines.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
    // Seeded lines end at id 108, so the condition picks out the lines this call wrote. The fields
    // follow the order of the expected text, and an absent specification leaves its place after
    // the last colon empty.
    QCOMPARE(
        one("select commodity_id || ':' || area_id || ':' || number || ':' || unit_price || ':' || "
            "total_price "
            "|| ':' || org_unit_price || ':' || buy_unit_price || ':' || is_pay || ':' || billing_record_id "
            "|| ':' "
            "|| ifnull(specification, '') from userBuyRecord where order_id = 12 and id > 108 order by id"),
        lines);
    QCOMPARE(one("select order_price || ':' || comm from orders where id = 12"), order);
    QCOMPARE(one("select repertory from commodity order by id"), stock);
    // The moment is stored twice, as text and as seconds since the epoch, and both must come from
    // the pinned clock.
    QCOMPARE(one("select buy_time || ':' || buyTime from userBuyRecord where id > 108 limit 1"),
        kNow.toString("yyyy-MM-dd hh:mm:ss") + ":" + QString::number(kNow.toSecsSinceEpoch()));
    // The lines and the order reach the cloud's mirror.
    QVERIFY(one("select count(*) from sql where value like '%userBuyRecord%'").toInt() >= 2);
}

void ParkedOrdersTest::keptGoodsPaidFromTheirArea()
{
    QCOMPARE(
        call("commodityKeepPendingOrder",
            R"({"id":12,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":3,"unit_price":10}}})")
            .value("status")
            .toInt(),
        200);
    // The order's own cola (line 104, area 1) and the three kept: 40 in all, in cash.
    const QJsonObject paid
        = call("payTheBill", R"({"id":12,"type":2,"pay":{"0":{"money":40,"type":3,"is_online_pay":0}}})");
    QCOMPARE(paid.value("status").toInt(), 200);
    // Area 1's batches, oldest first, the 40 allotted at the charged price (10 a unit, less
    // costs 4 and 6); area 3's unit stays.
    QCOMPARE(
        one("select id || ':' || surplus from commodityInventoryRecord order by id"), "3:0;7:8;8:1;9:20");
    // Four units are sold: two empty batch 3 and earn 2 * (10 - 4) = 12.00, the other two come
    // from batch 7 and earn 2 * (10 - 6) = 8.00.
    QCOMPARE(one("select inventory_id || ':' || number || ':' || printf('%.2f', price) from commodityProfit "
                 "order by id"),
        "3:2:12.00;7:2:8.00");
}

void ParkedOrdersTest::keepAssistants()
{
    const QString entry
        = R"({"assistant_user_name":"小兰","assistant_level_name":"初级","assistant_user_id":0,
        "assistant_level_id":2,"coach_id":0,"number":3,"single_assistant_price":40})";
    QJsonObject reply
        = call("assistantKeepPendingOrder", QString(R"({"id":21,"assistant":{"0":%1}})").arg(entry));
    QCOMPARE(reply.value("message").toString(), "添加成功");
    // With number 3 and a price of 40, the assistant's share is 120. The stadium's share is 3 * 10
    // = 30, from g_dStadiumAssistantPrice set in init, and the two make the 150 in both money
    // columns.
    QCOMPARE(
        one("select assistant_origin_money || ':' || assistant_money || ':' || assistant_pirce || ':' || "
            "stadium_price || ':' || status || ':' || add_time || ':' || assistant_user_name from "
            "assistantRecord "
            "where id > 205"),
        "150.0:150.0:120.0:30.0:2:2026-12-14 20:15:30:小兰");

    // Taken after the successful keep, so that record is part of the state which both refusals
    // below must preserve.
    const QStringList before = stored();
    reply = call("assistantKeepPendingOrder", QString(R"({"id":24,"assistant":{"0":%1}})").arg(entry));
    QCOMPARE(reply.value("message").toString(), "添加失败，当前订单不可添加");
    // A negative quantity is refused even though order 21 is open and accepted an entry just
    // before.
    reply = call("assistantKeepPendingOrder",
        R"({"id":21,"assistant":{"0":{"assistant_user_id":0,"number":-1,"single_assistant_price":40}}})");
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(stored(), before);
}

void ParkedOrdersTest::mergeStack_data()
{
    QTest::addColumn<bool>("goods");
    QTest::newRow("commodity orders") << true;
    QTest::newRow("assistant orders") << false;
}

// Orders 11 → 12 → 13 merged, then 13 split by 12, then the new order split by 11.
void ParkedOrdersTest::mergeStack()
{
    QFETCH(bool, goods);
    const char *merge = goods ? "commodityMergePendingOrder" : "assistantMergePendingOrder";
    const char *offMerge = goods ? "commodityOffMergePendingOrder" : "assistantOffMergePendingOrder";
    const char *list = goods ? "commodityCanPendingList" : "assistantCanPendingList";
    const int o11 = goods ? 11 : 21, o12 = goods ? 12 : 22, o13 = goods ? 13 : 23;
    const QString items = goods ? "userBuyRecord" : "assistantRecord";
    const QString live = goods ? "is_refund = 0" : "status < 4";
    auto histories = [&](int order) {
        return one(QString("select id || '=' || orders_id from %1 where %2 and order_id = %3 order by id")
                       .arg(items, live)
                       .arg(order));
    };

    // after_id names the order that stays and befor_id the one merged into it, which is deleted
    // afterwards.
    QJsonObject reply = call(merge, QString(R"({"after_id":%1,"befor_id":%2})").arg(o12).arg(o11));
    QCOMPARE(reply.value("message").toString(), goods ? "商品并单" : "助教并单");
    QCOMPARE(one(QString("select count(*) from orders where id = %1").arg(o11)), "0");
    reply = call(merge, QString(R"({"after_id":%1,"befor_id":%2})").arg(o13).arg(o12));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(histories(o13), goods ? "101=12,11;102=12,11;104=12;105=" : "201=22,21;203=22;204=");
    // The amounts add up along the chain: 20 from order 11, 10 from 12 and 8 from 13 make 38.0,
    // with the comm of 5 from 11.
    if (goods) {
        // The amounts came along; the returned line stayed with the deleted order.
        QCOMPARE(one("select order_price || ':' || comm from orders where id = 13"), "38.0:5.0");
        QCOMPARE(one("select order_id from userBuyRecord where id = 103"), "11");
    } else {
        // A removed record moves with its order, without a history entry.
        QCOMPARE(one("select order_id || '=' || orders_id from assistantRecord where id = 202"), "23=");
    }

    // The candidates offered to order 14/24 show each item's beforOrderId.
    const QJsonObject data
        = call(list, QString(R"({"order_id":%1})").arg(goods ? 17 : 24)).value("data").toObject();
    QJsonObject thirteen;
    // The reply's keys are running positions, not order ids, so the order is looked up by its id
    // field.
    for (const QJsonValue &row : data)
        if (row.toObject().value("id").toInt() == o13)
            thirteen = row.toObject();
    QStringList before;
    for (const QJsonValue &item : thirteen.value(goods ? "commodity" : "assistant").toObject())
        before << QString::number(item.toObject().value("beforOrderId").toInt());
    before.sort();
    QCOMPARE(before.join(','), goods ? "0,12,12,12" : "0,22,22");

    // Splitting off what came from 12 makes a new parked order N with the histories popped.
    reply = call(offMerge, QString(R"({"order_id":%1,"beforOrderId":%2})").arg(o13).arg(o12));
    QCOMPARE(reply.value("message").toString(), "取消并单成功");
    // The split-off order gets a fresh id rather than 12 again, so the test reads it back as the
    // highest one.
    const int n = one("select max(id) from orders").toInt();
    QVERIFY(n > 24);
    // Only the top entry is popped: 101 and 102 keep "11" and can be split off once more, while
    // 104 is back to an empty history.
    QCOMPARE(histories(n), goods ? "101=11;102=11;104=" : "201=21;203=");
    QCOMPARE(histories(o13), goods ? "105=" : "204=");
    QCOMPARE(one(QString(
                 "select type || ':' || status || ':' || pending || ':' || admin_name || ':' || order_time "
                 "from orders where id = %1")
                     .arg(n)),
        QString("%1:0:1:小王:2026-12-14 20:15:30").arg(goods ? 2 : 6));
    // The money goes with the lines: 13 falls back to its own 8.0, and the new order takes 20 + 10
    // and the comm of 5.
    if (goods) {
        QCOMPARE(one("select order_price || ':' || comm from orders where id = 13"), "8.0:0.0");
        QCOMPARE(
            one(QString("select order_price || ':' || comm from orders where id = %1").arg(n)), "30.0:5.0");
    }

    // And once more by 11: the former goods of 11 come out into another order.
    reply = call(offMerge, QString(R"({"order_id":%1,"beforOrderId":%2})").arg(n).arg(o11));
    QCOMPARE(reply.value("status").toInt(), 200);
    const int m = one("select max(id) from orders").toInt();
    QCOMPARE(histories(m), goods ? "101=;102=" : "201=");
    QCOMPARE(histories(n), goods ? "104=" : "203=");
    if (goods) {
        QCOMPARE(
            one(QString("select order_price || ':' || comm from orders where id = %1").arg(m)), "20.0:5.0");
        QCOMPARE(
            one(QString("select order_price || ':' || comm from orders where id = %1").arg(n)), "10.0:0.0");
    }
    // An operation can reply with success and still log an SQL failure, so the error table is
    // checked as well.
    QCOMPARE(one("select count(*) from error"), "0");
}

void ParkedOrdersTest::refusedMerges_data()
{
    // In the row names A is after_id, the order that would stay, and B is befor_id, the one that
    // would be merged into it.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("message");
    QTest::newRow("goods: B paid") << "commodityMergePendingOrder" << 12 << 14 << "修改失败！";
    QTest::newRow("goods: B a table's bill") << "commodityMergePendingOrder" << 12 << 15 << "修改失败！";
    QTest::newRow("goods: A paid") << "commodityMergePendingOrder" << 14 << 12 << "修改失败！";
    // The same order on both sides has its own message; merging it would end in deleting the order
    // that just received the lines.
    QTest::newRow("goods: A = B") << "commodityMergePendingOrder" << 12 << 12 << "同一个订单无法并单";
    QTest::newRow("goods: B temporary") << "commodityMergePendingOrder" << 12 << 16 << "修改失败！";
    QTest::newRow("goods: B being paid by code") << "commodityMergePendingOrder" << 12 << 17 << "修改失败！";
    QTest::newRow("goods: B an assistant order") << "commodityMergePendingOrder" << 12 << 21 << "修改失败！";
    QTest::newRow("goods: no such B") << "commodityMergePendingOrder" << 12 << 99 << "修改失败！";
    QTest::newRow("assistants: B paid") << "assistantMergePendingOrder" << 22 << 24 << "修改失败！";
    QTest::newRow("assistants: B a table's bill") << "assistantMergePendingOrder" << 22 << 15 << "修改失败！";
    QTest::newRow("assistants: A paid") << "assistantMergePendingOrder" << 24 << 22 << "修改失败！";
    QTest::newRow("assistants: A = B") << "assistantMergePendingOrder" << 22 << 22 << "同一个订单无法并单";
    QTest::newRow("assistants: B a commodity order")
        << "assistantMergePendingOrder" << 22 << 12 << "修改失败！";
}

void ParkedOrdersTest::refusedMerges()
{
    QFETCH(QString, operation);
    QFETCH(int, after);
    QFETCH(int, before);
    QFETCH(QString, message);
    const QStringList was = stored();
    // The temporary Latin-1 copy lives until the whole call expression is finished, so the pointer
    // passed as the operation's name stays valid.
    const QJsonObject reply = call(
        operation.toLatin1().constData(), QString(R"({"after_id":%1,"befor_id":%2})").arg(after).arg(before));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), was);
}

void ParkedOrdersTest::failingMergeLeavesNothing()
{
    // The last step, deleting the merged order, fails: the amounts, histories and moved goods
    // before it are undone with their queued mirror statements.
    QVERIFY(LocalSql::run(
        "create trigger orders_fail before delete on orders begin select raise(abort, 'x'); end"));
    // Taken after the trigger is in place. Both merges are compared with this one snapshot, so the
    // second also starts from unchanged data.
    const QStringList was = stored();
    QJsonObject reply = call("commodityMergePendingOrder", R"({"after_id":12,"befor_id":11})");
    QCOMPARE(reply.value("message").toString(), "修改失败！");
    QCOMPARE(stored(), was);
    reply = call("assistantMergePendingOrder", R"({"after_id":22,"befor_id":21})");
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(stored(), was);
    // One logged failure at least for each of the two merges. These rows must survive the
    // rollback, or the cause of a refused merge would be lost.
    QVERIFY(one("select count(*) from error").toInt() >= 2);
}

void ParkedOrdersTest::offMergeOfNoSuchOrder()
{
    const QStringList was = stored();
    for (const char *request : { R"({"order_id":12,"beforOrderId":11})",
             R"({"order_id":12,"beforOrderId":0})", R"({"order_id":12})" })
        QCOMPARE(call("commodityOffMergePendingOrder", request).value("message").toString(),
            "修改失败,数据错误！");
    QCOMPARE(call("assistantOffMergePendingOrder", R"({"order_id":22,"beforOrderId":21})")
                 .value("message")
                 .toString(),
        "修改失败,数据错误！");
    QCOMPARE(stored(), was);
}

void ParkedOrdersTest::changeLines()
{
    // Labels are keyed by the table's id as text. Change lines with pool_id 3 get this name, and
    // one with pool_id 0 gets an empty name.
    g_jsonPoolTableLabel = QJsonObject { { "3", "中式3号台" } };
    QVERIFY(LocalSql::runAll({
        "insert into userBuyRecordLine (id,pool_id,order_id,record_id,number,commodity_name) values "
        "(1,3,11,103,-1,'可乐'),(2,0,11,101,-1,'可乐'),(3,3,12,104,-1,'可乐')",
        "insert into assistantRecord (id,order_id,status,start_time,end_time,assistant_money) values "
        "(301,21,4,'2026-12-14 18:00:00','2026-12-14 19:00:00',60)",
        "insert into assistantRecordLine (id,pool_id,order_id,record_id,assistant_user_name) values "
        "(1,3,21,301,'小兰'),(2,3,22,301,'小红')",
    }));
    QJsonObject reply = call("commodityRemove", R"({"order_id":11})");
    QCOMPARE(reply.value("total").toInt(), 2);
    QJsonObject rows = reply.value("data").toObject();
    QCOMPARE(rows.value("0").toObject().value("id").toInt(), 2);
    QCOMPARE(rows.value("1").toObject().value("poolName").toString(), "中式3号台");
    QCOMPARE(rows.value("0").toObject().value("poolName").toString(), "");

    // Page numbers start at 1: the second page of size 1 holds the older line. The total still
    // counts the matching lines, not those on the page.
    reply = call("commodityRemove", R"({"order_id":11,"page":{"page":2,"size":1}})");
    QCOMPARE(reply.value("total").toInt(), 2);
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("id").toInt(), 1);

    // The change line itself has no times here; start_time comes from assistant record 301, which
    // it points to through record_id.
    reply = call("assistantRemove", R"({"order_id":21})");
    QCOMPARE(reply.value("total").toInt(), 1);
    const QJsonObject line = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(line.value("assistant_user_name").toString(), "小兰");
    QCOMPARE(line.value("start_time").toString(), "2026-12-14 18:00:00");
    QCOMPARE(line.value("poolName").toString(), "中式3号台");

    // A filter key that is no column of the change lines lists nothing.
    for (const char *op : { "commodityRemove", "assistantRemove" }) {
        // As a raw condition this key would hold for every row, so the zero total shows that keys
        // are compared with the column names first.
        reply = call(op, R"({"1 = 1 or order_id":11})");
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("total").toInt(), 0);
        QVERIFY(reply.value("data").toObject().isEmpty());
    }
}

void ParkedOrdersTest::remoteSenders_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("allowed");
    // Both staff sessions come from the same kind of client, so the first two rows differ only in
    // the rights of the account behind the session.
    QTest::newRow("staff app with the parked-goods right") << int(WebsocketC::App) << "app-1" << true;
    QTest::newRow("staff app without it") << int(WebsocketC::App) << "app-2" << false;
    QTest::newRow("smart screen") << int(WebsocketC::SmartScreen) << "screen-1" << false;
    QTest::newRow("mini-program") << int(WebsocketC::MiniProgram) << "mini-1" << false;
}

void ParkedOrdersTest::remoteSenders()
{
    QFETCH(int, server);
    QFETCH(QString, session);
    QFETCH(bool, allowed);
    // Only the two staff sessions are opened. The last list in each account holds its rights, and
    // "commodityorder" is the one that lets the merge through.
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "commodityorder" } });
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 2, 2, 0, false, { "trade" } });
    const QStringList before = stored();
    // The remote command is named commodityMergePendingOrders, with a final s that the method
    // invoked directly in the other tests does not have. An allowed sender gets the same reply
    // text as that direct call.
    const QJsonObject reply = WebsocketC::instance()->fsend("orders", "commodityMergePendingOrders",
        QJsonObject { { "after_id", 12 }, { "befor_id", 11 } }, server, session, true);
    if (!allowed) {
        // The exact refusal code is left open; what counts is that the reply is no success and
        // that the orders are untouched.
        QVERIFY(reply.value("status").toInt() != 200);
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(reply.value("message").toString(), "商品并单");
    QCOMPARE(one("select count(*) from orders where id = 11"), "0");
}

#include "ParkedOrdersTest.moc"
