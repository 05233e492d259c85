#include "bridge/commodity/Commodity.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The stock room through the commodity bridge: units taken out of a chosen batch, refusals and
// failures that leave every table and the mirror queue as they were.
class StockRoomTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stockOut();
    void stockOutRefusals_data();
    void stockOutRefusals();
    void stockOutPushesTheListAfterTheCommit();
    void remoteCommands_data();
    void remoteCommands();

private:
    static QStringList state();

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject reply(int status, const QString &message)
{
    return QJsonObject { { "status", status }, { "message", message } };
}

const char *const kShort = "修改失败，当前区域库存不够扣减，请检查是否存在未结账的商品";

} // namespace

QStringList StockRoomTest::state()
{
    QStringList rows;
    for (const char *table : { "commodity", "commodityInventoryRecord", "commodityAllot", "error", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void StockRoomTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void StockRoomTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_bHasRemoteClient = false;
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/");
    // Cola (5): batches 1 (5 left) and 2 (10 left) in the bar (1), batch 3 (10 left) in the store
    // (2) where 8 are sold to an open bill, an outgoing row 4 of an earlier move. 2 more are
    // unpaid in the bar's neighbour area 3, which holds nothing.
    QVERIFY(LocalSql::runAll({
        "insert into commodityArea (id,name,pool_type,is_alone) values "
        "(0,'默认区域','1,2',0),(1,'吧台','12',1),(2,'仓库','1,2',1),(3,'二楼','3',1)",
        "insert into commodity (id,name,type,units,is_del,repertory) values (5,'可乐',1,1,0,15)",
        "insert into commodityInventoryRecord (id,commodity_id,commodity_name,area_id,number,surplus,"
        "cost_price) values (1,5,'可乐',1,5,5,2.5),(2,5,'可乐',1,10,10,3.456),(3,5,'可乐',2,10,10,2),"
        "(4,5,'可乐',1,-2,0,0)",
        "insert into userBuyRecord (commodity_id,area_id,billing_record_id,number,is_pay,is_refund) values "
        "(5,2,41,8,0,0),(5,3,42,2,0,0),(5,1,43,9,1,0),(5,1,44,9,0,1)",
    }));
}

void StockRoomTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void StockRoomTest::stockOut()
{
    Commodity commodity;
    // The whole batch: the area holds 15 with nothing unpaid (paid and refunded lines don't count).
    QCOMPARE(commodity.subSurplus(json(R"({"id": 1, "number": 5})")), reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id = 1"), QStringList { "0" });
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "10" });
    QCOMPARE(LocalSql::rows("select area_id,admin_name,number,time,commodity_name,commodity_id,cost_price,"
                            "surplus,allot,record_id,job_id from commodityInventoryRecord where id = 5"),
        QStringList { "1|店长|-5|2026-12-14 15:00:00|可乐|5|0|0|0|0|0" });
    const QStringList mirror = LocalSql::column("select value from sql order by id");
    QCOMPARE(mirror.size(), 3);
    QVERIFY2(mirror[0].contains("surplus=0"), qPrintable(mirror[0]));
    QVERIFY2(mirror[1].contains("repertory = repertory -5"), qPrintable(mirror[1]));
    QVERIFY2(mirror[2].contains("mirt_sync_commodityInventoryRecord"), qPrintable(mirror[2]));

    // In the store 10 lie in the batch but 8 are sold to an open bill: 2 may go.
    QCOMPARE(commodity.subSurplus(json(R"({"id": 3, "number": 2})")), reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id = 3"), QStringList { "8" });
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "8" });
}

void StockRoomTest::stockOutRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("trigger"); // a statement made to fail, or none
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject atLeastOne = reply(400, "修改失败,出库数量至少为1");
    QTest::newRow("zero") << R"({"id": 1, "number": 0})" << "" << atLeastOne;
    QTest::newRow("minus five") << R"({"id": 1, "number": -5})" << "" << atLeastOne;
    QTest::newRow("minus minus five, as text") << R"({"id": 1, "number": "--5"})" << "" << atLeastOne;
    QTest::newRow("a fraction") << R"({"id": 1, "number": 2.5})" << "" << atLeastOne;
    QTest::newRow("above the area's available count, open bills count")
        << R"({"id": 3, "number": 3})" << "" << reply(400, kShort);
    QTest::newRow("within the area, above the batch") << R"({"id": 1, "number": 6})" << "" << reply(400, kShort);
    QTest::newRow("an outgoing row holds nothing") << R"({"id": 4, "number": 1})" << "" << reply(400, kShort);
    QTest::newRow("unknown batch") << R"({"id": 99, "number": 1})" << ""
                                   << reply(400, "修改失败,库存批次不存在");
    QTest::newRow("the running total fails after the batch")
        << R"({"id": 2, "number": 4})" << "before update of repertory on commodity" << reply(400, "修改失败");
    QTest::newRow("the movement row fails")
        << R"({"id": 2, "number": 4})" << "before insert on commodityInventoryRecord" << reply(400, "修改失败");
}

void StockRoomTest::stockOutRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, trigger);
    QFETCH(QJsonObject, expected);
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = LocalSql::rows("select * from commodity")
        + LocalSql::rows("select * from commodityInventoryRecord") + LocalSql::rows("select * from sql");
    QCOMPARE(Commodity().subSurplus(json(request.toUtf8())), expected);
    QCOMPARE(LocalSql::rows("select * from commodity") + LocalSql::rows("select * from commodityInventoryRecord")
            + LocalSql::rows("select * from sql"),
        before);
    // A forced failure keeps its statement once.
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { trigger.isEmpty() ? "0" : "1" });
}

void StockRoomTest::stockOutPushesTheListAfterTheCommit()
{
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    client->openConnection(cloud.url());
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    g_bHasRemoteClient = true;
    auto pushes = [&] {
        return std::count_if(cloud.frames.begin(), cloud.frames.end(), [](const QJsonObject &f) {
            return f.value("channel") == QLatin1String("commodity")
                && f.value("signal") == QLatin1String("commodityLists");
        });
    };

    // A refusal pushes nothing.
    QCOMPARE(Commodity().subSurplus(json(R"({"id": 1, "number": 6})")).value("status").toInt(), 400);
    QCOMPARE(Commodity().subSurplus(json(R"({"id": 1, "number": 1})")).value("status").toInt(), 200);
    QTRY_COMPARE(pushes(), 1);
    client->closeConnection();
}

void StockRoomTest::remoteCommands_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QJsonObject>("expected"); // members of the reply
    QTest::addColumn<QString>("check"); // a read that shows the change; empty: nothing changed

    const int counter = WebsocketC::PageRelay;
    QTest::newRow("stock-out from the counter")
        << counter << "subSurpluss" << R"({"id": 2, "number": 3})" << reply(200, "修改成功")
        << "select surplus from commodityInventoryRecord where id = 2|7";
    QTest::newRow("stock-out from a customer's mini-program")
        << int(WebsocketC::MiniProgram) << "subSurpluss" << R"({"id": 2, "number": 3})"
        << QJsonObject { { "status", 400 } } << "";
}

void StockRoomTest::remoteCommands()
{
    QFETCH(int, server);
    QFETCH(QString, signal);
    QFETCH(QString, data);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, check);
    g_bHasRemoteClient = true;
    const QStringList before = state();
    WebsocketC client(&Remote::CommandTable::instance());
    const QJsonObject answer = client.fsend("commodity", signal, json(data.toUtf8()), server, "c1", true);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(answer.value(it.key()) == it.value(), QJsonDocument(answer).toJson());
    if (check.isEmpty())
        QCOMPARE(state(), before);
    else
        QCOMPARE(LocalSql::column(check.section('|', 0, 0)), QStringList { check.section('|', 1) });
}

QTEST_MAIN(StockRoomTest)
#include "StockRoomTest.moc"
