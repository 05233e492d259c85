/*
 * Drives Commodity's stock calls with JSON requests against a local SQLite database that is
 * rebuilt and refilled before each test and data row, then checks both the reply and the rows left
 * in the tables. Tests of refusals take a snapshot of the tables, make the call and compare again;
 * where a failure has to be forced, an SQL trigger aborts one chosen statement so that the writes
 * before it must be undone. Expected row ids follow from the fixture and from the order of calls
 * within a test, so an added insert shifts them. The last test sends the same requests through the
 * remote command table, which is filled once for the whole run.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "db/TransactionScope.h"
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

// The stock room through the commodity bridge: units taken out of a chosen batch, transfers
// between areas and their revocation, the correction of a batch's cost; refusals and failures
// leave every table and the mirror queue as they were.
class StockRoomTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots in the order of declaration, except for these three and the _data
    // slots: initTestCase() runs once, init() and cleanup() around each test function and each of
    // its data rows.
    void initTestCase();
    void init();
    void cleanup();

    void stockOut();
    void stockOutRefusals_data();
    void stockOutRefusals();
    void stockOutPushesTheListAfterTheCommit();
    void transfer();
    void transferWalk_data();
    void transferWalk();
    void transferRefusals_data();
    void transferRefusals();
    void revocation();
    void revocationFailingHalfWay_data();
    void revocationFailingHalfWay();
    void unitsHeldByOpenBills_data();
    void unitsHeldByOpenBills();
    void transferList_data();
    void transferList();
    void costCorrection();
    void costCorrectionOfAGift();
    void costCorrectionRefusals_data();
    void costCorrectionRefusals();
    void remoteCommands_data();
    void remoteCommands();

private:
    // These two are plain private functions, not slots, so Qt Test doesn't run them as tests.
    static QStringList state();
    static void sellFromBatch2();

    // Made once and kept for the whole run, as each new app directory's configuration points to
    // its ca.pem.
    TestCertificates m_certificates;
    // Replaced in init() and dropped in cleanup(), so a row's writes can't reach the next one.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that doesn't parse as a JSON object gives an empty object, not an error: a typo in a
// request then shows up as the wrong refusal.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// The tests mostly compare this with the whole answer, so a member beyond status and message fails
// them too.
QJsonObject reply(int status, const QString &message)
{
    return QJsonObject { { "status", status }, { "message", message } };
}

// The refusal for too few units. It stands alone when the area has nothing unpaid; otherwise the
// tests append the goods' name and the count of unpaid units.
const char *const kShort = "修改失败，当前区域库存不够扣减，请检查是否存在未结账的商品";

} // namespace

// A snapshot for "nothing changed" checks. It includes the error table, so it fits refusals that
// log nothing; tests that force a statement to fail compare chosen tables and count the error rows
// separately.
QStringList StockRoomTest::state()
{
    QStringList rows;
    // Ordering by rowid makes two snapshots comparable as lists, since SQLite promises no order
    // without it.
    for (const char *table :
        { "commodity", "commodityInventoryRecord", "commodityAllot", "commodityProfit", "userBuyRecord", "error", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void StockRoomTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    // The table is a shared instance, so it is filled here once and not in init();
    // remoteCommands() looks its signals up in it.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

// Gives each data row the same start: new database, fixed time, known operator and the stock
// below. The ids given here matter, as the tests expect the next inventory row to be 5 and the
// first transfer record to be 1.
void StockRoomTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // Movement and transfer rows are compared with their time written out as 2026-12-14 15:00:00,
    // which needs a clock that stands still.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    // Set back for each row because the push test and remoteCommands() switch it on and a global
    // outlives the test that changed it.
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

// Qt Test calls this after a failed test as well, so a pinned clock or an old database doesn't
// carry over.
void StockRoomTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// Follows one stock-out through its three writes: the batch's surplus, the running total of the
// goods and a movement row. A second call then shows that units on an open bill reduce what may
// leave an area.
void StockRoomTest::stockOut()
{
    Commodity commodity;
    // The whole batch: the area holds 15 with nothing unpaid (paid and refunded lines don't count).
    QCOMPARE(commodity.subSurplus(json(R"({"id": 1, "number": 5})")), reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id = 1"), QStringList { "0" });
    // The running total falls by the units taken, 15 - 5 = 10; the call on batch 3 below brings it
    // to 10 - 2 = 8.
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "10" });
    // Id 5 is the next after the fixture's four rows. A stock-out is recorded as a negative number
    // with surplus 0, so the row can never serve as a batch to take from.
    QCOMPARE(LocalSql::rows("select area_id,admin_name,number,time,commodity_name,commodity_id,cost_price,"
                            "surplus,allot,record_id,job_id from commodityInventoryRecord where id = 5"),
        QStringList { "1|店长|-5|2026-12-14 15:00:00|可乐|5|0|0|0|0|0" });
    const QStringList mirror = LocalSql::column("select value from sql order by id");
    // One queue entry per write, in the order of the writes: batch, running total, movement row.
    // The checks below rely on that order.
    QCOMPARE(mirror.size(), 3);
    QVERIFY2(mirror[0].contains("surplus=0"), qPrintable(mirror[0]));
    QVERIFY2(mirror[1].contains("repertory = repertory -5"), qPrintable(mirror[1]));
    QVERIFY2(mirror[2].contains("mirt_sync_commodityInventoryRecord"), qPrintable(mirror[2]));

    // In the store 10 lie in the batch but 8 are sold to an open bill: 2 may go.
    QCOMPARE(commodity.subSurplus(json(R"({"id": 3, "number": 2})")), reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id = 3"), QStringList { "8" });
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "8" });
}

// The rows without a trigger are refused for what the request asks or what the stock holds; the
// last two are valid requests whose writes are made to fail.
void StockRoomTest::stockOutRefusals_data()
{
    // The test function fetches the columns by these names and types, so a rename here needs the
    // same rename in its QFETCH lines.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("trigger"); // a statement made to fail, or none
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject atLeastOne = reply(400, "修改失败,出库数量至少为1");
    // Zero and negative numbers share one refusal. A negative one let through would add units to
    // the batch instead of taking them.
    QTest::newRow("zero") << R"({"id": 1, "number": 0})" << "" << atLeastOne;
    QTest::newRow("minus five") << R"({"id": 1, "number": -5})" << "" << atLeastOne;
    // Sent as a string, because JSON has no such number. Text that isn't a plain whole number gets
    // the same refusal as a number below 1.
    QTest::newRow("minus minus five, as text") << R"({"id": 1, "number": "--5"})" << "" << atLeastOne;
    // Not cut down to 2: a fraction is refused as a whole.
    QTest::newRow("a fraction") << R"({"id": 1, "number": 2.5})" << "" << atLeastOne;
    QTest::newRow("above the area's available count, open bills count")
        << R"({"id": 3, "number": 3})"
        << "" << reply(400, QString(kShort) + "，可乐有8个未结账");
    // The bar holds 15 in all, but batch 1 only 5. A stock-out takes from the named batch alone
    // and doesn't go on to batch 2, and as the bar has nothing unpaid the message has no tail.
    QTest::newRow("within the area, above the batch") << R"({"id": 1, "number": 6})" << "" << reply(400, kShort);
    // Row 4 is a movement with surplus 0, so even one unit is too many although its area has
    // plenty.
    QTest::newRow("an outgoing row holds nothing") << R"({"id": 4, "number": 1})" << "" << reply(400, kShort);
    QTest::newRow("unknown batch") << R"({"id": 99, "number": 1})" << ""
                                   << reply(400, "修改失败,库存批次不存在");
    // By the time the total is updated the batch has already been reduced from 10 to 6, so this
    // row shows that the batch is put back.
    QTest::newRow("the running total fails after the batch")
        << R"({"id": 2, "number": 4})" << "before update of repertory on commodity" << reply(400, "修改失败");
    // The movement row is the last of the three writes; its failure has to undo both the batch and
    // the running total.
    QTest::newRow("the movement row fails")
        << R"({"id": 2, "number": 4})" << "before insert on commodityInventoryRecord" << reply(400, "修改失败");
}

// Runs one request, with or without a failing statement, and expects the goods, the batches and
// the mirror queue to be the same before and after.
void StockRoomTest::stockOutRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, trigger);
    QFETCH(QJsonObject, expected);
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    // The error table is left out because a forced failure adds a row to it, which the last check
    // counts.
    const QStringList before = LocalSql::rows("select * from commodity")
        + LocalSql::rows("select * from commodityInventoryRecord") + LocalSql::rows("select * from sql");
    QCOMPARE(Commodity().subSurplus(json(request.toUtf8())), expected);
    QCOMPARE(LocalSql::rows("select * from commodity") + LocalSql::rows("select * from commodityInventoryRecord")
            + LocalSql::rows("select * from sql"),
        before);
    // A forced failure keeps its statement once.
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { trigger.isEmpty() ? "0" : "1" });
}

// Connects the shared client to a local TLS server and counts the commodity list frames that reach
// it after one refused and one successful stock-out.
void StockRoomTest::stockOutPushesTheListAfterTheCommit()
{
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    client->openConnection(cloud.url());
    // Waits for a first frame as well as for the connection. Both arrive through the event loop,
    // which qWaitFor keeps running.
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    g_bHasRemoteClient = true;
    // Counts anew on each call and looks at channel and signal, since the server also collects
    // other frames, such as the one awaited above.
    auto pushes = [&] {
        return std::count_if(cloud.frames.begin(), cloud.frames.end(), [](const QJsonObject &f) {
            return f.value("channel") == QLatin1String("commodity")
                && f.value("signal") == QLatin1String("commodityLists");
        });
    };

    // A refusal pushes nothing.
    QCOMPARE(Commodity().subSurplus(json(R"({"id": 1, "number": 6})")).value("status").toInt(), 400);
    QCOMPARE(Commodity().subSurplus(json(R"({"id": 1, "number": 1})")).value("status").toInt(), 200);
    // The frame is sent and received asynchronously, so the count is polled while the event loop
    // runs instead of being read once.
    QTRY_COMPARE(pushes(), 1);
    // The client is a shared instance and would otherwise outlive the local server, which ends
    // with this function.
    client->closeConnection();
}

// Checks the rows of a transfer that spans two batches, then the limit that open bills set on the
// source area.
void StockRoomTest::transfer()
{
    Commodity commodity;
    // Bar to store: batch 1 (5 at 2.5) empties, batch 2 (10 at 3.456) keeps 8.
    QCOMPARE(commodity.allot(json(R"({"remark": "补货", "commodity": {"0": {"id": 5, "name": "可乐", "befor": 1,
                "after": 2, "number": 7}}})")),
        reply(200, "调拨成功"));
    // The four counts are free units, surplus less unpaid: the bar goes from 15 to 15 - 7 = 8, the
    // store from 10 - 8 = 2 to 2 + 7 = 9.
    QCOMPARE(LocalSql::rows("select befor_original_count,befor_later_count,after_original_count,after_later_count,"
                            "admin_name,commodity_id,name,befor,\"after\",number,time,remark,id,status,job_id "
                            "from commodityAllot"),
        QStringList { "15|8|2|9|店长|5|可乐|1|2|7|2026-12-14 15:00:00|补货|1|0|0" });
    // The oldest batch goes first: 5 of the 7 units empty batch 1 and the other 2 come out of
    // batch 2.
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id in (1,2) order by id"),
        QStringList({ "0", "8" }));
    // Each batch touched leaves a pair of rows: a negative one in the source with surplus 0, and a
    // positive one in the target that is a new batch with its full surplus. Both carry the source
    // batch's cost, so 5 units at 2.5 and 2 at 3.456 stay apart, and record_id ties them to the
    // transfer.
    QCOMPARE(LocalSql::rows("select remark,admin_name,number,time,commodity_name,commodity_id,cost_price,surplus,"
                            "allot,area_id,record_id from commodityInventoryRecord where id > 4 order by id"),
        QStringList({ "补货|店长|-5|2026-12-14 15:00:00|可乐|5|2.5|0|1|1|1",
            "补货|店长|5|2026-12-14 15:00:00|可乐|5|2.5|5|1|2|1",
            "补货|店长|-2|2026-12-14 15:00:00|可乐|5|3.456|0|1|1|1",
            "补货|店长|2|2026-12-14 15:00:00|可乐|5|3.456|2|1|2|1" }));
    // A move between areas leaves the running total alone, as no unit enters or leaves the stock.
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "15" });
    // The record, and per batch its update and two rows.
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "7" });

    // 10 in the batches, 2 of them sold to an open bill: those 2 stay for the bill, 8 may go.
    QVERIFY(LocalSql::runAll({
        "insert into commodityInventoryRecord (id,commodity_id,commodity_name,area_id,number,surplus,cost_price) "
        "values (20,6,'雪碧',3,10,10,1.5)",
        "insert into userBuyRecord (commodity_id,area_id,billing_record_id,number,is_pay,is_refund) values "
        "(6,3,45,2,0,0)" }));
    // 10 lie in the batch and 2 are unpaid, so 10 is refused and the message names the 2; exactly
    // 8 passes in the next call.
    QCOMPARE(commodity.allot(json(R"({"commodity": {"0": {"id": 6, "name": "雪碧", "befor": 3, "after": 1,
                "number": 10}}})")),
        reply(400, "雪碧库存不足，无法调拨商品，雪碧有2个未结账"));
    QCOMPARE(commodity.allot(json(R"({"commodity": {"0": {"id": 6, "name": "雪碧", "befor": 3, "after": 1,
                "number": 8}}})")),
        reply(200, "调拨成功"));
    // Free units again: 10 - 2 = 8 in the source before and 0 after, 0 in the target before and 8
    // after.
    QCOMPARE(
        LocalSql::rows("select befor_original_count,befor_later_count,after_original_count,after_later_count "
                       "from commodityAllot where id = 2"),
        QStringList { "8|0|0|8" });
    // The source count is 0 but the batch still has 2 units, those the open bill will take when it
    // is settled.
    QCOMPARE(
        LocalSql::column("select surplus from commodityInventoryRecord where id = 20"), QStringList { "2" });
}

// Each row lists source batches, a target area and a number to move. Since ids rise with
// insertion, "oldest first" is the order in which the batches are written.
void StockRoomTest::transferWalk_data()
{
    QTest::addColumn<QString>("batches"); // surplus:cost of the source batches, oldest first
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("left"); // their surplus afterwards
    QTest::addColumn<QString>("incoming"); // number:cost of the target's new batches

    QTest::newRow("10, move 4") << "10:2.5" << 2 << 4 << "6" << "4:2.5";
    // 6 units take all 3 of the first batch and 3 of the second, leaving 0 and 5 - 3 = 2. The
    // incoming batches keep 1.2 and 3.456 instead of one averaged cost.
    QTest::newRow("3 and 5, move 6") << "3:1.2,5:3.456" << 2 << 6 << "0,2" << "3:1.2,3:3.456";
    // 3 + 5 = 8: the walk may empty the last batch without being refused.
    QTest::newRow("exactly the stock") << "3:1.5,5:2.25" << 2 << 8 << "0,0" << "3:1.5,5:2.25";
    // Source and target are both area 8: the old batch falls to 6 and a new one of 4 appears
    // beside it at the same cost.
    QTest::newRow("into the same area") << "10:12345.678" << 8 << 4 << "6" << "4:12345.678";
}

// Works with its own goods and area, both numbered 8, so that the fixture's batches and open bills
// don't enter the counts.
void StockRoomTest::transferWalk()
{
    QFETCH(QString, batches);
    QFETCH(int, target);
    QFETCH(int, number);
    QFETCH(QString, left);
    QFETCH(QString, incoming);
    QStringList ids;
    for (const QString &batch : batches.split(',')) {
        QVERIFY(LocalSql::run(QString("insert into commodityInventoryRecord (commodity_id,commodity_name,area_id,"
                                      "number,surplus,cost_price) values (8,'花生',8,%1,%1,%2)")
                                  .arg(batch.section(':', 0, 0), batch.section(':', 1))));
        // Remembers the id of the batch just inserted, so that the check after the transfer reads
        // the source batches only and not the new ones, which may lie in the same area.
        ids << LocalSql::column("select max(id) from commodityInventoryRecord").value(0);
    }
    const QString request = QString(R"({"commodity": {"0": {"id": 8, "name": "花生", "befor": 8, "after": %1,
        "number": %2}}})").arg(target).arg(number);
    QCOMPARE(Commodity().allot(json(request.toUtf8())), reply(200, "调拨成功"));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id in (" + ids.join(',')
                 + ") order by id").join(','),
        left);
    // The positive rows of record 1 are the incoming batches. The source batches are positive too,
    // but don't carry that record id.
    QCOMPARE(LocalSql::column("select number || ':' || cost_price from commodityInventoryRecord where number > 0 "
                              "and record_id = 1 and area_id = "
                 + QString::number(target) + " order by id")
                 .join(','),
        incoming);
    // Outgoing and incoming rows cancel out, so a transfer as a whole neither makes nor loses
    // units.
    QCOMPARE(LocalSql::column("select sum(number) from commodityInventoryRecord where record_id = 1"),
        QStringList { "0" });
}

// Covers refusals by request, by stock and by a failing write. Where the first item or batch could
// have been moved, nothing of it may stay behind.
void StockRoomTest::transferRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("trigger"); // a statement made to fail, or none
    QTest::addColumn<QJsonObject>("expected");

    // The one success among these rows: an empty list is answered with 200, and it belongs here
    // because it must write nothing either.
    QTest::newRow("nothing to move") << R"({"commodity": {}})" << "" << reply(200, "调拨成功");
    // The first item is valid by itself; the second one's zero refuses the whole request,
    // including the first.
    QTest::newRow("second item moves none")
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 2},
              "1": {"id": 5, "name": "可乐", "befor": 2, "after": 1, "number": 0}}})"
        << "" << reply(400, "挑拨数量必须大于0");
    // The bar has 5 + 10 = 15 units, one fewer than asked for. None are unpaid there, so the
    // message has no count at its end.
    QTest::newRow("more than the area's batches")
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 16}}})" << ""
        << reply(400, "可乐库存不足，无法调拨商品");
    // 9 and 7 each fit into 15, but after the first item only 6 are left. Items of one request
    // must be measured against what the earlier ones leave, not each against the starting stock.
    QTest::newRow("two items each within, together over the batches")
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 9},
              "1": {"id": 5, "name": "可乐", "befor": 1, "after": 3, "number": 7}}})"
        << "" << reply(400, "可乐库存不足，无法调拨商品");
    // A status of 1 with an id refers to an existing transfer record. Record 9 doesn't exist, so
    // the request is refused although the goods are there.
    QTest::newRow("replay of no record")
        << R"({"status": 1, "id": 9, "commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2,
              "number": 2}}})"
        << "" << reply(400, "调拨失败,调拨记录不存在");
    // 7 units split into 5 and 2, so the condition new.number = 2 meets only the second batch's
    // incoming row; its outgoing row has -2. Batch 1 has been moved by then and must come back.
    QTest::newRow("the second batch's incoming row fails half way")
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 7}}})"
        << "before insert on commodityInventoryRecord when new.number = 2" << reply(400, "调拨失败");
    // Only batch 2 has this id, so the update of batch 1 succeeds first and then has to be undone.
    QTest::newRow("the second batch's update fails half way")
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 7}}})"
        << "before update on commodityInventoryRecord when old.id = 2" << reply(400, "调拨失败");
    QTest::newRow("the record fails")
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 7}}})"
        << "before insert on commodityAllot" << reply(400, "调拨失败");
}

// Same pattern as stockOutRefusals(), with the transfer records in the snapshot in place of the
// goods, as a transfer writes no running total.
void StockRoomTest::transferRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, trigger);
    QFETCH(QJsonObject, expected);
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = LocalSql::rows("select * from commodityAllot")
        + LocalSql::rows("select * from commodityInventoryRecord") + LocalSql::rows("select * from sql");
    QCOMPARE(Commodity().allot(json(request.toUtf8())), expected);
    QCOMPARE(LocalSql::rows("select * from commodityAllot") + LocalSql::rows("select * from commodityInventoryRecord")
            + LocalSql::rows("select * from sql"),
        before);
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { trigger.isEmpty() ? "0" : "1" });
}

// Takes one transfer through its life: standing, revocation refused for want of units, revoked
// after new stock came in, and refused from then on. The steps build on each other's rows and
// can't be reordered.
void StockRoomTest::revocation()
{
    Commodity commodity;
    const QJsonObject toUpstairs = json(R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 3,
        "number": 4}}})");
    // Batch 1 gives 4 of its 5 units. Row 5 is the outgoing movement and row 6 the new batch
    // upstairs, which is the id the stock-out below uses.
    QCOMPARE(commodity.allot(toUpstairs), reply(200, "调拨成功"));
    // A bare replay of the standing record, either way round, would move the units without
    // marking it: refused, nothing moved.
    const QStringList standing = state();
    for (const char *request : { R"({"status": 1, "id": 1, "commodity": {"0": {"id": 5, "name": "可乐", "befor": 3,
                                     "after": 1, "number": 4}}})",
             R"({"status": 1, "id": 1, "remark": "撤销调拨", "commodity": {"0": {"id": 5, "name": "可乐", "befor": 1,
                 "after": 3, "number": 4}}})" })
        QCOMPARE(commodity.allot(json(request)), reply(400, "调拨失败"));
    QCOMPARE(state(), standing);
    // Upstairs sells 2 of them by stock-out (the other 2 are its open bill's): the way back is
    // refused and the record stays standing.
    QCOMPARE(commodity.subSurplus(json(R"({"id": 6, "number": 2})")), reply(200, "修改成功"));
    const QStringList before = state();
    // Upstairs holds 4 - 2 = 2 units and both are unpaid, so none of the 4 needed are free.
    QCOMPARE(commodity.allotRevocation(json(R"({"id": 1})")),
        reply(400, "可乐库存不足，无法调拨商品，可乐有2个未结账"));
    QCOMPARE(state(), before);
    // The record is marked only when the units do go back; a refused revocation can therefore be
    // tried again, as happens below.
    QCOMPARE(LocalSql::column("select status from commodityAllot where id = 1"), QStringList { "0" });

    // Once 4 more come in upstairs at 4, the revocation takes 4 oldest first and works, leaving
    // the open bill its 2.
    QCOMPARE(commodity
                 .addSurplus(json(R"({"id": 5, "number": 4, "area_id": 3, "cost_price": 4,
        "commodity_name": "可乐"})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(commodity.allotRevocation(json(R"({"id": 1})")), reply(200, "调拨成功"));
    // Read without a condition on purpose: the single value shows that a revocation marks the
    // existing record and adds no second one.
    QCOMPARE(LocalSql::column("select status from commodityAllot"), QStringList { "1" });
    // 2 left in batch 6 plus 4 new ones make 6; 4 go back and 2 stay.
    QCOMPARE(LocalSql::column("select sum(surplus) from commodityInventoryRecord where area_id = 3"),
        QStringList { "2" });
    // The way back follows the same oldest-first walk: 2 units at 2.5 from the moved batch, then 2
    // at 4 from the new one. The bar thus receives the batches upstairs had, with their costs, and
    // not its own old batch. The rows carry the id of the original record.
    QCOMPARE(LocalSql::rows("select remark,number,cost_price,surplus,area_id,record_id from commodityInventoryRecord "
                            "where remark = '撤销调拨' order by id"),
        QStringList({ "撤销调拨|-2|2.5|0|3|1", "撤销调拨|2|2.5|2|1|1", "撤销调拨|-2|4|0|3|1", "撤销调拨|2|4|2|1|1" }));

    // The mark works once: a second revocation would otherwise move the units back again.
    QCOMPARE(commodity.allotRevocation(json(R"({"id": 1})")), reply(400, "本次调拨已撤销"));
    // A replay of a revoked record straight through the transfer moves nothing either.
    QCOMPARE(commodity.allot(json(R"({"status": 1, "id": 1, "commodity": {"0": {"id": 5, "name": "可乐",
        "befor": 1, "after": 3, "number": 1}}})")),
        reply(400, "本次调拨已撤销"));
    QCOMPARE(commodity.allotRevocation(json(R"({"id": 9})")), reply(400, "撤销错误"));
}

// Both rows stop a revocation after it has begun to write. The different messages tell whether the
// mark or the move itself failed.
void StockRoomTest::revocationFailingHalfWay_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QJsonObject>("expected");

    // Here the units are already back in the bar when marking the record fails, so move and mark
    // must be undone together. Otherwise the record would still stand and could be revoked again.
    QTest::newRow("the mark after the units went back") << "before update on commodityAllot" << reply(400, "撤销失败");
    // On the way back area 1 is the target, so the store's outgoing row passes and the bar's
    // incoming row is the one that fails.
    QTest::newRow("a batch on the way back") << "before insert on commodityInventoryRecord when new.area_id = 1"
                                             << reply(400, "调拨失败");
}

void StockRoomTest::revocationFailingHalfWay()
{
    QFETCH(QString, trigger);
    QFETCH(QJsonObject, expected);
    // Into the store, whose 2 free units and the 4 moved in cover the way back.
    QCOMPARE(Commodity().allot(json(R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2,
        "number": 4}}})")),
        reply(200, "调拨成功"));
    // Has to come after the transfer: its outgoing row lies in area 1 and would set off the second
    // trigger.
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = LocalSql::rows("select * from commodityAllot")
        + LocalSql::rows("select * from commodityInventoryRecord") + LocalSql::rows("select * from sql");
    QCOMPARE(Commodity().allotRevocation(json(R"({"id": 1})")), expected);
    QCOMPARE(LocalSql::rows("select * from commodityAllot") + LocalSql::rows("select * from commodityInventoryRecord")
            + LocalSql::rows("select * from sql"),
        before);
    // The failure is logged once even though everything else it wrote is undone.
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "1" });
}

// Crosses two kinds of open bill with three ways of taking units, six rows in all. A revocation
// expects the transfer's message because it moves the units by the same rules.
void StockRoomTest::unitsHeldByOpenBills_data()
{
    QTest::addColumn<QString>("holder"); // what holds the 12 units sold and not yet paid
    QTest::addColumn<QString>("move");
    QTest::addColumn<QString>("refusal");

    const QString transfer = "雪碧库存不足，无法调拨商品，雪碧有12个未结账";
    const QString stockOut = QString(kShort) + "，雪碧有12个未结账";
    for (const char *holder : { "running table", "parked order" }) {
        QTest::addRow("%s, transfer", holder) << holder << "transfer" << transfer;
        QTest::addRow("%s, stock-out", holder) << holder << "stock-out" << stockOut;
        QTest::addRow("%s, revocation", holder) << holder << "revocation" << transfer;
    }
}

// 12 units come into the bar by a transfer and are all sold to an open bill, a table's or a
// parked order's: no move takes them, and the bill's settlement then finds them where it sold
// them. The batches of both areas come to what their movement rows brought less what was sold.
void StockRoomTest::unitsHeldByOpenBills()
{
    QFETCH(QString, holder);
    QFETCH(QString, move);
    QFETCH(QString, refusal);
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    g_strIsChain = QStringLiteral("0");
    g_strOpenTime = QStringLiteral("08");
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,type,units,is_del,repertory,price,allow_mumber_card_pay) values "
        "(9,'雪碧',1,1,0,12,3,1)",
        "insert into commodityInventoryRecord "
        "(id,commodity_id,commodity_name,area_id,number,surplus,cost_price) "
        "values (30,9,'雪碧',2,12,12,1.5)",
    }));
    Commodity commodity;
    QCOMPARE(commodity.allot(json(R"({"commodity": {"0": {"id": 9, "name": "雪碧", "befor": 2, "after": 1,
        "number": 12}}})")),
        reply(200, "调拨成功"));
    // Looks the new batch up by its surplus, since its id is needed for the stock-out. The
    // outgoing row of the same transfer lies in area 2.
    const QString incoming
        = LocalSql::column("select id from commodityInventoryRecord where commodity_id = 9 "
                           "and area_id = 1 and surplus = 12")
              .value(0);
    // A table's bill is written straight into the tables, while a parked order is made through
    // buyRecord() with is_pay 0. Both end as 12 unpaid units in the bar.
    const bool table = holder == QLatin1String("running table");
    if (table) {
        QVERIFY(LocalSql::runAll({
            "insert into billingRecord (id,type,order_id,merge_id) values (60,0,600,0)",
            "insert into userBuyRecord "
            "(commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
            "unit_price,org_unit_price,buy_unit_price,total_price,is_pay,is_refund) values "
            "(9,'雪碧',1,60,600,12,3,3,3,36,0,0)",
        }));
    } else {
        QCOMPARE(commodity
                     .buyRecord(json(R"({"is_pay":0,"remark":"","data":{"0":{"area_id":1,"commodity_id":9,
            "commodity_name":"雪碧","number":12,"unit_price":3}}})"))
                     .value("status")
                     .toInt(),
            200);
    }

    // Taken after the bill is opened, so that only the refused move lies between the two
    // snapshots.
    const QStringList before = state();
    QJsonObject answer;
    if (move == QLatin1String("transfer"))
        answer = commodity.allot(json(R"({"commodity": {"0": {"id": 9, "name": "雪碧", "befor": 1, "after": 2,
            "number": 1}}})"));
    else if (move == QLatin1String("stock-out"))
        answer = commodity.subSurplus(json(QString(R"({"id": %1, "number": 1})").arg(incoming).toUtf8()));
    else
        answer = commodity.allotRevocation(json(R"({"id": 1})"));
    QCOMPARE(answer, reply(400, refusal));
    QCOMPARE(state(), before);

    if (table) {
        // The close's own stock step, as the table's settlement runs it.
        BillingSnapshot bill;
        bill.id = 60;
        // The stock step runs inside a transaction opened here and is committed only after it has
        // succeeded.
        TransactionScope tx("StockRoomTest");
        QVERIFY(CheckoutMgr::GetInstance().processCommodityInventory(600, bill, {}, {}));
        QVERIFY(tx.commit());
    } else {
        // The order's id was given out by buyRecord(), so it is read back. The payment of 36 is 12
        // units at 3.
        const QString order = LocalSql::column("select id from orders where type = 2").value(0);
        const QJsonObject paid = Orders().newOrderPay(json(
            QString(R"({"id":%1,"pay":{"0":{"type":3,"money":36,"is_online_pay":0}}})").arg(order).toUtf8()));
        QCOMPARE(paid.value("message").toString(), QStringLiteral("支付成功"));
    }
    // The profit rows account for all 12 units, so the settlement found each of them in a batch.
    QCOMPARE(LocalSql::column("select sum(number) from commodityProfit where commodity_id = 9"),
        QStringList { "12" });
    // Per area, the left value is what the batches hold and the right one is the movements less
    // the units sold. Bar: 12 came in and 12 were sold. Store: 12 - 12 moved out and nothing sold.
    // Both give 0|0; a sale charged to the wrong area's batch would upset the right-hand value.
    for (const char *area : { "1", "2" })
        QCOMPARE(
            LocalSql::column(QString("select (select coalesce(sum(surplus),0) from commodityInventoryRecord "
                                     "where commodity_id = 9 and area_id = %1) || '|' || ((select "
                                     "coalesce(sum(number),0) from commodityInventoryRecord where "
                                     "commodity_id = 9 and area_id = %1) - (select coalesce(sum(p.number),0) "
                                     "from commodityProfit p join commodityInventoryRecord b on b.id = "
                                     "p.inventory_id where p.commodity_id = 9 and b.area_id = %1))")
                                 .arg(area)),
            QStringList { "0|0" });
}

// Runs against the three records written in transferList(): 1 from area 1 to 2, 2 from 2 to 1 and
// revoked, 3 from 2 to 9.
void StockRoomTest::transferList_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("ids"); // of the page, in order
    QTest::addColumn<int>("total");

    QTest::newRow("all, newest first") << "{}" << "3,2,1" << 3;
    QTest::newRow("revoked ones") << R"({"status": 1})" << "2" << 1;
    // Page 2 with one row each is the second newest, record 2. The total still counts all 3, so it
    // can't be taken from the length of the page.
    QTest::newRow("a page of one counts them all") << R"({"page": {"page": 2, "limit": 1}})" << "2" << 3;
    // The last day counts in full: record 2 at 23:59:59 is in, record 3 at midnight of the next
    // day is out.
    QTest::newRow("both days") << R"({"sqlStartTime": "2026-12-01", "sqlEndTime": "2026-12-02"})" << "2,1" << 2;
    // This day is later than all three records, so the list would be empty if the start were
    // applied without an end.
    QTest::newRow("first day alone limits nothing") << R"({"sqlStartTime": "2026-12-10"})" << "3,2,1" << 3;
    QTest::newRow("last day alone limits nothing") << R"({"sqlEndTime": "2026-12-01"})" << "3,2,1" << 3;
    QTest::newRow("from an area") << R"({"befor": 2})" << "3,2" << 2;
    QTest::newRow("to an area") << R"({"after": 2})" << "1" << 1;
    QTest::newRow("empty name") << R"({"name": ""})" << "3,2,1" << 3;
    // The name is matched in part, and the quote has to reach the query as data: it would
    // otherwise end the SQL string early.
    QTest::newRow("part of a name with a quote") << R"({"name": "o'c"})" << "3" << 1;
    QTest::newRow("between is dropped") << R"({"between": "x", "name": "可"})" << "2,1" << 2;
    // Joined into the SQL as text this would match all three records; compared as a value it
    // matches none.
    QTest::newRow("a filter value stays a value") << R"({"status": "0 or 1=1"})" << "" << 0;
    // The key names no column. The answer is an empty list and still status 200, not an error.
    QTest::newRow("a filter on no column") << R"({"status = 0 or 1": 1})" << "" << 0;
}

// Compares ids in page order, the total, and the area names that are added to each row from the
// global map of areas.
void StockRoomTest::transferList()
{
    QFETCH(QString, request);
    QFETCH(QString, ids);
    QFETCH(int, total);
    g_jsonCommodityArea = QJsonObject { { "1", "吧台" }, { "2", "仓库" } };
    QVERIFY(LocalSql::run("insert into commodityAllot (id,name,befor,\"after\",number,time,status,commodity_id) values "
                          "(1,'可乐',1,2,4,'2026-12-01 10:00:00',0,5),(2,'可乐',2,1,4,'2026-12-02 23:59:59',1,5),"
                          "(3,'Dr. o''clock',2,9,1,'2026-12-03 00:00:00',0,7)"));
    // Listing only reads, so even the error table and the mirror queue must stay the same.
    const QStringList before = state();
    const QJsonObject answer = Commodity().allotList(json(request.toUtf8()));
    QCOMPARE(state(), before);
    QCOMPARE(answer.value("status").toInt(), 200);
    QCOMPARE(answer.value("message").toString(), QString("查询成功！"));
    QCOMPARE(answer.value("total").toInt(), total);
    const QJsonObject rows = answer.value("data").toObject();
    QStringList listed;
    // Reads the rows by number because the data is an object keyed "0", "1" and so on, and
    // QJsonObject iterates its keys sorted as text, which isn't page order once there are ten.
    for (int i = 0; i < rows.size(); ++i)
        listed << rows.value(QString::number(i)).toObject().value("id").toVariant().toString();
    QCOMPARE(listed.join(','), ids);
    for (const QJsonValue row : rows) {
        const QString befor = row.toObject().value("befor").toVariant().toString();
        QCOMPARE(row.toObject().value("beforArea").toString(), befor == "1" ? QString("吧台") : QString("仓库"));
        // Area 9 isn't in the map, so its name comes out empty while the row itself stays in the
        // list.
        if (row.toObject().value("after").toVariant().toString() == "9")
            QCOMPARE(row.toObject().value("afterArea").toString(), QString());
    }
}

// Batch 2 (cola in the bar, 3.456 a unit) gave units to two paid orders, to a points exchange
// whose record id is also an order's id, to an unpaid and to a refunded order; batch 1 to one
// more sale.
void StockRoomTest::sellFromBatch2()
{
    // The stored profits follow from the old cost: 3 × 9.9 - 3 × 3.456 = 19.33 for order 70, and
    // -2 × 3.456 = -6.912 for the exchange. Order 70 also has a line in area 2 at 1 a unit, which
    // must not enter the price of units from the bar's batch. unit_price differs from
    // buy_unit_price so that using the wrong one shows.
    QVERIFY(LocalSql::runAll({
        "insert into userBuyRecord (commodity_id,area_id,order_id,number,unit_price,buy_unit_price,is_pay,is_refund) "
        "values (5,1,70,2,12,9.9,1,0),(5,1,70,1,12,9.9,1,0),(5,2,70,1,12,1,1,0),(5,1,71,7,250000,200000.5,1,0),"
        "(5,1,72,1,12,12,0,0),(5,1,73,1,12,12,1,1)",
        "insert into commodityProfit (id,number,commodity_id,price,time,inventory_id,order_id,type) values "
        "(1,3,5,19.33,'2026-12-13 20:00:00',2,70,1),(2,7,5,1399979.31,'2026-12-13 20:00:00',2,71,1),"
        "(3,2,5,-6.912,'2026-12-13 20:00:00',2,70,0),(4,1,5,5,'2026-12-13 20:00:00',2,72,1),"
        "(5,1,5,6,'2026-12-13 20:00:00',2,73,1),(6,1,5,7.4,'2026-12-13 20:00:00',1,71,1)",
    }));
}

// Changes a batch's cost and follows it into the profit rows of what was sold from that batch,
// then repeats it for a batch without sales.
void StockRoomTest::costCorrection()
{
    sellFromBatch2();
    // Every column that the request tries to change besides the cost is in this list; cost_price
    // is left out because it is meant to differ.
    const QString batches = "select id,commodity_id,commodity_name,area_id,number,surplus,admin_name,time,allot,"
                            "record_id from commodityInventoryRecord order by id";
    const QStringList before = LocalSql::rows(batches) + LocalSql::rows("select * from commodity")
        + LocalSql::rows("select * from userBuyRecord");
    // Keys other than the cost are not the batch's to take.
    QCOMPARE(Commodity().updateCostPrice(json(R"({"id": 2, "cost_price": 6.46, "surplus": 99, "area_id": 3,
        "number": 1})")),
        reply(200, "修改成功"));
    // Only batch 2 changes, from 3.456 to 6.46.
    QCOMPARE(LocalSql::column("select cost_price from commodityInventoryRecord order by id"),
        QStringList({ "2.5", "6.46", "2", "0" }));
    QCOMPARE(LocalSql::rows(batches) + LocalSql::rows("select * from commodity")
            + LocalSql::rows("select * from userBuyRecord"),
        before);
    // Sales at what they charged less units × the stored cost: 3 × 9.9 − 3 × 6.46, and
    // 7 × 200000.5 − 7 × 6.46 in full, not cut to six digits; the exchange only costs; the unpaid,
    // the refunded and the other batch's rows keep theirs.
    QCOMPARE(LocalSql::column("select id || ':' || price from commodityProfit order by id"),
        QStringList({ "1:10.32", "2:1399958.28", "3:-12.92", "4:5.0", "5:6.0", "6:7.4" }));
    const QStringList mirror = LocalSql::column("select value from sql order by id");
    // One entry for the batch and one for each of the three profit rows rewritten; the rows left
    // alone queue nothing.
    QCOMPARE(mirror.size(), 4);
    QVERIFY2(mirror[0].contains("cost_price = 6.46 where ( id = 2)"), qPrintable(mirror[0]));
    // The amount is written out with four decimals. A short number format would turn 1399958.28
    // into an exponent or drop its cents.
    QVERIFY2(mirror[2].contains("price = 1399958.2800 where ( id = 2)"), qPrintable(mirror[2]));
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "0" });

    // A batch nothing was sold from: only its cost.
    QCOMPARE(Commodity().updateCostPrice(json(R"({"id": 3, "cost_price": "0"})")), reply(200, "修改成功"));
    // Zero is a valid cost, also when it is sent as text.
    QCOMPARE(LocalSql::column("select cost_price from commodityInventoryRecord where id = 3"), QStringList { "0" });
    // The four entries from before plus one for this batch.
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "5" });
}

// Goods given away brought nothing: corrected, their profit stays the units' cost as a loss, not
// what they would have been charged. A sale of the same batch that was paid follows its price.
void StockRoomTest::costCorrectionOfAGift()
{
    // Both orders are paid and charge 12 a unit; only is_free tells them apart. The gift goes from
    // -2 × 3.456 to -2 × 4 = -8, the sale from 12 - 3.456 to 12 - 4 = 8.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,is_free) values (80,2,1,1),(81,2,1,0)",
        "insert into userBuyRecord (commodity_id,area_id,order_id,number,unit_price,buy_unit_price,is_pay,is_refund) "
        "values (5,1,80,2,12,12,1,0),(5,1,81,1,12,12,1,0)",
        "insert into commodityProfit (id,number,commodity_id,price,time,inventory_id,order_id,type) values "
        "(1,2,5,-6.912,'2026-12-13 20:00:00',2,80,1),(2,1,5,8.544,'2026-12-13 20:00:00',2,81,1)",
    }));
    QCOMPARE(Commodity().updateCostPrice(json(R"({"id": 2, "cost_price": 4})")), reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select id || ':' || price from commodityProfit order by id"),
        QStringList({ "1:-8.0", "2:8.0" }));
}

// The breakage column holds a full statement and not just a trigger's condition, because the last
// row renames a column instead.
void StockRoomTest::costCorrectionRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("breakage"); // a statement that makes a step fail, or none
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject badCost = reply(400, "修改失败,成本价不正确");
    QTest::newRow("unknown batch") << R"({"id": 99, "cost_price": 5})" << "" << reply(400, "修改失败,库存批次不存在");
    QTest::newRow("no batch named") << R"({"cost_price": 5})" << "" << reply(400, "修改失败,库存批次不存在");
    // A missing cost is refused and not read as 0, which would be a valid cost.
    QTest::newRow("no cost") << R"({"id": 2})" << "" << badCost;
    QTest::newRow("a negative cost") << R"({"id": 2, "cost_price": -1})" << "" << badCost;
    QTest::newRow("a cost that is no number") << R"({"id": 2, "cost_price": "5' or '1"})" << "" << badCost;
    // The batch keeps cents: a finer cost is refused, never rounded away.
    QTest::newRow("a third decimal") << R"({"id": 2, "cost_price": 6.456})" << "" << badCost;
    // Below a cent, so rounding would quietly store a cost of 0.
    QTest::newRow("a tenth of a cent") << R"({"id": 2, "cost_price": 0.001})" << "" << badCost;
    // A finite number with no fraction, so it has to be refused for its size.
    QTest::newRow("1e308") << R"({"id": 2, "cost_price": 1e308})" << "" << badCost;
    QTest::newRow("the batch update fails")
        << R"({"id": 2, "cost_price": 5})" << "create trigger stop before update on commodityInventoryRecord begin select raise(abort, 'stop'); end" << reply(400, "修改失败");
    // Profit row 1 and the batch have been written when row 2 fails; both must return to their old
    // values.
    QTest::newRow("a profit row fails after the first")
        << R"({"id": 2, "cost_price": 5})" << "create trigger stop before update on commodityProfit when old.id = 2 begin select raise(abort, 'stop'); end"
        << reply(400, "修改失败");
    // Makes a read fail instead of a write. The sale's price is then unknown, and the correction
    // must be dropped as a whole and not go on with a price of 0.
    QTest::newRow("the sale's price cannot be read")
        << R"({"id": 2, "cost_price": 5})" << "alter table userBuyRecord rename column buy_unit_price to price_paid"
        << reply(400, "修改失败");
}

void StockRoomTest::costCorrectionRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, breakage);
    QFETCH(QJsonObject, expected);
    // Must run before the breakage, since it inserts into buy_unit_price, the column that one of
    // the rows renames.
    sellFromBatch2();
    if (!breakage.isEmpty())
        QVERIFY(LocalSql::run(breakage));
    // Like state() but without the error table, which gains a row when a step is broken.
    auto stored = [] {
        QStringList rows;
        for (const char *table : { "commodity", "commodityInventoryRecord", "commodityProfit", "userBuyRecord", "sql" })
            rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
        return rows;
    };
    const QStringList before = stored();
    QCOMPARE(Commodity().updateCostPrice(json(request.toUtf8())), expected);
    QCOMPARE(stored(), before);
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { breakage.isEmpty() ? "0" : "1" });
}

// Pairs each sending side with a signal and expects the counter's commands to work, while the
// mini-program and the smart screen are refused for theirs.
void StockRoomTest::remoteCommands_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QJsonObject>("expected"); // members of the reply
    // Written as a query, a bar and the expected value. The test splits at the first bar, so the
    // query itself can't contain one.
    QTest::addColumn<QString>("check"); // a read that shows the change; empty: nothing changed

    const int counter = WebsocketC::PageRelay;
    QTest::newRow("stock-out from the counter")
        << counter << "subSurpluss" << R"({"id": 2, "number": 3})" << reply(200, "修改成功")
        << "select surplus from commodityInventoryRecord where id = 2|7";
    // Only the status is compared, so the wording of this refusal is free to change. The empty
    // check also demands that the stock stays as it was.
    QTest::newRow("stock-out from a customer's mini-program")
        << int(WebsocketC::MiniProgram) << "subSurpluss" << R"({"id": 2, "number": 3})"
        << QJsonObject { { "status", 400 } } << "";
    QTest::newRow("transfer from the counter")
        << counter << "allots"
        << R"({"commodity": {"0": {"id": 5, "name": "可乐", "befor": 1, "after": 2, "number": 1}}})"
        << reply(200, "调拨成功") << "select count(*) from commodityAllot|1";
    QTest::newRow("transfer list from the counter")
        << counter << "allotLists" << "{}" << QJsonObject { { "status", 200 }, { "total", 0 } } << "";
    QTest::newRow("cost correction from the counter")
        << counter << "updateCostPrices" << R"({"id": 1, "cost_price": 2.75})" << reply(200, "修改成功")
        << "select cost_price from commodityInventoryRecord where id = 1|2.75";
    QTest::newRow("cost correction from the smart screen")
        << int(WebsocketC::SmartScreen) << "updateCostPrices" << R"({"id": 1, "cost_price": 2.75})"
        << QJsonObject { { "status", 400 } } << "";
    // The message is the one allotRevocation() gives for an unknown id, which shows that the
    // command got as far as the stock code.
    QTest::newRow("revocation from the counter, of no record")
        << counter << "allotRevocations" << R"({"id": 3})" << reply(400, "撤销错误") << "";
}

// Sends each command through a client of its own, built on the table that initTestCase() filled,
// without opening a connection.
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
    // Looks only at the expected members, so a reply may carry more, such as the list's data.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(answer.value(it.key()) == it.value(), QJsonDocument(answer).toJson());
    if (check.isEmpty())
        QCOMPARE(state(), before);
    else
        QCOMPARE(LocalSql::column(check.section('|', 0, 0)), QStringList { check.section('|', 1) });
}

// Q_OBJECT stands in a .cpp file here, so the generated moc code has to be included at its end,
// after the class is complete.
QTEST_MAIN(StockRoomTest)
#include "StockRoomTest.moc"
