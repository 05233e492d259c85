/*
 * Runs Commodity's request methods against a database built anew for each test and checks both
 * sides of the result: the JSON answer and the rows left in the tables. init seeds a small set of
 * specifications, attributes and commodities whose ids the expected values count on, and
 * catalogueFixture adds stock, prices and sales on top of them for the listing tests. Tests of
 * refused changes take a dump of the tables first, often with a trigger that aborts one statement,
 * and compare it afterwards. The queue table sql belongs to that dump, so a refused change may not
 * leave a queued entry either.
 */
#include "app/state/globals.h"
#include "bridge/commodity/Commodity.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>
#include "support/BuildPaths.h"

// The commodity catalogue: specifications with their attributes and how the commodities' texts
// follow them; every change stored whole or not at all.
class CatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test and each data row, so a test may change rows
    // without regard to the next one.
    void init();
    void cleanup();

    // A slot ending in _data is no test itself: it fills the table for the slot of the same name,
    // which then runs once per row.
    void specificationList_data();
    void specificationList();
    void specificationAdd();
    void specificationRename();
    void renameRefusedByADuplicate_data();
    void renameRefusedByADuplicate();
    void specificationSameName();
    void specificationDelete_data();
    void specificationDelete();
    void catalogueGolden();
    void catalogueForms_data();
    void catalogueForms();
    void deleteCommodity_data();
    void deleteCommodity();
    void commoditySort();
    void offSaleAndRunningOutLists();

private:
    // Held from init to cleanup; the database under test is built through it.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives an empty object, so a typing error in a request literal reaches
// the method as "{}" instead of failing here.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Compared with QCOMPARE as a whole object, so a further key in an answer fails the test as well;
// withoutData first takes off the keys that are checked on their own.
QJsonObject reply(int status, const QString &message)
{
    return QJsonObject { { "status", status }, { "message", message } };
}

// Works on its own copy, so the caller can still read data, id and total afterwards. Removing a
// key that is not there does nothing.
QJsonObject withoutData(QJsonObject answer)
{
    answer.remove("data");
    answer.remove("id");
    answer.remove("total");
    return answer;
}

// Names of a row set's rows in key order.
QStringList names(const QJsonObject &rows)
{
    // Rows are keyed "0", "1", "2" and so on. Counting through them keeps number order, whereas
    // walking the object would follow the text order of its keys and put "10" before "2". A gap in
    // the keys shows up as an empty name.
    QStringList out;
    for (int i = 0; i < rows.size(); ++i)
        out << rows.value(QString::number(i)).toObject().value("name").toString();
    return out;
}

// Dumps the four tables a specification change can touch, in rowid order so that two dumps compare
// line by line. The table error is left out on purpose: a failed statement adds a row there even
// when the change itself is undone.
QStringList specificationState()
{
    QStringList rows;
    for (const char *table :
        { "commodity", "commoditySpecification", "commoditySpecificationAttribute", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

// Gives both text columns as one row joined by "|". For commodity 5 as seeded that is
// "(1),(4)|(1):(11),(4):(0)": the specifications listed, then the default attribute of each, 0
// where there is none.
QStringList texts(int commodity)
{
    return LocalSql::rows(
        QString("select specification_id, default_attr_id from commodity where id = %1").arg(commodity));
}

} // namespace

void CatalogueTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // A fixed time keeps results that depend on the clock the same on each run.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    // Size (1) is live with 大 by default, 小 and a deleted 中; temperature (2) was renamed, taste (3)
    // deleted; sweetness (4) is live, disabled and without attributes.
    // Cola (5) offers size and sweetness; chips (7) list a specification 11 that is not size.
    QVERIFY(LocalSql::runAll({
        "insert into commoditySpecification (id,name,status,`explain`,is_del,is_update) values "
        "(1,'大小',1,'杯型',0,0),(2,'温度',1,'',0,1),(3,'口味',1,'',1,0),(4,'甜度',0,'',0,0)",
        "insert into commoditySpecificationAttribute "
        "(id,sort,name,is_default,specification_id,is_del,is_update) "
        "values (11,2,'大',1,1,0,0),(12,1,'小',0,1,0,0),(13,3,'中',0,1,1,0),(14,1,'热',1,2,0,1)",
        "insert into commodity (id,name,is_del,specification_id,default_attr_id) values "
        "(5,'奶茶',0,'(1),(4)','(1):(11),(4):(0)'),(6,'旧奶茶',2,'(1)','(1):(12)'),"
        "(7,'薯片',0,'(11)','(11):(12)')",
    }));
}

// Also runs after a failed test, so the pinned clock does not carry over into the next one.
void CatalogueTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// total counts the matches before paging, listed holds the names on the page asked for.
// Temperature (is_update 1) and taste (is_del 1) may not appear, which leaves 4 before 1.
void CatalogueTest::specificationList_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("every live one, newest first") << "{}" << 2 << QStringList { "甜度", "大小" };
    // Pages count from 1: with size 1, page 2 skips 甜度 and shows 大小, while total stays 2.
    QTest::newRow("second page of one")
        << R"({"page": {"page": 2, "size": 1}})" << 2 << QStringList { "大小" };
    QTest::newRow("part of the name") << R"({"name": "大"})" << 1 << QStringList { "大小" };
    QTest::newRow("a further filter") << R"({"status": 0})" << 1 << QStringList { "甜度" };
    // The quote has to be taken as plain text to look for: a query broken by it would not answer
    // 200 with no rows.
    QTest::newRow("a quote in the name") << R"({"name": "'"})" << 0 << QStringList {};
}

void CatalogueTest::specificationList()
{
    QFETCH(QString, request);
    QFETCH(int, total);
    QFETCH(QStringList, listed);
    const QJsonObject answer = Commodity().listSpecification(json(request));
    QCOMPARE(withoutData(answer), reply(200, "查询成功"));
    QCOMPARE(answer.value("total").toInt(), total);
    const QJsonObject rows = answer.value("data").toObject();
    QCOMPARE(names(rows), listed);
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        // Size is the one listed specification with live attributes. 小 has sort 1 and 大 sort 2, so
        // 小 comes first although its id is higher, and the deleted 中 is in none of the three sets.
        // Sweetness must give empty sets.
        const bool size = row.value("name").toString() == "大小";
        // Live attributes only, in their order, split by the default flag.
        QCOMPARE(names(row.value("data").toObject()), (size ? QStringList { "小", "大" } : QStringList {}));
        QCOMPARE(names(row.value("defaults").toObject()), size ? QStringList { "大" } : QStringList {});
        QCOMPARE(names(row.value("choosable").toObject()), size ? QStringList { "小" } : QStringList {});
    }
}

// Goes through the accepted forms first and the refused ones last, because the dump the refusals
// are compared with has to include what was added before.
void CatalogueTest::specificationAdd()
{
    // A name held only by a replaced specification is free again.
    const QJsonObject answer = Commodity().addSpecification(json(
        R"({"name": "温度", "explain": "冷热", "data": {"0": {"name": "冰", "is_default": 1, "sort": 1},
            "1": {"name": "常温", "sort": 2}}})"));
    QCOMPARE(withoutData(answer), reply(200, "添加成功"));
    // The new id comes back as text: a JSON number 5 would not equal QJsonValue("5").
    QCOMPARE(answer.value("id"), QJsonValue("5"));
    // The request gives no status, so the 1 stored here is the default for a new specification.
    QCOMPARE(LocalSql::rows(
                 "select name,status,`explain`,is_del,is_update from commoditySpecification where id = 5"),
        QStringList { "温度|1|冷热|0|0" });
    // 常温 was sent without is_default and is stored with 0.
    QCOMPARE(LocalSql::rows("select name,sort,is_default from commoditySpecificationAttribute "
                            "where specification_id = 5 order by id"),
        (QStringList { "冰|1|1", "常温|2|0" }));
    // One queued entry for the specification and one for each of its two attributes.
    QCOMPARE(LocalSql::column("select count(*) from sql").first(), QString("3"));

    // Eleven attributes list in their order ("10" after "9", not after "1").
    QJsonObject many;
    QStringList options;
    for (int i = 0; i < 11; ++i) {
        options << QString("选项%1").arg(i);
        // The object keeps its keys in text order, so "10" sits between "1" and "2". Only the sort
        // value carries the intended order, and the listing has to compare it as a number.
        many.insert(QString::number(i), QJsonObject { { "name", options.last() }, { "sort", i } });
    }
    const QJsonObject request { { "name", "多选" }, { "data", many } };
    QCOMPARE(withoutData(Commodity().addSpecification(request)), reply(200, "添加成功"));
    const QJsonObject listed = Commodity().listSpecification(json(R"({"name": "多选"})"));
    const QJsonObject row = listed.value("data").toObject().value("0").toObject();
    QCOMPARE(names(row.value("data").toObject()), options);
    QCOMPARE(names(row.value("choosable").toObject()), options);

    // Without attributes, and refused for a live name.
    QCOMPARE(
        withoutData(Commodity().addSpecification(json(R"({"name": "O'Neil"})"))), reply(200, "添加成功"));
    // Taken after the three successful additions; both refusals below must leave exactly this
    // state.
    const QStringList before = specificationState();
    QCOMPARE(Commodity().addSpecification(json(R"({"name": "大小", "data": {"0": {"name": "x"}}})")),
        reply(400, "添加失败，规格名称已存在"));
    QCOMPARE(specificationState(), before);

    // A failed attribute leaves no specification behind either.
    QVERIFY(LocalSql::run("create trigger stop before insert on commoditySpecificationAttribute "
                          "when new.name = '坏' begin select raise(abort, 'stop'); end"));
    // 好 is inserted before 坏 sets off the trigger. An abort in SQLite takes back just the failing
    // statement, so the specification and 好 disappear only if the method rolls back the whole
    // change.
    QCOMPARE(Commodity().addSpecification(
                 json(R"({"name": "新", "data": {"0": {"name": "好"}, "1": {"name": "坏"}}})")),
        reply(400, "添加失败，内部错误"));
    QCOMPARE(specificationState(), before);
    // The failed statement is logged once, and that log row outlives the rollback.
    QCOMPARE(LocalSql::column("select count(*) from error").first(), QString("1"));
}

// A changed name does not overwrite the row: specification 1 is marked as replaced and a new row 5
// takes over with attributes of its own. The references in the commodities must then move from the
// old ids to the new ones.
void CatalogueTest::specificationRename()
{
    // Renamed, with 大 kept and 小 sent under its id, and one new attribute.
    const QJsonObject answer = Commodity().updateSpecification(json(
        R"({"id": 1, "name": "杯型", "explain": "新说明", "status": 0, "choosable": {}, "defaults": {},
            "data": {"0": {"id": 11, "name": "大", "is_default": 1, "sort": 1},
                     "1": {"id": 12, "name": "小", "sort": 2}, "2": {"name": "超大", "sort": 3}}})"));
    // Compared without withoutData, since this answer carries neither data nor an id.
    QCOMPARE(answer, reply(200, "修改成功"));
    // The old rows stay, replaced; the new one is enabled.
    QCOMPARE(LocalSql::rows("select id,name,status,`explain`,is_update from commoditySpecification "
                            "where id in (1,5) order by id"),
        (QStringList { "1|大小|0|杯型|1", "5|杯型|1|新说明|0" }));
    // 13 was deleted before the rename, so it is not marked as replaced.
    QCOMPARE(
        LocalSql::rows("select id,is_update from commoditySpecificationAttribute where specification_id = 1"),
        (QStringList { "11|1", "12|1", "13|0" }));
    // New ids follow the order of the request's data: 11 becomes 15, 12 becomes 16, and 超大, sent
    // without an id, gets 17. This mapping explains the texts expected below.
    QCOMPARE(LocalSql::rows("select id,name,is_default,sort from commoditySpecificationAttribute "
                            "where specification_id = 5 order by id"),
        (QStringList { "15|大|1|1", "16|小|0|2", "17|超大|0|3" }));
    // Commodities follow the new ids; "(11)" of another specification is not size's "(1)".
    QCOMPARE(texts(5), QStringList { "(5),(4)|(5):(15),(4):(0)" });
    // Commodity 6 is deleted, yet its texts are rewritten too: default 12 becomes 16.
    QCOMPARE(texts(6), QStringList { "(5)|(5):(16)" });
    // The 11 before the colon is a specification and must stay, although attribute 11 became 15.
    // The 12 after the colon is an attribute and becomes 16.
    QCOMPARE(texts(7), QStringList { "(11)|(11):(16)" });
    // Every change is queued for the cloud.
    const QStringList queued = LocalSql::column("select value from sql order by id");
    // One entry for each of the three commodities, as the texts of all three changed.
    QCOMPARE(queued.filter("update mirt_sync_commodity set").size(), 3);
    QCOMPARE(queued.filter("insert into mirt_sync_commoditySpecificationAttribute(").size(), 3);
}

// An empty trigger means the request is refused for its name alone. Otherwise the column holds the
// event on which a trigger aborts, so the change breaks off at that statement.
void CatalogueTest::renameRefusedByADuplicate_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("trigger");

    QTest::newRow("a live name") << R"({"id": 1, "name": "甜度", "data": {"0": {"id": 11, "name": "大"}}})"
                                 << "";
    QTest::newRow("the commodities' texts cannot be rewritten")
        << R"({"id": 1, "name": "杯型", "data": {"0": {"id": 11, "name": "大"}}})"
        << "before update on commodity";
    QTest::newRow("a new attribute cannot be stored")
        << R"({"id": 1, "name": "杯型", "data": {"0": {"id": 11, "name": "大"}}})"
        << "before insert on commoditySpecificationAttribute";
    // With the name unchanged no new specification is needed, but an attribute with a new name is
    // still stored as a new row, so the insert trigger stops this path as well.
    QTest::newRow("the renamed attribute cannot be stored, same name")
        << R"({"id": 1, "name": "大小", "data": {"0": {"id": 12, "name": "特小"}}})"
        << "before insert on commoditySpecificationAttribute";
}

// All four cases give the same message, so the answer alone cannot tell them apart. The count in
// error does: 0 for the duplicate name, found without a failing statement, and 1 where the trigger
// aborted one.
void CatalogueTest::renameRefusedByADuplicate()
{
    QFETCH(QString, request);
    QFETCH(QString, trigger);
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    // Read after the trigger is in place and right before the call, so a difference can come only
    // from updateSpecification.
    const QStringList before = specificationState();
    QCOMPARE(Commodity().updateSpecification(json(request)), reply(400, "修改失败，内部错误"));
    QCOMPARE(specificationState(), before);
    QCOMPARE(LocalSql::column("select count(*) from error").first(), QString(trigger.isEmpty() ? "0" : "1"));
}

void CatalogueTest::specificationSameName()
{
    // Same name: the status changes in place; 小 is renamed, 大 deleted in place, 中 is new.
    QCOMPARE(Commodity().updateSpecification(json(
                 R"({"id": 1, "name": "大小", "status": 0, "is_update": 1,
                     "data": {"0": {"id": 11, "name": "大", "is_del": 1, "specification_id": 1},
                              "1": {"id": 12, "name": "特小", "is_default": 1, "sort": 1},
                              "2": {"name": "中", "sort": 3}}})")),
        reply(200, "修改成功"));
    // The request also sends is_update 1, but the stored flag stays 0: a page cannot mark a
    // specification as replaced.
    QCOMPARE(
        LocalSql::rows("select id,name,status,is_del,is_update from commoditySpecification where id = 1"),
        QStringList { "1|大小|0|0|0" });
    // Three ways side by side: 11 is deleted in its own row and keeps its name and sort; 12 is
    // marked as replaced and follows on as 15 under the new name; the new 中 gets row 16 while the
    // 中 deleted earlier stays as 13.
    QCOMPARE(
        LocalSql::rows("select id,name,is_default,sort,is_del,is_update from commoditySpecificationAttribute "
                       "where specification_id = 1 order by id"),
        (QStringList {
            "11|大|1|2|1|0", "12|小|0|1|0|1", "13|中|0|3|1|0", "15|特小|1|1|0|0", "16|中|0|3|0|0" }));
    // Still the four seeded rows, so no replacement was made for the specification itself.
    QCOMPARE(LocalSql::column("select count(*) from commoditySpecification").first(), QString("4"));
    // Only the renamed attribute's id is carried into the texts.
    QCOMPARE(texts(5), QStringList { "(1),(4)|(1):(11),(4):(0)" });
    // The default 12 follows the renamed attribute to 15. Commodity 5 above keeps 11 although that
    // attribute is now deleted.
    QCOMPARE(texts(6), QStringList { "(1)|(1):(15)" });
    QCOMPARE(texts(7), QStringList { "(11)|(11):(15)" });

    // No id, an unknown one, or no name.
    const QStringList before = specificationState();
    // Two different messages: a request that finds no specification gets the short one, while id 1
    // exists and fails later for want of a name, with the internal-error text.
    QCOMPARE(Commodity().updateSpecification(json(R"({"name": "x"})")), reply(400, "修改失败"));
    QCOMPARE(Commodity().updateSpecification(json(R"({"id": 99, "name": "x"})")), reply(400, "修改失败"));
    QCOMPARE(Commodity().updateSpecification(json(R"({"id": 1})")), reply(400, "修改失败，内部错误"));
    QCOMPARE(specificationState(), before);
}

// Commodities 5 and 6 both list size, but 6 is already deleted, so the state given to 5 decides
// whether the specification counts as in use. Off sale (1) still counts, deleted (2) does not.
void CatalogueTest::specificationDelete_data()
{
    QTest::addColumn<int>("cola"); // is_del of the commodity that lists size
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("listed by an off-sale commodity")
        << 1 << R"({"id": 1})" << reply(400, "删除失败，商品规格正在使用");
    QTest::newRow("listed only by deleted commodities") << 2 << R"({"id": 1})" << reply(200, "删除成功");
    // 5 is deleted here too, so the refusal can only come from the request having no id.
    QTest::newRow("no id") << 2 << "{}" << reply(400, "删除失败");
}

void CatalogueTest::specificationDelete()
{
    QFETCH(int, cola);
    QFETCH(QString, request);
    QFETCH(QJsonObject, expected);
    // Set before the dump below, so this update is not mistaken for a change made by the call.
    QVERIFY(LocalSql::run(QString("update commodity set is_del = %1 where id = 5").arg(cola)));
    const QStringList before = specificationState();
    QCOMPARE(Commodity().deleteSpecification(json(request)), expected);
    if (expected.value("status").toInt() != 200) {
        QCOMPARE(specificationState(), before);
        return;
    }
    QCOMPARE(LocalSql::column("select is_del from commoditySpecification where id = 1"), QStringList { "1" });
    // distinct folds the attributes into one line: a single "1" means 11 and 12 are now deleted
    // like 13.
    QCOMPARE(LocalSql::column(
                 "select distinct is_del from commoditySpecificationAttribute where specification_id = 1"),
        QStringList { "1" });
    // The commodities' texts stay as they were.
    QCOMPARE(texts(5), QStringList { "(1),(4)|(1):(11),(4):(0)" });
}

namespace {

// Milk tea (5) offers sweetness, size and a disabled taste; it has batches in the bar (1, counter
// sale) and the store (2) and its own area is the default one, with 5 pieces unpaid in the bar.
// Chips (7) have no batch and 2 pieces unpaid.
bool catalogueFixture()
{
    // Needs the rows from init: it updates commodities 5 and 7 and specifications 3 and 4, and its
    // attribute ids start at 21 to stay clear of the seeded ones. In the bar the batches leave 4 +
    // 10 + 0 = 14 pieces, less 5 unpaid makes 9; the 3 paid ones are not taken off again. The
    // store has 6, as its sale was refunded. Neither commodity has a batch in the default area,
    // which gives 0 for milk tea and 0 - 2 = -2 for chips.
    return LocalSql::runAll({
        "insert into commodityArea (id,name,pool_type,is_alone,is_del) values "
        "(0,'默认区域','',0,0),(1,'吧台','',1,0),(2,'仓库','',0,0)",
        "insert into commodityType (id,name,sort,is_del) values (1,'饮料',1,0)",
        "insert into commodityUnits (id,name) values (1,'杯')",
        "update commoditySpecification set status = 1 where id = 4",
        "update commoditySpecification set status = 0 where id = 3",
        "update commoditySpecification set is_del = 0 where id = 3",
        "insert into commoditySpecificationAttribute (id,sort,name,is_default,specification_id) values "
        "(21,1,'少糖',0,4),(22,2,'全糖',1,4),(23,1,'原味',1,3)",
        "update commodity set price = 12.5, member_price = 10, interior_price = 8.8, repertory = 20, type = "
        "1, "
        "units = 1, area_id = 0, sort = 1, barcode = '690', name_pinyin = 'nc', head_pic = "
        "'/system_photo/5.png', "
        "specification_id = '(4),(1),(3)', default_attr_id = '(1):(12),(x):(2)' where id = 5",
        "update commodity set price = 3, repertory = 0, type = 9, units = 1, sort = 2, name_pinyin = 'sp' "
        "where id = 7",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(1,5,1,10,4,3.456),(2,5,1,10,10,3.5),(3,5,1,-2,0,0),(4,5,2,6,6,3.456)",
        "insert into userBuyRecord (commodity_id,area_id,number,is_pay,is_refund) values "
        "(5,1,5,0,0),(5,1,3,1,0),(5,2,1,0,1),(7,0,2,0,0)",
    });
}

} // namespace

void CatalogueTest::catalogueGolden()
{
    // An area that is no whole number is refused.
    QCOMPARE(Commodity().commodityList(json(R"({"area_id": "1 or 1=1"})")), reply(400, "列表查询失败"));

    QVERIFY(catalogueFixture());
    // The answer returns this path as runPath, so it has to be fixed before the call for the
    // comparison to hold on each machine.
    g_strAppDirPath = QStringLiteral("/opt/venue");
    // Every area of the commodity, its own last; the available counts, cost groups less the unpaid
    // pieces (cheapest first), the specifications in the commodity's order with its defaults; unit
    // costs exact, amounts with two decimals.
    const QJsonObject answer = Commodity().commodityList(json(R"({"page": {"page": 1, "limit": 20}})"));
    // Read from the source tree, so an edited expectation counts without being copied anywhere.
    QFile golden(BuildPaths::source(QStringLiteral("tests/bridge/catalogue/catalogue-golden.json")));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(golden.readAll()).object();
    // A golden file that does not parse gives an empty object; this reports it as such instead of
    // as a difference in the catalogue.
    QVERIFY(!expected.isEmpty());
    // QCOMPARE says little about two large objects, so the whole answer is printed first for
    // comparing it with the golden file.
    if (answer != expected)
        qWarning().noquote() << QJsonDocument(answer).toJson(QJsonDocument::Indented);
    QCOMPARE(answer, expected);

    // The search form finds deleted commodities too.
    const QJsonObject found = Commodity().commodityList(QStringLiteral("奶"));
    // runPath is not among the keys withoutData removes, so the search form must return it as
    // well.
    QCOMPARE(withoutData(found),
        withoutData(json(R"({"status": 200, "message": "列表查询成功", "runPath": "/opt/venue"})")));
    // 旧奶茶 has is_del 2 and is left out of the paged form, but found here.
    QCOMPARE(names(found.value("data").toObject()), (QStringList { "奶茶", "旧奶茶" }));
}

// A commodity gives one row for each area it is listed in, so total counts these rows: three for
// milk tea and one for chips make 4. Each expected row reads id@area:available, such as "5@1:9"
// for nine pieces in the bar.
void CatalogueTest::catalogueForms_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("rows"); // commodity@area:available
    QTest::addColumn<int>("total");

    QTest::newRow("one area") << R"({"area_id": "1"})" << QStringList { "5@1:9" } << 1;
    // An empty name and type 0 mean no filter, so this lists the same as the area alone would.
    QTest::newRow("default area: every commodity")
        << R"({"area_id": "0", "name": "", "type": 0})" << QStringList { "5@0:0", "7@0:-2" } << 2;
    // Only the bar is marked is_alone, but a commodity with stock there is listed with its other
    // areas too. Chips have no batch there and drop out.
    QTest::newRow("counter sale, every area")
        << R"({"is_alone": 1})" << QStringList { "5@2:6", "5@1:9", "5@0:0" } << 3;
    QTest::newRow("counter sale, counted in the store")
        << R"({"area_id": 2, "is_alone": 1})" << QStringList { "5@2:6" } << 1;
    // The search text is also matched against the id: no seeded name contains "7".
    QTest::newRow("search by id") << R"({"name": "7"})" << QStringList { "7@0:-2" } << 1;
    QTest::newRow("search by initials")
        << R"({"name": "nc"})" << QStringList { "5@2:6", "5@1:9", "5@0:0" } << 3;
    QTest::newRow("a quote in the search") << R"({"name": "'"})" << QStringList {} << 0;
    QTest::newRow("by type") << R"({"type": 9})" << QStringList { "7@0:-2" } << 1;
    // Of the four rows, limit 2 puts the third and fourth on page 2, so a page may begin in the
    // middle of one commodity's areas.
    QTest::newRow("second page") << R"({"page": {"page": 2, "limit": 2}})"
                                 << QStringList { "5@0:0", "7@0:-2" } << 4;
    QTest::newRow("page 0 is the first") << R"({"page": {"page": 0, "limit": 1000}})"
                                         << QStringList { "5@2:6", "5@1:9", "5@0:0", "7@0:-2" } << 4;
}

void CatalogueTest::catalogueForms()
{
    QFETCH(QString, request);
    QFETCH(QStringList, rows);
    QFETCH(int, total);
    QVERIFY(catalogueFixture());
    const QJsonObject body = json(request);
    const QJsonObject answer = Commodity().commodityList(body);
    QCOMPARE(answer.value("status").toInt(), 200);
    QCOMPARE(answer.value("total").toInt(), total);
    const QJsonObject data = answer.value("data").toObject();
    QStringList listed;
    // The per-row figures only for a page smaller than the whole catalogue.
    const qint64 limit = body.value("page").toObject().value("limit").toInt(1000000);
    // Without a page the limit falls back to 1000000; that value and 1000 both stand for the whole
    // catalogue. So limit 2 expects cost and godownEntryTotal in each row, and a request without a
    // page expects neither.
    const bool paged = limit != 1000 && limit != 1000000;
    for (int i = 0; i < data.size(); ++i) {
        const QJsonObject row = data.value(QString::number(i)).toObject();
        listed << QString("%1@%2:%3")
                      .arg(row.value("id").toInt())
                      .arg(row.value("area_id").toInt())
                      .arg(row.value("repertory").toInt());
        QCOMPARE(row.contains("cost"), paged);
        QCOMPARE(row.contains("godownEntryTotal"), paged);
    }
    QCOMPARE(listed, rows);
}

// Unpaid sales and stock left over each block a deletion. The setup statements bring about one
// such state at a time on commodity 5.
void CatalogueTest::deleteCommodity_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("isDel"); // is_del afterwards; empty: nothing changed

    // The message lists each unpaid line with its time: the one on billing record 40 under that
    // record's pool number 3, the one with record 0 as a counter sale. The line of 22:00 is paid
    // and must not appear.
    QJsonObject unpaid = reply(
        400, "删除失败，此商品存在未结账的情况;台内3号台2024-05-01 20:15:00;单卖2024-05-01 21:00:00;");
    unpaid.insert("id", 5);
    QJsonObject deleted = reply(200, "删除成功");
    deleted.insert("id", 5);
    QTest::newRow("unpaid at a table and over the counter")
        << 5
        << "insert into billingRecord (id,poolNumber) values (40,3);"
           "insert into userBuyRecord (commodity_id,billing_record_id,number,is_pay,is_refund,buy_time) "
           "values "
           "(5,40,1,0,0,'2024-05-01 20:15:00'),(5,0,1,0,0,'2024-05-01 21:00:00'),(5,40,1,1,0,'2024-05-01 "
           "22:00:00')"
        << unpaid << "";
    // No batch exists in this case, so the running count of 3 is enough to refuse.
    QTest::newRow("a running count left, without batches")
        << 5 << "update commodity set repertory = 3 where id = 5" << reply(400, "删除失败，还有库存") << "";
    QTest::newRow("off sale, paid and refunded lines only")
        << 5
        << "update commodity set is_del = 1, repertory = 0 where id = 5;"
           "insert into userBuyRecord (commodity_id,billing_record_id,number,is_pay,is_refund) values "
           "(5,0,1,1,0),(5,0,1,0,1)"
        << deleted << "2";
    // Only a count above zero blocks: -1 lets the deletion through.
    QTest::newRow("a negative count")
        << 5 << "update commodity set repertory = -1 where id = 5" << deleted << "2";
    // An unknown id is answered as a success and returned in the answer, while no row changes.
    QJsonObject none = reply(200, "删除成功");
    none.insert("id", 99);
    QTest::newRow("no such commodity") << 99 << "" << none << "";
}

void CatalogueTest::deleteCommodity()
{
    QFETCH(int, id);
    QFETCH(QString, setup);
    QFETCH(QJsonObject, expected);
    QFETCH(QString, isDel);
    // Each piece between semicolons runs as a statement of its own, so a setup text may not have a
    // semicolon inside a quoted value.
    for (const QString &statement : setup.split(';', Qt::SkipEmptyParts))
        QVERIFY(LocalSql::run(statement));
    const QStringList before = LocalSql::rows("select * from commodity order by id");
    QCOMPARE(Commodity().deleteCommodity(id), expected);
    if (isDel.isEmpty()) {
        QCOMPARE(LocalSql::rows("select * from commodity order by id"), before);
        return;
    }
    QCOMPARE(LocalSql::column(QString("select is_del from commodity where id = %1").arg(id)),
        QStringList { isDel });
    // The deletion queues one entry; the setup statements run past the queue and do not count.
    QCOMPARE(LocalSql::column("select count(*) from sql").first(), QString("1"));
}

void CatalogueTest::commoditySort()
{
    // The same value 7 everywhere lets the test tell a written position from an untouched one.
    QVERIFY(LocalSql::run("update commodity set sort = 7"));
    // The key is the new position: 7 gets 0 and 5 gets 1. Commodity 6 is not in the request and
    // keeps its 7.
    QCOMPARE(Commodity().commoditySort(json(R"({"0": {"id": 7}, "1": {"id": 5}})")), reply(200, "修改成功"));
    QCOMPARE(
        LocalSql::rows("select id, sort from commodity order by id"), (QStringList { "5|1", "6|7", "7|0" }));

    // A position that cannot be stored leaves every position as it was.
    QVERIFY(LocalSql::run("create trigger stop before update on commodity when new.id = 5 "
                          "begin select raise(abort, 'stop'); end"));
    const QStringList before = specificationState();
    // Commodity 6 comes first and can be stored; 5 then aborts. The position of 6 has to be taken
    // back with it.
    QCOMPARE(Commodity().commoditySort(json(R"({"0": {"id": 6}, "1": {"id": 5}})")), reply(400, "修改失败"));
    QCOMPARE(specificationState(), before);
}

void CatalogueTest::offSaleAndRunningOutLists()
{
    QVERIFY(catalogueFixture());
    QVERIFY(LocalSql::runAll({
        "insert into commodityType (id,name,sort,is_del) values (2,'零食',2,0)",
        "insert into commodity (id,name,is_del,type,units,repertory) values "
        "(20,'下架甲',1,1,1,0),(21,'下架乙',1,2,1,2),(22,'下架丙',1,1,1,9),(23,'无单位',1,1,8,0),"
        "(24,'少甲',0,1,1,5),(25,'少乙',0,1,1,-1),(26,'够',0,1,1,6)",
    }));
    // 20, 21 and 22 are off sale and have a unit, so with limit 2 the second page holds just 22.
    // 23 refers to unit 8, which does not exist.
    QJsonObject off = Commodity().soldOut(json(R"({"page": {"page": 2, "limit": 2}})"));
    QCOMPARE(withoutData(off), reply(200, "列表查询成功"));
    QCOMPARE(off.value("total").toInt(), 3); // the one without its unit row is not listed
    QCOMPARE(names(off.value("data").toObject()), QStringList { "下架丙" });
    off = Commodity().soldOut(json(R"({"type": 2})"));
    QCOMPARE(off.value("total").toInt(), 1);
    QCOMPARE(
        off.value("data").toObject().value("0").toObject().value("type_name").toString(), QString("零食"));

    // Milk tea (20) and 够 (6) are above 5; the lowest come first.
    const QJsonObject low = Commodity().commodityRepertoryAsc(json(R"({"number": 3})"));
    QCOMPARE(withoutData(low), reply(200, "列表查询成功"));
    // Ordered by the running count: -1, 0, then 5, so the bound of 5 itself is included. 下架甲 has a
    // count of 0 but is off sale and stays out.
    QCOMPARE(names(low.value("data").toObject()), (QStringList { "少乙", "薯片", "少甲" }));
    // An empty request works too and gives the same number of rows.
    QCOMPARE(Commodity().commodityRepertoryAsc({}).value("data").toObject().size(), 3);
}

// Expands to the main function that runs this class. The moc file has to be included because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CatalogueTest)
#include "CatalogueTest.moc"
