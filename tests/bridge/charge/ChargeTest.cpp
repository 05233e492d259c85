/*
 * Runs the Charge bridge's operations against a small SQLite database that init() rebuilds before
 * every test, then reads the tables back with plain SQL. Successful calls are checked three ways:
 * the answer, the rows stored, and the statements left in the sql table, which is the queue for
 * the cloud mirror. The refusal and failure tests take a state() snapshot before the call and
 * expect an equal one afterwards. The table-driven tests name their operation as text and go
 * through call(), while the others call Charge directly. Expected ids depend on the rows init()
 * inserts, so changing those rows changes many expectations.
 */
#include "bridge/charge/Charge.h"
#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

// Assistant levels and set meals through the charge bridge: rows written and queued for the
// cloud mirror, money as fixed decimals, refusals, and changes stored whole or not at all.
class ChargeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void levelInsert();
    void levelUpdate();
    void levelList();
    void setMealInsert();
    void setMealUpdate();
    void setMealQueries();
    // Qt Test pairs a test with its data by name: refusedRequests() runs once for each row that
    // refusedRequests_data() adds. Rename the two together.
    void refusedRequests_data();
    void refusedRequests();
    void deletes_data();
    void deletes();
    void failureHalfWayLeavesNothing_data();
    void failureHalfWayLeavesNothing();

private:
    // Ordering by id gives the statements in the order they were queued, which lets the tests
    // check them by position.
    static QStringList queued() { return LocalSql::column("select value from sql order by id"); }
    // Every row of the tables these operations write, and the queue.
    static QStringList state();
    // Runs an operation by name. A request holding "__id" is passed as a plain int, otherwise the
    // whole object is the argument.
    static QJsonObject call(Charge &charge, const QByteArray &operation, const QJsonObject &request);

    // Created in init() and not in a constructor, because one ChargeTest object serves all the
    // tests while each needs a fresh database.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that doesn't parse, or isn't an object, comes back as an empty object without an error, so
// a typo in a literal reaches the bridge as an empty request.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Tests compare this with the whole answer, so an additional key in the answer fails them just as
// a wrong message does.
QJsonObject reply(int status, const QString &message)
{
    return QJsonObject { { "status", status }, { "message", message } };
}

} // namespace

QStringList ChargeTest::state()
{
    QStringList rows;
    // A table that an operation starts to write must be added here, or the before-and-after
    // comparisons won't notice changes to it. assistantUser and billingRecord are absent because
    // the tests fill them merely as set-up.
    for (const char *table : { "assistantLevel", "divide_config", "setMeal", "setMealCommodity",
             "setMealServe", "setMealMemberLevel", "sql" }) {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QString("select * from %1 order by rowid").arg(table)))
            rows << QString("%1 unreadable").arg(table);
        // After a failed select next() returns false, so such a table contributes just its
        // "unreadable" line.
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            // The table name in front keeps rows with equal values in two tables apart, and shows
            // in a failed comparison where the difference lies.
            rows << QString(table) + ": " + values.join('|');
        }
    }
    return rows;
}

// The operation is looked up through Qt's meta-object, so it has to be invokable there and its
// parameter type must match: int for {"__id": 1}, QJsonObject for the rest. Charge lives in the
// calling thread, so the call is direct and the return value is filled in before invokeMethod()
// returns.
QJsonObject ChargeTest::call(Charge &charge, const QByteArray &operation, const QJsonObject &request)
{
    QJsonObject answer;
    const bool ok = request.contains("__id")
        ? QMetaObject::invokeMethod(
            &charge, operation, Q_RETURN_ARG(QJsonObject, answer), Q_ARG(int, request.value("__id").toInt()))
        : QMetaObject::invokeMethod(
            &charge, operation, Q_RETURN_ARG(QJsonObject, answer), Q_ARG(QJsonObject, request));
    // A warning is enough: the answer stays empty, which matches no expected reply, so the
    // caller's comparison fails and this line tells why.
    if (!ok)
        qWarning() << "no operation" << operation;
    return answer;
}

// Qt Test calls this before each test function and again before each data row, so rows never see
// one another's changes. If a QVERIFY fails here, the test itself is not run.
void ChargeTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // This id comes back in the queued statements as "stadium_id = 7".
    g_strStadiumId = QStringLiteral("7");
    // Level 1 with both rates; set meal 1 with a commodity, one service of each kind and three
    // member-level prices.
    QVERIFY(LocalSql::run(
        "insert into assistantLevel (id,name,type,single_assistant_price) values (1,'金牌',0,50)"));
    // ItemType 2 holds a level's class rate and 3 its rest rate. Row 3 shares ItemId 1 with the
    // level but has ItemType 1, so an update that matched on ItemId alone would spoil it.
    QVERIFY(LocalSql::run("insert into divide_config (id,ItemName,ItemType,ItemId,divideRate) "
                          "values (1,'金牌',2,1,10),(2,'金牌',3,1,20),(3,'饮料',1,1,5)"));
    QVERIFY(LocalSql::run("insert into setMeal (id,name,price,second,poolTable_type_id,week) "
                          "values (1,'午市',88,3600,'1,3','1,2,3')"));
    QVERIFY(LocalSql::run(
        "insert into setMealCommodity (id,set_meal_id,commodity_id,number,unit_price) values (1,1,4,2,6)"));
    // Type 0 is an assistant service and type 1 a lease. The lease points at level 2, which
    // doesn't exist until a test adds it.
    QVERIFY(LocalSql::run("insert into setMealServe (id,set_meal_id,type,name,assistant_type_id) "
                          "values (1,1,0,'金牌',1),(2,1,1,'球杆',2)"));
    QVERIFY(LocalSql::run("insert into setMealMemberLevel (id,set_meal_id,member_level_id,status,price) "
                          "values (1,1,1,1,80),(2,1,2,1,70),(3,1,3,0,0)"));
    // Has to stay the last step: it empties the queue after the set-up, so that queued() shows
    // just what the tested operation adds.
    QVERIFY(LocalSql::run("delete from sql"));
}

void ChargeTest::cleanup()
{
    // Destroys the directory before the next init(). Without this, make_unique would build the new
    // TestAppDir while the old one still existed, and the old one's destructor would run after the
    // new one was set up.
    m_dir.reset();
}

void ChargeTest::levelInsert()
{
    Charge charge;
    // The values are picked for their edges: a name with an apostrophe, a price of seven
    // significant digits that a six-digit number format would turn into 12345.7, and 12.3456,
    // which must be rounded to 12.35.
    const QJsonObject answer = charge.assistantLevelInsert(json(R"({
        "name": "O'Brien 钻石", "type": 0, "charge_id": 3, "single_assistant_price": 12345.67,
        "award_type": 3, "award_value": 12.3456, "award_total": 0, "super_award_type": 2,
        "super_award_value": 5, "super_award_total": 100, "class_rate": 30, "rest_rate": 12.5})"));
    QCOMPARE(answer, reply(200, "添加成功"));
    // typeof() proves that the price is stored as a number and not as text. The new level gets id
    // 2, the next after the fixture's single level.
    QCOMPARE(
        LocalSql::column("select name || '|' || charge_id || '|' || typeof(single_assistant_price) || ':' "
                         "|| single_assistant_price || '|' || award_value || '|' || super_award_total "
                         "from assistantLevel where id = 2"),
        QStringList { "O'Brien 钻石|3|real:12345.67|12.35|100.0" });
    // A rate with a fraction reads as 0.
    QCOMPARE(LocalSql::column("select ItemType || ':' || divideRate || ':' || ItemName from divide_config "
                              "where ItemId = 2 order by ItemType"),
        (QStringList { "2:30:O'Brien 钻石", "3:0:O'Brien 钻石" }));
    // One statement per row written, in this order: the level, its class rate, its rest rate.
    const QStringList statements = queued();
    QCOMPARE(statements.size(), 3);
    QVERIFY2(statements[0].startsWith("insert into mirt_sync_assistantLevel(")
            && statements[0].contains("'12345.67'"),
        qPrintable(statements[0]));
    QVERIFY(statements[1].startsWith("insert into mirt_sync_divide_config("));
    QVERIFY(statements[2].startsWith("insert into mirt_sync_divide_config("));
}

void ChargeTest::levelUpdate()
{
    Charge charge;
    // class_rate and rest_rate are not part of the level's own row: they end up in divide_config,
    // as the queued statements below show.
    QCOMPARE(charge.assistantLevelUpdate(json(R"({"id": 1, "name": "白金", "single_assistant_price": 99.5,
                                                  "class_rate": 40, "rest_rate": 25})")),
        reply(200, "修改成功"));
    QCOMPARE(LocalSql::column("select name || ':' || single_assistant_price from assistantLevel"),
        QStringList { "白金:99.5" });
    // One row per rate kind, changed in place; the commodity-type row of the same id is left alone.
    QCOMPARE(LocalSql::column("select id || ':' || ItemType || ':' || divideRate || ':' || ItemName from "
                              "divide_config order by id"),
        (QStringList { "1:2:40:白金", "2:3:25:白金", "3:1:5:饮料" }));
    // Here the two rates come before the level row, the reverse of an insert. The price 99.5 is
    // queued with two decimals as 99.50, and the level statement sets just the columns that were
    // sent.
    QCOMPARE(queued(),
        (QStringList { "update mirt_sync_divide_config set divideRate = 40, ItemName = '白金' where ( id = "
                       "1) and stadium_id = 7;",
            "update mirt_sync_divide_config set divideRate = 25, ItemName = '白金' where ( id = 2) and "
            "stadium_id = 7;",
            "update mirt_sync_assistantLevel set `name` = '白金',`single_assistant_price` = 99.50 where ( id "
            "= 1) and stadium_id = 7;" }));

    // The rates of an id that names no level are written all the same; no level changes.
    QCOMPARE(charge.assistantLevelUpdate(json(R"({"id": 9, "name": "新", "class_rate": 1, "rest_rate": 2})")),
        reply(200, "修改成功"));
    // Level 9 had no rate rows, so both kinds are inserted instead of updated.
    QCOMPARE(
        LocalSql::column(
            "select ItemType || ':' || divideRate from divide_config where ItemId = 9 order by ItemType"),
        (QStringList { "2:1", "3:2" }));
    QCOMPARE(LocalSql::column("select name from assistantLevel"), QStringList { "白金" });
}

void ChargeTest::levelList()
{
    QVERIFY(LocalSql::run("insert into assistantLevel (id,name,type,is_del) values "
                          "(2,'银牌',0,0),(3,'旧',0,1),(4,'球杆',1,0)"));
    // Of the five, two are live assistants of level 1 and one is a live assistant of level 2. The
    // third is deleted and the fourth has type 1, so neither may be counted.
    QVERIFY(LocalSql::run("insert into assistantUser (type,assistant_level_id,is_del) values "
                          "(0,1,0),(0,1,0),(0,1,1),(1,1,0),(0,2,0)"));
    Charge charge;
    const QJsonObject list = charge.assistantLevelList(json(R"({"type": 0})"));
    QCOMPARE(list.value("status").toInt(), 200);
    QCOMPARE(list.value("message").toString(), QString("查询成功！"));
    // The total over all listed levels: 2 for level 1 plus 1 for level 2.
    QCOMPARE(list.value("assistantCount").toInt(), 3);
    const QJsonObject rows = list.value("data").toObject();
    // Levels 1 and 2 remain, since level 3 is deleted and level 4 has type 1. The rows come as an
    // object with the keys "0", "1" and so on, not as an array.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.value("0").toObject().value("count").toInt(), 2);
    QCOMPARE(rows.value("0").toObject().value("class_rate").toInt(), 10);
    QCOMPARE(rows.value("0").toObject().value("rest_rate").toInt(), 20);
    // Level 2 has no rows in divide_config, and its rate reads as 0.
    QCOMPARE(rows.value("1").toObject().value("class_rate").toInt(), 0);

    // The show of a deleted level still returns it.
    const QJsonObject shown = charge.assistantLevelShow(3).value("data").toObject();
    QCOMPARE(shown.value("0").toObject().value("name").toString(), QString("旧"));
    QVERIFY(!shown.value("0").toObject().contains("count"));
    QCOMPARE(charge.assistantLevelList(json(R"({"type": 5})")).value("assistantCount").toInt(), 0);
}

void ChargeTest::setMealInsert()
{
    Charge charge;
    // Child rows arrive as objects keyed "0", "1" and so on. Leases and assistants come under
    // separate keys but share the table setMealServe, told apart by type.
    const QJsonObject answer = charge.setMealInsert(json(R"({
        "setMeal": {"name": "O'Brien 夜场", "price": 12345.67, "second": 7200, "poolTable_type_id": "1,3",
                    "time_limit_use": 1, "week": "6,7", "time_section_start": "20:00", "time_section_end": "02:00",
                    "allow_mumber_card_pay": 1},
        "setMealCommodity": {"0": {"commodity_id": 4, "number": 2, "area_id": 1, "commodity_name": "可乐", "unit_price": 3.5},
                             "1": {"commodity_id": 5, "number": 1, "area_id": 1, "commodity_name": "Tom's 薯片", "unit_price": 12.3456}},
        "setMealServeLease": {"0": {"assistant_type_id": 2, "number": 1, "name": "球杆"}},
        "setMealServeAssistant": {"0": {"assistant_type_id": 1, "number": 1, "name": "金牌"}},
        "setMealMemberLevel": {"0": {"member_level_id": 1, "status": 1, "price": 9999.99},
                               "1": {"member_level_id": 2, "status": 0, "price": 0}}})"));
    QCOMPARE(answer, reply(200, "添加成功"));
    // The trailing "100" is three flags written side by side: allow_mumber_card_pay 1 as sent,
    // then member_card_discount 0 and is_del 0, which the request leaves out.
    QCOMPARE(
        LocalSql::column("select name || '|' || typeof(price) || ':' || price || '|' || second || '|' || "
                         "time_section_end || '|' || allow_mumber_card_pay || member_card_discount || is_del "
                         "from setMeal where id = 2"),
        QStringList { "O'Brien 夜场|real:12345.67|7200|02:00|100" });
    QCOMPARE(LocalSql::column("select commodity_name || ':' || unit_price from setMealCommodity where "
                              "set_meal_id = 2 order by id"),
        (QStringList { "可乐:3.5", "Tom's 薯片:12.35" }));
    // Ordered by id, the lease (type 1) precedes the assistant (type 0), so leases are written
    // first.
    QCOMPARE(LocalSql::column("select type || ':' || name || ':' || assistant_type_id from setMealServe "
                              "where set_meal_id = 2 order by id"),
        (QStringList { "1:球杆:2", "0:金牌:1" }));
    QCOMPARE(LocalSql::column("select member_level_id || ':' || status || ':' || price from "
                              "setMealMemberLevel where set_meal_id = 2 order by id"),
        (QStringList { "1:1:9999.99", "2:0:0.0" }));

    const QStringList statements = queued();
    const QStringList tables { "setMeal", "setMealCommodity", "setMealCommodity", "setMealServe",
        "setMealServe", "setMealMemberLevel", "setMealMemberLevel" };
    // Seven statements: one set meal, then two commodities, two services and two member-level
    // prices. The size is compared first because the loop indexes statements without a check of
    // its own.
    QCOMPARE(statements.size(), tables.size());
    for (int i = 0; i < tables.size(); ++i)
        QVERIFY2(
            statements[i].startsWith("insert into mirt_sync_" + tables[i] + "("), qPrintable(statements[i]));
    QVERIFY2(statements[0].contains("'12345.67'") && statements[0].contains("'O''Brien 夜场'"),
        qPrintable(statements[0]));

    // Only the set meal's own row.
    QCOMPARE(charge.setMealInsert(json(R"({"setMeal": {"name": "简单"}})")), reply(200, "添加成功"));
    // A request without any child keys is accepted and adds no commodity rows.
    QCOMPARE(
        LocalSql::column("select count(*) from setMealCommodity where set_meal_id = 3"), QStringList { "0" });
}

void ChargeTest::setMealUpdate()
{
    Charge charge;
    // In setMealMemberLevel an id of 0 asks for a new row, and another id for a change to that
    // row. "second" and the leases are left out on purpose, to show what happens to each.
    const QJsonObject answer = charge.setMealUpdate(json(R"({
        "setMeal": {"id": 1, "name": "午市'", "price": 99.5},
        "setMealCommodity": {"0": {"commodity_id": 6, "number": 1, "unit_price": 12345.67}},
        "setMealServeAssistant": {"0": {"assistant_type_id": 1, "name": "金牌"}},
        "setMealMemberLevel": {"0": {"id": 2, "price": 65.5}, "1": {"id": 0, "member_level_id": 4, "status": 1, "price": 60}}})"));
    QCOMPARE(answer, reply(200, "修改成功"));
    // "second" keeps its 3600 because it wasn't sent.
    QCOMPARE(LocalSql::column("select name || ':' || price || ':' || second from setMeal"),
        QStringList { "午市':99.5:3600" });
    // Commodities and services rewritten with new ids; no lease rows sent, none kept.
    QCOMPARE(LocalSql::column("select id || ':' || commodity_id || ':' || unit_price from setMealCommodity"),
        QStringList { "2:6:12345.67" });
    // The fixture's services 1 and 2 are both gone, and the assistant that was sent is stored
    // again as row 3.
    QCOMPARE(LocalSql::column("select id || ':' || type from setMealServe"), QStringList { "3:0" });
    // Member-level rows changed in place or added, none removed.
    QCOMPARE(LocalSql::column(
                 "select id || ':' || member_level_id || ':' || price from setMealMemberLevel order by id"),
        (QStringList { "1:1:80.0", "2:2:65.5", "3:3:0.0", "4:4:60.0" }));

    const QStringList statements = queued();
    // value() gives an empty string for a position past the end, so a queue that is too short
    // fails the comparison instead of stopping the program as operator[] could.
    QCOMPARE(statements.value(0),
        QString("update mirt_sync_setMeal set `name` = '午市''',`price` = 99.50 where ( id = 1) and "
                "stadium_id = 7;"));
    QCOMPARE(statements.value(1),
        QString("delete from mirt_sync_setMealCommodity where ( set_meal_id = 1) and stadium_id = 7;"));
    QVERIFY2(statements.value(2).startsWith("insert into mirt_sync_setMealCommodity(")
            && statements.value(2).contains("'12345.67'"),
        qPrintable(statements.value(2)));
    // Two deletes are queued for the services although the request brings assistants and no
    // leases.
    QCOMPARE(statements.filter("delete from mirt_sync_setMealServe").size(), 2);
    // The last two statements belong to the member levels, in request order: the change of row 2,
    // then the row added for id 0.
    QCOMPARE(statements.value(statements.size() - 2),
        QString(
            "update mirt_sync_setMealMemberLevel set `price` = 65.50 where ( id = 2) and stadium_id = 7;"));
    QVERIFY(statements.last().startsWith("insert into mirt_sync_setMealMemberLevel("));
}

void ChargeTest::setMealQueries()
{
    QVERIFY(LocalSql::run("insert into poolTableType (id,name) values (1,'中式'),(2,'斯诺克'),(3,'美式')"));
    // Set meal 1 has prices for member levels 1, 2 and 3 but none for 5, which tests how a level
    // without a price row is reported.
    QVERIFY(LocalSql::run(
        "insert into userMemberLevel (id,name) values (1,'金卡'),(2,'银卡'),(3,'铜卡'),(5,'新卡')"));
    QVERIFY(LocalSql::run("update setMealMemberLevel set price = 12.345 where id = 1"));
    QVERIFY(LocalSql::run("insert into assistantLevel (id,name,type) values (2,'球杆',1)"));
    // The sole assistant of level 1 is deleted, while level 2 has a live lease item. The list and
    // the show treat that deleted assistant differently.
    QVERIFY(LocalSql::run("insert into assistantUser (id,name,type,assistant_level_id,is_del) "
                          "values (1,'小王',0,1,1),(2,'杆一',1,2,0)"));
    // A stored table-type list is read as ids only.
    QVERIFY(LocalSql::run("insert into setMeal (id,name,price,poolTable_type_id,is_del) values "
                          "(2,'旧',12.345,'2) or (1=1',1)"));
    Charge charge;

    const QJsonObject list = charge.setMeal().value("data").toObject();
    // Set meal 2 is deleted and therefore missing from the list, yet setMealShow(2) further down
    // still returns it.
    QCOMPARE(list.keys(), QStringList { "0" });
    const QJsonObject meal = list.value("0").toObject();
    // The stored list '1,3' picks two of the three table types, so key "1" is the second match,
    // type 3.
    QCOMPARE(meal.value("poolTableType").toObject().size(), 2);
    QCOMPARE(meal.value("poolTableType").toObject().value("1").toObject().value("name").toString(),
        QString("美式"));
    // The level's only assistant is deleted: missing from the list, present in the show.
    QCOMPARE(meal.value("setMealServe").toObject().size(), 0);
    QCOMPARE(meal.value("setMealLease").toObject().value("0").toObject().value("levelName").toString(),
        QString("球杆"));
    const QJsonObject levels = meal.value("setMealMemberLevel").toObject();
    // Three stored price rows plus one filled in for member level 5.
    QCOMPARE(levels.size(), 4);
    // Member-level prices are returned as stored. A set meal's own price is rounded: 12.345 comes
    // back as 12.35 from the show below.
    QCOMPARE(levels.value("0").toObject().value("price").toDouble(), 12.345);
    // "ids" is the member level's id and "id" that of the price row. It is 0 here as no row
    // exists, the same value setMealUpdate takes to mean a row to add.
    QCOMPARE(levels.value("3").toObject(),
        (QJsonObject { { "ids", 5 }, { "name", "新卡" }, { "id", 0 }, { "member_level_id", 5 },
            { "set_meal_id", 1 }, { "status", 0 }, { "price", 0 } }));

    const QJsonObject shown = charge.setMealShow(1).value("data").toObject().value("0").toObject();
    QCOMPARE(shown.value("setMealServe").toObject().value("0").toObject().value("name").toString(),
        QString("小王"));
    const QJsonObject deleted = charge.setMealShow(2).value("data").toObject().value("0").toObject();
    QCOMPARE(deleted.value("price").toDouble(), 12.35);
    // Pasted into an "in (...)" condition, the stored text would match all three table types. The
    // expected result is none.
    QCOMPARE(deleted.value("poolTableType").toObject().size(), 0);
    // Set meal 2 has no price rows at all, so even the first entry is a filled-in one and carries
    // the set meal's own id.
    QCOMPARE(
        deleted.value("setMealMemberLevel").toObject().value("0").toObject().value("set_meal_id").toInt(), 2);
    // An unknown id is not refused: the status is 200 and data is empty.
    QCOMPARE(charge.setMealShow(99),
        (QJsonObject { { "status", 200 }, { "message", "查询成功！" }, { "data", QJsonObject() } }));
}

void ChargeTest::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    QTest::newRow("level update without id")
        << QByteArray("assistantLevelUpdate") << R"({"name": "x", "class_rate": 5})"
        << "修改失败";
    QTest::newRow("level update of a key that is no column")
        << QByteArray("assistantLevelUpdate") << R"({"id": 1, "name = 'x', is_del": 1})"
        << "修改失败";
    QTest::newRow("set meal update of a key that is no column")
        << QByteArray("setMealUpdate") << R"({"setMeal": {"id": 1, "name": "x", "price = 0 --": 1}})"
        << "修改失败";
    // The commodity is there to show that no child row is left behind for a set meal that doesn't
    // exist.
    QTest::newRow("set meal update of no set meal")
        << QByteArray("setMealUpdate")
        << R"({"setMeal": {"id": 9, "name": "x"}, "setMealCommodity": {"0": {"commodity_id": 4}}})"
        << "修改失败";
    QTest::newRow("set meal update without id")
        << QByteArray("setMealUpdate") << R"({"setMeal": {"name": "x"}})"
        << "修改失败";
    // Row "0" is valid and row "1" is not, so the change to the first must be undone too. The
    // message ends in the key of the refused row, here 1.
    QTest::newRow("member-level row of a key that is no column")
        << QByteArray("setMealUpdate")
        << R"({"setMeal": {"id": 1, "name": "x"}, "setMealMemberLevel": {"0": {"id": 1, "price": 1}, "1": {"id": 2, "ids": 2}}})"
        << "修改数据失败setMealMemberLevel！1";
    QTest::newRow("member-level row of no row of this set meal")
        << QByteArray("setMealUpdate")
        << R"({"setMeal": {"id": 1, "name": "x"}, "setMealMemberLevel": {"0": {"id": 99, "price": 0}}})"
        << "修改数据失败setMealMemberLevel！0";
}

void ChargeTest::refusedRequests()
{
    QFETCH(QByteArray, operation);
    QFETCH(QString, request);
    QFETCH(QString, message);
    const QStringList before = state();
    Charge charge;
    QCOMPARE(call(charge, operation, json(request.toUtf8())), reply(400, message));
    // The snapshot includes the queue, so a refused request may not leave a statement for the
    // cloud either.
    QCOMPARE(state(), before);
}

void ChargeTest::deletes_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<int>("id");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject levelUsed = reply(400, "删除失败，请先修改此等级下的助教等级才可删除！");
    const QJsonObject mealUsed = reply(400, "删除失败，正在使用此套餐！");
    QTest::newRow("level with a live assistant")
        << QByteArray("assistantLevelDelete")
        << "insert into assistantUser (type,assistant_level_id) values (0,1)" << 1 << levelUsed;
    // Level 1 has type 0, yet a live row of type 1 that points at it blocks the delete as well.
    QTest::newRow("level with a live lease item")
        << QByteArray("assistantLevelDelete")
        << "insert into assistantUser (type,assistant_level_id) values (1,1)" << 1 << levelUsed;
    QTest::newRow("level with deleted assistants only")
        << QByteArray("assistantLevelDelete")
        << "insert into assistantUser (type,assistant_level_id,is_del) values (0,1,1)" << 1
        << reply(200, "删除成功");
    // Deleting an id without a row still succeeds, and deletes() expects the update for id 9 to be
    // queued all the same.
    QTest::newRow("no such level") << QByteArray("assistantLevelDelete") << "" << 9 << reply(200, "删除成功");
    // Billing records of types 0, 4 and 5 keep a set meal in use. Type 7, in the last row, does
    // not.
    for (int type : { 0, 4, 5 })
        QTest::addRow("set meal of a table of type %d", type)
            << QByteArray("setMealDelete")
            << QString("insert into billingRecord (type,set_meal_in_out) values (%1,1)").arg(type) << 1
            << mealUsed;
    QTest::newRow("set meal of an ended table")
        << QByteArray("setMealDelete") << "insert into billingRecord (type,set_meal_in_out) values (7,1)" << 1
        << reply(200, "删除成功");
}

void ChargeTest::deletes()
{
    QFETCH(QByteArray, operation);
    QFETCH(QString, setUp);
    QFETCH(int, id);
    QFETCH(QJsonObject, expected);
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    const QStringList before = state();
    Charge charge;
    QCOMPARE(call(charge, operation, QJsonObject { { "__id", id } }), expected);
    if (expected.value("status").toInt() != 200) {
        QCOMPARE(state(), before);
        return;
    }
    const QString table = operation == "setMealDelete" ? "setMeal" : "assistantLevel";
    // A delete marks the row with is_del = 1 and keeps it, so the mirror receives an update and
    // not a delete.
    QCOMPARE(queued(),
        QStringList { QString("update mirt_sync_%1 set is_del = 1 where ( id = %2) and stadium_id = 7;")
                          .arg(table)
                          .arg(id) });
    // For id 9 there is no row to read, hence the empty list.
    QCOMPARE(LocalSql::column(QString("select is_del from %1 where id = %2").arg(table).arg(id)),
        id == 1 ? QStringList { "1" } : QStringList());
    // Children and rates stay with a deleted set meal or level.
    QCOMPARE(LocalSql::column("select count(*) from setMealCommodity"), QStringList { "1" });
    QCOMPARE(LocalSql::column("select count(*) from divide_config"), QStringList { "3" });
}

void ChargeTest::failureHalfWayLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("expected");

    const QString level
        = R"({"id": 1, "name": "白金", "type": 0, "single_assistant_price": 60, "class_rate": 3, "rest_rate": 4})";
    // Shared by insert and update. The three member-level rows cover a change, an addition and
    // another change, so a trigger can stop the work at row 0, 1 or 2.
    const QString meal = R"({"setMeal": {"id": 1, "name": "新", "price": 10},
        "setMealCommodity": {"0": {"commodity_id": 7}, "1": {"commodity_id": 8}},
        "setMealServeLease": {"0": {"assistant_type_id": 2}},
        "setMealServeAssistant": {"0": {"assistant_type_id": 1}},
        "setMealMemberLevel": {"0": {"id": 1, "price": 1}, "1": {"id": 0, "member_level_id": 9, "price": 2},
                               "2": {"id": 3, "price": 3}}})";
    // The rate with ItemType 3 is written last, so the level row and the class rate are already
    // stored when this fails.
    QTest::newRow("level insert, second rate")
        << QByteArray("assistantLevelInsert") << "before insert on divide_config when new.ItemType = 3"
        << level << reply(400, "添加数据失败");
    QTest::newRow("level update, level row after the rates")
        << QByteArray("assistantLevelUpdate") << "before update on assistantLevel" << level
        << reply(400, "修改失败");
    QTest::newRow("level delete") << QByteArray("assistantLevelDelete") << "before update on assistantLevel"
                                  << R"({"__id": 1})" << reply(400, "删除失败");
    QTest::newRow("set meal insert, second commodity")
        << QByteArray("setMealInsert") << "before insert on setMealCommodity when new.commodity_id = 8"
        << meal << reply(400, "添加数据失败");
    QTest::newRow("set meal insert, member-level price")
        << QByteArray("setMealInsert") << "before insert on setMealMemberLevel when new.member_level_id = 9"
        << meal << reply(400, "添加数据失败");
    QTest::newRow("set meal update, assistant service after the rest was rewritten")
        << QByteArray("setMealUpdate") << "before insert on setMealServe when new.type = 0" << meal
        << reply(400, "修改失败");
    QTest::newRow("set meal update, third member-level row")
        << QByteArray("setMealUpdate") << "before update on setMealMemberLevel when new.id = 3" << meal
        << reply(400, "修改数据失败setMealMemberLevel！2");
    // Row "0" is a plain change and passes. Row "1" has id 0 and is inserted, which sets off the
    // trigger, so the message ends in 1.
    QTest::newRow("set meal update, added member-level row")
        << QByteArray("setMealUpdate") << "before insert on setMealMemberLevel" << meal
        << reply(400, "修改数据失败setMealMemberLevel！1");
    QTest::newRow("set meal delete") << QByteArray("setMealDelete") << "before update on setMeal"
                                     << R"({"__id": 1})" << reply(400, "删除失败");
}

void ChargeTest::failureHalfWayLeavesNothing()
{
    QFETCH(QByteArray, operation);
    QFETCH(QString, trigger);
    QFETCH(QString, request);
    QFETCH(QJsonObject, expected);
    // raise(abort) undoes just the statement that hit the trigger and leaves a surrounding
    // transaction open with its earlier changes. The state can match again only if the operation
    // rolls back itself. The fixed name "stop" doesn't clash between rows, as each gets a new
    // database.
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = state();
    Charge charge;
    QCOMPARE(call(charge, operation, json(request.toUtf8())), expected);
    QCOMPARE(state(), before);
}

// The class has Q_OBJECT and is declared in a .cpp, so the moc output must be included after it,
// or its meta-object is missing at link time.
QTEST_MAIN(ChargeTest)
#include "ChargeTest.moc"
