/*
 * Drives BillingRecord against a local SQLite database and checks both its answers and the rows it
 * leaves behind. Qt Test calls init() before every data row; it empties and reseeds the working
 * tables and pins the clock, while the charge rules and commodities come once from initTestCase().
 * A case adds what it needs on top, sends one or more JSON requests and compares the answer and
 * the tables, read through LocalSql, with its data row. Refused requests and failed writes are
 * checked by comparing LocalSql::dump() from before and after. The expected lists depend on the
 * seeded ids and on rows being read in id order.
 */
#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// A Saturday, the first of the month: yesterday lies in May.
const QDateTime kNow(QDate(2024, 6, 1), QTime(10, 0, 0));

// Malformed text gives an empty object, not an error, because fromJson() then returns a null
// document. A typing slip in a request can therefore surface as an answer about a missing id.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Joins both parts so that one string compares them, for example "400 未查询到订单". toInt() gives 0 for
// a status that is absent or not a number, so such a reply reads "0 ..." and matches no expected
// answer.
QString reply(const QJsonObject &r)
{
    return QString::number(r.value("status").toInt()) + " " + r.value("message").toString();
}

// Each purchase as "id:unit/buy/total", money with two decimals.
QStringList purchases()
{
    // The order by id is relied on by the callers, which pick purchases by position: indexes 0 to
    // 4 are purchases 11 to 15, and 5 to 8 are 21 to 24 unless a case inserts an id in between.
    return LocalSql::column(
        "select id||':'||printf('%.2f',unit_price)||'/'||printf('%.2f',buy_unit_price)||'/'||"
        "printf('%.2f',total_price) from userBuyRecord order by id");
}

// Member columns of the two records of bill 5, in the order selected below. "5:3,9,1,0,0,0,9"
// reads as user 3, member 9, member type 1, no cloud ids, origin stadium 0 and member time 9.
QStringList members()
{
    return LocalSql::column(
        "select id||':'||user_id||','||member_id||','||member_type||','||user_cloud_id||','||"
        "user_member_cloud_id||','||origin_stadium||','||member_time from billingRecord "
        "where id in (5,6) order by id");
}

// Gives "pay|order|comm|interior_id". In the expected values card-payable commodity 1 counts in
// the first two and commodity 2 in the third: 3 x 10.00 and 1 x 5.00 read "30.00|30.00|5.00|0". An
// id without a row gives an empty string.
QString orderSums(int id)
{
    return LocalSql::column(QString("select printf('%.2f',pay_price)||'|'||printf('%.2f',order_price)||'|'||"
                                    "printf('%.2f',comm)||'|'||interior_id from orders where id = %1")
                                .arg(id))
        .value(0);
}

// A trigger that refuses every change of `table`.
bool refuseUpdatesOf(const QString &table)
{
    // The trigger fires for each row about to be updated, so an update that matches no row still
    // succeeds, as do inserts and deletes. raise(abort) undoes the failing statement but leaves an
    // open transaction and its earlier statements in place; they vanish only if the caller rolls
    // back. The name is fixed, so only one such trigger can exist at a time.
    return LocalSql::run(
        QString("create trigger refuse before update on %1 begin select raise(abort,'refused'); end")
            .arg(table));
}

} // namespace

// Re-pricing of purchases by member and staff prices, members bound to orders, and edits of a
// billing record (columns, member binding and unbinding, a term card's seconds given back, the
// member time spread over a bill), on a pinned clock. Bill 5 holds record 5 in play (order 101)
// and record 6 merged into it; record 8 is another table's bill; order 201 is an
// over-the-counter order. Commodity 1 costs 10.00 (member 8.00, staff 6.00, card-payable),
// commodity 2 costs 5.00 (no member price, staff 4.00).
class PricesAndEditsTest : public QObject
{
    Q_OBJECT

private slots:
    // These four names are special to Qt Test: the TestCase pair runs once around the whole class,
    // init() and cleanup() around each data row. Of the other slots, those ending in _data supply
    // the rows of the slot they are named after.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void editedColumns_data();
    void editedColumns();
    void orderIdEditsOneRecord();
    void memberBinding_data();
    void memberBinding();
    void termCardSeconds_data();
    void termCardSeconds();
    void unbindingLeavesClosedRecordsAndAaParts();
    void memberTime_data();
    void memberTime();

    void updateCommPirce_data();
    void updateCommPirce();
    void bindingInterior_data();
    void bindingInterior();
    void commodityBindMember_data();
    void commodityBindMember();
    void singleAssistantBindMember();
    void failedWriteRollsBack_data();
    void failedWriteRollsBack();

private:
    // Lives from initTestCase() to cleanupTestCase(), as the database every case uses is built
    // through it.
    std::unique_ptr<TestAppDir> m_dir;
};

void PricesAndEditsTest::initTestCase()
{
    // The seeded times are local wall-clock text, so the zone is fixed before any time is
    // converted. tzset() makes the C library take up the changed variable.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-06-01");
    // init() does not delete from these three tables, so a case that altered a price or a charge
    // rule would affect the cases after it.
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        "insert into commodity (id,name,price,member_price,interior_price,allow_mumber_card_pay) values "
        "(1,'可乐',10,8,6,1),(2,'薯片',5,0,4,0)",
    }));
    BillingRecord first; // the process's start-up work, before the cases set the venue
}

void PricesAndEditsTest::init()
{
    // Pinned again for each row, so that 10:00 is "now" in every case and record 5, started at
    // 09:00, has run for exactly 3600 seconds.
    SystemClock::pin(kNow);
    // Both price switches are put back to on here because updateCommPirce() and bindingInterior()
    // change these globals and leave them changed.
    g_nCommMember = 1;
    g_nCommInterior = 1;
    // The sql and error tables are emptied too, so what a case finds there was written during that
    // case. The value -7 in set_meal_second is a marker that no expected result computes:
    // memberTime() tells by it an untouched record from one that was given 0 seconds.
    QVERIFY(LocalSql::runAll({
        "delete from billingRecord",
        "delete from userBuyRecord",
        "delete from orders",
        "delete from userMember",
        "delete from userMemberLevel",
        "delete from userMemberCloud",
        "delete from userMemberLevelCloud",
        "delete from assistantRecord",
        "delete from memberBindingOrder",
        "delete from sql",
        "delete from error",
        "insert into billingRecord "
        "(id,type,merge_id,charge_id,number,poolNumber,order_id,start,timer,\"end\","
        "set_meal_second) values "
        "(5,0,0,1,1,1,101,'2024-06-01 09:00:00','2024-06-01 10:00:00','',-7),"
        "(6,3,5,1,2,2,102,'2024-06-01 08:00:00','2024-06-01 08:30:00','2024-06-01 08:30:00',-7),"
        "(8,0,0,1,3,3,103,'2024-06-01 07:00:00','2024-06-01 09:59:50','',-7)",
        "insert into orders (id,type,status,pay_price,order_price,comm) values "
        "(101,1,6,0,0,0),(102,1,7,0,0,0),(103,1,6,0,0,0),(201,2,0,30,30,5),(202,2,1,10,10,0)",
        // Open, set-meal and refunded purchases of the bill, of another bill and of the order.
        "insert into userBuyRecord "
        "(id,billing_record_id,order_id,commodity_id,number,unit_price,buy_unit_price,"
        "total_price,set_meal_in_out,is_refund) values "
        "(11,5,0,1,2,10,10,20,0,0),(12,5,0,1,1,0,0,0,1,0),(13,6,0,1,1,10,10,10,0,1),(14,6,0,2,3,5,5,15,0,0),"
        "(15,8,0,1,1,10,10,10,0,0),"
        "(21,0,201,1,3,10,10,30,0,0),(22,0,201,2,1,5,5,5,0,0),(23,0,201,1,1,10,10,10,0,1),"
        "(24,0,201,1,1,0,0,0,1,0),(25,0,202,1,1,10,10,10,0,0)",
    }));
}

// A check that fails leaves the test function at once, before it can drop the trigger itself. A
// trigger left behind would refuse updates in later cases and make the next create fail on the
// same name.
void PricesAndEditsTest::cleanup()
{
    LocalSql::run("drop trigger if exists refuse");
}

void PricesAndEditsTest::cleanupTestCase()
{
    // The clock is process-wide state and is given back before the directory object is destroyed.
    SystemClock::release();
    m_dir.reset();
}

// ---- Record edits ----

void PricesAndEditsTest::editedColumns_data()
{
    // An empty row column marks a request that must be refused; editedColumns() then expects the
    // whole database unchanged instead of reading record 5. The other columns start from
    // total_way_second 900 and an empty remark, so 900 in a result means that the edit left the
    // total alone.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    // message|way_type|way|way_second|total_way_second|charge_id of record 5, when written.
    QTest::addColumn<QString>("row");

    QTest::newRow("remark") << R"({"id":5,"message":"老顾客's"})"
                            << "200 修改成功"
                            << "老顾客's|0|0|0|900|1";
    QTest::newRow("timed ending") << R"({"id":5,"way_type":2,"way":1,"way_second":600})"
                                  << "200 修改成功"
                                  << "|2|1|600|900|1";
    // The id comes as text here and must be accepted. Setting way_second to 0 also takes
    // total_way_second from 900 to 0, while the 600 in the row above leaves it at 900.
    QTest::newRow("timed ending off clears its total") << R"({"id":"5","way_second":0})"
                                                       << "200 修改成功"
                                                       << "|0|0|0|0|1";
    // Types are converted both ways: the text "1" is accepted for a whole number, and the number
    // 12 is stored as the remark "12".
    QTest::newRow("charge setting as text") << R"({"id":5,"charge_id":"1","message":12})"
                                            << "200 修改成功"
                                            << "12|0|0|0|900|1";
    // One key that may not be edited refuses the whole request. The valid remark beside it must
    // not be written either, which the comparison of the dumps shows.
    QTest::newRow("a column not editable") << R"({"id":5,"message":"x","price":0})"
                                           << "400 修改失败，传参错误"
                                           << "";
    // member_time is refused with the value 1, yet memberBinding_data() has a request with
    // member_time 0 that is accepted as part of an unbinding.
    QTest::newRow("the member time") << R"({"id":5,"member_time":1})"
                                     << "400 修改失败，传参错误"
                                     << "";
    QTest::newRow("the member time with a member bound")
        << R"({"id":5,"user_id":3,"member_id":9,"member_time":1})"
        << "400 修改失败，传参错误"
        << "";
    QTest::newRow("the timed ending's running total") << R"({"id":5,"total_way_second":1})"
                                                      << "400 修改失败，传参错误"
                                                      << "";
    // The key carries SQL text around a real column name. It must be answered as a parameter error
    // and leave no trace in the database.
    QTest::newRow("a key that is no column") << R"({"id":5,"message = 'x', type":1})"
                                             << "400 修改失败，传参错误"
                                             << "";
    QTest::newRow("a fraction for a whole number") << R"({"id":5,"way_type":1.5})"
                                                   << "400 修改失败，传参错误"
                                                   << "";
    QTest::newRow("text for a whole number") << R"({"id":5,"charge_id":"1 or 1=1"})"
                                             << "400 修改失败，传参错误"
                                             << "";
    QTest::newRow("an id that is no number") << R"({"id":"5 or 1=1","message":"x"})"
                                             << "400 修改失败，传参错误"
                                             << "";
    // A missing id has its own message, while ids that are present but 0, in the next row, count
    // as wrong parameters.
    QTest::newRow("no id") << R"({"message":"x"})"
                           << "400 修改失败，未传id"
                           << "";
    QTest::newRow("ids of 0") << R"({"id":0,"order_id":0,"message":"x"})"
                              << "400 修改失败，传参错误"
                              << "";
    // Records 9 (type 1) and 10 (type 6) are inserted by editedColumns(). They exist, but are
    // answered as if not found.
    QTest::newRow("a record checked out") << R"({"id":9,"message":"x"})"
                                          << "400 未查询到相关信息"
                                          << "";
    QTest::newRow("an AA part") << R"({"id":10,"message":"x"})"
                                << "400 未查询到相关信息"
                                << "";
}

void PricesAndEditsTest::editedColumns()
{
    QFETCH(QString, request);
    QFETCH(QString, answer);
    QFETCH(QString, row);
    // The remark is set to '' in all records because in SQL a NULL in a concatenation makes the
    // whole result NULL, and the count of non-empty remarks further down needs a known start.
    QVERIFY(LocalSql::runAll({ "update billingRecord set total_way_second = 900, message = ''",
        "insert into billingRecord (id,type,order_id) values (9,1,109),(10,6,110)" }));
    // Taken after the extra records are inserted, so any difference later comes from the request
    // alone.
    const QString before = LocalSql::dump();

    QCOMPARE(reply(BillingRecord().updatebillingRecord(json(request))), answer);
    if (row.isEmpty()) {
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    // billing_time is appended without a separator. The expected rows end with charge_id, so the
    // comparison also requires billing_time to be an empty string after the edit.
    QCOMPARE(LocalSql::column(
                 "select message||'|'||way_type||'|'||way||'|'||way_second||'|'||total_way_second||'|'||"
                 "charge_id||billing_time from billingRecord where id = 5"),
        QStringList { row });
    // The other records keep their remark; the purchases keep their prices.
    QCOMPARE(LocalSql::column("select count(*) from billingRecord where message != '' and id != 5"), { "0" });
    QCOMPARE(purchases().mid(0, 5),
        (QStringList { "11:10.00/10.00/20.00", "12:0.00/0.00/0.00", "13:10.00/10.00/10.00",
            "14:5.00/5.00/15.00", "15:10.00/10.00/10.00" }));
    // Besides the local row, an accepted edit leaves an update statement for
    // mirt_sync_billingRecord in the sql table. Only its beginning is checked, so the order of the
    // columns in it is free.
    QVERIFY(LocalSql::column("select value from sql")
                .join('\n')
                .contains("update mirt_sync_billingRecord set `"));
}

void PricesAndEditsTest::orderIdEditsOneRecord()
{
    // Record 6 is in the same order but merged: the order names the record in play.
    QVERIFY(LocalSql::run("update billingRecord set order_id = 101 where id in (5,6)"));
    QCOMPARE(reply(BillingRecord().updatebillingRecord(json(R"({"order_id":101,"message":"加急"})"))),
        QString("200 修改成功"));
    // coalesce() is needed because records 6 and 8 have had no remark since init(), and a NULL
    // would swallow the id in front of it.
    QCOMPARE(LocalSql::column("select id||':'||coalesce(message,'') from billingRecord order by id"),
        (QStringList { "5:加急", "6:", "8:" }));
    QCOMPARE(reply(BillingRecord().updatebillingRecord(json(R"({"order_id":999,"message":"x"})"))),
        QString("400 未查询到相关信息"));
}

void PricesAndEditsTest::memberBinding_data()
{
    // This text is pasted into the set clause of an update. memberBinding() also searches it for
    // "member_id" to decide whether the bill starts with a member, with member time 9 and with
    // purchase 11 at 8.00.
    QTest::addColumn<QString>("bound"); // the bill's member columns before, on both records
    QTest::addColumn<int>("interior");
    QTest::addColumn<QString>("request");
    // The card bound to the bill's order once the change is made, as the member cards' manager
    // leaves it ("" none): the cost pass prices purchases by it.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("members");
    // Purchases 11, 12, 13 and 15; commodity 2 (purchase 14) is the cost pass's to price while a
    // card is bound.
    QTest::addColumn<QStringList>("prices");

    const QString none = "user_id=0";
    const QString local9 = "user_id=3,member_id=9,member_type=1";
    const QStringList listPrices { "11:10.00/10.00/20.00", "12:0.00/0.00/0.00", "13:10.00/10.00/10.00",
        "15:10.00/10.00/10.00" };
    // Member prices on the bill's open purchases.
    const QStringList memberPrices { "11:8.00/8.00/16.00", "12:0.00/0.00/0.00", "13:10.00/10.00/10.00",
        "15:10.00/10.00/10.00" };
    // Purchase 11 is two pieces of commodity 1, hence 2 x 6.00 = 12.00. Purchase 12 belongs to a
    // set meal, 13 is refunded and 15 is on another table's bill, so these three are the same in
    // all three lists.
    const QStringList staffPrices { "11:6.00/6.00/12.00", "12:0.00/0.00/0.00", "13:10.00/10.00/10.00",
        "15:10.00/10.00/10.00" };

    // The values follow the column list of the insert in memberBinding(): member, user, order,
    // member type, origin stadium.
    const QString localCard = "9,3,101,1,0";
    QTest::newRow("a local member binds the record alone")
        << none << 0 << R"({"id":5,"user_id":3,"member_id":9,"member_type":1})" << localCard
        << QStringList { "5:3,9,1,0,0,0,0", "6:0,0,0,0,0,0,0" } << memberPrices;
    // A chain member fills the three cloud columns and leaves the local ids at 0, yet leads to the
    // same member prices. As with a local member, merged record 6 stays without a member.
    QTest::newRow("a chain member")
        << none << 0 << R"({"id":5,"user_cloud_id":4,"user_member_cloud_id":12,"origin_stadium":2})"
        << "12,4,101,1,2" << QStringList { "5:0,0,0,4,12,2,0", "6:0,0,0,0,0,0,0" } << memberPrices;
    // Binding touches one record, unbinding the whole bill: record 6 loses its member too, and
    // purchase 11 goes from 8.00 back to the list price of 10.00.
    QTest::newRow("ids of 0 unbind the whole bill")
        << local9 << 0
        << R"({"id":5,"user_id":0,"user_cloud_id":0,"member_time":0,"origin_stadium":0,"user_member_cloud_id":0,"member_id":0,"member_type":0})"
        << "" << QStringList { "5:0,0,0,0,0,0,0", "6:0,0,0,0,0,0,0" } << listPrices;
    // member_id and member_time are not in this request but still end at 0, as a consequence of
    // the unbinding. member_type keeps its 1 because nothing sent a new value. With interior_id 1
    // the bill falls back to staff prices, not to list prices.
    QTest::newRow("unbinding a bill on staff prices")
        << local9 << 1 << R"({"id":5,"user_id":0,"user_cloud_id":0})"
        << "" << QStringList { "5:0,0,1,0,0,0,0", "6:0,0,1,0,0,0,0" } << staffPrices;
    // The request names record 6, but purchase 11 of record 5 is re-priced as well, so the bill is
    // found from either of its records.
    QTest::newRow("unbinding from the merged record")
        << local9 << 0 << R"({"id":6,"user_id":0})"
        << "" << QStringList { "5:0,0,1,0,0,0,0", "6:0,0,1,0,0,0,0" } << listPrices;
    // Without "user_id" the member ids still make a change of member.
    QTest::newRow("a member id alone")
        << none << 0 << R"({"id":5,"member_id":9,"member_type":1})" << localCard
        << QStringList { "5:0,9,1,0,0,0,0", "6:0,0,0,0,0,0,0" } << memberPrices;
    // The same member sent again with an edit is no change: the member prices stay.
    QTest::newRow("the same member again")
        << local9 << 0 << R"({"id":5,"user_id":3,"member_id":9,"message":"x"})" << localCard
        << QStringList { "5:3,9,1,0,0,0,9", "6:3,9,1,0,0,0,9" } << memberPrices;
    QTest::newRow("a remark alone") << local9 << 0 << R"({"id":5,"message":"x"})" << localCard
                                    << QStringList { "5:3,9,1,0,0,0,9", "6:3,9,1,0,0,0,9" } << memberPrices;
}

void PricesAndEditsTest::memberBinding()
{
    QFETCH(QString, bound);
    QFETCH(int, interior);
    QFETCH(QString, request);
    QFETCH(QString, card);
    // The two-argument arg() fills %1 and %2 in one pass, and the second call fills %3. Both
    // records get the same start, so a result that differs between them comes from the edit.
    QVERIFY(LocalSql::run(QString("update billingRecord set %1,member_time = case when %2 then 9 else 0 end, "
                                  "interior_id = %3 where id in (5,6)")
                              .arg(bound, bound.contains("member_id") ? "1" : "0")
                              .arg(interior)));
    QVERIFY(LocalSql::run("insert into userMember (id,user_id,type,status) values (9,3,1,1)"));
    // A bill with a member card bound starts at member prices.
    if (bound.contains("member_id"))
        QVERIFY(LocalSql::run(
            "update userBuyRecord set unit_price = 8,buy_unit_price = 8,total_price = 16 where id = 11"));
    // The binding table is filled by hand to the state that should hold after the change, because
    // the edit of the billing record alone is under test here.
    if (!card.isEmpty())
        QVERIFY(LocalSql::run(QString("insert into memberBindingOrder "
                                      "(member_id,user_id,order_id,member_type,origin_stadium) values (%1)")
                                  .arg(card)));
    QCOMPARE(reply(BillingRecord().updatebillingRecord(json(request))), QString("200 修改成功"));
    QTEST(members(), "members");
    QStringList prices = purchases().mid(0, 5);
    // Drops purchase 14, whose price is left open by the data rows. It is still covered by the
    // sums below, since these are worked out from the price it has at that moment.
    prices.removeAt(3);
    QTEST(prices, "prices");
    // The records' commodity sums are those of their open purchases as they now stand.
    const QString sums = "select printf('%.2f',coalesce(sum(u.number*u.unit_price),0)) from userBuyRecord u "
                         "join commodity c on c.id = u.commodity_id where u.billing_record_id = %1 and "
                         "u.is_refund = 0 and u.set_meal_in_out = 0 and c.allow_mumber_card_pay = %2";
    // buy_fee must hold the card-payable commodities and comm the others. At member prices record
    // 5 gives 2 x 8.00, so "16.00|0.00"; its set-meal purchase adds nothing. For record 6 the
    // refunded purchase 13 is left out and only purchase 14 counts, in comm.
    for (const int record : { 5, 6 })
        QCOMPARE(LocalSql::column(
                     QString("select printf('%.2f',buy_fee)||'|'||printf('%.2f',comm) from billingRecord "
                             "where id = %1")
                         .arg(record)),
            QStringList { LocalSql::column(sums.arg(record).arg(1)).value(0) + "|"
                + LocalSql::column(sums.arg(record).arg(0)).value(0) });
}

void PricesAndEditsTest::termCardSeconds_data()
{
    // Set on the billing records only; the card's own row has type 4 in every case. The row "not a
    // term card" thus shows that it is the type stored on the record that decides whether seconds
    // are given back.
    QTest::addColumn<int>("memberType");
    QTest::addColumn<int>("recordType");
    QTest::addColumn<QString>("end"); // of record 5; a pending record stands alone
    QTest::addColumn<QString>("request"); // one or more, a line each
    QTest::addColumn<QString>("seconds"); // left on card 9, which had 1000

    // Unbinding returns the seconds of both records: 1000 + 3600 + 1800 = 6400. Returning those of
    // record 5 alone gives 1000 + 3600 = 4600.
    const QString unbind = R"({"id":5,"user_id":0,"user_cloud_id":0,"member_id":0,"member_type":0})";
    // In play since 09:00 (3600 s) with record 6 merged in (1800 s).
    QTest::newRow("a bill in play") << 4 << 0 << "" << unbind << "6400";
    // Another member on record 5 alone: only its seconds come back, record 6 stays on the card.
    QTest::newRow("another member instead") << 4 << 0 << ""
                                            << R"({"id":5,"user_id":3,"member_id":10,"member_type":1})"
                                            << "4600";
    QTest::newRow("another member by member id alone") << 4 << 0 << ""
                                                       << R"({"id":5,"member_id":10,"member_type":1})"
                                                       << "4600";
    // Record 5 leaves the card, then the bill is unbound from record 6: each second comes back once.
    QTest::newRow("another member, then unbound")
        << 4 << 0 << ""
        << QString(R"({"id":5,"user_id":3,"member_id":10,"member_type":1})") + "\n"
            + R"({"id":6,"user_id":0,"user_cloud_id":0,"member_id":0,"member_type":0})"
        << "6400";
    // member_id is the one already bound, so this is no change of member and the card keeps its
    // 1000.
    QTest::newRow("the same card again") << 4 << 0 << ""
                                         << R"({"id":5,"user_id":3,"member_id":9})"
                                         << "1000";
    QTest::newRow("not a term card") << 1 << 0 << "" << unbind << "1000";
    // Parked: 08:00 to the end given.
    QTest::newRow("parked today") << 4 << 5 << "2024-06-01 09:00:00" << unbind << "4600";
    // The pinned day is 1 June and this record ended on 1 May. Comparing only the day of the month
    // would take it for today and wrongly return an hour.
    QTest::newRow("parked the same day of last month") << 4 << 5 << "2024-05-01 09:00:00" << unbind << "1000";
    // The record ran from 08:00 to 23:00 on 31 May, the day before the pinned one. None of its
    // 54000 seconds may come back.
    QTest::newRow("parked yesterday, across the month")
        << 4 << 5 << "2024-05-31 23:00:00" << unbind << "1000";
}

void PricesAndEditsTest::termCardSeconds()
{
    QFETCH(int, memberType);
    QFETCH(int, recordType);
    QFETCH(QString, end);
    QFETCH(QString, request);
    // Only card 9 is inserted. Card 10, named by some requests, has no row in userMember, and the
    // edit must still answer 200.
    QVERIFY(LocalSql::runAll({ "insert into userMember (id,user_id,type,status,second) values (9,3,4,1,1000)",
        QString("update billingRecord set user_id = 3,member_id = 9,member_type = %1 where id in (5,6)")
            .arg(memberType) }));
    // The start is put at 08:00 on the day of the given end, so an end at 09:00 means 3600
    // seconds. Record 6 is deleted because its 1800 seconds would otherwise blur the result.
    if (recordType == 5)
        QVERIFY(
            LocalSql::run(QString("update billingRecord set type = 5,start = '%1 08:00:00',\"end\" = '%2', "
                                  "merge_id = 0 where id = 5; ")
                              .arg(end.left(10), end))
            && LocalSql::run("delete from billingRecord where id = 6"));
    // Each line is a request of its own and works on what the one before left in the database.
    // That is how a second return of the same seconds would be noticed: 1000 + 2 x 3600 + 1800
    // would be 10000 instead of 6400.
    for (const QString &line : request.split('\n'))
        QCOMPARE(reply(BillingRecord().updatebillingRecord(json(line))), QString("200 修改成功"));
    QTEST(LocalSql::column("select second from userMember where id = 9").value(0), "seconds");
}

// Unbinding reaches the merged record of a bill but must stop at other members of the same group.
// Records 9 and 10 have merge_id 5 like record 6 and differ by type, so a selection by merge_id
// alone would fail here: with their 1800 seconds each the card would reach 10000.
void PricesAndEditsTest::unbindingLeavesClosedRecordsAndAaParts()
{
    // Bill 5 on term card 9 and on staff prices, with a record checked out and an AA part in its
    // group, each on the card for half an hour, and a purchase on the AA part at the list price.
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,user_id,type,status,second) values (9,3,4,1,1000)",
        "update billingRecord set user_id = 3,member_id = 9,member_type = 4,interior_id = 1 where id in "
        "(5,6)",
        "insert into billingRecord (id,type,merge_id,charge_id,order_id,start,\"end\",user_id,member_id,"
        "member_type) values (9,1,5,1,109,'2024-06-01 07:00:00','2024-06-01 07:30:00',3,9,4),"
        "(10,6,5,1,110,'2024-06-01 09:30:00','2024-06-01 10:00:00',3,9,4)",
        "insert into userBuyRecord (id,billing_record_id,order_id,commodity_id,number,unit_price,"
        "buy_unit_price,total_price,set_meal_in_out,is_refund) values (16,10,0,1,1,10,10,10,0,0)",
    }));
    QCOMPARE(reply(BillingRecord().updatebillingRecord(
                 json(R"({"id":5,"user_id":0,"user_cloud_id":0,"member_id":0,"member_type":0})"))),
        QString("200 修改成功"));
    // Records 9 and 10 keep card 9 with type 4, while records 5 and 6 lose both values.
    QCOMPARE(LocalSql::column("select id||':'||member_id||','||member_type from billingRecord where id in "
                              "(5,6,9,10) order by id"),
        (QStringList { "5:0,0", "6:0,0", "9:9,4", "10:9,4" }));
    // Only the bill's own 3600 + 1800 seconds come back.
    QCOMPARE(LocalSql::column("select second from userMember where id = 9"), QStringList { "6400" });
    // The bill goes to staff prices; the AA part's purchase is not the bill's to re-price.
    QCOMPARE(purchases().value(0), QString("11:6.00/6.00/12.00"));
    // Index 5 is purchase 16 here, because its id sorts between 15 and 21.
    QCOMPARE(purchases().value(5), QString("16:10.00/10.00/10.00"));
}

void PricesAndEditsTest::memberTime_data()
{
    // The budget is handed from record to record: each is given what is left, and its own duration
    // is then taken off. With 7200 record 6 gets 7200, record 8 gets 7200 - 1800 = 5400 and record
    // 5 gets 5400 - 3600 = 1800.
    QTest::addColumn<int>("budget");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("rows"); // id:set_meal_second,member_time

    // Record 6 (08:00-08:30) ended last, then record 8 (07:00-08:00); record 5, in play, comes
    // after every ended one.
    QTest::newRow("enough for all") << 7200 << "5,6,8" << true
                                    << QStringList { "5:1800,120", "6:7200,120", "8:5400,120" };
    // After record 6 the rest is 1000 - 1800 = -800, so records 8 and 5 are not written and keep
    // the -7 from init().
    QTest::newRow("spent on the way")
        << 1000 << "5,6,8" << true << QStringList { "5:-7,0", "6:1000,120", "8:-7,0" };
    // A rest of 0 is still given out: record 6 gets 0 seconds and the member time 120. Its 1800
    // seconds then take the rest below 0 and record 8 stays as it was.
    QTest::newRow("a budget of 0") << 0 << "6,8" << true << QStringList { "5:-7,0", "6:0,120", "8:-7,0" };
    // Nothing is written, but this counts as success; only the malformed id list in the next row
    // returns false.
    QTest::newRow("a budget below 0")
        << -1 << "5,6,8" << true << QStringList { "5:-7,0", "6:-7,0", "8:-7,0" };
    QTest::newRow("ids that are no list")
        << 7200 << "5,6 or 1=1" << false << QStringList { "5:-7,0", "6:-7,0", "8:-7,0" };
}

void PricesAndEditsTest::memberTime()
{
    QFETCH(int, budget);
    QFETCH(QString, ids);
    // Gives record 8 an end earlier than that of record 6, which makes the order of the two
    // visible. The id order 5, 6, 8 would give different numbers.
    QVERIFY(LocalSql::run("update billingRecord set \"end\" = '2024-06-01 08:00:00' where id = 8"));
    QTEST(BillingRecord().upMemberTime(budget, ids, 120), "stored");
    QTEST(
        LocalSql::column("select id||':'||set_meal_second||','||member_time from billingRecord order by id"),
        "rows");
}

// ---- Commodity prices and members of orders ----

void PricesAndEditsTest::updateCommPirce_data()
{
    // Value for g_nCommMember. The order rows that ask for staff prices pass 0, so these must work
    // with the member price switch off.
    QTest::addColumn<int>("commMember");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("prices");
    QTest::addColumn<QString>("sums"); // of order 201

    const QString untouched = "30.00|30.00|5.00|0";
    const QStringList asBefore { "11:10.00/10.00/20.00", "12:0.00/0.00/0.00", "13:10.00/10.00/10.00",
        "14:5.00/5.00/15.00", "15:10.00/10.00/10.00", "21:10.00/10.00/30.00", "22:5.00/5.00/5.00",
        "23:10.00/10.00/10.00", "24:0.00/0.00/0.00", "25:10.00/10.00/10.00" };
    QStringList bill = asBefore;
    bill[0] = "11:8.00/8.00/16.00";
    // Both flags are set and the member price wins: purchase 11 goes to 8.00, not 6.00. Purchase
    // 14 keeps 5.00, as commodity 2 has no member price and does not fall back to its staff price
    // of 4.00.
    QTest::newRow("a bill at member prices")
        << 1 << R"({"id":"5","member":1,"interior":1})" << bill << untouched;
    // The row above already holds its own copy of the list, so it can be changed for the next one.
    // Index 0 is purchase 11 and index 3 is purchase 14, which lies on merged record 6 and is
    // reached through bill 5.
    bill[0] = "11:6.00/6.00/12.00";
    bill[3] = "14:4.00/4.00/12.00";
    QTest::newRow("a bill at staff prices") << 1 << R"({"id":"5","interior":1})" << bill << untouched;
    QStringList one = asBefore;
    one[3] = "14:4.00/4.00/12.00";
    // With type 1 the id stands for the listed records themselves and not for a bill: purchase 14
    // of record 6 changes, purchase 11 of record 5 does not.
    QTest::newRow("a list of records") << 1 << R"({"id":"6","type":1,"interior":1})" << one << untouched;
    QStringList order = asBefore;
    order[5] = "21:6.00/6.00/18.00";
    order[6] = "22:4.00/4.00/4.00";
    // 3 x 6.00 = 18.00 goes into the first two sums and 1 x 4.00 into the third. The refunded and
    // set-meal purchases 23 and 24 count nowhere, and interior_id becomes 1.
    QTest::newRow("an order at staff prices")
        << 0 << R"({"id":"201","interior":1,"takeOut":1})" << order << "18.00|18.00|4.00|1";
    // Back to the list price: the sums are those of the open purchases.
    QTest::newRow("an order at list prices")
        << 0 << R"({"id":201,"takeOut":1})" << asBefore << "30.00|30.00|5.00|0";
    // An unknown order is no error: updateCommPirce() must return true here as well, and nothing
    // may change.
    QTest::newRow("an unknown order") << 1 << R"({"id":"999","takeOut":1})" << asBefore << untouched;
    // Purchases 11 and 21 were paid already: they keep what they cost.
    bill = asBefore;
    bill[3] = "14:4.00/4.00/12.00";
    QTest::newRow("a bill with a paid purchase") << 1 << R"({"id":"5","interior":1})" << bill << untouched;
    order = asBefore;
    order[6] = "22:4.00/4.00/4.00";
    // Purchase 21 keeps 10.00 and still counts, so the order's sums mix 30.00 at the old price
    // with 4.00 at the staff price.
    QTest::newRow("an order with a paid purchase")
        << 0 << R"({"id":"201","interior":1,"takeOut":1})" << order << "30.00|30.00|4.00|1";
}

void PricesAndEditsTest::updateCommPirce()
{
    QFETCH(int, commMember);
    QFETCH(QString, request);
    g_nCommMember = commMember;
    // The extra set-up hangs on the text of the data tag, so renaming the row would silently drop
    // it. The sums are put to 1 because the list prices are already in place, and otherwise a call
    // that did nothing would pass.
    if (QString(QTest::currentDataTag()) == "an order at list prices")
        QVERIFY(LocalSql::run("update orders set pay_price = 1, order_price = 1, comm = 1 where id = 201"));
    // Matches both rows with "paid" in their tag; is_pay is set on one purchase of the bill and
    // one of the order.
    if (QString(QTest::currentDataTag()).contains("paid"))
        QVERIFY(LocalSql::run("update userBuyRecord set is_pay = 1 where id in (11,21)"));
    QVERIFY(BillingRecord().updateCommPirce(json(request)));
    QTEST(purchases(), "prices");
    QTEST(orderSums(201), "sums");

    // With both switches off nothing changes.
    const QString before = LocalSql::dump();
    // Even an explicit request for member prices must then be a successful call without any write.
    g_nCommMember = 0;
    g_nCommInterior = 0;
    QVERIFY(BillingRecord().updateCommPirce(json(R"({"id":"5","member":1})")));
    QCOMPARE(LocalSql::dump(), before);
}

void PricesAndEditsTest::bindingInterior_data()
{
    QTest::addColumn<int>("commInterior");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    // Needed beside the answer because some requests that change nothing are also answered with
    // status 200, such as one for a settled order.
    QTest::addColumn<bool>("changes");

    QTest::newRow("staff prices off for the venue") << 0 << R"({"id":5,"type":0,"interior":1})"
                                                    << "200 商品未开启内部价格" << false;
    QTest::newRow("no id") << 1 << R"({"type":0,"interior":1})"
                           << "400 参数错误" << false;
    QTest::newRow("an unknown record") << 1 << R"({"id":99,"type":0,"interior":1})"
                                       << "400 未找到计费记录" << false;
    QTest::newRow("an unknown order") << 1 << R"({"id":99,"type":1,"interior":1})"
                                      << "400 未查询到订单" << false;
    // Order 101 exists but has type 1; only an order like 201, with type 2, is accepted for this
    // request.
    QTest::newRow("a table order is no order here") << 1 << R"({"id":101,"type":1,"interior":1})"
                                                    << "400 未查询到订单" << false;
    QTest::newRow("a settled order") << 1 << R"({"id":202,"type":1,"interior":1})"
                                     << "200 订单已结算" << false;
    QTest::newRow("a settled record") << 1 << R"({"id":9,"type":0,"interior":1})"
                                      << "200 订单已结算" << false;
    // bindingInterior() gives record 8 a member first. Turning staff prices off (interior 0) is
    // then turned down.
    QTest::newRow("a record with a member") << 1 << R"({"id":8,"type":0,"interior":0})"
                                            << "200 订单已使用会员价，无法取消使用员工价" << false;
    QTest::newRow("a bill") << 1 << R"({"id":5,"type":0,"interior":1})"
                            << "200 商品已重新计算价格" << true;
    QTest::newRow("an order") << 1 << R"({"id":201,"type":1,"interior":1})"
                              << "200 商品已重新计算价格" << true;
}

void PricesAndEditsTest::bindingInterior()
{
    QFETCH(int, commInterior);
    QFETCH(QString, request);
    QFETCH(bool, changes);
    g_nCommInterior = commInterior;
    // Runs for every row, so the dump taken next already contains record 9 and the member on
    // record 8.
    QVERIFY(LocalSql::runAll({ "insert into billingRecord (id,type) values (9,1)",
        "update billingRecord set member_id = 4 where id = 8" }));
    const QString before = LocalSql::dump();
    QTEST(reply(BillingRecord().bindingInterior(json(request))), "answer");
    if (!changes) {
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    // In the request, type 0 means that the id is a billing record; otherwise it is an order.
    if (json(request).value("type").toInt() == 0) {
        // Only the record named in the request is marked with interior_id 1. Record 6 stays at 0
        // although its purchase 14 is re-priced along with the bill.
        QCOMPARE(LocalSql::column("select interior_id from billingRecord where id in (5,6) order by id"),
            (QStringList { "1", "0" }));
        QCOMPARE(purchases().mid(0, 5),
            (QStringList { "11:6.00/6.00/12.00", "12:0.00/0.00/0.00", "13:10.00/10.00/10.00",
                "14:4.00/4.00/12.00", "15:10.00/10.00/10.00" }));
    } else {
        QCOMPARE(orderSums(201), QString("18.00|18.00|4.00|1"));
    }
}

void PricesAndEditsTest::commodityBindMember_data()
{
    // Here the discount shows in buy_unit_price and total_price while unit_price stays at the list
    // price. updateCommPirce() differs in that it changes both unit prices.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("prices"); // purchases 21 to 24
    QTest::addColumn<QString>("sums");
    QTest::addColumn<QString>("member"); // of order 201

    const QStringList asBefore { "21:10.00/10.00/30.00", "22:5.00/5.00/5.00", "23:10.00/10.00/10.00",
        "24:0.00/0.00/0.00" };
    // Card 9 of level 1 (balance 100): 0.8 on commodities while the balance lasts, 0.5 after.
    QTest::newRow("a local member with a balance")
        << R"({"id":201,"user_id":3,"member_id":9})"
        << "200 操作成功"
        << QStringList { "21:10.00/8.00/24.00", "22:5.00/4.00/4.00", "23:10.00/10.00/10.00",
               "24:0.00/0.00/0.00" }
        << "24.00|24.00|4.00|0"
        << "3,9,0,0,0";
    // The second discount applies from a balance of 0, not only below it: 10.00 x 0.5 = 5.00,
    // times 3 is 15.00, and 5.00 x 0.5 = 2.50.
    QTest::newRow("a balance of exactly 0") << R"({"id":201,"user_id":3,"member_id":10})"
                                            << "200 操作成功"
                                            << QStringList { "21:10.00/5.00/15.00", "22:5.00/2.50/2.50",
                                                   "23:10.00/10.00/10.00", "24:0.00/0.00/0.00" }
                                            << "15.00|15.00|2.50|0"
                                            << "3,10,0,0,0";
    // The discount of 0.9 comes from the cloud level. The local level has the same id 1 but 0.8,
    // so reading the wrong level table would give 8.00 instead of 9.00.
    QTest::newRow("a chain member")
        << R"({"id":201,"member_id":1,"user_cloud_id":4,"user_member_cloud_id":12,"origin_stadium":2})"
        << "200 操作成功"
        << QStringList { "21:10.00/9.00/27.00", "22:5.00/4.50/4.50", "23:10.00/10.00/10.00",
               "24:0.00/0.00/0.00" }
        << "27.00|27.00|4.50|0"
        << "0,1,4,12,2";
    // Card 11 has status 0. It is still written to the order and answered with 200, but gives no
    // discount.
    QTest::newRow("a card not active") << R"({"id":201,"user_id":3,"member_id":11})"
                                       << "200 操作成功" << asBefore << "30.00|30.00|5.00|0"
                                       << "3,11,0,0,0";
    // The cloud ids alone do not do: without member_id the request is refused before anything is
    // written.
    QTest::newRow("no member id")
        << R"({"id":201,"user_cloud_id":4,"user_member_cloud_id":12,"origin_stadium":2})"
        << "400 会员ID或订单ID无效" << asBefore << "30.00|30.00|5.00|0"
        << "0,0,0,0,0";
    QTest::newRow("an unknown order") << R"({"id":999,"user_id":3,"member_id":9})"
                                      << "400 未查询到订单" << asBefore << "30.00|30.00|5.00|0"
                                      << "0,0,0,0,0";
    QTest::newRow("a table's order") << R"({"id":101,"user_id":3,"member_id":9})"
                                     << "400 未查询到订单" << asBefore << "30.00|30.00|5.00|0"
                                     << "0,0,0,0,0";
    QTest::newRow("a settled order") << R"({"id":202,"user_id":3,"member_id":9})"
                                     << "400 订单已结算" << asBefore << "30.00|30.00|5.00|0"
                                     << "0,0,0,0,0";
    // Purchase 21 was paid already: it keeps what it cost.
    QTest::newRow("a paid purchase") << R"({"id":201,"user_id":3,"member_id":9})"
                                     << "200 操作成功"
                                     << QStringList { "21:10.00/10.00/30.00", "22:5.00/4.00/4.00",
                                            "23:10.00/10.00/10.00", "24:0.00/0.00/0.00" }
                                     << "30.00|30.00|4.00|0"
                                     << "3,9,0,0,0";
}

void PricesAndEditsTest::commodityBindMember()
{
    QFETCH(QString, request);
    QVERIFY(LocalSql::runAll({
        "insert into userMemberLevel (id,comm_status,comm_discount,zero_comm_status,zero_comm_discount) "
        "values "
        "(1,1,0.8,1,0.5)",
        "insert into userMember (id,user_id,level_id,status,balance) values "
        "(9,3,1,1,100),(10,3,1,1,0),(11,3,1,0,100)",
        "insert into userMemberLevelCloud (id,comm_status,comm_discount,zero_comm_status,zero_comm_discount) "
        "values "
        "(1,1,0.9,0,0.5)",
        "insert into userMemberCloud (ids,id,stadium_id,user_id,level_id,status,balance) values "
        "(1,12,2,4,1,1,50)",
    }));
    if (QString(QTest::currentDataTag()) == "a paid purchase")
        QVERIFY(LocalSql::run("update userBuyRecord set is_pay = 1 where id = 21"));
    // Used only for answers that start with 400; an accepted request is checked through the
    // prices, the sums and the member columns.
    const QString before = LocalSql::dump();
    QTEST(reply(BillingRecord().commodityBindMember(json(request))), "answer");
    QFETCH(QString, answer);
    if (answer.startsWith("400"))
        QCOMPARE(LocalSql::dump(), before);
    // QTEST finds the expected column by the type of the value it is given, so the slice is turned
    // into the QStringList that the column was declared with.
    QTEST(QStringList(purchases().mid(5, 4)), "prices");
    QTEST(orderSums(201), "sums");
    QTEST(LocalSql::column(
              "select user_id||','||member_id||','||user_cloud_id||','||user_member_cloud_id||','||"
              "origin_stadium from orders where id = 201")
              .value(0),
        "member");
}

void PricesAndEditsTest::singleAssistantBindMember()
{
    // Two assistant records share order 301 and must follow it. Record 33 points to order 302, for
    // which no orders row exists.
    QVERIFY(LocalSql::runAll({ "insert into orders (id,type,status) values (301,6,0)",
        "insert into assistantRecord (id,order_id) values (31,301),(32,301),(33,302)" }));
    // Reads the order and the assistant records in one list. The letter in front tells them apart
    // and sorts the "a" rows before the "o" row.
    const auto bound = [] {
        return LocalSql::column(
            "select 'o'||id||':'||user_id||','||member_id||','||user_cloud_id||','||"
            "user_member_cloud_id||','||origin_stadium from orders where id = 301 union all "
            "select 'a'||id||':'||user_id||','||member_id||','||user_cloud_id||','||"
            "user_member_cloud_id||','||origin_stadium from assistantRecord order by 1");
    };
    BillingRecord records;
    QCOMPARE(reply(records.singleAssistantBindMember(json(R"({"id":301,"user_id":3,"member_id":9})"))),
        QString("200 操作成功"));
    QCOMPARE(bound(), (QStringList { "a31:3,9,0,0,0", "a32:3,9,0,0,0", "a33:0,0,0,0,0", "o301:3,9,0,0,0" }));
    // Ids of 0 unbind.
    QCOMPARE(reply(records.singleAssistantBindMember(json(R"({"id":301})"))), QString("200 操作成功"));
    QCOMPARE(bound(), (QStringList { "a31:0,0,0,0,0", "a32:0,0,0,0,0", "a33:0,0,0,0,0", "o301:0,0,0,0,0" }));

    const QString before = LocalSql::dump();
    // Order 302 is known only from record 33, and that is not enough: the request is refused and
    // record 33 stays without a member.
    QCOMPARE(reply(records.singleAssistantBindMember(json(R"({"id":302,"user_id":3,"member_id":9})"))),
        QString("400 未查询到订单"));
    QCOMPARE(LocalSql::dump(), before);
}

void PricesAndEditsTest::failedWriteRollsBack_data()
{
    // Names the call that failedWriteRollsBack() makes. For the two calls that return a bool, the
    // answer column holds "true" or "false" as text.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("refused"); // the table whose update fails
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");

    const QString unbind = R"({"id":5,"user_id":0,"user_cloud_id":0,"member_id":0,"member_type":0})";
    QTest::newRow("an edit, its record") << "updatebillingRecord"
                                         << "billingRecord" << unbind << "400 修改失败";
    // The seconds given back to the term card fail after the bill was unbound.
    QTest::newRow("an edit, the term card") << "updatebillingRecord"
                                            << "userMember" << unbind << "400 修改失败";
    // The purchases need an update here because unbinding re-prices them, so a failure in that
    // later step must also take back the unbinding.
    QTest::newRow("an edit, the purchases") << "updatebillingRecord"
                                            << "userBuyRecord" << unbind << "400 修改失败";
    QTest::newRow("staff prices, the purchases") << "bindingInterior"
                                                 << "userBuyRecord"
                                                 << R"({"id":8,"type":0,"interior":1})"
                                                 << "400 修改失败";
    QTest::newRow("staff prices, the order") << "bindingInterior"
                                             << "orders"
                                             << R"({"id":201,"type":1,"interior":1})"
                                             << "400 修改失败";
    QTest::newRow("a member of an order") << "commodityBindMember"
                                          << "orders"
                                          << R"({"id":201,"user_id":3,"member_id":9})"
                                          << "400 操作失败";
    // Relies on assistant record 31, which the test seeds on order 201. Without a matching row the
    // trigger would never fire and the call would succeed.
    QTest::newRow("a member of an assistant bill") << "singleAssistantBindMember"
                                                   << "assistantRecord"
                                                   << R"({"id":201,"user_id":3,"member_id":9})"
                                                   << "400 操作失败";
    QTest::newRow("re-pricing an order") << "updateCommPirce"
                                         << "orders"
                                         << R"({"id":"201","interior":1,"takeOut":1})"
                                         << "false";
    // The request stays empty, as upMemberTime() is called with fixed arguments.
    QTest::newRow("member time") << "upMemberTime"
                                 << "billingRecord"
                                 << ""
                                 << "false";
}

void PricesAndEditsTest::failedWriteRollsBack()
{
    QFETCH(QString, operation);
    QFETCH(QString, refused);
    QFETCH(QString, request);
    // Gives the operations something to write: a term card with 1000 seconds bound to both
    // records, a level with a discount for the order, and an assistant record on it.
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,user_id,type,status,level_id,balance,second) values (9,3,4,1,1,100,1000)",
        "insert into userMemberLevel (id,comm_status,comm_discount) values (1,1,0.8)",
        "update billingRecord set user_id = 3,member_id = 9,member_type = 4 where id in (5,6)",
        "insert into assistantRecord (id,order_id) values (31,201)",
    }));
    const QString before = LocalSql::dump();
    QVERIFY(refuseUpdatesOf(refused));

    BillingRecord records;
    QString answer;
    // Only the chosen branch parses the request. A name that matches none of the branches ends in
    // upMemberTime(), so a new operation needs a branch of its own.
    if (operation == "updatebillingRecord")
        answer = reply(records.updatebillingRecord(json(request)));
    else if (operation == "bindingInterior")
        answer = reply(records.bindingInterior(json(request)));
    else if (operation == "commodityBindMember")
        answer = reply(records.commodityBindMember(json(request)));
    else if (operation == "singleAssistantBindMember")
        answer = reply(records.singleAssistantBindMember(json(request)));
    else if (operation == "updateCommPirce")
        answer = records.updateCommPirce(json(request)) ? "true" : "false";
    else
        answer = records.upMemberTime(7200, "5,6,8", 120) ? "true" : "false";
    QTEST(answer, "answer");
    // Dropped before the second dump, so that both dumps are taken without the trigger.
    QVERIFY(LocalSql::run("drop trigger refuse"));
    QCOMPARE(LocalSql::dump(), before);
    // The failure must leave a row in the error table, which init() emptied. As the dumps are
    // equal all the same, dump() cannot cover that table. startsWith() is the list's own here and
    // compares the whole first element, so a count of 10 would not be taken for 0.
    QVERIFY(!LocalSql::column("select count(*) from error").startsWith("0"));
}

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// after it; without it the program does not link.
QTEST_MAIN(PricesAndEditsTest)
#include "PricesAndEditsTest.moc"
