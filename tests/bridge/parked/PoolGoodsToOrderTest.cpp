#include "app/state/globals.h"
#include "bridge/commodity/Commodity.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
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

private:
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<PoolGoodsToOrderTest> registered;

namespace {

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
    if (expected.contains("::"))
        expected.replace("::", ":" + one("select trade_no from orders where id = " + id) + ":");
    QCOMPARE(
        one("select order_price || ':' || comm || ':' || trade_no || ':' || remark from orders where id = "
            + id),
        expected);
    QCOMPARE(one("select type || ':' || status || ':' || pending || ':' || admin_name from orders where id = "
                 + id),
        "2:0:1:小王");
    QVERIFY(!one("select trade_no from orders where id = " + id).isEmpty());
    QCOMPARE(one("select price || ':' || buy_fee || ':' || origin_buy_fee || ':' || comm from billingRecord "
                 "order by id"),
        bills);
}

void PoolGoodsToOrderTest::failureLeavesNothing()
{
    QVERIFY(LocalSql::run("create trigger billingRecord_fail before update on billingRecord begin select "
                          "raise(abort, 'x'); end"));
    const QStringList before = stored();
    const QJsonObject reply = Commodity().poolCommodityPendingOrder(QJsonObject { { "id", 40 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "修改台费信息失败");
    QCOMPARE(stored(), before);
}

#include "PoolGoodsToOrderTest.moc"
