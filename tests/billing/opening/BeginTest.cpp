/*
 * Opens table sessions through open(), which calls Begin inside an outer transaction as its caller
 * would, and then reads back what was stored. One database serves the whole class: initTestCase()
 * writes the fixed rows such as cards, snapshots and set meals, and init() empties the tables an
 * opening writes to and seeds the coupons again before every case. The failure cases use SQLite
 * triggers, bad coupon data or a throwing coupon handler, and check that the tables are empty
 * again. Triggers, handlers and a moved clock outlive a case, so a test undoes them before its
 * first check can end it.
 */
#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/CouponCalls.h"
#include "db/TransactionScope.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <stdexcept>

// Opening a table session on the local database, as the table-opening operation calls it: inside
// the caller's transaction, with the page's request. What the record, the binding, the
// prepayment and the coupons hold; vouchers and counters; and all or nothing on a failure.
class BeginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void record_data();
    void record();
    void vouchersAndCounters();
    void voucherWithoutItsRowTakesItsNewest();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
    void setMealCommodities_data();
    void setMealCommodities();

private:
    // Lives as long as the class does. init() only clears tables, so whatever a test adds outside
    // those stays for the next one.
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<BeginTest> registered;

namespace {

// Text that does not parse becomes an empty object, and open() would then run on its defaults
// without complaint.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// A field the request leaves out counts as 0, so a case names just the fields it is about.
int intOf(const QJsonObject &request, const char *key)
{
    return static_cast<int>(JsonRead::integerOr(request.value(QLatin1String(key)), 0));
}

QString textOf(const QJsonObject &request, const char *key)
{
    return JsonRead::textOr(request.value(QLatin1String(key)));
}

struct Opened
{
    // What Begin returned. The outer commit is tried only when this is true, so committed cannot
    // be true without it.
    bool begun = false;
    bool committed = false;
    // Filled in by Begin through a pointer. It keeps its 0 when the opening fails, and no session
    // is found under that id.
    int id = 0;
};

// The opening as the table-opening operation makes it: the request's fields into Begin, inside
// the operation's own transaction, committed only when Begin succeeded. "charge_id" stands for
// the table type's default setting; "start" for the time of opening.
Opened open(const QJsonObject &request)
{
    const QJsonObject setMeal = request.value("setMeal").toObject();
    Opened opened;
    // Has to exist before Begin is called, so that Begin's writes belong to the caller. Leaving
    // the function without a commit gives them all up.
    TransactionScope caller("BeginTest::open");
    // The arguments go by position and many neighbours are plain int, so a swapped pair would
    // still compile. An absent charge_id becomes 1, while an explicit 0 stays 0 and means no
    // charge setting.
    opened.begun = Bill::Billing().Begin(request.value("start").toString("2024-05-01 11:00:00"), 1,
        g_strOperatorName, textOf(request, "billingTime"), JsonRead::moneyOr(request.value("prestore"), 0),
        intOf(request, "user_id"), intOf(request, "member_id"), intOf(request, "prestoreType"),
        request.value("charge_id").toInt(1), intOf(request, "way"), intOf(request, "way_second"),
        intOf(request, "way_type"), textOf(request, "message"), 8, intOf(request, "user_cloud_id"),
        intOf(setMeal, "setMealId"), setMeal, textOf(request, "is_quota"), textOf(request, "quota_pirce"),
        intOf(request, "is_online_pay"), intOf(request, "user_member_cloud_id"),
        intOf(request, "origin_stadium"), request.value("coupon").toObject(), 0,
        intOf(request, "member_time"), 0, &opened.id, intOf(request, "online_id"), intOf(request, "source"));
    if (opened.begun)
        opened.committed = caller.commit();
    return opened;
}

QStringList rows(const QString &sql)
{
    return LocalSql::column(sql);
}

// The table name goes straight into the SQL text. An empty answer also reads as 0.
int count(const QString &table)
{
    return rows(QStringLiteral("select count(*) from ") + table).value(0).toInt();
}

} // namespace

void BeginTest::initTestCase()
{
    // The expected payment time 1714532400 is 03:00 UTC, which is 11:00 in this zone; in another
    // zone the same opening would give another number.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    g_strOperatorName = "前台小王";
    // The business day begins at 10:00.
    g_strOpenTime = "10";
    g_strCloseTime = "09";
    // The same moment as the default start in open(), so a session opens at the current time
    // unless the case names another start.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    g_strStartDate = "2024-05-01";
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    // Written once, because init() does not touch these tables. The cases refer to the ids used
    // here, such as cards 21 and 22 and set meals 3 and 4.
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values (1,8,1,0)",
        // two snapshots of setting 1: a session pins the newest
        "insert into chargeSetting_copy1 (setting_id,id,mode_id) values (3,1,1),(5,1,1)",
        // member 5's times card of 60-minute uses and hours card, a card of venue 9
        "insert into userMember (id,user_id,type,hour,status) values (21,5,2,60,1),(22,5,3,0,1)",
        "insert into userMemberCloud (id,stadium_id,type,status) values (31,9,1,1)",
        "insert into thirdPartyTicket (id,name,is_record_cost) values (1000,'线上美团',1)",
        "insert into setMeal (id,price,member_card_discount) values (3,88.5,1),(4,50,1)",
    }));
}

void BeginTest::init()
{
    // Drops a handler that an earlier case may have connected, so an opening starts without one.
    CouponCalls::disconnect();
    // Clearing the sql and error tables matters as much as clearing the records: the checks on
    // them assume that they hold only what this case wrote. Coupons are deleted and inserted again
    // because openings use up their sheets.
    QVERIFY(LocalSql::runAll({
        "delete from orders",
        "delete from billingRecord",
        "delete from memberBindingOrder",
        "delete from payRecord",
        "delete from billingCouponRecord",
        "delete from statement",
        "delete from thirdPartyTicketStatementValue",
        "delete from thirdPartyTicketStatementDate",
        "delete from coupon",
        "delete from antiVerifyCoupon",
        "delete from sql",
        "delete from error",
        // 41 a venue coupon, 42 and 43 Meituan vouchers
        "insert into coupon (id,name,price,pay_price,page,ticket_id,is_online) values "
        "(41,'十元券',10,8,5,0,0),(42,'美团一小时',30,25,5,1000,1),(43,'美团两小时',60.05,50,5,1000,1)",
        // the verifications of 42 and 43, and a newer one of another table
        "insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify,ticket_id) values "
        "(51,42,'R51',1,1000),(52,43,'R52',1,1000),(53,42,'R53',1,1000)",
    }));
}

void BeginTest::cleanupTestCase()
{
    CouponCalls::disconnect();
    m_dir.reset();
}

// The columns field is a list split at semicolons, and expected holds their values in the same
// order with spaces between. Payments and bindings are left empty where no such row may be
// written.
void BeginTest::record_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("payments");
    QTest::addColumn<QStringList>("bindings");

    // total_way_second is way_second plus 10 when an end is set: 3600 becomes 3610. In the first
    // case the set meal replaces the 600 seconds the request asked for with its own 3600.
    const QString timing = "way;way_second;way_type;total_way_second;set_meal_second";
    // Without a charge setting the first pass leaves the set meal's prices as written.
    QTest::newRow("set meal of type 0") << json(
        R"({"charge_id":0,"way":1,"way_second":600,"way_type":1,"setMeal":{"setMealId":3,"price":88.5,)"
        R"("second":3600,"setMealType":0}})")
                                        << timing
            + ";set_meal_in_out;printf('%.2f',price);printf('%.2f',site_use_fee);"
              "printf('%.2f',original_price);setting_id"
                                        << "-1 3600 3 3610 3600 3 88.50 88.50 88.50 0" << QStringList()
                                        << QStringList();
    // The meal's length is taken over as before, 1800 and 1810, but with this type way_type stays
    // 0 where type 0 stores 3.
    QTest::newRow("set meal of another type")
        << json(R"({"charge_id":0,"setMeal":{"setMealId":4,"price":50,)"
                R"("second":1800,"setMealType":1}})")
        << timing << "-1 1800 0 1810 1800" << QStringList() << QStringList();
    // Card 21 has 60 minutes a use, so 2 uses make 120 minutes, or 7200 seconds. The request names
    // no setting, so setting 1 applies and its newer snapshot 5 is stored, not 3.
    QTest::newRow("times card: 2 uses of 60 minutes")
        << json(R"({"member_id":21,"user_id":5,"member_time":2})")
        << timing + ";member_id;member_type;user_id;setting_id;charge_id"
        << "0 0 0 0 7200 21 2 5 5 1" << QStringList() << QStringList { "21 5 2 1 0" };
    // For this kind of card member_time counts hours, so 2 times 3600 gives 7200 without any use
    // of the card's hour column, which is 0.
    QTest::newRow("hours card: 2 hours")
        << json(R"({"member_id":22,"user_id":5,"member_time":2})") << timing + ";member_id;member_type"
        << "0 0 0 0 7200 22 3" << QStringList() << QStringList { "22 5 3 1 0" };
    // The binding names the card's own holder and kind, whoever the request names as the member.
    QTest::newRow("hours card, holder not named")
        << json(R"({"member_id":22,"member_time":2})") << timing + ";member_id;member_type"
        << "0 0 0 0 7200 22 3" << QStringList() << QStringList { "22 5 3 1 0" };
    QTest::newRow("timed end of 600 s") << json(R"({"way":1,"way_second":600,"way_type":2})") << timing
                                        << "1 600 2 610 0" << QStringList() << QStringList();
    // With no seconds there is no end to move, so the total stays 0 and does not become 10.
    QTest::newRow("no timed end") << json(R"({"way":1,"way_second":0,"way_type":2})") << timing << "1 0 2 0 0"
                                  << QStringList() << QStringList();
    // The payment text ends with the time twice, as a date text and as Unix seconds, and both must
    // name 11:00.
    QTest::newRow("prepayment of 50 in cash")
        << json(R"({"prestore":50,"prestoreType":3,"user_id":5,"online_id":0})")
        << "printf('%.2f',already_pay_price)"
        << "50.00" << QStringList { "3 50.00 1 0 0 5 2024-05-01 11:00:00 1714532400" } << QStringList();
    // The session still counts 50.00 as paid, but no payment row is written when the pay type is
    // 0.
    QTest::newRow("prepayment of 50 without pay type")
        << json(R"({"prestore":50,"prestoreType":0})") << "printf('%.2f',already_pay_price)"
        << "50.00" << QStringList() << QStringList();
    // The column is read without printf so that a rounded value would show. 12345.67 has seven
    // significant digits, and a format that keeps six would store 12345.7.
    QTest::newRow("prepayment of 12345.67 online")
        << json(R"({"prestore":12345.67,"prestoreType":1,"is_online_pay":1,"online_id":77})")
        << "already_pay_price"
        << "12345.67" << QStringList { "1 12345.67 1 1 77 0 2024-05-01 11:00:00 1714532400" }
        << QStringList();
    // One card is the session's: the other venue's card, not bound to the order.
    QTest::newRow("local and cloud member")
        << json(R"({"member_id":21,"member_time":2,"user_member_cloud_id":31,)"
                R"("origin_stadium":9})")
        << "member_id;member_type;user_member_cloud_id;origin_stadium;"
           "set_meal_second"
        << "31 1 31 9 0" << QStringList() << QStringList();
    // Texts reach the row as they were typed.
    QTest::newRow("quota and texts")
        << json(R"({"is_quota":"1","quota_pirce":"99.9","message":"O'Neil's 台','x');--",)"
                R"("billingTime":"2024-05-01 12:00:00'"})")
        << "is_quota;printf('%.2f',quota_pirce);message;billing_time;start_admin_id;start;timer;type"
        << "1 99.90 O'Neil's 台','x');-- 2024-05-01 12:00:00' 前台小王 2024-05-01 11:00:00 2024-05-01 "
           "11:00:00 0"
        << QStringList() << QStringList();
}

void BeginTest::record()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, columns);
    QFETCH(QString, expected);
    QFETCH(QStringList, payments);
    QFETCH(QStringList, bindings);

    const Opened opened = open(request);
    // Checked apart from the commit, so a failure tells whether Begin refused or the caller's
    // transaction could not be completed.
    QVERIFY(opened.begun);
    QVERIFY(opened.committed);
    QVERIFY(opened.id > 0);
    // The list becomes one SQL expression that joins the columns with spaces. A null in one of
    // them would make the whole text null and fail the comparison.
    QCOMPARE(rows(QStringLiteral("select %1 from billingRecord where id = %2")
                      .arg(columns.split(';').join(" || ' ' || "))
                      .arg(opened.id)),
        QStringList { expected });
    QCOMPARE(
        rows(QStringLiteral(
            "select pay_type || ' ' || printf('%.2f',money) || ' ' || type || ' ' || is_online_pay || ' ' "
            "|| online_id || ' ' || user_id || ' ' || date || ' ' || dateTime from payRecord "
            "where is_pay = 0 and billing_record_id = %1")
                 .arg(opened.id)),
        payments);
    // The inner select has no condition. It works because init() removed the earlier sessions and
    // this case opened exactly one.
    QCOMPARE(
        rows("select member_id || ' ' || user_id || ' ' || member_type || ' ' || order_type || ' ' || "
             "origin_stadium from memberBindingOrder where order_id = (select order_id from billingRecord)"),
        bindings);
    // The order, and every row written queued for the cloud with the value as stored.
    QCOMPARE(rows("select type || ' ' || status || ' ' || admin_name || ' ' || order_time from orders"),
        QStringList { "1 6 前台小王 2024-05-01 11:00:00" });
    // The queued statements are joined with line breaks into one text, so the checks below search
    // the whole queue at once.
    const QString queue = rows("select group_concat(value, char(10)) from sql").value(0);
    for (const char *table : { "orders", "billingRecord", "statement" })
        QVERIFY2(queue.contains(QLatin1String(table)), table);
    if (!bindings.isEmpty())
        QVERIFY(queue.contains("memberBindingOrder"));
    if (!payments.isEmpty())
        QVERIFY(queue.contains("payRecord"));
    // The comma matters: it marks the end of the amount in the queued statement, so the second
    // check looks for the value cut to one decimal.
    if (request.value("prestore").toDouble() == 12345.67) {
        QVERIFY(queue.contains("12345.67"));
        QVERIFY(!queue.contains("12345.7,"));
    }
    // An opening that succeeded must not have logged a failure on the way.
    QCOMPARE(rows("select count(*) from error"), QStringList { "0" });
}

void BeginTest::voucherWithoutItsRowTakesItsNewest()
{
    // A newer verification of 42 already bound to an order's coupon line is not free.
    QVERIFY(LocalSql::run("insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify,ticket_id,"
                          "billingCouponRecordId) values (54,42,'R54',1,1000,7)"));
    const Opened opened = open(json(R"({"coupon":{"0":{"id":42,"page":1,"coupon_price":30}}})"));
    QVERIFY(opened.committed);
    // 53 is the newest verification of voucher 42 that no session nor line holds; 52 belongs to 43.
    QCOMPARE(rows("select id from antiVerifyCoupon where billing_id = " + QString::number(opened.id)),
        QStringList { "53" });
}

void BeginTest::vouchersAndCounters()
{
    // 01:00 belongs to the business day of 1 May; the clock is that night's.
    SystemClock::pin(QDateTime(QDate(2024, 5, 2), QTime(1, 0, 0)));
    const Opened opened
        = open(json(R"({"start":"2024-05-02 01:00:00","coupon":{)"
                    R"("0":{"id":41,"page":2,"coupon_price":1000},)"
                    R"("1":{"id":42,"page":1,"coupon_price":30,"antiVerifyCouponId":51},)"
                    R"("2":{"id":43,"page":1,"coupon_price":60.05,"antiVerifyCouponId":52}}})"));
    // Set back before the first check, because a failed check returns at once and would leave the
    // night clock to the cases that follow.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    QVERIFY(opened.committed);

    const QStringList lines
        = rows(QStringLiteral("select id || ' ' || coupon_id || ' ' || name || ' ' || page || ' ' || "
                              "printf('%.2f',total_price) || ' ' || printf('%.2f',pay_price) || ' ' "
                              "|| is_online || ' ' || ticket_id from billingCouponRecord where "
                              "billing_id = %1 order by id")
                   .arg(opened.id));
    // The lines are used by index from here on, so their number is settled first. Ordered by id
    // they follow the order of the request.
    QCOMPARE(lines.size(), 3);
    // The face value is the coupon's own, not the 1000 the request named.
    QCOMPARE(lines[0].section(' ', 1), "41 十元券 2 20.00 16.00 0 0");
    // From here the first word, the line's id, is cut off because it is not known beforehand; it
    // is used below to match the verifications to their lines.
    QCOMPARE(lines[1].section(' ', 1), "42 美团一小时 1 30.00 25.00 1 1000");
    QCOMPARE(lines[2].section(' ', 1), "43 美团两小时 1 60.05 50.00 1 1000");
    // Each voucher's own verification points at the session and at its own line; the newest
    // verification, of another table, is left alone.
    QCOMPARE(rows("select id || ' ' || billing_id || ' ' || billingCouponRecordId from antiVerifyCoupon "
                  "order by id"),
        (QStringList { QStringLiteral("51 %1 %2").arg(opened.id).arg(lines[1].section(' ', 0, 0)),
            QStringLiteral("52 %1 %2").arg(opened.id).arg(lines[2].section(' ', 0, 0)), "53 0 0" }));
    // Sheets left out of 5: coupon 41 gave 2 and keeps 3, while the two vouchers gave 1 each and
    // keep 4.
    QCOMPARE(
        rows("select id || ' ' || page from coupon order by id"), (QStringList { "41 3", "42 4", "43 4" }));

    // The opening and the coupon figure on the same business day.
    QCOMPARE(
        rows("select date || ' ' || usePoolTableFrequency || ' ' || printf('%.2f',coupon) from statement"),
        QStringList { "2024-05-01 1 110.05" });
    // Only the two vouchers of ticket 1000 count here: 30 and 60.05 make 90.05. The day's
    // statement above adds the 20.00 of coupon 41 and reaches 110.05. This figure is filed under
    // the calendar day, 2 May, and the statement under the business day, 1 May.
    QCOMPARE(rows("select d.date || ' ' || printf('%.2f',v.data) from thirdPartyTicketStatementValue v join "
                  "thirdPartyTicketStatementDate d on d.id = v.date_id where v.ticket_id = 1000"),
        QStringList { "2024-05-02 90.05" });
    const QString queue = rows("select group_concat(value, char(10)) from sql").value(0);
    QVERIFY(queue.contains("antiVerifyCoupon"));
    // The queued update of coupon 41 carries its condition along: it applies only where the two
    // sheets it takes are still there.
    QVERIFY(queue.contains("page >= 2"));
}

// A case spoils one thing: setUp is SQL run before the opening, coupon and setMeal go into the
// request, and passFails connects a handler that throws.
void BeginTest::failureLeavesNothing_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QJsonObject>("coupon");
    QTest::addColumn<bool>("passFails");
    QTest::addColumn<QJsonObject>("setMeal");

    // Two sheets of coupon 41, which has 5, so this request is good by itself and a case that uses
    // it fails for its other reason.
    const QJsonObject twoLocal = json(R"({"0":{"id":41,"page":2,"coupon_price":10}})");
    QTest::newRow("record insert") << "create trigger refuse_record before insert on billingRecord begin "
                                      "select raise(abort, 'full'); end"
                                   << twoLocal << false << QJsonObject();
    // One sheet is left and two are asked for.
    QTest::newRow("coupon with too few sheets")
        << "update coupon set page = 1 where id = 41" << twoLocal << false << QJsonObject();
    QTest::newRow("missing coupon") << "" << json(R"({"0":{"id":49,"page":1,"coupon_price":10}})") << false
                                    << QJsonObject();
    // Verification 59 does not exist. Voucher 42 does have free ones, 51 and 53, but a
    // verification named in the request is not exchanged for another.
    QTest::newRow("voucher without its verification row")
        << "" << json(R"({"0":{"id":42,"page":1,"coupon_price":30,"antiVerifyCouponId":59}})") << false
        << QJsonObject();
    // 53 exists and is free, but it verifies voucher 42 and the request uses it for 43.
    QTest::newRow("verification row of another voucher")
        << "" << json(R"({"0":{"id":43,"page":1,"coupon_price":60,"antiVerifyCouponId":53}})") << false
        << QJsonObject();
    // Verification 51 stands for one unit, so it cannot pay for two sheets even though the coupon
    // has 5 left.
    QTest::newRow("one voucher unit for two sheets")
        << "" << json(R"({"0":{"id":42,"page":2,"coupon_price":30,"antiVerifyCouponId":51}})") << false
        << QJsonObject();
    QTest::newRow("coupon line insert") << "create trigger refuse_line before insert on billingCouponRecord "
                                           "begin select raise(abort, 'full'); end"
                                        << twoLocal << false << QJsonObject();
    QTest::newRow("cost pass") << "" << twoLocal << true << QJsonObject();
    // The set meal's assistant is booked to the session or the session is not opened.
    QTest::newRow("set meal assistant refused")
        << "" << twoLocal << false
        << json(R"({"setMealId":3,"price":88.5,"second":3600,"setMealType":0,)"
                R"("setMealServeAssistant":{"0":{"assistant_id":99,"name":"不在册"}}})");
}

// The opening is tried with a card, a prepayment and coupons together, so that several kinds of
// row are at stake. Afterwards nothing of them may remain except the entry in the error table,
// which has to survive although the caller never commits.
void BeginTest::failureLeavesNothing()
{
    QFETCH(QString, setUp);
    QFETCH(QJsonObject, coupon);
    QFETCH(bool, passFails);
    QFETCH(QJsonObject, setMeal);

    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    // The handler throws while coupons are being read. open() does not catch, so Begin has to turn
    // the exception into a plain false, or the test itself would be ended by it.
    if (passFails)
        CouponCalls::connectBatch(
            [](const QString &, int) -> QList<CouponDeduct> {
                throw std::runtime_error("coupons unreadable");
            },
            [](QList<CouponDeduct> &) {});
    // Read after setUp, because one case lowers the sheets of coupon 41 itself; the opening must
    // leave the numbers as they were at this point.
    const QStringList pages = rows("select page from coupon order by id");

    QJsonObject request
        = json(R"({"member_id":21,"user_id":5,"member_time":1,"prestore":50,"prestoreType":3})");
    request.insert("coupon", coupon);
    if (!setMeal.isEmpty())
        request.insert("setMeal", setMeal);
    const Opened opened = open(request);

    // Triggers are not removed by init(), and a failed check below would return early, so they are
    // dropped before the checks or they would block the next openings.
    LocalSql::run("drop trigger if exists refuse_record");
    LocalSql::run("drop trigger if exists refuse_line");
    CouponCalls::disconnect();
    QVERIFY(!opened.begun);
    QVERIFY(!opened.committed);
    QCOMPARE(opened.id, 0);
    // A depth other than 0 would mean that a transaction is still open on the local connection,
    // and the next case would run inside it.
    QCOMPARE(TransactionScope::depth(g_dbLocal.connectionName()), 0);
    // The sql table is in the list as well: a statement left in the queue would describe rows that
    // do not exist here.
    for (const char *table : { "orders", "billingRecord", "memberBindingOrder", "payRecord",
             "billingCouponRecord", "statement", "thirdPartyTicketStatementValue", "assistantRecord", "sql" })
        QVERIFY2(count(table) == 0, table);
    QCOMPARE(rows("select page from coupon order by id"), pages);
    // A verification that no session holds has 0 in both columns, so one that was only partly
    // bound is found too.
    QCOMPARE(
        rows("select count(*) from antiVerifyCoupon where billing_id <> 0 or billingCouponRecordId <> 0"),
        QStringList { "0" });
    // The failure stays on record.
    QVERIFY(count("error") > 0);
}

#include "BeginTest.moc"

// The set meal's commodities are sold to the new record as part of the meal: lines of no price
// of their own, the running count lowered. Too little stock opens the table without them; a line
// that cannot be written fails the opening.
void BeginTest::setMealCommodities_data()
{
    QTest::addColumn<int>("surplus");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QStringList>("lines"); // set_meal_in_out number total_price is_pay

    // 2 units fit into a surplus of 5. The line is marked as part of the meal, and its 0.0 is how
    // SQLite writes a real zero as text.
    QTest::newRow("in stock") << 5 << QString() << true << QStringList { "1 2 0.0 0" };
    // 2 units do not fit into a surplus of 1. The opening is still committed, only without a
    // commodity line.
    QTest::newRow("too little stock") << 1 << QString() << true << QStringList();
    QTest::newRow("the line cannot be written")
        << 5 << "before insert on userBuyRecord" << false << QStringList();
}

void BeginTest::setMealCommodities()
{
    QFETCH(int, surplus);
    QFETCH(QString, trigger);
    // init() leaves these tables alone, so they are emptied here. The repertory is 5 in every case
    // and only the surplus varies, so it is the surplus that decides whether the goods are sold.
    QVERIFY(LocalSql::runAll({ "delete from userBuyRecord", "delete from commodity",
        "delete from commodityInventoryRecord", "insert into commodity (id,name,price,repertory) values (61,'红茶',8,5)",
        QString("insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (61,0,5,%1)")
            .arg(surplus) }));
    // The case supplies the event and the table of the trigger, and an empty text means that no
    // trigger is made.
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run("create trigger stop_meal " + trigger + " begin select raise(abort, 'stop'); end"));
    const int records = count("billingRecord");
    const Opened opened = open(json(R"({"charge_id":0,"setMeal":{"setMealId":3,"price":88.5,"second":3600,)"
                                    R"("setMealType":0,"setMealCommodity":{"0":{"commodity_id":61,)"
                                    R"("commodity_name":"红茶","number":2,"area_id":0}}}})"));
    // Dropped before the checks for the same reason as in failureLeavesNothing(): a check that
    // fails would skip it.
    LocalSql::run("drop trigger if exists stop_meal");
    QTEST(opened.committed, "committed");
    QCOMPARE(count("billingRecord"), records + (opened.committed ? 1 : 0));
    // After a failed opening the id is 0, so the query finds no line, which is what that case
    // expects.
    QTEST(rows(QString("select set_meal_in_out || ' ' || number || ' ' || total_price || ' ' || is_pay from "
                       "userBuyRecord where billing_record_id = %1")
                   .arg(opened.id)),
        "lines");
    // Whether lines are expected also tells the stock to expect: 5 less the 2 sold is 3, and
    // without a sale it stays 5.
    QFETCH(QStringList, lines);
    QCOMPARE(rows("select repertory from commodity"), QStringList { lines.isEmpty() ? "5" : "3" });
}
