/*
 * Drives PoolTable against a small local database and checks three things after each operation:
 * the reply, the committed rows with the statements queued in the sql table, and the program-wide
 * maps. init() rebuilds the same seed and pins the clock before each run, so a data row never sees
 * what an earlier one wrote. Most tests come as a pair, where the _data slot lists requests with
 * expected results and its partner plays one row. Refusals are proved by taking a snapshot with
 * everything() before the call and comparing it afterwards, so any preparing statement has to run
 * before that snapshot.
 */
#include "bridge/pooltable/PoolTable.h"
#include "app/state/globals.h"
#include "db/VenueSettings.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The venue's tables, table types and smart screens as the set-up screen, the checkout and the
// remote terminals keep them: every change whole or not at all, queued for the cloud, the
// program-wide maps following the committed rows.
class PoolTableTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, with cleanup()
    // after it, so changing the seed here shifts the expected ids, counts and weights throughout
    // the tests.
    void init();
    void cleanup();
    void catalogue_data();
    void catalogue();
    void usageRowOfTheBusinessDate_data();
    void usageRowOfTheBusinessDate();
    void typeAddCreatesNumberedTables();
    void typeAddRefused_data();
    void typeAddRefused();
    void typeEdit();
    void typeEditRefusedByAnAreaLeavesEverything();
    void typeDelete_data();
    void typeDelete();
    void chargeSettingsReadOnlyIdsOfTheStoredList();
    void equipment_data();
    void equipment();
    void equipmentListPages();
    void todayEntireDiscount_data();
    void todayEntireDiscount();

private:
    // Text that does not parse to a JSON object comes out as an empty object, so a typing slip in
    // a row's request reaches the operation as {} and shows up as an unexpected refusal rather
    // than as a parse error.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // Ordered by id, so two snapshots of the queue compare equal only when the same statements
    // stand in the same order.
    static QStringList queued() { return rows("select value from sql order by id"); }
    // The rows and the queue the operations write, to compare before and after a refusal.
    static QStringList everything();
    // How many queued statements start with each of the prefixes.
    static QList<int> queuedCounts(const QStringList &prefixes);

    // Owns the database directory of the current run; init() replaces it and cleanup() drops it.
    std::unique_ptr<TestAppDir> m_dir;
};

void PoolTableTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    // Globals outlive a single test, so the ones set here are put back to a known value for each
    // run. Tests that need other opening hours or another time call applyHours and pin again
    // themselves.
    g_strStadiumId = QStringLiteral("7");
    g_bCloseNextDay = false;
    VenueSettings::applyHours(9, 24, 0);
    // A Wednesday at 15:00, well inside the hours 9 to 24, so the business date equals the
    // calendar date 2024-05-22 unless a test moves the clock.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    for (const char *table : { "poolTable", "poolTableType", "commodityArea", "usageRate", "billingRecord",
             "userBuyRecord", "entireDiscount", "chargeSetting" })
        QVERIFY(LocalSql::run(QStringLiteral("delete from ") + table));
    // Forgets the autoincrement counters, so the next id follows the highest one seeded below.
    // With types 1, 2 and 4 present, a new type gets id 5, which the type tests rely on.
    QVERIFY(LocalSql::run("delete from sqlite_sequence"));
    // Type 1 owns all four tables, while types 2 and 4 own none and can therefore be deleted. The
    // weights 3 and 4 of types 1 and 2 differ so that a new table shows which type it took its
    // weight from.
    QVERIFY(
        LocalSql::run("insert into poolTableType (id,name,default_set,else_choose_set,weight,type) values "
                      "(1,'中式',1,'1',3,1),(2,'斯诺克',2,'2',4,2),(4,'棋牌',1,'1',8,5)"));
    // Table 1: free; 2: virtual; 3: a parked, unpaid record; 4: in use.
    QVERIFY(LocalSql::run(
        "insert into poolTable (id,number,pool_table_type_id,comChannel,comNumber,is_virtual,use_type,"
        "discount,weight) values (1,5,1,1,1,0,0,1,3),(2,90,1,2,7,1,0,1,3),(3,6,1,1,2,0,0,1,3),"
        "(4,7,1,1,3,0,1,1,3)"));
    // Record 30 belongs to table id 3, whose number is 6. Being unpaid, it blocks the deletion of
    // that table although the table's own use_type is 0.
    QVERIFY(
        LocalSql::run("insert into billingRecord (id,number,poolNumber,type,is_pay) values (30,3,6,5,0)"));
    // Area 0 is the default and the only live area; area 6 is marked deleted but still lists type
    // 1. Its odd list ',1,' must come through a type being added unchanged.
    QVERIFY(
        LocalSql::run("insert into commodityArea (id,name,pool_type,is_del) values (0,'默认区域','2,1',0),"
                      "(6,'旧区',',1,',1)"));
    // Starts each test with an empty queue, so the exact counts below cover just what the tested
    // operation queued.
    QVERIFY(LocalSql::run("delete from sql"));
    QVERIFY(LocalSql::run("delete from error"));
}

void PoolTableTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// The result is one flat list, with tables, types, areas, usage rows and the queue one after
// another, so a single QCOMPARE covers them all. Columns left out here, such as use_type or alias,
// are not guarded by the comparison. Add a column to this snapshot when an operation starts to
// write it.
QStringList PoolTableTest::everything()
{
    QStringList all;
    // In SQLite a NULL operand turns the whole concatenation into NULL, which would hide every
    // other column of that row. The columns that the seed leaves empty are therefore wrapped in
    // ifnull.
    all << rows("select id || '|' || number || '|' || pool_table_type_id || '|' || comChannel || '|' || "
                "comNumber || '|' || "
                "ifnull(equipmentId,'-') || '|' || discount || '|' || weight || '|' || ifnull(remark,'') "
                "from poolTable order by id");
    all << rows("select id || '|' || name || '|' || else_choose_set || '|' || discount || '|' || weight from "
                "poolTableType "
                "order by id");
    all << rows("select id || '|' || pool_type from commodityArea order by id");
    all << rows("select id || '|' || date || '|' || poolTableNumber from usageRate order by id");
    all << queued();
    return all;
}

// Returns one count per prefix, in the order of the prefixes. The text after the table name
// matters: 'insert into mirt_sync_poolTable(' with its bracket does not match an insert into
// mirt_sync_poolTableType, which the name alone would.
QList<int> PoolTableTest::queuedCounts(const QStringList &prefixes)
{
    QList<int> counts;
    for (const QString &prefix : prefixes) {
        int n = 0;
        for (const QString &statement : queued())
            n += statement.startsWith(prefix) ? 1 : 0;
        counts << n;
    }
    return counts;
}

// Each row gives an operation, its request, the expected message, a query with the rows it must
// return afterwards, and the statements that must be queued. For a delete the request is the bare
// table id, not JSON.
void PoolTableTest::catalogue_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("queuedPrefixes"); // empty: a refusal, nothing may change

    // An empty result means that no table 8 was created. The weight is not part of the request, so
    // the 3 expected in it has to come from type 1.
    const QString table8
        = "select number || '|' || pool_table_type_id || '|' || discount || '|' || weight from poolTable "
          "where number = 8";
    const QStringList added { "insert into mirt_sync_poolTable(", "insert into mirt_sync_usageRate(" };
    // The closing brace is missing on purpose: each row appends its own discount, or none, and
    // closes the object. Light (1,9) is not held by any seeded table, so the discount alone
    // decides the outcome.
    const QString insert8
        = "{\"number\":8,\"pool_table_type_id\":1,\"comChannel\":1,\"comNumber\":9,\"status\":1";
    QTest::newRow("discount 1 accepted") << "insert" << insert8 + ",\"discount\":1}"
                                         << "添加成功" << table8 << QStringList { "8|1|1.0|3" } << added;
    // Compared as text, so a value rounded to two decimals would fail here.
    QTest::newRow("discount 0.857 keeps its digits")
        << "insert" << insert8 + ",\"discount\":0.857}"
        << "添加成功" << table8 << QStringList { "8|1|0.857|3" } << added;
    QTest::newRow("no discount is none") << "insert" << insert8 + "}"
                                         << "添加成功" << table8 << QStringList { "8|1|1.0|3" } << added;
    QTest::newRow("discount 1.01 refused")
        << "insert" << insert8 + ",\"discount\":1.01}"
        << "添加失败,折扣值不能大于1" << table8 << QStringList {} << QStringList {};
    QTest::newRow("discount -0.1 refused")
        << "insert" << insert8 + ",\"discount\":-0.1}"
        << "添加失败！折扣为0~1之间" << table8 << QStringList {} << QStringList {};
    QTest::newRow("number 5 taken in its type")
        << "insert"
        << "{\"number\":5,\"pool_table_type_id\":1,\"comChannel\":1,\"comNumber\":9}"
        << "添加失败,相同类型下的球桌号不能相同~"
        << "select count(*) from poolTable where number = 5" << QStringList { "1" } << QStringList {};
    // A number is unique within its type only. Table 5 of type 1 stays beside the new table 5 of
    // type 2, which takes weight 4 from its type.
    QTest::newRow("number 5 free in another type")
        << "insert"
        << "{\"number\":5,\"pool_table_type_id\":2,\"comChannel\":1,\"comNumber\":9}"
        << "添加成功"
        << "select pool_table_type_id || '|' || weight from poolTable where number = 5 order by id"
        << QStringList { "1|3", "2|4" } << added;
    // The virtual table 2 holds light (2,7), so virtual tables count when a light is checked even
    // though the maps leave them out.
    QTest::newRow("light of a virtual table taken")
        << "insert"
        << "{\"number\":8,\"pool_table_type_id\":1,\"comChannel\":2,\"comNumber\":7}"
        << "添加失败,当前设备串口号已被占用！" << table8 << QStringList {} << QStringList {};
    // The request names no type, so the clash can only be found through the stored one: table 3 is
    // of type 1, where table 1 already has number 5.
    QTest::newRow("update to a number the type has")
        << "update"
        << "{\"id\":3,\"number\":5,\"weight\":3}"
        << "修改失败,相同类型下的球桌号不能相同~"
        << "select number from poolTable where id = 3" << QStringList { "6" } << QStringList {};
    QTest::newRow("update to a light another table holds")
        << "update"
        << "{\"id\":3,\"comChannel\":1,\"comNumber\":1}"
        << "修改失败,当前设备串口号已被占用！"
        << "select comNumber from poolTable where id = 3" << QStringList { "2" } << QStringList {};
    // A check that did not leave out the row being edited would find table 1's own number and
    // light and refuse the update. The quote in O'Neil must also survive both the local write and
    // the queued statement.
    QTest::newRow("update keeping its own number and light, discount digits kept")
        << "update"
        << "{\"id\":1,\"number\":5,\"pool_table_type_id\":1,\"comChannel\":1,\"comNumber\":1,\"discount\":0."
           "857,"
           "\"remark\":\"O'Neil\",\"weight\":3}"
        << "修改成功！"
        << "select discount || '|' || remark from poolTable where id = 1" << QStringList { "0.857|O'Neil" }
        << QStringList { "update mirt_sync_poolTable set" };
    // Only alias is taken over. The use state, sn and the bound screen are ignored although the
    // request carries them, so an edit of the catalogue cannot open a table or bind a screen.
    QTest::newRow("update sets catalogue columns only")
        << "update"
        << "{\"id\":1,\"alias\":\"VIP\",\"use_type\":1,\"sn\":\"x\",\"equipmentId\":\"s1\"}"
        << "修改成功！"
        << "select alias || '|' || use_type || '|' || ifnull(sn,'-') || '|' || ifnull(equipmentId,'-') from "
           "poolTable "
           "where id = 1"
        << QStringList { "VIP|0|-|-" } << QStringList { "update mirt_sync_poolTable set" };
    // Once use_type is dropped nothing is left to write, and that is reported as a refusal instead
    // of an empty success.
    QTest::newRow("update with no catalogue column")
        << "update"
        << "{\"id\":1,\"use_type\":1}"
        << "没有可修改的数据！"
        << "select use_type from poolTable where id = 1" << QStringList { "0" } << QStringList {};
    QTest::newRow("update without id") << "update"
                                       << "{\"number\":3}"
                                       << "修改失败,缺少id"
                                       << "select number from poolTable order by id"
                                       << QStringList { "5", "90", "6", "7" } << QStringList {};
    QTest::newRow("delete with a parked record")
        << "delete"
        << "3"
        << "删除失败,此台暂无法删除！"
        << "select count(*) from poolTable where id = 3" << QStringList { "1" } << QStringList {};
    // Table 4 has no billing record in the seed, so its use_type of 1 is enough on its own to
    // block the deletion.
    QTest::newRow("delete in use") << "delete"
                                   << "4"
                                   << "删除失败,此台暂无法删除！"
                                   << "select count(*) from poolTable where id = 4" << QStringList { "1" }
                                   << QStringList {};
    QTest::newRow("delete a free table")
        << "delete"
        << "1"
        << "删除成功！"
        << "select count(*) from poolTable where id = 1" << QStringList { "0" }
        << QStringList { "delete from mirt_sync_poolTable" };
}

// Runs one row in two stages: first the reply and the queried rows, then either the proof that
// nothing moved or the queue and the maps. Deletes leave early because they do not rebuild the
// maps as inserts and updates do.
void PoolTableTest::catalogue()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, queuedPrefixes);

    // Values that no refresh would produce: a count of -1 and a set split-bill flag for table 1.
    // Whatever still holds them after the call was not refreshed.
    g_nPoolTableCount = -1;
    g_jsonPoolTableNumber = QJsonObject { { "1", 5 } };
    g_jsonPoolTableAaFlag = QJsonObject { { "1", 1 } };
    const QStringList before = everything();

    PoolTable table;
    const QJsonObject reply = operation == "insert" ? table.insertPoolTable(json(request))
        : operation == "update"                     ? table.updatePoolTable(json(request))
                                                    : table.deletePoolTable(request.toInt());
    // The last column decides which outcome is expected, so a successful row must list at least
    // one queued prefix.
    const bool success = !queuedPrefixes.isEmpty();
    QCOMPARE(reply.value("status").toInt(), success ? 200 : 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows(query), expected);

    if (!success) {
        QCOMPARE(everything(), before);
        QCOMPARE(g_nPoolTableCount, -1);
        QCOMPARE(g_jsonPoolTableNumber, (QJsonObject { { "1", 5 } }));
        return;
    }
    // Each write queued once, nothing else.
    QCOMPARE(queued().size(), queuedPrefixes.size());
    // Expects exactly one statement for each prefix. Together with the size check above, this
    // leaves no room for a statement that matches none of them.
    QCOMPARE(queuedCounts(queuedPrefixes), QVector<int>(queuedPrefixes.size(), 1).toList());
    if (operation == "delete") {
        QCOMPARE(reply.value("id").toInt(), request.toInt());
        // The seed has four tables including the virtual one, so three remain. The count includes
        // virtual tables, unlike the maps checked further down.
        QCOMPARE(g_nPoolTableCount, 3);
        QCOMPARE(g_jsonPoolTableNumber, (QJsonObject { { "1", 5 } })); // a removed table's entries stay
        return;
    }
    // The maps hold every real table, the virtual one in none of them, split-bill flags cleared.
    const QStringList real = rows("select id from poolTable where is_virtual = 0 order by id");
    for (const QString &id : real) {
        QCOMPARE(g_jsonPoolTableNumber.value(id).toInt(),
            rows("select number from poolTable where id = " + id).value(0).toInt());
        // The default of -1 tells a missing entry from a cleared flag, as both would otherwise
        // read as 0.
        QCOMPARE(g_jsonPoolTableAaFlag.value(id).toInt(-1), 0);
    }
    QVERIFY(!g_jsonPoolTableAlias.contains("2"));
    if (operation == "insert") {
        // Four seeded tables plus the new one. Inserting also moves the date of the usage rows to
        // the pinned business day.
        QCOMPARE(g_nPoolTableCount, 5);
        QCOMPARE(g_strUsageRateDate, QString("2024-05-22"));
    } else {
        // An update does not change how many tables there are and leaves the count alone, so the
        // -1 set above is still there, while the label map has been filled again.
        QCOMPARE(g_nPoolTableCount, -1);
        QVERIFY(g_jsonPoolTableLabel.contains("1"));
    }
}

// A time before opening still belongs to the previous business day. With opening at 10, 00:30 on
// 22 May counts as 21 May, whereas 23:30 on 22 May keeps its own date although the venue closes
// after midnight.
void PoolTableTest::usageRowOfTheBusinessDate_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("close");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("date");
    QTest::newRow("02:00, opening 09: yesterday") << 9 << 24 << QTime(2, 0) << "2024-05-21";
    QTest::newRow("23:30, closing the next day: today") << 10 << 2 << QTime(23, 30) << "2024-05-22";
    QTest::newRow("00:30, closing the next day: yesterday") << 10 << 2 << QTime(0, 30) << "2024-05-21";
}

void PoolTableTest::usageRowOfTheBusinessDate()
{
    QFETCH(int, open);
    QFETCH(int, close);
    QFETCH(QTime, time);
    QFETCH(QString, date);
    // Hours and clock replace those from init() and must be set before the insert, which derives
    // the date of the usage row from them.
    VenueSettings::applyHours(open, close, 0);
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), time));
    QVERIFY(LocalSql::run("update usageRate set useSecond = 0"));

    PoolTable table;
    QCOMPARE(
        table
            .insertPoolTable(json("{\"number\":8,\"pool_table_type_id\":2,\"comChannel\":3,\"comNumber\":1}"))
            .value("status")
            .toInt(),
        200);
    // Adding a single table writes a usage row for that table alone; the three real tables of the
    // seed get none here, in contrast to adding a type.
    QCOMPARE(rows("select date || '|' || poolTableNumber || '|' || pool_table_type_id from usageRate"),
        QStringList { date + "|8|2" });
    QCOMPARE(g_strUsageRateDate, date);
    // The seconds are kept by type id and then by table number, not by table id: type 2, table
    // number 8, starting at 0.
    QCOMPARE(g_jsonUsageSecond.value("2").toObject(), (QJsonObject { { "8", 0 } }));
}

// One request creates the type and its tables: number gives how many, start_number the first. 3
// tables from 7 on become 7, 8 and 9.
void PoolTableTest::typeAddCreatesNumberedTables()
{
    PoolTable table;
    const QJsonObject reply
        = table.addPoolTableType(json("{\"name\":\"九球\",\"default_set\":3,\"else_choose_set\":\"\","
                                      "\"discount\":0.85,\"is_discount\":1,\"type\":1,"
                                      "\"weight\":6,\"number\":3,\"start_number\":7,\"area_ids\":\"\"}"));
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "添加成功" } }));

    // The empty else_choose_set is stored as '3', the default setting, so the type still has a
    // charge setting to choose from.
    QCOMPARE(rows("select id || '|' || name || '|' || default_set || '|' || else_choose_set || '|' || "
                  "discount || '|' || "
                  "weight from poolTableType where name = '九球'"),
        QStringList { "5|九球|3|3|0.85|6" });
    // New tables go on channel 10 with their own number as light number, so table 8 gets light
    // (10,8). The weight 6 is copied from the type.
    QCOMPARE(rows("select number || '|' || comChannel || '|' || comNumber || '|' || weight from poolTable "
                  "where pool_table_type_id = 5 order by number"),
        (QStringList { "7|10|7|6", "8|10|8|6", "9|10|9|6" }));
    // Area 0 is the only live area: it serves the new type, its list in order without repeats.
    QCOMPARE(rows("select pool_type from commodityArea order by id"), (QStringList { "1,2,5", ",1," }));
    // The usage rows of the day for every real table.
    QCOMPARE(rows("select pool_table_type_id || '-' || poolTableNumber from usageRate where date = "
                  "'2024-05-22' order by "
                  "pool_table_type_id, poolTableNumber"),
        (QStringList { "1-5", "1-6", "1-7", "5-7", "5-8", "5-9" }));
    // The six usage rows are the three real seeded tables plus the three new ones; the virtual
    // table 90 gets none. With one type, three tables and one area that makes 1 + 3 + 6 + 1 = 11
    // statements in the queue.
    QCOMPARE(queuedCounts({ "insert into mirt_sync_poolTableType(", "insert into mirt_sync_poolTable(",
                 "insert into mirt_sync_usageRate(", "update mirt_sync_commodityArea set" }),
        (QList<int> { 1, 3, 6, 1 }));
    QCOMPARE(queued().size(), 11);

    QCOMPARE(g_nPoolTableCount, 7);
    QCOMPARE(g_jsonPoolTableTypeById.value("5").toString(), QString("九球"));
    QCOMPARE(g_jsonPoolTableNumber
                 .value(rows("select id from poolTable where pool_table_type_id = 5 and number = 9").value(0))
                 .toInt(),
        9);
    QCOMPARE(g_jsonUsageSecond.value("5").toObject().keys(), (QStringList { "7", "8", "9" }));
    QCOMPARE(
        PoolTable::GetPoolTableTypeId(rows("select id from poolTable where number = 9").value(0).toInt()), 5);
    // An id of 0 and an id that no table has both give 0, so callers can read 0 as no type.
    QCOMPARE(PoolTable::GetPoolTableTypeId(0), 0);
    QCOMPARE(PoolTable::GetPoolTableTypeId(999), 0);
}

void PoolTableTest::typeAddRefused_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // Closes each request with valid remaining fields, so that the start of a row holds its reason
    // for refusal.
    const QString rest = ",\"type\":1,\"weight\":6,\"number\":3,\"start_number\":7,\"area_ids\":\"0\"}";
    // Table 4 holds light (1,3); a table on channel 10 holds (10,8).
    QTest::newRow("a new table's light taken")
        << "{\"name\":\"九球\",\"default_set\":3" + rest << "添加失败,当前设备串口号已被占用！";
    QTest::newRow("discount 1.01") << "{\"name\":\"九球\",\"default_set\":3,\"discount\":1.01" + rest
                                   << "添加失败！折扣为0~1之间";
    QTest::newRow("discount -0.1") << "{\"name\":\"九球\",\"default_set\":3,\"discount\":-0.1" + rest
                                   << "添加失败！折扣为0~1之间";
    // The choices must be a list of ids. This text would change the meaning of a query if it were
    // placed into one unchecked, so the whole request is refused.
    QTest::newRow("choices that are no ids")
        << "{\"name\":\"九球\",\"default_set\":3,\"else_choose_set\":\"1) or (1=1\"" + rest << "添加失败";
    QTest::newRow("no name") << "{\"name\":\"\",\"default_set\":3" + rest << "添加失败,请输入名称";
    QTest::newRow("no default setting") << "{\"name\":\"九球\"" + rest << "添加失败,请选择默认计费规则";
}

void PoolTableTest::typeAddRefused()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    // Puts table 3 on light (10,8), the one the second new table would need. Table 7 could be
    // created and table 8 could not, so the unchanged snapshot shows that no half of the type
    // remains. The light is taken in all rows, so the other messages also show that their checks
    // come before the one for lights.
    QVERIFY(LocalSql::run("update poolTable set comChannel = 10, comNumber = 8 where id = 3"));
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList before = everything();
    PoolTable table;
    QCOMPARE(
        table.addPoolTableType(json(request)), (QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(everything(), before);
    QVERIFY(!g_jsonPoolTableTypeById.contains("5"));
}

void PoolTableTest::typeEdit()
{
    // Together with area 0 these cover three cases for type 1: area 0 is chosen and already has
    // it, area 3 is chosen and lacks it, and area 5 has it but is not chosen.
    QVERIFY(LocalSql::run(
        "insert into commodityArea (id,name,pool_type) values (3,'吧台','2'),(5,'二楼','1,2')"));
    PoolTable table;
    const QJsonObject reply
        = table.updatePoolTableType(json("{\"id\":1,\"name\":\"美式\",\"default_set\":2,\"else_choose_set\":"
                                         "\"\",\"discount\":0.857,\"weight\":9,"
                                         "\"area_ids\":\"3,0\"}"));
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "修改成功" } }));
    // As when adding, an empty else_choose_set falls back to the default setting, here 2. The
    // chosen areas are stored in the order given, '3,0'.
    QCOMPARE(
        rows("select name || '|' || else_choose_set || '|' || discount || '|' || weight || '|' || area_ids "
             "from poolTableType where id = 1"),
        QStringList { "美式|2|0.857|9|3,0" });
    // The new weight is carried over to the tables of the type, so a single distinct value is left
    // among them.
    QCOMPARE(rows("select distinct weight from poolTable where pool_table_type_id = 1"), QStringList { "9" });
    // Chosen areas list the type once; an area no longer chosen gives it up.
    QCOMPARE(rows("select id || ':' || pool_type from commodityArea where is_del = 0 order by id"),
        (QStringList { "0:2,1", "3:2,1", "5:2" }));
    // Area 0 keeps its list and is not queued, which leaves two area updates, for areas 3 and 5.
    // All tables of the type are updated by one statement.
    QCOMPARE(queuedCounts({ "update mirt_sync_commodityArea set", "update mirt_sync_poolTableType set",
                 "update mirt_sync_poolTable set" }),
        (QList<int> { 2, 1, 1 }));
    QCOMPARE(g_jsonPoolTableTypeById.value("1").toString(), QString("美式"));
}

void PoolTableTest::typeEditRefusedByAnAreaLeavesEverything()
{
    // Area 3 sold to an unsettled session of table 1 (type 1): it cannot give type 1 up.
    QVERIFY(LocalSql::run("insert into commodityArea (id,name,pool_type) values (3,'吧台','1,2')"));
    // Record 31 is unpaid and belongs to table id 1, which is of type 1; the purchase below ties
    // it to area 3. Both rows are needed for area 3 to refuse.
    QVERIFY(
        LocalSql::run("insert into billingRecord (id,number,poolNumber,type,is_pay) values (31,1,5,0,0)"));
    QVERIFY(LocalSql::run("insert into userBuyRecord (billing_record_id,area_id) values (31,3)"));
    // Takes type 1 from area 0 so that the edit has something to write there before area 3
    // refuses. Without this a missing rollback would go unnoticed.
    QVERIFY(LocalSql::run("update commodityArea set pool_type = '2' where id = 0"));
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList before = everything();

    PoolTable table;
    // Area 0 (chosen, gains the type) comes before area 3 (refuses).
    const QJsonObject reply
        = table.updatePoolTableType(json("{\"id\":1,\"name\":\"美式\",\"weight\":9,\"area_ids\":\"0\"}"));
    QCOMPARE(reply,
        (QJsonObject { { "status", 400 }, { "message", "减少的桌台分类中确保此区域中购买的商品全部结账" } }));
    QCOMPARE(everything(), before);
}

// The areaZero column is the type list of area 0 afterwards, which differs from the seeded '2,1'
// in just one of the rows.
void PoolTableTest::typeDelete_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("areaZero");
    QTest::newRow("with tables") << "" << 1 << "删除失败，分类下不为空"
                                 << "2,1";
    QTest::newRow("with only a virtual table")
        << "update poolTable set pool_table_type_id = 2 where id = 2" << 2 << "删除失败，分类下不为空"
        << "2,1";
    // The trigger makes the database itself reject the deletion of type 4, which has no tables and
    // passes the earlier check. A failed write must come back as a refusal.
    QTest::newRow("the delete fails")
        << "create trigger keep before delete on poolTableType begin select raise(abort, 'kept'); end" << 4
        << "删除失败"
        << "2,1";
    // With area 6 gone, area 0 is the only one left and loses the deleted type: '2,1' becomes '1'.
    QTest::newRow("without tables, default area the only area")
        << "delete from commodityArea where id = 6" << 2 << "删除成功"
        << "1";
    // Area 6 counts as another area although it is marked deleted, so area 0 keeps '2,1' and no
    // area update is queued.
    QTest::newRow("without tables, another area exists") << "" << 2 << "删除成功"
                                                         << "2,1";
}

void PoolTableTest::typeDelete()
{
    QFETCH(QString, setUp);
    QFETCH(int, id);
    QFETCH(QString, message);
    QFETCH(QString, areaZero);
    // Runs before the snapshot below, so the preparation is not mistaken for a change made by the
    // operation.
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    g_jsonPoolTableTypeById = QJsonObject { { "2", "斯诺克" } };
    const QStringList before = everything();

    PoolTable table;
    const QJsonObject reply = table.deletePoolTableType(QJsonObject { { "id", id } });
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows("select pool_type from commodityArea where id = 0"), QStringList { areaZero });
    if (message != "删除成功") {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(everything(), before);
        return;
    }
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "id", id }, { "message", "删除成功" } }));
    // Both successful rows delete type 2, which is why its id is fixed here and in the name check
    // below.
    QCOMPARE(rows("select count(*) from poolTableType where id = 2"), QStringList { "0" });
    QCOMPARE(queuedCounts({ "delete from mirt_sync_poolTableType", "update mirt_sync_commodityArea set" }),
        (QList<int> { 1, areaZero == "1" ? 1 : 0 }));
    QCOMPARE(g_jsonPoolTableTypeById.value("2").toString(), QString("斯诺克")); // a removed type's name stays
}

void PoolTableTest::chargeSettingsReadOnlyIdsOfTheStoredList()
{
    QVERIFY(LocalSql::run("insert into chargeSetting (id,name) values (1,'标准'),(2,'夜场'),(3,'会员')"));
    // The stored list breaks into '2' and '1) or (1=1'. The second part is not an id and is
    // dropped, so setting 1 must not appear. Setting 3 comes in as the default, which leaves
    // settings 2 and 3.
    QVERIFY(LocalSql::run(
        "update poolTableType set else_choose_set = '2,1) or (1=1', default_set = 3 where id = 1"));
    PoolTable table;
    const QJsonObject data = table.poolTableChargeSetting(1).value("data").toObject();
    QStringList names;
    for (const QString &key : data.keys())
        names << data.value(key).toObject().value("name").toString();
    names.sort();
    QCOMPARE(names, (QStringList { "会员", "夜场" }));
    // An unknown type is answered with success and an empty object, not with an error.
    QCOMPARE(table.poolTableChargeSetting(99),
        (QJsonObject { { "status", 200 }, { "message", "查询成功" }, { "data", QJsonObject() } }));
}

void PoolTableTest::equipment_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("screens"); // equipmentId of tables 1, 3 and 4 afterwards
    QTest::addColumn<int>("queuedCount");

    // A dash stands for NULL, a table that never had a screen, while an empty text is what
    // unbinding leaves behind. Tables 3 and 4 share screen S9, which equipment() sets up before
    // the call.
    const QStringList before { "-", "S9", "S9" };
    QTest::newRow("bind") << "bind"
                          << "{\"type\":1,\"poolTableId\":1,\"equipmentId\":\"S'1\"}" << 200 << "绑定成功"
                          << QStringList { "S'1", "S9", "S9" } << 1;
    QTest::newRow("bind the screen it holds") << "bind"
                                              << "{\"type\":1,\"poolTableId\":3,\"equipmentId\":\"S9\"}"
                                              << 400 << "绑定失败，已被其他设备绑定" << before << 0;
    QTest::newRow("bind no table") << "bind"
                                   << "{\"type\":1,\"poolTableId\":99,\"equipmentId\":\"S1\"}" << 400
                                   << "绑定失败，未查询到桌台" << before << 0;
    QTest::newRow("bind without a screen id")
        << "bind"
        << "{\"type\":1,\"poolTableId\":1,\"equipmentId\":\"\"}" << 400 << "绑定失败" << before << 0;
    // A missing type read as a number would be 0, the value that unbinds. The row makes sure that
    // such a request is refused and table 3 keeps its screen.
    QTest::newRow("no type") << "bind"
                             << "{\"poolTableId\":3}" << 400 << "绑定失败" << before << 0;
    // Unbinding through the bind operation works on a table in use, whereas the cancel operation
    // in the next row refuses the same table 4.
    QTest::newRow("unbind a table in use")
        << "bind"
        << "{\"type\":0,\"poolTableId\":4}" << 200 << "解绑成功" << QStringList { "-", "S9", "" } << 1;
    QTest::newRow("release a table in use")
        << "cancel"
        << "{\"id\":4}" << 400 << "解除失败，当前球桌正在使用" << before << 0;
    QTest::newRow("release") << "cancel"
                             << "{\"id\":3}" << 200 << "解除成功" << QStringList { "-", "", "S9" } << 1;
    QTest::newRow("check a screen of two tables")
        << "check"
        << "{\"equipmentId\":\"S9\"}" << 200 << "查询成功" << before << 0;
    QTest::newRow("check an unknown screen")
        << "check"
        << "{\"equipmentId\":\"S0\"}" << 400 << "未查询到设备绑定球桌" << before << 0;
}

void PoolTableTest::equipment()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, screens);
    QFETCH(int, queuedCount);
    QVERIFY(LocalSql::run("update poolTable set equipmentId = 'S9' where id in (3,4)"));

    PoolTable table;
    const QJsonObject reply = operation == "bind" ? table.equipmentBindingPoolTable(json(request))
        : operation == "cancel"                   ? table.equipmentCancelBindingPoolTable(json(request))
                                                  : table.equipmentCheckPoolTable(json(request));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows("select ifnull(equipmentId,'-') from poolTable where id in (1,3,4) order by id"), screens);
    QCOMPARE(queued().size(), queuedCount);
    // A found screen returns all its tables, here 3 and 4. The refused check must carry no data.
    if (operation == "check")
        QCOMPARE(reply.value("data").toObject().size(), status == 200 ? 2 : 0);
}

void PoolTableTest::equipmentListPages()
{
    QVERIFY(LocalSql::run("delete from poolTable"));
    // Numbers 1 to 25 have a screen, 26 an empty text and 27 to 30 NULL, so both forms of having
    // no screen are covered. Even numbers are of type 1, odd ones of type 2.
    for (int n = 1; n <= 30; ++n)
        QVERIFY(LocalSql::run(
            QStringLiteral("insert into poolTable (number,pool_table_type_id,equipmentId) values (%1,%2,%3)")
                .arg(n)
                .arg(n % 2 + 1)
                .arg(n <= 25      ? QStringLiteral("'S%1'").arg(n)
                        : n == 26 ? "''"
                                  : "NULL")));
    PoolTable table;
    const QJsonObject reply = table.equipmentList(json("{\"page\":{\"page\":2,\"size\":10}}"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // The total counts all tables with a screen, not those on the page, so the caller can work out
    // the number of pages.
    QCOMPARE(reply.value("total").toInt(), 25);
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(data.size(), 10);
    // The list runs from the highest number down: page 1 holds 25 to 16 and page 2 holds 15 to 6.
    // The data is keyed by position, starting at '0' on each page.
    for (int k = 0; k < 10; ++k)
        QCOMPARE(data.value(QString::number(k)).toObject().value("number").toInt(), 15 - k);

    // The odd numbers from 1 to 25 make 13 tables. Without a page in the request all of them come
    // back at once.
    const QJsonObject ofType = table.equipmentList(json("{\"pool_table_type_id\":2}"));
    QCOMPARE(ofType.value("total").toInt(), 13);
    QCOMPARE(ofType.value("data").toObject().size(), 13);
}

// Both moments belong to the business day of Wednesday 22 May, since 00:30 on Thursday lies before
// closing at 02. They must therefore give the same discounts.
void PoolTableTest::todayEntireDiscount_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("close");
    QTest::newRow("Wednesday 15:00") << QDateTime(QDate(2024, 5, 22), QTime(15, 0)) << 24;
    QTest::newRow("Thursday 00:30, closing at 02") << QDateTime(QDate(2024, 5, 23), QTime(0, 30)) << 2;
}

void PoolTableTest::todayEntireDiscount()
{
    QFETCH(QDateTime, now);
    QFETCH(int, close);
    VenueSettings::applyHours(10, close, 0);
    SystemClock::pin(now);
    // Discount 1 matches by weekday 3, Wednesday, and discount 3 by its date. Of the others, 2 is
    // for Thursday, 5 is for the next date, and 4 fits the weekday but is left out because is_auto
    // is 1.
    QVERIFY(LocalSql::run(
        "insert into entireDiscount (id,type,time,discount,is_auto) values (1,2,'3',0.8,0),(2,2,'4',0.7,0),"
        "(3,1,'2024-05-22',0.9,0),(4,2,'3',0.5,1),(5,1,'2024-05-23',0.6,0)"));
    PoolTable table;
    const QJsonObject reply = table.todayEntireDiscount();
    QCOMPARE(reply.value("message").toString(), QString("查询成功"));
    QStringList ids;
    const QJsonObject data = reply.value("data").toObject();
    // The ids are collected and sorted, so the test does not depend on the keys or the order of
    // the reply.
    for (const QString &key : data.keys())
        ids << QString::number(data.value(key).toObject().value("id").toInt());
    ids.sort();
    QCOMPARE(ids, (QStringList { "1", "3" }));
}

// Supplies main() for this test program. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file; without it the program does not link.
QTEST_MAIN(PoolTableTest)
#include "PoolTableTest.moc"
