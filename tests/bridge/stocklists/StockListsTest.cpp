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
    void batches_data();
    void batches();
    void remoteCommands_data();
    void remoteCommands();

private:
    static QStringList state();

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
    for (int i = 0; rows.contains(QString::number(i)); ++i)
        out << QString::number(rows.value(QString::number(i)).toObject().value("id").toInt());
    return out.join(',');
}

} // namespace

QStringList StockListsTest::state()
{
    QStringList rows;
    for (const char *table : { "commodity", "commodityType", "commodityArea", "commodityInventoryRecord", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void StockListsTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void StockListsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // The business day runs from 10:00 to 01:59 the next calendar day.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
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
        "(4,5,'可乐',2,3,3,1,'2026-12-14 13:00:00',2.5,'店长'),"
        "(5,7,'薯片',2,6,6,0,'2026-12-13 15:00:00',1.2,'店长'),"
        "(6,8,'O''Neil',1,2,0,0,'2026-12-14 01:30:00',8,'店长'),"
        "(7,50,'五十',9,1,1,0,'2026-12-14 14:00:00',1,'店长'),"
        "(8,99,'旧货',1,5,5,0,'2026-11-02 09:00:00',3,'店长')",
    }));
    CommodityAreas::refreshMaps();
}

void StockListsTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void StockListsTest::movements_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // ids, newest first
    QTest::addColumn<int>("total");

    QTest::newRow("everything, newest first") << "{}" << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("stock-in, incoming") << R"({"allot": 3, "type": 1})" << "8,7,6,5,1" << 5;
    QTest::newRow("transfer out") << R"({"allot": 1})" << "3" << 1;
    QTest::newRow("transfer in") << R"({"allot": 2})" << "4" << 1;
    QTest::newRow("stock-out") << R"({"allot": 4})" << "2" << 1;
    QTest::newRow("kind 0 is both directions of kind 0") << R"({"allot": 0})" << "8,7,6,5,2,1" << 6;
    QTest::newRow("an unknown kind is kind 0") << R"({"allot": 5})" << "8,7,6,5,2,1" << 6;
    QTest::newRow("outgoing only") << R"({"type": 0})" << "3,2" << 2;
    QTest::newRow("one area") << R"({"area_id": 2})" << "5,4" << 2;
    QTest::newRow("today's business day") << R"({"timeType": 1})" << "7,4,3,2,1" << 5;
    QTest::newRow("yesterday's business day, past midnight too") << R"({"timeType": 2})" << "6,5" << 2;
    QTest::newRow("two times as given")
        << R"({"timeType": -1, "startTime": "2026-11-01 00:00:00", "endTime": "2026-11-30 23:59:59"})" << "8"
        << 1;
    QTest::newRow("given period without times is any time") << R"({"timeType": -1})" << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("a time that is no time is no condition")
        << R"({"timeType": -1, "startTime": "2026-11-01' or '1'='1", "endTime": "2026-11-30"})"
        << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("search by id also finds the same digits") << R"({"name": "5"})" << "7,4,3,2,1" << 5;
    QTest::newRow("search by barcode") << R"({"name": "22"})" << "6" << 1;
    QTest::newRow("search with a quote") << R"({"name": "O'Neil"})" << "6" << 1;
    QTest::newRow("search that breaks out of its quotes")
        << R"({"name": "x') or 1=1 or ('"})" << "" << 0;
    QTest::newRow("search that finds nothing lists nothing") << R"({"name": "无此商品"})" << "" << 0;
    QTest::newRow("empty search lists everything") << R"({"name": ""})" << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("the commodity id is ignored") << R"({"commodity_id": 7})" << "8,7,6,5,4,3,2,1" << 8;
    QTest::newRow("a key that is no column") << R"({"color": "red"})" << "" << 0;
    QTest::newRow("a quote in a filter value") << R"({"admin_name": "x' or '1'='1"})" << "" << 0;
    QTest::newRow("second page by size") << R"({"page": {"page": 2, "size": 3}})" << "5,4,3" << 8;
    QTest::newRow("second page by limit") << R"({"page": {"page": 2, "limit": 5}, "type": 1})" << "1" << 6;
    QTest::newRow("everything combined")
        << R"({"area_id": 1, "allot": 3, "name": "可", "timeType": 1, "page": {"page": 1, "limit": 15}})" << "1"
        << 1;
}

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

void StockListsTest::movementRowsAreCompleted()
{
    QJsonObject reply = Commodity().commodityInventoryRecord(json(R"({"timeType": 1})"));
    QCOMPARE(reply.value("sqlStartTime").toString(), QString("2026-12-14 10:00:00"));
    QCOMPARE(reply.value("sqlEndTime").toString(), QString("2026-12-15 01:59:59"));
    const QJsonObject newest = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(newest.value("id").toInt(), 7);
    QCOMPARE(newest.value("area").toString(), QString()); // area 9 is not known
    QCOMPARE(newest.value("type").toString(), QString()); // type 3 is not known
    const QJsonObject oldest = reply.value("data").toObject().value("4").toObject();
    QCOMPARE(oldest.value("type").toString(), QString("饮料"));
    QCOMPARE(oldest.value("area").toString(), QString("吧台"));
    QCOMPARE(oldest.value("cost_price").toDouble(), 2.5);
    QCOMPARE(oldest.value("surplus").toInt(), 4);

    reply = Commodity().commodityInventoryRecord(json(R"({"timeType": -1, "startTime": "2026-11-01",
        "endTime": "2026-11-30"})"));
    const QJsonObject gone = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(gone.value("commodity_name").toString(), QString("旧货"));
    QCOMPARE(gone.value("type").toString(), QString());
    QCOMPARE(gone.value("area").toString(), QString("吧台"));
}

void StockListsTest::batches_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // ids, sorted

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
    std::sort(got.begin(), got.end());
    QCOMPARE(got.join(','), expected);
    QCOMPARE(state(), before);
}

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
    g_bHasRemoteClient = true;
    WebsocketC client(&Remote::CommandTable::instance());
    const QJsonObject answer = client.fsend("commodity", signal, json(data), server, "c1", true);
    QCOMPARE(answer.value("status").toInt(), status);
    if (rows < 0)
        QVERIFY(!answer.contains("data") || answer.value("data").toObject().isEmpty());
    else
        QCOMPARE(answer.value("data").toObject().size(), rows);
}

QTEST_MAIN(StockListsTest)
#include "StockListsTest.moc"
