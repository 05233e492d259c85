/*
 * Drives Commodity::poolCommodityPendingOrder against a seeded local database and reads the
 * outcome back with SQL. Each row of move starts from the bills of init, sends one request and
 * compares the reply, the detached purchase lines, the new order and what is left on the bills.
 * Refusals are judged by snapshots of the tables taken before and after the call. The last test
 * carries parked orders on into Orders, where they are merged, priced and paid.
 */
#include "app/state/globals.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <ctime>

// A table's goods moved into a parked order: only unpaid purchases of the table and the tables
// merged with it that are no set meal's contents, each bill giving up exactly what moved.
class PoolGoodsToOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void move_data();
    void move();
    void failureLeavesNothing();
    void memberAndStaffPricesKept_data();
    void memberAndStaffPricesKept();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<PoolGoodsToOrderTest> registered;

namespace {

// Tables compared by stored() and emptied by init. The error table is emptied there too but is
// left out here, so a row written to it does not count as a change.
const QStringList kTables { "orders", "userBuyRecord", "billingRecord", "commodity", "sql" };

QStringList stored()
{
    QStringList out;
    for (const QString &table : kTables)
        out << LocalSql::rows(QStringLiteral("select * from %1 order by 1").arg(table));
    return out;
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(';'));
}

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

void PoolGoodsToOrderTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("小王");
}

void PoolGoodsToOrderTest::init()
{
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(21, 0)));
    // The trigger of failureLeavesNothing would outlive its test and abort updates of
    // billingRecord in later ones, so it is dropped before new rows come in. IF EXISTS covers the
    // tables that have none.
    for (const QString &table : kTables + QStringList { "error" }) {
        QVERIFY(LocalSql::run(QStringLiteral("drop trigger if exists %1_fail").arg(table)));
        QVERIFY(LocalSql::run("delete from " + table));
    }
    // Bill 40 on table 3 with bill 41 (table 5) merged into it; 42 another table's bill.
    // Bill 40: cola 2 x 10 (card-payable), chips 1 x 5, a set meal's cola, a paid cola.
    // Bill 41: chips only (comm 10, buy_fee 0). Bill 42: a cola.
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (5,'可乐',10,1),(6,'薯片',5,0)",
        "insert into billingRecord (id,type,poolNumber,merge_id,price,buy_fee,origin_buy_fee,comm) values "
        "(40,0,'3',0,80,30,30,5),(41,3,'5',40,0,0,10,10),(42,0,'8',0,10,10,10,0)",
        "insert into userBuyRecord (id,billing_record_id,order_id,commodity_id,number,unit_price,total_price,"
        "org_unit_price,is_pay,is_refund,set_meal_in_out) values "
        "(1,40,400,5,2,10,20,10,0,0,0),(2,40,400,6,1,5,5,5,0,0,0),(3,40,400,5,1,0,0,10,0,0,1),"
        "(4,40,400,5,1,10,10,10,1,0,0),(5,41,401,6,2,5,10,5,0,0,0),(6,42,402,5,1,10,10,10,0,0,0),"
        "(7,40,400,5,1,10,10,10,0,1,0)",
    }));
}

void PoolGoodsToOrderTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void PoolGoodsToOrderTest::move_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("moved"); // "" for a refusal: nothing may change
    QTest::addColumn<QString>("order"); // order_price:comm:trade_no:remark
    QTest::addColumn<QString>("bills"); // price:buy_fee:origin_buy_fee:comm of 40, 41, 42

    // The colas, 2 x 10 = 20, can be paid by card and make up order_price; the chips, 5 + 10 = 15,
    // go to comm. Bill 40 gives up 20 of price and buy_fee, 25 of origin_buy_fee (30 to 5) and 5
    // of comm, while bill 41 gives up 10 of origin_buy_fee and of comm.
    QTest::newRow("everything owed of the merged tables")
        << R"({"id":40})"
        << "商品转挂单成功"
        << "1,2,5"
        << "20.0:15.0::挂台转商品挂单（3,5号）"
        << "60.0:10.0:5.0:0.0;0.0:0.0:0.0:0.0;10.0:10.0:10.0:0.0";
    QTest::newRow("listed: paid, set-meal, returned and another table's lines stay")
        << R"({"id":41,"userBuyRecordId":"1,3,4,6,7","order_id":"S-1"})"
        << "商品转挂单成功"
        << "1"
        << "20.0:0.0:S-1:挂台转商品挂单（3,5号）"
        << "60.0:10.0:10.0:5.0;0.0:0.0:10.0:10.0;10.0:10.0:10.0:0.0";
    QTest::newRow("nothing owed among the listed") << R"({"id":40,"userBuyRecordId":"4,6"})"
                                                   << "转挂单失败，没有可转的商品"
                                                   << ""
                                                   << ""
                                                   << "";
    QTest::newRow("no such bill") << R"({"id":99})"
                                  << "传输数据异常"
                                  << ""
                                  << ""
                                  << "";
    QTest::newRow("a list that is no ids") << R"({"id":40,"userBuyRecordId":"1) or (1=1"})"
                                           << "传输数据异常"
                                           << ""
                                           << ""
                                           << "";
}

void PoolGoodsToOrderTest::move()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, moved);
    QFETCH(QString, order);
    QFETCH(QString, bills);

    const QStringList before = stored();
    const QJsonObject reply
        = Commodity().poolCommodityPendingOrder(QJsonDocument::fromJson(request.toUtf8()).object());
    QCOMPARE(reply.value("message").toString(), message);
    if (moved.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(stored(), before);
        return;
    }
    const QString id = QString::number(reply.value("order_id").toInt());
    QCOMPARE(
        one("select group_concat(id) from userBuyRecord where billing_record_id = 0 and order_id = " + id),
        moved);
    QString expected = order;
    // Two colons in a row stand for a trade number the call made up itself. It is read from the
    // order and put between them: 20.0:15.0::x becomes 20.0:15.0:number:x.
    if (expected.contains("::"))
        expected.replace("::", ":" + one("select trade_no from orders where id = " + id) + ":");
    QCOMPARE(
        one("select order_price || ':' || comm || ':' || trade_no || ':' || remark from orders where id = "
            + id),
        expected);
    QCOMPARE(one("select type || ':' || status || ':' || pending || ':' || admin_name from orders where id = "
                 + id),
        "2:0:1:小王");
    // An empty trade number would pass the comparison above, as filling the gap with nothing
    // leaves the two colons as they were.
    QVERIFY(!one("select trade_no from orders where id = " + id).isEmpty());
    QCOMPARE(one("select price || ':' || buy_fee || ':' || origin_buy_fee || ':' || comm from billingRecord "
                 "order by id"),
        bills);
}

void PoolGoodsToOrderTest::failureLeavesNothing()
{
    // RAISE(ABORT) takes back just the statement that fired the trigger. Whatever the call wrote
    // earlier has to be undone by the call itself, which the unchanged snapshot proves.
    QVERIFY(LocalSql::run("create trigger billingRecord_fail before update on billingRecord begin select "
                          "raise(abort, 'x'); end"));
    const QStringList before = stored();
    const QJsonObject reply = Commodity().poolCommodityPendingOrder(QJsonObject { { "id", 40 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "修改台费信息失败");
    QCOMPARE(stored(), before);
}

void PoolGoodsToOrderTest::memberAndStaffPricesKept_data()
{
    QTest::addColumn<QString>("owner"); // the bill's column naming its member or staff member
    QTest::addColumn<int>("paid"); // what the three colas come to

    // Three colas at 8 make 24 and at 7 make 21; falling back to the list price of 10 would make
    // 30.
    QTest::newRow("member, at 8") << "member_id" << 24;
    QTest::newRow("staff member, at 7") << "interior_id" << 21;
}

// A member's (or staff member's) table moves its colas to parked orders in two goes; the two
// orders merge, an order of no one does not join them, and the merged order is priced and paid
// at the member's (staff) price. Goods of bills of different people move only apart.
void PoolGoodsToOrderTest::memberAndStaffPricesKept()
{
    QFETCH(QString, owner);
    QFETCH(int, paid);
    g_nCommMember = 1;
    g_nCommInterior = 1;
    // init does not touch these two settings, and a failed QCOMPARE returns from the function at
    // once, so a scope guard resets them on each way out.
    const auto restore = qScopeGuard([] {
        g_nCommMember = 0;
        g_nCommInterior = 0;
    });
    g_strIsChain = QStringLiteral("0");
    g_strOpenTime = QStringLiteral("08");
    const double price = owner == QLatin1String("member_id") ? 8 : 7;
    QVERIFY(LocalSql::runAll({
        "delete from commodityInventoryRecord",
        "update commodity set member_price = 8, interior_price = 7 where id = 5",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus,cost_price) values "
        "(5,1,10,10,4)",
        "update billingRecord set " + owner + " = 9 where id = 40",
        "delete from userBuyRecord",
        QString(
            "insert into userBuyRecord (id,billing_record_id,order_id,commodity_id,area_id,number,unit_price,"
            "buy_unit_price,total_price,org_unit_price,is_pay,is_refund,set_meal_in_out) values "
            "(1,40,400,5,1,2,%1,%1,%2,10,0,0,0),(2,40,400,5,1,1,%1,%1,%1,10,0,0,0),"
            "(5,41,401,5,1,1,10,10,10,10,0,0,0),(6,42,402,5,1,1,10,10,10,10,0,0,0)")
            .arg(price)
            .arg(2 * price),
    }));

    // Lines of the member's bill and of the bill merged into it, which names no one: refused.
    const QStringList before = stored();
    QCOMPARE(Commodity()
                 .poolCommodityPendingOrder(QJsonObject { { "id", 40 }, { "userBuyRecordId", "1,5" } })
                 .value("message")
                 .toString(),
        QStringLiteral("转挂单失败，商品属于不同会员或员工的账单，请分开转挂单"));
    QCOMPARE(stored(), before);

    // Gives the id of the new order, or 0 for a refusal, so one check covers the three calls.
    auto park = [](qint64 bill, const char *lines) {
        const QJsonObject reply = Commodity().poolCommodityPendingOrder(
            QJsonObject { { "id", bill }, { "userBuyRecordId", QString::fromLatin1(lines) } });
        return reply.value("status").toInt() == 200 ? reply.value("order_id").toInt() : 0;
    };
    const int first = park(40, "1");
    const int second = park(40, "2");
    const int nobodys = park(42, "6");
    QVERIFY(first != 0 && second != 0 && nobodys != 0);
    QCOMPARE(one("select " + owner + " from orders where id = " + QString::number(first)), QString("9"));

    // The order befor_id is dissolved into after_id, which is why first is the one priced and paid
    // afterwards.
    auto merge = [](int from, int into) {
        return Orders()
            .commodityMergePendingOrder(QJsonObject { { "befor_id", from }, { "after_id", into } })
            .value("message")
            .toString();
    };
    QCOMPARE(merge(nobodys, first), QStringLiteral("并单失败，两个挂单的会员或员工不同"));
    QCOMPARE(merge(first, nobodys), QStringLiteral("并单失败，两个挂单的会员或员工不同"));
    QCOMPARE(merge(second, first), QStringLiteral("商品并单"));

    const QString order = QString::number(first);
    // Pricing the order anew must not put its lines back to the list price, so their sum is read
    // after this call.
    QCOMPARE(
        Orders().calculateOrderPrice(json("{\"id\":" + order + ",\"pay\":{}}")).value("status").toInt(), 200);
    QCOMPARE(
        one("select sum(total_price) from userBuyRecord where order_id = " + order).toDouble(), double(paid));
    // Pays the exact sum in one go; an order repriced to 30 would be left short.
    const QJsonObject reply = Orders().newOrderPay(json(
        QString(R"({"id":%1,"pay":{"0":{"type":3,"money":%2,"is_online_pay":0}}})").arg(order).arg(paid)));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(one("select status || ':' || pay_price from orders where id = " + order),
        QString("1:%1.0").arg(paid));
}

#include "PoolGoodsToOrderTest.moc"
