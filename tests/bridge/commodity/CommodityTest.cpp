/*
 * Drives the Commodity bridge object against a fresh local database and compares both its JSON
 * answers and the rows it leaves behind. init() builds the database and seeds fixed ids, so
 * expected values can be written as literals. state() takes a snapshot of the written tables and
 * the sql queue, and the refusal tests compare it before and after the call. Functions ending in
 * _data feed rows to the test of the same name, with init() and cleanup() run around each row.
 * Later tests reach the same operations with triggers that abort a statement half-way and through
 * a websocket client.
 */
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

// The catalogue's reference lists (areas, types, units) and stock-in through the commodity
// bridge: rows written and queued for the cloud mirror, refusals that change nothing, and
// failures half-way that leave nothing behind.
class CommodityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void areaAdd_data();
    void areaAdd();
    void areaUpdateGuardsOpenPurchases_data();
    void areaUpdateGuardsOpenPurchases();
    void areaDeleteAndList();
    void typeList();
    void typeAddAndUpdate();
    void typeRefusals_data();
    void typeRefusals();
    void units();
    void stockInCounts();
    void stockInRefusals_data();
    void stockInRefusals();
    void stockInPushesTheListAfterTheCommit();
    void failureHalfWayLeavesNothing_data();
    void failureHalfWayLeavesNothing();
    void remoteCommands_data();
    void remoteCommands();

private:
    // Every row of the tables these operations write, and the queue.
    static QStringList state();
    // Queued statements in the order they were written, which lets stockInCounts() tell the batch
    // from the running total by position.
    static QStringList queued() { return LocalSql::column("select value from sql order by id"); }

    // Made once for the whole run, because init() needs just the path of ca.pem from it. m_dir,
    // with its database, is replaced for each test and is empty between cleanup() and the next
    // init().
    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives an empty object and no error, so a typing slip in a request
// reaches the bridge as {} and shows up as an unexpected answer.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Tests compare the whole answer with this object, so an extra member fails them too. That is why
// the delete tests insert the id before they compare.
QJsonObject reply(int status, const QString &message)
{
    return QJsonObject { { "status", status }, { "message", message } };
}

} // namespace

QStringList CommodityTest::state()
{
    // Ordering by rowid makes two snapshots of unchanged tables equal line by line. The queue is
    // part of it, so a refusal that writes no row but still queues a statement is caught. The
    // error table is left out, because a failed statement is expected to be logged there.
    QStringList rows;
    for (const char *table : { "commodity", "commodityArea", "commodityType", "commodityUnits",
             "divide_config", "commodityInventoryRecord", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void CommodityTest::initTestCase()
{
    // init() points the configuration at ca.pem, so the certificates have to exist before the
    // first test.
    QVERIFY(m_certificates.make());
    // remoteCommands() has its signals looked up in this shared table, which must be filled before
    // a client is asked to run one.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

// Seeds awkward rows beside plain ones: cola's repertory of 99 disagrees with its batches, type 1
// has two commission rows (5 and 8) and shares ItemId 1 with a row of another ItemType, and type 3
// is deleted but keeps weight 9. The highest seeded id is 2 for areas and 3 for types, units,
// batches and commission rows, so new rows get 3 and 4, which the tests name directly.
void CommodityTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // Pinned so that the time of a stock-in batch can be compared with the literal 2026-12-14
    // 15:00:00.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    // Tests that want the remote side set this to true themselves; this line puts it back for the
    // next one.
    g_bHasRemoteClient = false;
    // Nothing listens here unless a test starts the stand-in.
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/");
    // Area 1 serves table type 12, whose table 3 has a paused session (record 40) with 3 cola from
    // area 1 unpaid. Cola (5) has 5 left in area 1 and 15 in area 2, and 1 more unpaid in area 2.
    QVERIFY(LocalSql::runAll({
        "insert into commodityArea (id,name,pool_type,is_alone) values "
        "(0,'默认区域','1,2',0),(1,'吧台','12',1),"
        "(2,'仓库','1,2',1)",
        "insert into poolTable (id,number,pool_table_type_id) values (3,3,12),(4,4,2)",
        "insert into billingRecord (id,type,number,poolNumber) values (40,4,3,3),(41,0,4,4)",
        "insert into userBuyRecord (commodity_id,area_id,billing_record_id,number,is_pay,is_refund) values "
        "(5,1,40,3,0,0),(5,2,41,1,0,0),(5,2,41,6,1,0)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus,cost_price) values "
        "(5,1,8,5,2.5),(5,2,15,15,2.5),(5,1,-2,0,0)",
        "insert into commodity (id,name,type,units,is_del,repertory) values "
        "(5,'可乐',1,1,0,99),(6,'雪碧',2,2,1,0),"
        "(7,'薯片',2,2,0,0)",
        "insert into commodityType (id,name,sort,is_del) values "
        "(1,'饮料',1,0),(2,'零食',2,0),(3,'旧分类',9,1)",
        "insert into divide_config (id,ItemName,ItemType,ItemId,divideRate) values "
        "(1,'饮料',1,1,5),(2,'饮料',1,1,8),"
        "(3,'金牌',2,1,30)",
        "insert into commodityUnits (id,name) values (1,'瓶'),(2,'包'),(3,'箱')",
    }));
}

void CommodityTest::cleanup()
{
    // Released here so that the pinned time does not outlast the test.
    SystemClock::release();
    m_dir.reset();
}

void CommodityTest::areaAdd_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("row"); // name|pool_type|is_alone|is_del; empty: none written

    // A missing is_alone is stored as 1.
    QTest::newRow("counter sale unless told")
        << R"({"name": "二楼", "pool_type": "1,2"})" << reply(200, "添加成功") << "二楼|1,2|1|0";
    // A missing pool_type is stored as an empty text, and an is_alone of 0 is kept as given, not
    // taken for a missing value.
    QTest::newRow("tables only, bound to no type")
        << R"({"name": "包厢", "is_alone": 0})" << reply(200, "添加成功") << "包厢||0|0";
    // The apostrophe would end a string literal if the name were pasted into the statement as it
    // is; the row must come back with it intact.
    QTest::newRow("a quote in the name is kept")
        << R"({"name": "O'Neil", "pool_type": ""})" << reply(200, "添加成功") << "O'Neil||1|0";
    QTest::newRow("no name") << R"({"pool_type": "1"})" << reply(400, "添加失败,请输入名称") << "";
    // Text that is no number refuses the whole request and is not read as 0.
    QTest::newRow("counter-sale flag no number")
        << R"({"name": "x", "is_alone": "yes"})" << reply(400, "添加失败") << "";
}

void CommodityTest::areaAdd()
{
    QFETCH(QString, request);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, row);
    const QStringList before = state();
    QCOMPARE(Commodity().addArea(json(request.toUtf8())), expected);
    // The seeded areas end at id 2, so this holds just the rows the call inserted.
    const QStringList added
        = LocalSql::rows("select name,pool_type,is_alone,is_del from commodityArea where id > 2");
    // An empty expected row marks a refusal: tables and queue must equal the snapshot.
    if (row.isEmpty()) {
        QCOMPARE(state(), before);
        return;
    }
    QCOMPARE(added, QStringList { row });
    // One local row gives one queued statement, addressed to the table name with the mirt_sync_
    // prefix.
    QCOMPARE(queued().size(), 1);
    QVERIFY(queued().first().contains("mirt_sync_commodityArea"));
    // The maps follow the table once the area is stored.
    QCOMPARE(g_jsonCommodityArea.value("3").toString(), row.section('|', 0, 0));
    // Field 2 of the expected row is is_alone: for 二楼|1,2|1|0 the map must hold 1 under key 3, the
    // id of the new area.
    QCOMPARE(g_jsonCommodityAreaAlone.value("3").toInt(), row.section('|', 2, 2).toInt());
}

// The session type given in a row applies to record 40 alone. Record 41 stays at type 0, at table
// 4 of type 2, with one unpaid cola from area 2. The rows show session types 0 and 4 holding a
// change back and type 1 letting it through.
void CommodityTest::areaUpdateGuardsOpenPurchases_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<QString>("poolType");
    QTest::addColumn<int>("sessionType"); // type of record 40 at the table of type 12
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject refused = reply(400, "减少的桌台分类中确保此区域中购买的商品全部结账");
    // The stored list 12 and the new list 13 are equally long, so a guard that compared lengths
    // would miss that type 12 is dropped.
    QTest::newRow("12 to 13, same length, open purchase of type 12") << 1 << "13" << 4 << refused;
    QTest::newRow("12 dropped from a longer list") << 1 << "13,14" << 0 << refused;
    // The cola row of record 40 still has is_pay 0 here, so it is the type of the session that
    // lifts the guard.
    QTest::newRow("12 to 13 once the session is checked out") << 1 << "13" << 1 << reply(200, "修改成功");
    // Adding 13 drops nothing, so the open session at a table of type 12 does not matter.
    QTest::newRow("12 kept, written otherwise") << 1 << "12,13" << 4 << reply(200, "修改成功");
    // Area 1 loses its one type, 12. Record 40 is checked out, and record 41, though open, has its
    // unpaid cola from area 2, so nothing holds the change back.
    QTest::newRow("type 2 dropped: its session bought from area 2, not area 1")
        << 1 << "" << 1 << reply(200, "修改成功");
    // Area 2 goes from 1,2 to 1 and so drops type 2, the type of table 4, where record 41 is open
    // with an unpaid cola from this very area.
    QTest::newRow("type 2 dropped from area 2 with its session in play") << 2 << "1" << 4 << refused;
}

void CommodityTest::areaUpdateGuardsOpenPurchases()
{
    QFETCH(int, area);
    QFETCH(QString, poolType);
    QFETCH(int, sessionType);
    QFETCH(QJsonObject, expected);
    QVERIFY(LocalSql::run(QString("update billingRecord set type = %1 where id = 40").arg(sessionType)));
    // Read before the call, so that a refusal can be compared with what was really stored.
    const QString stored
        = LocalSql::column(QString("select pool_type from commodityArea where id = %1").arg(area))[0];

    const QJsonObject request { { "id", area }, { "name", "新名" }, { "pool_type", poolType } };
    QCOMPARE(Commodity().updateArea(request), expected);
    const QStringList row
        = LocalSql::rows(QString("select name,pool_type from commodityArea where id = %1").arg(area));
    if (expected.value("status").toInt() == 200) {
        QCOMPARE(row, QStringList { "新名|" + poolType });
        QCOMPARE(g_jsonCommodityArea.value(QString::number(area)).toString(), QString("新名"));
    } else {
        // section('|', 1) is everything after the name, which here is the pool_type.
        QCOMPARE(row.first().section('|', 1), stored);
        QVERIFY(queued().isEmpty());
    }
}

void CommodityTest::areaDeleteAndList()
{
    Commodity commodity;
    // Area 0 has no batches in the seed, so this refusal comes from its id and not from stock.
    QCOMPARE(commodity.deleteArea(0), reply(400, "删除失败，默认区域不允许删除"));
    // Area 2 still has the cola batch with a surplus of 15.
    QCOMPARE(commodity.deleteArea(2), reply(400, "删除失败，此区域还有库存"));
    // Used up or never stocked: deletable.
    QVERIFY(LocalSql::run("update commodityInventoryRecord set surplus = 0 where area_id = 2"));
    QVERIFY(LocalSql::run("insert into commodityArea (id,name,pool_type,is_alone) values (5,'空','',1)"));
    QJsonObject deleted = reply(200, "删除成功");
    deleted.insert("id", 2);
    QCOMPARE(commodity.deleteArea(2), deleted);
    // The delete marks the row and keeps it. The single queue entry checked next also shows that
    // the direct LocalSql writes above do not reach the queue.
    QCOMPARE(LocalSql::column("select is_del from commodityArea where id = 2"), QStringList { "1" });
    QCOMPARE(queued().size(), 1);

    // Gone from the list, kept in the name map for old movements.
    QCOMPARE(g_jsonCommodityArea.value("2").toString(), QString("仓库"));
    // Gives the message followed by the names. QJsonObject iterates by key, so the names come in
    // the order of the keys in data.
    auto names = [&](const QString &ids) {
        const QJsonObject listed = commodity.listArea(ids);
        QStringList out { listed.value("message").toString() };
        for (const QJsonValue &row : listed.value("data").toObject())
            out << row.toObject().value("name").toString();
        return out;
    };
    // Asked for 5,2,1: area 2 was deleted above and drops out, and the others come back as 1 and
    // then 5, not in the order asked.
    QCOMPARE(names("5,2,1"), QStringList({ "列表查询成功", "吧台", "空" }));
    // Only whole ids reach the statement.
    QCOMPARE(names("1;drop table commodity"), QStringList({ "列表查询成功" }));
    // The text 1;drop table commodity is no whole id, so nothing is listed, the answer is still a
    // success, and the three seeded commodities remain.
    QCOMPARE(LocalSql::column("select count(*) from commodity"), QStringList { "3" });
    // An empty list of ids asks for all areas that are not deleted, here 0, 1 and 5.
    QCOMPARE(commodity.listArea("").value("data").toObject().size(), 3);
}

void CommodityTest::typeList()
{
    Commodity commodity;
    // Off-sale commodities count; in area 2 only what has stock left there.
    QVERIFY(LocalSql::run("insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values "
                          "(7,2,3,0),(7,1,1,1),(5,2,2,2)"));
    // counts holds the expected numbers for 饮料 and 零食 in that order; total is their sum, reported
    // as commodityCount.
    struct Case
    {
        const char *request;
        QList<int> counts;
        int total;
    };
    // Without an area, or with area 0, each type counts 1, although type 2 has commodities 6
    // (is_del 1) and 7 (is_del 0). In area 2, cola has two batches with stock, 15 and 2, yet
    // counts once, and crisps with a surplus of 0 do not count: 1 and 0, total 1. In area 1,
    // crisps have 1 left: 1 and 1, total 2.
    for (const Case &c : { Case { "{}", { 1, 1 }, 2 }, Case { R"({"area_id": 0})", { 1, 1 }, 2 },
             Case { R"({"area_id": 2})", { 1, 0 }, 1 }, Case { R"({"area_id": 1})", { 1, 1 }, 2 } }) {
        const QJsonObject answer = commodity.listType(json(c.request));
        QCOMPARE(answer.value("message").toString(), QString("列表查询成功"));
        const QJsonObject data = answer.value("data").toObject();
        // Type 3 is marked as deleted and does not appear.
        QCOMPARE(data.size(), 2);
        QCOMPARE(data.value("0").toObject().value("name").toString(), QString("饮料"));
        QCOMPARE(data.value("0").toObject().value("count").toInt(), c.counts[0]);
        QCOMPARE(data.value("1").toObject().value("count").toInt(), c.counts[1]);
        QCOMPARE(answer.value("commodityCount").toInt(), c.total);
        // The newest commission row; a type without one has 0.
        QCOMPARE(data.value("0").toObject().value("rate").toInt(), 8);
        QCOMPARE(data.value("1").toObject().value("rate").toInt(), 0);
    }
}

void CommodityTest::typeAddAndUpdate()
{
    Commodity commodity;
    // Weight 2 already belongs to type 2: adding accepts a weight in use, while updateType()
    // refuses one, as the refusal rows show.
    QCOMPARE(commodity.addType(json(R"({"name": "酒水", "sort": 2, "rate": 12})")), reply(200, "添加成功"));
    QCOMPARE(LocalSql::rows("select id,name,sort,is_del from commodityType where id = 4"),
        QStringList { "4|酒水|2|0" });
    // ItemType 1 with ItemId 4 ties the commission row to the new type. ItemName is a copy of the
    // type's name, so a rename has to change both rows.
    QCOMPARE(LocalSql::rows("select ItemName,ItemType,ItemId,divideRate from divide_config where id = 4"),
        QStringList { "酒水|1|4|12" });
    // One entry for the type and one for its commission row.
    QCOMPARE(queued().size(), 2);

    // The weight as text is written as a number; the commission row is renamed and re-rated.
    QCOMPARE(commodity.updateType(json(R"({"id": 4, "sort": "7", "name": "酒", "rate": 15})")),
        reply(200, "修改成功"));
    // SQLite can keep a text in a column meant for numbers, so typeof shows what was really
    // stored.
    QCOMPARE(LocalSql::rows("select name,sort,typeof(sort) from commodityType where id = 4"),
        QStringList { "酒|7|integer" });
    QCOMPARE(
        LocalSql::rows("select ItemName,divideRate from divide_config where ItemId = 4 and ItemType = 1"),
        QStringList { "酒|15" });
    // The rate alone: the commission row holds the change.
    QCOMPARE(commodity.updateType(json(R"({"id": 4, "rate": 20})")), reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select divideRate from divide_config where ItemId = 4 and ItemType = 1"),
        QStringList { "20" });
    // A type without a commission row gets one.
    QCOMPARE(commodity.updateType(json(R"({"id": 2, "name": "小吃"})")), reply(200, "修改成功"));
    // The request named no rate, so the new commission row starts at 0.
    QCOMPARE(LocalSql::rows("select ItemName,ItemType,ItemId,divideRate from divide_config where ItemId = 2"),
        QStringList { "小吃|1|2|0" });

    QJsonObject deleted = reply(200, "删除成功");
    deleted.insert("id", 4);
    QCOMPARE(commodity.deleteType(json(R"({"id": 4})")), deleted);
    // The type is kept and marked, while its commission row is really removed.
    QCOMPARE(LocalSql::column("select is_del from commodityType where id = 4"), QStringList { "1" });
    QCOMPARE(LocalSql::column("select count(*) from divide_config where ItemId = 4 and ItemType = 1"),
        QStringList { "0" });
}

// operation is a method name that typeRefusals() looks up at run time, so one test function covers
// the three type operations.
void CommodityTest::typeRefusals_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("add without a name")
        << QByteArray("addType") << R"({"sort": 3})" << reply(400, "添加失败,请输入名称");
    // The text starts with a digit, so a conversion that stopped at the first other character
    // would take it for 3.
    QTest::newRow("add with a weight that is no number")
        << QByteArray("addType") << R"({"name": "x", "sort": "3; drop table commodity"})"
        << reply(400, "添加失败");
    // Weight 2 belongs to type 2. The rate is valid, yet it must not be written when the weight is
    // refused.
    QTest::newRow("weight of a live type") << QByteArray("updateType") << R"({"id": 1, "sort": 2, "rate": 1})"
                                           << reply(400, "该权重已经存在，修改失败");
    // Deleted type 3 still holds weight 9, and the weight is compared even when it is sent as
    // text.
    QTest::newRow("weight of a deleted type")
        << QByteArray("updateType") << R"({"id": 1, "sort": "9"})" << reply(400, "该权重已经存在，修改失败");
    QTest::newRow("weight that is no number")
        << QByteArray("updateType") << R"({"id": 1, "sort": "1 or 1=1"})" << reply(400, "修改失败");
    // One unknown key refuses the whole request, the valid rate included.
    QTest::newRow("a key that is no column")
        << QByteArray("updateType") << R"({"id": 1, "rate": 3, "colour": "red"})" << reply(400, "修改失败");
    // An id alone names no change and is answered as a failure, not as an empty success.
    QTest::newRow("nothing to change")
        << QByteArray("updateType") << R"({"id": 1})" << reply(400, "修改失败");
    // Cola (5) belongs to type 1 and has is_del 0.
    QTest::newRow("delete with a commodity on sale")
        << QByteArray("deleteType") << R"({"id": 1})" << reply(400, "删除失败，分类下不能有商品");
}

void CommodityTest::typeRefusals()
{
    QFETCH(QByteArray, operation);
    QFETCH(QString, request);
    QFETCH(QJsonObject, expected);
    const QStringList before = state();
    Commodity commodity;
    QJsonObject answer;
    // Called by name through the meta-object system. invokeMethod() returns false when no
    // invokable method has this name and parameter list, so a changed signature fails here and not
    // in the comparison below.
    QVERIFY(QMetaObject::invokeMethod(&commodity, operation, Q_RETURN_ARG(QJsonObject, answer),
        Q_ARG(QJsonObject, json(request.toUtf8()))));
    QCOMPARE(answer, expected);
    QCOMPARE(state(), before);
}

void CommodityTest::units()
{
    Commodity commodity;
    QCOMPARE(commodity.addUnits(""), reply(400, "添加失败,请输入名称"));
    QCOMPARE(commodity.addUnits("听"), reply(200, "添加成功"));
    // Key 4 is the id of the new unit; the map has to follow both this insert and the rename after
    // it.
    QCOMPARE(g_jsonCommodityUnit.value("4").toString(), QString("听"));
    QCOMPARE(commodity.updateUnits(4, "罐"), reply(200, "修改成功"));
    QCOMPARE(g_jsonCommodityUnit.value("4").toString(), QString("罐"));
    // An id without a row is answered as a success too, so a caller cannot tell from the answer
    // whether a unit was renamed.
    QCOMPARE(commodity.updateUnits(99, "无"), reply(200, "修改成功"));

    // Named by an off-sale commodity too.
    QCOMPARE(commodity.deleteUnits(json(R"({"id": 2})")), reply(400, "删除失败，有商品正在使用此商品单位"));
    QJsonObject deleted = reply(200, "删除成功");
    deleted.insert("id", 3);
    // No commodity names unit 3, so it can go.
    QCOMPARE(commodity.deleteUnits(json(R"({"id": 3})")), deleted);
    // The add, the two updates (the one for id 99 included) and the delete make four; the two
    // refusals queue nothing.
    QCOMPARE(queued().size(), 4);

    const QJsonObject listed = commodity.listUnits();
    QCOMPARE(listed.value("message").toString(), QString("列表查询成功"));
    // Keys in data count the rows from 0, and ids are text. With unit 3 gone, units 1, 2 and 4 sit
    // at keys 0, 1 and 2.
    QCOMPARE(listed.value("data").toObject().value("2").toObject(), json(R"({"id": "4", "name": "罐"})"));
    // With no units left the answer is an error, unlike listArea(), which answers an empty result
    // with a success.
    QVERIFY(LocalSql::run("delete from commodityUnits"));
    QCOMPARE(commodity.listUnits(), reply(400, "列表查询失败"));
}

void CommodityTest::stockInCounts()
{
    Commodity commodity;
    // 5 left and 3 open in area 1; 20 left and 4 open over all areas; repertory drifted to 99.
    QJsonObject answer = commodity.addSurplus(json(
        R"({"id": 5, "number": 10, "area_id": 1, "cost_price": 3.456, "commodity_name": "可乐 330ml"})"));
    QCOMPARE(answer.value("status").toInt(), 200);
    QCOMPARE(answer.value("message").toString(), QString("添加库存成功"));
    // cost_price comes back as text, while number and area_id stay numbers.
    QCOMPARE(answer.value("data").toObject(),
        json(
            R"({"id": 4, "commodity_name": "可乐 330ml", "cost_price": "3.456", "area_id": 1, "number": 10})"));
    // For area 1: 5 left + 10 new - 3 open = 12. Over all areas: 20 left + 10 new - 4 open = 26.
    // The 6 cola already paid for are not subtracted.
    QCOMPARE(
        LocalSql::rows(
            "select repertory,total_repertory,admin_name,number,time,commodity_name,commodity_id,"
            "cost_price,surplus,area_id,allot,record_id,job_id from commodityInventoryRecord where id = 4"),
        QStringList { "12|26|店长|10|2026-12-14 15:00:00|可乐 330ml|5|3.456|10|1|0|0|0" });
    // The total is worked out from the batches and the open sales and then overwrites the old
    // value; adding 10 to the drifted 99 would give 109.
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "26" });
    const QStringList mirror = queued();
    // The batch is queued first and the new total after it.
    QCOMPARE(mirror.size(), 2);
    QVERIFY2(mirror[0].contains("mirt_sync_commodityInventoryRecord") && mirror[0].contains("3.456"),
        qPrintable(mirror[0]));
    QVERIFY2(mirror[1].contains("repertory = 26"), qPrintable(mirror[1]));

    // The first stock-in of a commodity without stock or open sales, into an area no row names.
    answer = commodity.addSurplus(json(R"({"id": 7, "number": 4, "area_id": 9, "commodity_name": "薯片"})"));
    // No cost_price was sent, so it is 0, again as text.
    QCOMPARE(answer.value("data").toObject().value("cost_price").toString(), QString("0"));
    // Crisps have nothing left and nothing open, so both figures are 0 + 4 - 0 = 4. Area 9 has no
    // row in commodityArea and is accepted all the same.
    QCOMPARE(LocalSql::rows(
                 "select repertory,total_repertory,cost_price from commodityInventoryRecord where id = 5"),
        QStringList { "4|4|0" });
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 7"), QStringList { "4" });
}

void CommodityTest::stockInRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("no commodity id") << R"({"number": 3})" << reply(400, "添加库存失败,web:2203");
    // The commodity id must be a JSON number, although updateType() accepts its weight as text.
    QTest::newRow("commodity id as text")
        << R"({"id": "5", "number": 3})" << reply(400, "添加库存失败,web:2203");
    QTest::newRow("zero units") << R"({"id": 5, "number": 0})" << reply(400, "添加库存失败,入库数量至少为1");
    QTest::newRow("minus three units")
        << R"({"id": 5, "number": -3})" << reply(400, "添加库存失败,入库数量至少为1");
    // 2.5 is refused and not cut down to 2.
    QTest::newRow("a fraction of a unit")
        << R"({"id": 5, "number": 2.5})" << reply(400, "添加库存失败,入库数量至少为1");
    QTest::newRow("cost no number") << R"({"id": 5, "number": 3, "cost_price": "abc"})"
                                    << reply(400, "添加库存失败,成本价不正确");
    QTest::newRow("cost below zero") << R"({"id": 5, "number": 3, "cost_price": -1})"
                                     << reply(400, "添加库存失败,成本价不正确");
    // The number itself is valid here, so the missing commodity is what fails, with a message that
    // gives no reason.
    QTest::newRow("no such commodity") << R"({"id": 55, "number": 3})" << reply(400, "添加库存失败");
}

void CommodityTest::stockInRefusals()
{
    QFETCH(QString, request);
    QFETCH(QJsonObject, expected);
    const QStringList before = state();
    QCOMPARE(Commodity().addSurplus(json(request.toUtf8())), expected);
    QCOMPARE(state(), before);
}

void CommodityTest::stockInPushesTheListAfterTheCommit()
{
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    client->openConnection(cloud.url());
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    g_bHasRemoteClient = true;
    // Other frames travel on the same connection, so a frame counts only when both its channel and
    // its signal match.
    auto pushes = [&] {
        return std::count_if(cloud.frames.begin(), cloud.frames.end(), [](const QJsonObject &f) {
            return f.value("channel") == QLatin1String("commodity")
                && f.value("signal") == QLatin1String("commodityLists");
        });
    };

    // A refusal pushes nothing.
    QCOMPARE(Commodity().addSurplus(json(R"({"id": 5, "number": 0})")).value("status").toInt(), 400);
    QCOMPARE(
        Commodity().addSurplus(json(R"({"id": 5, "number": 2, "area_id": 2})")).value("status").toInt(), 200);
    // Frames arrive through the event loop, so the count is polled and not read at once.
    QTRY_COMPARE(pushes(), 1);
    // The client is a shared instance that outlives this test, while cloud is destroyed on return,
    // so the connection is closed first.
    client->closeConnection();
}

void CommodityTest::failureHalfWayLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("operation");
    // The timing and table part of a create trigger statement; the test adds the body that aborts.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("expected");

    // The batch goes in first and the update of repertory is stopped, so the inserted batch has to
    // disappear again.
    QTest::newRow("stock-in, the running total after the batch")
        << QByteArray("addSurplus") << "before update of repertory on commodity"
        << R"({"id": 5, "number": 10, "area_id": 1, "cost_price": 2})" << reply(400, "添加库存失败");
    QTest::newRow("stock-in, the batch")
        << QByteArray("addSurplus") << "before insert on commodityInventoryRecord"
        << R"({"id": 5, "number": 10, "area_id": 1})" << reply(400, "添加库存失败");
    QTest::newRow("type add, the commission row after the type")
        << QByteArray("addType") << "before insert on divide_config"
        << R"({"name": "酒水", "rate": 3})" << reply(400, "添加失败");
    // Here the commission row is written first, so its new name and rate are what has to be
    // undone.
    QTest::newRow("type update, the type after the commission row")
        << QByteArray("updateType") << "before update on commodityType"
        << R"({"id": 1, "name": "饮品", "rate": 3})" << reply(400, "修改失败");
    // The seed has no commission row for type 3. The test inserts one, because a delete trigger
    // fires for rows that are really deleted and would stay silent without it.
    QTest::newRow("type delete, the commission row after the type")
        << QByteArray("deleteType") << "before delete on divide_config"
        << R"({"id": 3})" << reply(400, "删除失败");
    // deleteArea() takes an int, so the key __id tells the test to pass its value as a plain
    // number. Area 5, inserted by the test, has no stock and so gets past the stock check to the
    // write.
    QTest::newRow("area delete") << QByteArray("deleteArea") << "before update on commodityArea"
                                 << R"({"__id": 5})" << reply(400, "删除失败");
    QTest::newRow("area add") << QByteArray("addArea") << "before insert on commodityArea"
                              << R"({"name": "x"})" << reply(400, "添加失败");
    QTest::newRow("unit delete") << QByteArray("deleteUnits") << "before delete on commodityUnits"
                                 << R"({"id": 3})" << reply(400, "删除失败");
}

void CommodityTest::failureHalfWayLeavesNothing()
{
    QFETCH(QByteArray, operation);
    QFETCH(QString, trigger);
    QFETCH(QString, request);
    QFETCH(QJsonObject, expected);
    QVERIFY(LocalSql::run("insert into commodityArea (id,name,pool_type,is_alone) values (5,'空','',1)"));
    QVERIFY(LocalSql::run(
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('旧分类',1,3,6)"));
    // Created after the set-up inserts, which the trigger could otherwise stop. In SQLite,
    // raise(abort) undoes the statement that fired it and leaves earlier writes of the transaction
    // in place, so those go only if the operation rolls back.
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = state();
    Commodity commodity;
    QJsonObject answer;
    const QJsonObject body = json(request.toUtf8());
    // invokeMethod() selects the method by name and argument types, hence one call with an int and
    // one with a QJsonObject.
    QVERIFY(body.contains("__id") ? QMetaObject::invokeMethod(&commodity, operation,
                Q_RETURN_ARG(QJsonObject, answer), Q_ARG(int, body.value("__id").toInt()))
                                  : QMetaObject::invokeMethod(&commodity, operation,
                                      Q_RETURN_ARG(QJsonObject, answer), Q_ARG(QJsonObject, body)));
    QVERIFY2(answer == expected, QJsonDocument(answer).toJson());
    QCOMPARE(state(), before);
    // The failed statement is kept once.
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "1" });
}

void CommodityTest::remoteCommands_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QJsonObject>("expected"); // members of the reply
    QTest::addColumn<QString>("check"); // a read that shows the change; empty: nothing changed

    // Signals such as addUnitss and addSurpluss are bridge method names with an s added. Plain
    // arguments travel under the keys 0, 1 and so on, in the order of the parameters.
    const int counter = WebsocketC::PageRelay;
    QTest::newRow("unit added, its name at key 0")
        << counter << "addUnitss"
        << R"({"0": "听"})" << reply(200, "添加成功") << "select name from commodityUnits where id = 4|听";
    QTest::newRow("unit renamed, id at key 0 and name at key 1")
        << counter << "updateUnitss"
        << R"({"0": 2, "1": "袋"})" << reply(200, "修改成功")
        << "select name from commodityUnits where id = 2|袋";
    QTest::newRow("area list, its ids at key 0") << counter << "listAreas"
                                                 << R"({"0": "1"})" << reply(200, "列表查询成功") << "";
    // A missing key ends up as 0, the id of the default area, so an incomplete request meets that
    // guard and deletes nothing.
    QTest::newRow("area delete without key 0 is the default area")
        << counter << "deleteAreas"
        << "{}" << reply(400, "删除失败，默认区域不允许删除") << "";
    // Over all areas: 20 left + 2 new - 4 open = 18.
    QTest::newRow("stock-in from the counter")
        << counter << "addSurpluss"
        << R"({"id": 5, "number": 2, "area_id": 2, "cost_price": 1.5})" << reply(200, "添加库存成功")
        << "select repertory from commodity where id = 5|18";
    // area_id is echoed as the text it was sent as. Cola is the one commodity with stock in area
    // 2, hence a total of 1.
    QTest::newRow("catalogue list answers with the asked area")
        << counter << "commodityLists"
        << R"({"area_id": "2"})" << QJsonObject { { "status", 200 }, { "total", 1 }, { "area_id", "2" } }
        << "";
    // Deleting sets is_del to 2, a different value from the 1 that commodity 6 starts with.
    QTest::newRow("commodity delete, its id at key 0")
        << counter << "deleteCommoditys"
        << R"({"0": 6})" << QJsonObject { { "status", 200 }, { "id", 6 } }
        << "select is_del from commodity where id = 6|2";
    // The key is the position: commodity 7 stands at key 1 and gets sort 1.
    QTest::newRow("display order") << counter << "commoditySorts"
                                   << R"({"0": {"id": 6}, "1": {"id": 7}})" << reply(200, "修改成功")
                                   << "select sort from commodity where id = 7|1";
    // The counter may send this signal, and a stock-in without a cost succeeds elsewhere in these
    // tests, so the origin of the request is what makes it fail.
    QTest::newRow("stock-in from a customer's mini-program")
        << int(WebsocketC::MiniProgram) << "addSurpluss"
        << R"({"id": 5, "number": 2, "area_id": 2})" << QJsonObject { { "status", 400 } } << "";
}

void CommodityTest::remoteCommands()
{
    QFETCH(int, server);
    QFETCH(QString, signal);
    QFETCH(QString, data);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, check);
    g_bHasRemoteClient = true;
    const QStringList before = state();
    // A client of its own on the filled table. The test opens no connection; fsend() hands the
    // command's answer straight back.
    WebsocketC client(&Remote::CommandTable::instance());
    const QJsonObject answer = client.fsend("commodity", signal, json(data.toUtf8()), server, "c1", true);
    // Just the members named in the row are compared, so lists in an answer need not be spelled
    // out. A missing member reads as undefined and fails.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(answer.value(it.key()) == it.value(), QJsonDocument(answer).toJson());
    // An empty check stands for a read or a refusal, and neither may change the tables or the
    // queue. Otherwise check holds a query and its expected value, split at the | sign, so the
    // query itself cannot contain that character.
    if (check.isEmpty())
        QCOMPARE(state(), before);
    else
        QCOMPARE(LocalSql::column(check.section('|', 0, 0)), QStringList { check.section('|', 1) });
}

// Q_OBJECT is used in a .cpp file here, so the .moc file has to be included below for the class's
// meta-object to be defined.
QTEST_MAIN(CommodityTest)
#include "CommodityTest.moc"
