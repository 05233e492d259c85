/*
 * Sends the parked-bill requests to one BillingRecord object, with a local database and a test
 * relay board behind it. init empties the billing tables before each run, and most tests then seed
 * their rows through record() and order(), which tie record n to order 100 + n. Results are read
 * from the reply and from the tables by SQL; a refused payment, merge or undo must leave the
 * database dump unchanged. Charge, pool tables, light link and clock are set up once in
 * initTestCase, so a test that changes one of them has to put it back.
 */
#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Parked table bills on a pinned clock (2026-12-14 12:00, tables at 60.00 an hour): the lists
// and their paging, one bill in detail, paying a parked bill through the checkout, and merging
// one into a running bill and taking it out again; every refusal leaves the database as it was.
class PendingOrdersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void paging_data();
    void paging();
    void listTypes_data();
    void listTypes();
    void detail();
    void pay_data();
    void pay();
    void paidEndedBillFreesItsTable_data();
    void paidEndedBillFreesItsTable();
    void paidParkedBillTellsTheCloudItsFigures();
    void mergeAndUndo_data();
    void mergeAndUndo();
    void mergeRefused_data();
    void mergeRefused();
    void failedMergeLeavesNothing();
    void undoRefused_data();
    void undoRefused();

private:
    RelayBoard m_board;
    std::unique_ptr<TestAppDir> m_dir;
    BillingRecord m_records;
};

static RegisterTestClass<PendingOrdersTest> registered;

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// The "id" of each row of a set, in order.
QString ids(const QJsonObject &set)
{
    QStringList out;
    // Sets are objects with the keys 0, 1, 2 and so on. The loop ends at the first missing key, so
    // a gap in the numbering cuts the result short and fails the comparison, and an empty set
    // gives an empty text.
    for (int i = 0; set.contains(QString::number(i)); ++i)
        out << QString::number(set.value(QString::number(i)).toObject().value("id").toInt());
    return out.join(QLatin1Char(','));
}

// A record of `type` on table `table` with order 100 + id, played 10:00 to 11:00 that day.
QString record(
    int id, int type, int table = 1, const QString &more = QString(), const QString &values = QString())
{
    // The names in more and the figures in values are appended to the two lists, so they must
    // match in number and order. For example record(3, 3, 3, "merge_id", "2") yields record 3 of
    // type 3 on table 3 with order 103, merged into 2. END is an SQL keyword, hence the quotes
    // around that column.
    return QStringLiteral(
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
        "\"end\",discount%5) values (%1,%2,1,%3,%3,%4,'2026-12-14 10:00:00',"
        "'2026-12-14 11:00:00','2026-12-14 11:00:00',1%6)")
        .arg(id)
        .arg(type)
        .arg(table)
        .arg(100 + id)
        .arg(more.isEmpty() ? QString() : "," + more)
        .arg(values.isEmpty() ? QString() : "," + values);
}

QString order(int id, int status)
{
    // Takes the id of the record, not of the order: order(1, 0) creates order 101 with status 0.
    return QStringLiteral("insert into orders (id,type,status) values (%1,1,%2)").arg(100 + id).arg(status);
}

} // namespace

void PendingOrdersTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // Table 1's light sits on relay 10 of a board.
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The board is configured through the application directory, which therefore has to exist
    // first; the link opens after both, when the board is already started.
    m_board.configure(*m_dir);
    QVERIFY(LightLink::open());
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("前台小王");
    // Noon is an hour past the end of the records. A bill priced up to now instead of up to its
    // end would come to 120.00, not 60.00.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0)));
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    // Table 1 alone has an alias in use and a relay, so light frames are expected for it and not
    // for the others. init does not empty this table, which lets the rows serve the whole run.
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual,alias,is_alias,comNumber,comChannel) "
        "values (1,1,1,0,'一号',1,10,1),(2,2,1,0,'',0,0,0),(3,3,1,0,'',0,0,0)",
    }));
}

void PendingOrdersTest::init()
{
    // The pool tables and the charge are not in this list; a test that changes them has to restore
    // them itself.
    for (const char *table : { "billingRecord", "orders", "userMember", "user", "memberBindingOrder",
             "payRecord", "income", "erase", "statement", "stopRecord", "userBuyRecord", "sql",
             "assistantRecord", "billingCouponRecord", "antiVerifyCoupon", "commodity",
             "commoditySpecification", "commoditySpecificationAttribute", "setMeal", "divideRecord",
             "userMemberLevel", "userMemberCloud", "userCloud" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(table)));
    // Triggers outlive the rows of a test. The one from failedMergeLeavesNothing would go on
    // aborting updates of assistantRecord, so whatever is named refuse_ is dropped.
    for (const QString &trigger :
        LocalSql::column("select name from sqlite_master where type = 'trigger' and "
                         "name like 'refuse_%'"))
        QVERIFY(LocalSql::run("drop trigger " + trigger));
    g_nRoundNumbers = 0;
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_nOutTip = 0;
    // mergeAndUndo switches both of these on and leaves them so; without this reset its member and
    // staff prices would carry over into the tests after it.
    g_nCommMember = 0;
    g_nCommInterior = 0;
    g_strIsChain = QStringLiteral("0");
}

void PendingOrdersTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void PendingOrdersTest::paging_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("first");

    // 45 parked bills, the newest (by end) with the highest id.
    QTest::newRow("no page: all") << R"({"type":0})" << 45 << 45;
    // Pages 1 and 2 take 40 of the 45 bills. Five remain, ids 5 down to 1, as the newest come
    // first.
    QTest::newRow("page 3 limit 20") << R"({"type":0,"page":{"page":3,"limit":20}})" << 5 << 5;
    QTest::newRow("page 1") << R"({"page":{"page":1,"limit":20}})" << 20 << 45;
    QTest::newRow("page 0 skips none") << R"({"page":{"page":0,"limit":20}})" << 20 << 45;
    // Without a limit the whole list counts as page 1, so page 2 in the next row is empty. Were
    // size read as the limit, that row would give five bills starting at 40.
    QTest::newRow("page without limit") << R"({"page":{"page":1}})" << 45 << 45;
    QTest::newRow("size is not read") << R"({"page":{"page":2,"size":5}})" << 0 << 0;
}

void PendingOrdersTest::paging()
{
    QFETCH(QString, request);
    // Bill i ends i hours after 10:00 on 1 December, so sorting by end is sorting by id. The
    // remainder i % 3 spreads the bills over tables 1 to 3.
    QVERIFY(LocalSql::run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 45) "
                          "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,\"end\") "
                          "select i,5,1,1 + i % 3,1 + i % 3,100 + i,datetime('2026-12-01 10:00:00','+' || i "
                          "|| ' hours') from n"));
    // A running record, which must appear neither in the list nor in the total of 45.
    QVERIFY(LocalSql::run(record(50, 0) + ";"));
    const QJsonObject reply = m_records.pendingOrder(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("列表查询成功"));
    // The total counts the whole list whatever page was asked for, the empty one included.
    QCOMPARE(reply.value("total").toInt(), 45);
    const QJsonObject data = reply.value("data").toObject();
    QTEST(data.size(), "rows");
    QTEST(data.value("0").toObject().value("id").toInt(), "first");
    if (!data.isEmpty()) {
        const QJsonObject first = data.value("0").toObject();
        QCOMPARE(ids(first.value("child").toObject()), QString::number(first.value("id").toInt()));
        QVERIFY(first.contains("poolTableTypeName"));
    }
}

void PendingOrdersTest::listTypes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("listed");

    // Records by end, newest first: 7 (AA), 6 (paid), 5 (ended), 4 (parked), 3 (paused),
    // 2 (running), 1 (parked); 8 is merged into 4.
    QTest::newRow("parked") << R"({"type":0})"
                            << "4,1";
    QTest::newRow("AA parts") << R"({"type":2})"
                              << "7";
    // Targets are the open bills other than the asking one: paid 6, AA part 7 and merged 8 are
    // left out. The number 3 names a table none of these records stands on, and it does not narrow
    // the list.
    QTest::newRow("merge targets") << R"({"type":1,"id":4,"number":3})"
                                   << "5,3,2,1";
    QTest::newRow("merge targets, any other type") << R"({"type":9,"id":1})"
                                                   << "5,4,3,2";
}

void PendingOrdersTest::listTypes()
{
    QStringList setUp;
    // Entry i - 1 is the type of record i: 5 parked, 0 running, 4 paused, 5 parked, 7 ended, 1
    // paid, 6 AA part, 3 merged into another.
    const int types[] = { 5, 0, 4, 5, 7, 1, 6, 3 };
    // The end hour equals the id, padded to two digits (01 to 08), so newest first means highest
    // id first. Record 7 alone has a user of its own and record 8 alone a merge_id.
    for (int i = 1; i <= 8; ++i)
        setUp << QStringLiteral(
            "insert into billingRecord (id,type,number,poolNumber,order_id,\"end\",user_id,"
            "merge_id) values (%1,%2,1,1,%3,'2026-12-14 %4:00:00',%5,%6)")
                     .arg(i)
                     .arg(types[i - 1])
                     .arg(100 + i)
                     .arg(i, 2, 10, QLatin1Char('0'))
                     .arg(i == 7 ? 9 : 0)
                     .arg(i == 8 ? 4 : 0);
    // Binding 22 ties a card to the order of AA bill 7, although that bill has to show its own
    // user 9. Cloud user 12 exists at venues 3 and 4, so origin_stadium must be matched along with
    // the id to find the right person for bill 1.
    setUp
        << "insert into user (id,name,pay_pwd) values (8,'会员甲','e10adc39'),(9,'AA乙','c4ca4238')"
        << "insert into userMember (id,user_id,type,name,status) values (3,8,1,'卡3',1)"
        // Parked bill 1 is bound to a member of venue 3 of the chain.
        << "insert into userCloud (id,stadium_id,name,pay_pwd) values (12,3,'连锁丙','a87ff679'),"
           "(12,4,'别店','')"
        << "insert into userMemberCloud (id,stadium_id,user_id,name,status) values (6,3,12,'云卡6',1)"
        << "insert into memberBindingOrder (id,member_id,user_id,order_id,member_type,origin_stadium) values "
           "(21,3,8,104,1,0),(22,3,8,107,1,0),(23,6,12,101,1,3)";
    QVERIFY(LocalSql::runAll(setUp));
    QFETCH(QString, request);
    const QJsonObject data = m_records.pendingOrder(json(request)).value("data").toObject();
    QTEST(ids(data), "listed");

    // The member bound to an order shows in every record of its bill; an AA bill shows the
    // player booked on its own record, never the order's card.
    for (const QJsonValue &row : data) {
        const QJsonObject bill = row.toObject();
        const QJsonObject child = bill.value("child").toObject().value("0").toObject();
        const int id = bill.value("id").toInt();
        const QJsonObject users = child.value("user").toObject();
        const QString user = users.value("0").toObject().value("name").toString();
        const QJsonObject members = child.value("userMember").toObject();
        // The payment password never leaves the counter, whichever way the user was found.
        if (!users.isEmpty()) {
            QCOMPARE(users.size(), 1);
            QVERIFY(!users.value("0").toObject().contains("pay_pwd"));
            // The three users that can show here all have a stored password, so the flag that
            // takes its place must be 1.
            QCOMPARE(users.value("0").toObject().value("has_pay_password").toInt(), 1);
        }
        if (id == 4) {
            // Merged record 8 has no entry of its own in the list; it comes as the second child of
            // bill 4.
            QCOMPARE(ids(bill.value("child").toObject()), QStringLiteral("4,8"));
            QCOMPARE(user, QStringLiteral("会员甲"));
            QCOMPARE(members.value("0").toObject().value("bingding_id").toInt(), 21);
        } else if (id == 7) {
            QCOMPARE(user, QStringLiteral("AA乙"));
            QVERIFY(members.isEmpty());
        } else if (id == 1) {
            QCOMPARE(user, QStringLiteral("连锁丙"));
            QCOMPARE(members.value("0").toObject().value("bingding_id").toInt(), 23);
            QCOMPARE(members.value("0").toObject().value("origin_stadium").toInt(), 3);
        } else {
            QVERIFY(child.value("user").toObject().isEmpty());
        }
    }
}

void PendingOrdersTest::detail()
{
    // Bill 10 is parked and 11 merged into it. In assistantRecord type 0 is an assistant and type
    // 1 a lease, and set_meal_in_out 1 marks what a set meal includes; row 4 with status 9 must
    // not show up in any group.
    QVERIFY(LocalSql::runAll({
        record(10, 5, 1, "price", "30"),
        record(11, 3, 2, "merge_id,price,set_meal_in_out", "10,12.5,4"),
        "insert into setMeal (id,allow_mumber_card_pay) values (4,0)",
        // Bought assistant 12.50 and lease 10.00 count; the set meal's assistant does not.
        "insert into assistantRecord (id,billing_record_id,status,type,set_meal_in_out,assistant_money) "
        "values "
        "(1,10,2,0,0,12.5),(2,10,0,1,0,10),(3,10,1,0,1,20),(4,10,9,0,0,99),(5,11,3,1,1,5)",
        "insert into billingCouponRecord (id,billing_id,coupon_id) values (31,10,7),(32,10,8)",
        "insert into antiVerifyCoupon "
        "(billing_id,billingCouponRecordId,couponId,receipt_code,deal_id,timestamp) "
        "values (10,31,7,'R-1','D-1','1765680000')",
        "insert into commodity (id,name,repertory) values (1,'可乐',40),(2,'矿泉水',12)",
        "insert into commoditySpecification (id,name) values (1,'大瓶'),(2,'小瓶')",
        "insert into commoditySpecificationAttribute (id,name) values (5,'冰')",
        "insert into userBuyRecord "
        "(id,billing_record_id,commodity_id,is_refund,set_meal_in_out,specification,"
        "attribute) values (1,10,1,0,0,'2,1','5'),(2,10,2,0,1,'',''),(3,10,1,1,0,'',''),(4,11,2,0,0,'1','')",
    }));
    // Asking for the merged record 11 brings the whole bill: the head keeps the id and table asked
    // for, while the children begin with the parked record.
    const QJsonObject reply = m_records.pendingOrderShow(json(R"({"id":11})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject bill = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(bill.value("id").toInt(), 11);
    QCOMPARE(bill.value("poolTableNumber").toInt(), 2);
    const QJsonObject children = bill.value("child").toObject();
    QCOMPARE(ids(children), QStringLiteral("10,11"));

    const QJsonObject parked = children.value("0").toObject();
    // 30 for the record + 12.50 for the assistant + 10 for the lease = 52.50. The set meal's 20
    // and the 99 of row 4 stay out.
    QCOMPARE(QString::number(parked.value("price").toDouble(), 'f', 2), QStringLiteral("52.50"));
    QCOMPARE(parked.value("alias").toString(), QStringLiteral("一号"));
    QCOMPARE(ids(parked.value("assistantRecord").toObject()), QStringLiteral("1"));
    QCOMPARE(ids(parked.value("leaseRecord").toObject()), QStringLiteral("2"));
    QCOMPARE(ids(parked.value("assistantRecordIn").toObject()), QStringLiteral("3"));
    // A group without entries is left out altogether instead of being sent as an empty object.
    QVERIFY(!parked.contains("leaseRecordIn"));
    const QJsonObject coupons = parked.value("billingCouponRecord").toObject();
    // Coupon record 31 has a matching antiVerifyCoupon row that supplies the receipt code; 32 has
    // none, and its deal_id reads as empty.
    QCOMPARE(coupons.value("0").toObject().value("receipt_code").toString(), QStringLiteral("R-1"));
    QCOMPARE(coupons.value("1").toObject().value("deal_id").toString(), QString(""));
    QCOMPARE(parked.value("charge").toObject().value("0").toObject().value("member_card_deduct").toInt(), 1);
    const QJsonObject bought = parked.value("userBuyRecord").toObject();
    // Purchase 3 is returned and appears in neither list; 2 belongs to the set meal and comes
    // under userBuyRecordIn.
    QCOMPARE(ids(bought), QStringLiteral("1"));
    QCOMPARE(bought.value("0").toObject().value("repertory").toInt(), 40);
    // Stored as 2,1 but returned in the order of the ids.
    QCOMPARE(ids(bought.value("0").toObject().value("specification").toObject()), QStringLiteral("1,2"));
    QCOMPARE(ids(bought.value("0").toObject().value("attribute").toObject()), QStringLiteral("5"));
    QCOMPARE(ids(parked.value("userBuyRecordIn").toObject()), QStringLiteral("2"));

    // A set meal that takes no member card says so over the charge setting.
    const QJsonObject merged = children.value("1").toObject();
    QCOMPARE(merged.value("charge").toObject().value("0").toObject().value("member_card_deduct").toInt(), 0);
    QCOMPARE(ids(merged.value("leaseRecordIn").toObject()), QStringLiteral("5"));
    QVERIFY(!merged.contains("leaseRecord"));
    // Purchase 4 has one specification and no attribute; here the field comes back as the stored
    // text, not as a set of entries.
    QCOMPARE(merged.value("userBuyRecord").toObject().value("0").toObject().value("specification").toString(),
        QStringLiteral("1"));

    // An unknown id is no refusal: the status stays 200 and the data is empty.
    const QJsonObject missing = m_records.pendingOrderShow(json(R"({"id":99})"));
    QCOMPARE(missing.value("status").toInt(), 200);
    QVERIFY(missing.value("data").toObject().isEmpty());
}

void PendingOrdersTest::pay_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // Three parts: type/is_pay of bill 1; status/pay_price/pending of order 101; pay_type:money of
    // the payments. An empty text stands for a refusal that changes nothing.
    QTest::addColumn<QString>("left");

    const QString untouched = "";
    // One hour at 60.00: the order is paid with what was paid, marked as coming from a parked bill.
    QTest::newRow("cash") << R"({"id":1,"pay":{"0":{"type":3,"money":60,"is_online_pay":0}}})"
                          << "结账成功"
                          << "1/1; 1/60.00/1; 3:60.00";
    // The record comes from aaId, so the unknown id 99 does not matter. Of the two listed, parked
    // bill 1 is paid and AA part 7 stays as it is. The amount may also be sent as text.
    QTest::newRow("AA part named in aaId")
        << R"({"id":99,"aaId":"7,1","pay":{"0":{"type":3,"money":"60","is_online_pay":0}}})"
        << "结账成功"
        << "1/1; 1/60.00/1; 3:60.00";
    // The order ends at 0.00 and no payment row is written, hence the empty third part, although
    // the request brings 60 in cash.
    QTest::newRow("free drops the payment")
        << R"({"id":1,"is_free":1,"pay":{"0":{"type":3,"money":60}},"erase_price":5})"
        << "结账成功"
        << "1/1; 1/0.00/1; ";
    QTest::newRow("paid short") << R"({"id":1,"pay":{"0":{"type":3,"money":50,"is_online_pay":0}}})"
                                << "支付金额不足，仍需支付10.00元" << untouched;
    // An aaId that is present but empty is refused rather than treated as absent, even though id
    // names a payable bill.
    QTest::newRow("empty aaId") << R"({"id":1,"aaId":""})"
                                << "aa单独结账绑定会员传参错误！" << untouched;
    QTest::newRow("aaId not a list of ids") << R"({"id":1,"aaId":"1) or (1=1"})"
                                            << "aa单独结账绑定会员传参错误！" << untouched;
    QTest::newRow("aaId not a text") << R"({"id":1,"aaId":[1]})"
                                     << "aa单独结账绑定会员传参错误！" << untouched;
    QTest::newRow("unknown record") << R"({"id":99,"pay":{}})"
                                    << "未找到计费记录" << untouched;
    // Only a parked or ended bill with nothing of it still at a table is settled.
    const QString paid = R"(,"pay":{"0":{"type":3,"money":60,"is_online_pay":0}}})";
    // The shared tail offers the full 60, so in these rows it is the state of the record that
    // refuses, not the amount.
    QTest::newRow("running record") << R"({"id":2)" + paid << "未找到计费记录" << untouched;
    QTest::newRow("merged into a running bill") << R"({"id":3)" + paid << "未找到计费记录" << untouched;
    QTest::newRow("part of a running AA") << R"({"id":4)" + paid << "未找到计费记录" << untouched;
    QTest::newRow("paused record") << R"({"id":5)" + paid << "未找到计费记录" << untouched;
    QTest::newRow("ended, with play still in its group")
        << R"({"id":6)" + paid << "未找到计费记录" << untouched;
    QTest::newRow("aaId without a parked part")
        << R"({"id":2,"aaId":"4")" + paid << "未找到计费记录" << untouched;
    // Numbers beyond the int range are not cut down to another record or flag.
    QTest::newRow("id beyond the int range")
        << R"({"id":4294967297)" + paid << "参数错误，请刷新后重新结账" << untouched;
    // 4294967297 is 2^32 + 1, so cut down to 32 bits it would read as 1: a set free flag here, and
    // the payable bill 1 in the row above.
    QTest::newRow("free flag beyond the int range") << R"({"id":1,"is_free":4294967297})"
                                                    << "参数错误，请刷新后重新结账" << untouched;
}

void PendingOrdersTest::pay()
{
    QFETCH(QString, request);
    QFETCH(QString, left);
    QVERIFY(LocalSql::runAll({ record(1, 5), order(1, 0), record(7, 6, 2), order(7, 0),
        // Table 2 plays with a record merged into it and an AA part; 5 is paused, and the ended
        // bill 6 has a record still in play in its group.
        record(2, 0, 2), order(2, 6), record(3, 3, 3, "merge_id", "2"), record(4, 6, 2, "exchange_id", "2"),
        record(5, 4, 3), order(5, 6), record(6, 7, 3), order(6, 0), record(8, 0, 3, "exchange_id", "6") }));
    const QString before = LocalSql::dump();
    const QJsonObject reply = m_records.pendingOrderPay(json(request));
    QTEST(reply.value("message").toString(), "message");
    if (left.isEmpty()) {
        QVERIFY(reply.value("status").toInt() != 200);
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
    // The payment rows add up to the order.
    QCOMPARE(one("select type || '/' || is_pay from billingRecord where id = 1") + "; "
            + one("select status || '/' || printf('%.2f', pay_price) || '/' || pending from orders where id "
                  "= 101")
            + "; " + one("select pay_type || ':' || printf('%.2f', money) from payRecord order by id"),
        left);
    // With no payment rows the sum is NULL; ifnull turns it into 0.00, which is what the free
    // order holds.
    QCOMPARE(one("select printf('%.2f', ifnull(sum(money), 0)) from payRecord"),
        one("select printf('%.2f', pay_price) from orders where id = 101"));
    QCOMPARE(one("select type from billingRecord where id = 7"), QStringLiteral("6"));
}

void PendingOrdersTest::paidEndedBillFreesItsTable_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("useType"); // of table 1 after the payment
    QTest::addColumn<QStringList>("frames"); // what reached table 1's light

    const QString off = RelayBoard::lightFrame(10, false);
    // A bill ended at its table keeps the table taken until it is paid; paid, the table is free
    // and its light off, as after a checkout at the table.
    QTest::newRow("ended bill") << QStringList { record(1, 7), order(1, 0) } << "0" << QStringList { off };
    // The free light granted when the session ended would otherwise burn on at a free table:
    // nothing counts its minutes down any more.
    QTest::newRow("ended bill, its free light on")
        << QStringList { record(1, 7), order(1, 0),
               "update poolTable set fee_time = '2026-12-14 12:10:00', is_free = 1 where id = 1" }
        << "0" << QStringList { off };
    // A parked bill left its table long ago: the session now at the table keeps it.
    QTest::newRow("parked bill, the table in play again")
        << QStringList { record(1, 5), order(1, 0), record(2, 0), order(2, 6) } << "1" << QStringList {};
    // Record 2 is paused at the same table, so paying bill 1 leaves the table taken and sends
    // nothing to the light.
    QTest::newRow("ended bill, another open record at the table")
        << QStringList { record(1, 7), order(1, 0), record(2, 4), order(2, 6) } << "1" << QStringList {};
}

void PendingOrdersTest::paidEndedBillFreesItsTable()
{
    QFETCH(QStringList, rows);
    // Has to run before the rows, because one of them sets fee_time and is_free for the same
    // table. init leaves poolTable as it is, so what the previous row changed is wiped here.
    QVERIFY(LocalSql::run("update poolTable set use_type = 1, fee_time = '', is_free = 0 where id = 1"));
    QVERIFY(LocalSql::runAll(rows));
    m_board.clear();
    const QJsonObject reply
        = m_records.pendingOrderPay(json(R"({"id":1,"pay":{"0":{"type":3,"money":60,"is_online_pay":0}}})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("结账成功"));
    QCOMPARE(one("select type || '/' || is_pay from billingRecord where id = 1"), QStringLiteral("1/1"));
    QTEST(one("select use_type from poolTable where id = 1"), "useType");
    QTEST(m_board.framesUpToMarker(), "frames");
    // Leaves table 1 free for the tests that follow, as init does not reset it.
    QVERIFY(LocalSql::run("update poolTable set use_type = 0 where id = 1"));
}

// The cost pass priced the parked bill locally without telling the cloud: the payment's statement
// for the cloud's copy carries the figures the record holds.
void PendingOrdersTest::paidParkedBillTellsTheCloudItsFigures()
{
    QVERIFY(LocalSql::runAll({ record(1, 5), order(1, 0) }));
    const QJsonObject reply
        = m_records.pendingOrderPay(json(R"({"id":1,"pay":{"0":{"type":3,"money":60,"is_online_pay":0}}})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("结账成功"));
    // One hour at 60.00, as the bill was priced.
    const QStringList figures = LocalSql::column(
        "select 'price = ' || printf('%.4f', price) from billingRecord where id = 1 union all "
        "select 'site_use_fee = ' || printf('%.4f', site_use_fee) from billingRecord where id = 1 union all "
        "select 'original_price = ' || printf('%.4f', original_price) from billingRecord where id = 1 union all "
        "select 'serve_second = ' || serve_second from billingRecord where id = 1");
    // The figures are read from the record itself, so a wrongly priced record would still agree
    // with its own statement; this check ties the price to the expected 60.00.
    QCOMPARE(figures.first(), QStringLiteral("price = 60.0000"));
    const QStringList told = LocalSql::column(
        "select value from sql where value like 'update mirt_sync_billingRecord set message%' order by id");
    QCOMPARE(told.size(), 1);
    for (const QString &figure : figures + QStringList { QStringLiteral("type = 1") })
        QVERIFY2(told.first().contains(figure), qPrintable(told.first()));
}

void PendingOrdersTest::mergeAndUndo_data()
{
    // Staff id on the parked bill, 0 for none. The second column is what two colas cost while the
    // bill stands alone: 2 x 10 = 20.00 or 2 x 9 = 18.00.
    QTest::addColumn<int>("interior");
    QTest::addColumn<QString>("colasAlone");

    // Colas at 10.00, 8.00 for members, 9.00 at the staff price.
    QTest::newRow("bill at list prices") << 0 << "20.00";
    QTest::newRow("bill at the staff price") << 5 << "18.00";
}

void PendingOrdersTest::mergeAndUndo()
{
    QFETCH(int, interior);
    QFETCH(QString, colasAlone);
    QVERIFY(LocalSql::runAll({
        record(1, 5, 1, "interior_id", QString::number(interior)),
        order(1, 0),
        record(2, 0, 2, "user_id,member_id,member_type,user_cloud_id,user_member_cloud_id,origin_stadium",
            "8,3,1,0,0,0"),
        order(2, 6),
        // The running bill's card takes 20 % off the table time.
        "insert into userMemberLevel (id,play_status,play_discount) values (1,1,0.8)",
        "insert into userMember (id,user_id,type,name,status,balance,level_id) values (3,8,1,'卡3',1,500,1)",
        "insert into memberBindingOrder (id,member_id,user_id,order_id,member_type,origin_stadium) values "
        "(21,3,8,102,1,0)",
        // A record moved into the parked one comes along and takes the member too.
        record(3, 2, 3, "exchange_id", "1"),
        order(3, 0),
        // Two colas on the parked bill.
        "insert into commodity (id,name,price,member_price,interior_price) values (1,'可乐',10,8,9)",
        QStringLiteral("insert into userBuyRecord (id,billing_record_id,commodity_id,number,unit_price,"
                       "total_price,is_pay,is_refund,set_meal_in_out) values (1,1,1,2,%1,%2,0,0,0)")
            .arg(colasAlone.toDouble() / 2)
            .arg(colasAlone),
    }));
    g_nCommMember = 1;
    g_nCommInterior = 1;
    const auto colas
        = [] { return one("select printf('%.2f', total_price) from userBuyRecord where id = 1"); };
    const auto price = [] { return one("select printf('%.2f', price) from billingRecord where id = 1"); };
    // Each record reads id:type/merge_id/user_id/member_id/member_type, so 1:3/2/8/3/1 is record 1
    // merged (type 3) into 2, with user 8 and card 3 of type 1.
    const auto members = [] {
        return one(
            "select id || ':' || type || '/' || merge_id || '/' || user_id || '/' || member_id || '/' || "
            "member_type from billingRecord order by id");
    };
    // before is the parked bill that joins, after the running one that takes it in; an id may come
    // as a number or as text.
    const QJsonObject merged = m_records.pendingOrderMeger(json(R"({"before":1,"after":"2"})"));
    QCOMPARE(merged.value("message").toString(), QStringLiteral("并台成功"));
    QCOMPARE(merged.value("status").toInt(), 200);
    // Record 3 keeps its type 2 and merge_id 0, being tied to bill 1 by exchange_id, yet it takes
    // over the member as well.
    QCOMPARE(members(), QStringLiteral("1:3/2/8/3/1,2:0/0/8/3/1,3:2/0/8/3/1"));
    QCOMPARE(one("select status || '/' || update_time from orders where id = 101"),
        QStringLiteral("6/2026-12-14 12:00:00"));
    // Two colas at the member price of 8 make 16.00 in both rows: the running bill's card wins
    // over the staff price.
    QCOMPARE(colas(), QStringLiteral("16.00"));
    // 60.00 x 0.8 = 48.00. The colas are not part of this price.
    QCOMPARE(price(), QStringLiteral("48.00"));
    QVERIFY(one("select count(*) from sql where value like '%mirt_sync_billingRecord%'").toInt() > 0);

    // The undo runs ten minutes later, so its update_time can be told from that of the merge. The
    // clock goes back before the checks, since a failing one leaves the function and init does not
    // pin the time.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 10, 0)));
    const QJsonObject undone = m_records.offOrderMeger(json(R"({"id":1})"));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0)));
    QCOMPARE(undone.value("message").toString(), QStringLiteral("取消并台成功"));
    QCOMPARE(undone.value("status").toInt(), 200);
    // Bill 1 is parked again and loses the member values, as does record 3, while bill 2 keeps its
    // card.
    QCOMPARE(members(), QStringLiteral("1:5/0/0/0/0,2:0/0/8/3/1,3:2/0/0/0/0"));
    QCOMPARE(colas(), colasAlone);
    QCOMPARE(price(), QStringLiteral("60.00"));
    QCOMPARE(one("select id || ':' || status from orders order by id"), QStringLiteral("101:0,102:6,103:0"));
    QCOMPARE(one("select update_time from orders where id = 101"), QStringLiteral("2026-12-14 12:10:00"));
    QCOMPARE(m_records.pendingOrder(json(R"({"type":0})")).value("total").toInt(), 1);
}

void PendingOrdersTest::mergeRefused_data()
{
    // Statements run after the base rows, an unpaid parked bill 1 and a running bill 2. An empty
    // list leaves both mergeable, so there the ids of the request cause the refusal.
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    QTest::newRow("member-bound bill")
        << QStringList { "update billingRecord set member_id = 3 where id = 1" }
        << R"({"before":1,"after":2})"
        << "当前1号球桌为会员用户，不允许并台！";
    QTest::newRow("chain member-bound bill")
        << QStringList { "update billingRecord set user_member_cloud_id = 4 where id = 1" }
        << R"({"before":1,"after":2})"
        << "当前1号球桌为会员用户，不允许并台！";
    // member_type 4 is the term card. A target with a card of type 1 is accepted, as mergeAndUndo
    // shows.
    QTest::newRow("term card target")
        << QStringList { "update billingRecord set member_id = 3, member_type = 4 where id = 2" }
        << R"({"before":1,"after":2})"
        << "期限卡不允许并台账单";
    QTest::newRow("set meal") << QStringList { "update billingRecord set set_meal_in_out = 4 where id = 1" }
                              << R"({"before":1,"after":2})"
                              << "当前1号球桌为套餐，不允许并台！";
    QTest::newRow("set meal target")
        << QStringList { "update billingRecord set set_meal_in_out = 4 where id = 2" }
        << R"({"before":1,"after":2})"
        << "当前2号球桌为套餐，不允许并台！";
    QTest::newRow("AA part in the bill")
        << QStringList { record(4, 6, 3, "exchange_id", "1") } << R"({"before":1,"after":2})"
        << "AA不允许并单";
    // An AA part tied by exchange_id to either side blocks the merge, this time to the target.
    QTest::newRow("AA part in the target")
        << QStringList { record(4, 6, 3, "exchange_id", "2") } << R"({"before":1,"after":2})"
        << "AA不允许并单";
    QTest::newRow("missing target") << QStringList() << R"({"before":1,"after":9})"
                                    << "并台错误";
    QTest::newRow("itself") << QStringList() << R"({"before":1,"after":1})"
                            << "并台错误";
    // Bill 2 points at 1 through merge_id, so joining 1 to it would close a circle.
    QTest::newRow("already one bill")
        << QStringList { "update billingRecord set merge_id = 1 where id = 2" } << R"({"before":1,"after":2})"
        << "并台错误";
    // The id must be a number as a whole; the leading 1, which names a mergeable bill, is not
    // picked out.
    QTest::newRow("id not a number") << QStringList() << R"({"before":"1 or 1=1","after":2})"
                                     << "并台错误";
    // Only an unpaid parked bill joins an unpaid open bill.
    QTest::newRow("paid target")
        << QStringList { "update billingRecord set type = 1, is_pay = 1 where id = 2" }
        << R"({"before":1,"after":2})"
        << "并台错误";
    QTest::newRow("merged target") << QStringList { "update billingRecord set type = 3 where id = 2" }
                                   << R"({"before":1,"after":2})"
                                   << "并台错误";
    QTest::newRow("running bill joins")
        << QStringList { "update billingRecord set type = 0 where id = 1" } << R"({"before":1,"after":2})"
        << "并台错误";
    QTest::newRow("paid bill joins")
        << QStringList { "update billingRecord set type = 1, is_pay = 1 where id = 1" }
        << R"({"before":1,"after":2})"
        << "并台错误";
    // The undo clears the member columns: a user of the parked bill's own would be lost.
    QTest::newRow("parked bill with a user")
        << QStringList { "update billingRecord set user_id = 8 where id = 1" } << R"({"before":1,"after":2})"
        << "并台错误";
    QTest::newRow("parked bill with a chain user")
        << QStringList { "update billingRecord set user_cloud_id = 5, origin_stadium = 3 where id = 1" }
        << R"({"before":1,"after":2})"
        << "并台错误";
}

void PendingOrdersTest::mergeRefused()
{
    QFETCH(QStringList, setUp);
    QVERIFY(
        LocalSql::runAll(QStringList { record(1, 5), order(1, 0), record(2, 0, 2), order(2, 6) } + setUp));
    const QString before = LocalSql::dump();
    QFETCH(QString, request);
    const QJsonObject refused = m_records.pendingOrderMeger(json(request));
    QCOMPARE(refused.value("status").toInt(), 400);
    QTEST(refused.value("message").toString(), "message");
    QCOMPARE(LocalSql::dump(), before);
}

void PendingOrdersTest::failedMergeLeavesNothing()
{
    // The booking of bill 1 is still open, so the merge tries to end it and runs into the trigger.
    QVERIFY(LocalSql::runAll({
        record(1, 5),
        order(1, 0),
        record(2, 0, 2, "member_id,member_type,user_id", "3,1,8"),
        order(2, 6),
        "insert into assistantRecord (id,billing_record_id,status,type,assistant_user_id,start_time) values "
        "(1,1,0,0,5,'2026-12-14 10:00:00')",
        // Ending the merged record's bookings is refused.
        "create trigger refuse_booking_end before update on assistantRecord begin select raise(abort, "
        "'refused'); end",
    }));
    // The abort takes back just the failing update; whatever the merge had written before it must
    // be undone by the merge itself for the dumps to agree.
    const QString before = LocalSql::dump();
    const QJsonObject reply = m_records.pendingOrderMeger(json(R"({"before":1,"after":2})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("并台错误"));
    QCOMPARE(LocalSql::dump(), before);
}

void PendingOrdersTest::undoRefused_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("request");

    QTest::newRow("not merged") << QStringList { record(1, 5) } << R"({"id":1})";
    QTest::newRow("unknown") << QStringList() << R"({"id":9})";
    // Record 1 is merged into running bill 2 and could be taken out, so the refusal rests on the
    // id alone.
    QTest::newRow("id not a number") << QStringList { record(1, 3, 1, "merge_id", "2"), record(2, 0, 2) }
                                     << R"({"id":"1 or 1=1"})";
    // Paid with the bill it joined: parking it again would bill it twice.
    QTest::newRow("bill it joined is paid")
        << QStringList { record(1, 3, 1, "merge_id", "2"), record(2, 1, 2, "is_pay", "1") } << R"({"id":1})";
}

void PendingOrdersTest::undoRefused()
{
    QFETCH(QStringList, setUp);
    QFETCH(QString, request);
    // In all rows order 101 has the status a merge gives and 102 that of a paid order, whether or
    // not their records exist.
    QVERIFY(LocalSql::runAll(setUp + QStringList { order(1, 6), order(2, 1) }));
    const QString before = LocalSql::dump();
    const QJsonObject reply = m_records.offOrderMeger(json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("台费记录错误，请刷新后重试"));
    QCOMPARE(LocalSql::dump(), before);
}

#include "PendingOrdersTest.moc"
