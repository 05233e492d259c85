/*
 * Runs the coupon cost pass against a seeded SQLite database and compares the fees it leaves on
 * billingRecord with amounts worked out by hand. Most tests insert records as SQL text, call
 * CouponCostPass::run through reprice() and read the figures back as two-decimal text; the
 * start-up tests go through the migration row instead. The pricing mode, the discount settings and
 * the reminder list are globals, so init() puts the tables and those globals back before a test
 * body runs. Mode 2 stands for the start-up re-pricing and mode 0 for the periodic one, and a test
 * that needs the other mode sets it after its seeding.
 */
#include "billing/pass/CouponCostPass.h"
#include "app/StartUp.h"
#include "app/migrations/Migrations.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <ctime>

// The start-up's re-pricing of coupon bills, as a start runs its row of the migrations.
static void reCalculateCouponCosts()
{
    // The configuration is opened anew on each call, so a key changed between two calls is there
    // to be read. Only the one named row is run, which keeps the other migrations from touching
    // the seeded tables.
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    Migrations::run(ini, Migrations::only({ QStringLiteral("ReCouPonCalculateCosts") }));
}

// The coupon-aware cost pass over a real local database on a pinned clock (Sunday 2024-05-05
// 14:00, Asia/Shanghai). One hour of table time costs 60.00 (a yuan a minute) unless a row says
// otherwise.
class CouponCostPassTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls this before each test function, and for a data-driven one before each of its
    // rows, so no row sees the records or settings of the row before.
    void init();
    void cleanupTestCase();
    void couponSpread_data();
    void couponSpread();
    void discountStacking_data();
    void discountStacking();
    void discountFactorIsPerRecord();
    void closedRecordKeepsItsCharges_data();
    void closedRecordKeepsItsCharges();
    void openTermCardsReadTheStoredAllowance();
    void duration_data();
    void duration();
    void movedSessionFromItsFirstStart_data();
    void movedSessionFromItsFirstStart();
    void ruleHoursAndMinutes_data();
    void ruleHoursAndMinutes();
    void findRuleSegment_data();
    void findRuleSegment();
    void badIdListPricesNothing();
    void startUpRunsOnceAndLeavesCardsAlone();
    void startUpStoresAllOrNothing();
    void startUpTakesTableCouponsOnce_data();
    void startUpTakesTableCouponsOnce();
    void groupsReadAtOnceServeEachOnce();

private:
    // One database directory serves the whole class: made in initTestCase, dropped in
    // cleanupTestCase. Tests therefore share the tables and depend on init() to empty them.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Times built with ago() move with this value, but the dates written out in the rows do not.
// Changing it means going through the literal 2024-05-05 times and the weekday keys as well.
const QDateTime kNow(QDate(2024, 5, 5), QTime(14, 0));

QString text(const QString &sql)
{
    const QStringList values = LocalSql::column(sql);
    return values.isEmpty() ? QStringLiteral("<none>") : values.first();
}

// "site_use_fee/original_price" of a record, as decimal text.
QString fees(int id)
{
    // Rounding happens in SQL, so tests compare text and not doubles. SQLite's printf also shows
    // NULL as 0.00, so a record that was never priced reads "0.00/0.00".
    return text(QStringLiteral(
                    "select printf('%.2f/%.2f', site_use_fee, original_price) from billingRecord where id = ")
        + QString::number(id));
}

// Counts back from the pinned time, not from the real clock: ago(300) is 2024-05-05 13:55:00 and
// ago(3600) is 13:00:00.
QString ago(int seconds)
{
    return kNow.addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A closed record of one played hour (10:00 to 11:00 unless given).
QString closedRecord(int id, int type, const QString &start = QStringLiteral("2024-05-05 10:00:00"),
    const QString &end = QStringLiteral("2024-05-05 11:00:00"), const QString &extraColumns = QString(),
    const QString &extraValues = QString())
{
    // Returns the statement without running it. The record is paid, on table 1 under charge
    // setting 1, and its timer equals its end. It stores no fees unless the extra columns bring
    // them. Those extras are pasted straight after the last fixed column and value, so both texts
    // must begin with a comma and name the same number of items.
    return QStringLiteral(
        "insert into billingRecord (id,type,is_pay,charge_id,setting_id,number,poolNumber,start,"
        "timer,\"end\"%1) values (%2,%3,1,1,0,1,1,'%4','%5','%6'%7)")
        .arg(extraColumns)
        .arg(id)
        .arg(type)
        .arg(start, end, end, extraValues);
}

// Without hooks the pass has no timed-end action and no reminder list to work with, which is
// enough for records that have no timed end; duration() passes its own.
CouponCostPass::Outcome reprice(const QString &ids, double coupon, CouponPassHooks hooks = {})
{
    return CouponCostPass::run(ids, coupon, hooks);
}

} // namespace

void CouponCostPassTest::initTestCase()
{
    // The variable must be set before tzset(), which is what makes the C library take it up. The
    // seeded times are local wall-clock texts, so weekday and elapsed time are worked out in this
    // zone.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // Only debug output is switched off. Warnings must stay on, because a test that announces one
    // with ignoreMessage fails when it does not arrive.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(kNow);
    g_strStadiumId = QStringLiteral("7");
}

void CouponCostPassTest::init()
{
    // The sql table is emptied too, since several tests assert that it holds no rows after
    // pricing. Charge settings 1 to 3 are put back here as well, so a row may change one, as the
    // VIP row does with setting 1, without affecting later rows.
    QVERIFY(LocalSql::runAll({
        "delete from billingRecord",
        "delete from billingCouponRecord",
        "delete from poolTable",
        "delete from poolTableType",
        "delete from chargeSetting",
        "delete from chargeRule",
        "delete from userMember",
        "delete from userMemberLevel",
        "delete from setMeal",
        "delete from setMealMemberLevel",
        "delete from sql",
        "insert into poolTableType (id,name,is_discount,discount) values (1,'中式',0,0)",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual,is_discount,discount) values "
        "(1,1,1,0,0,0)",
        // 1: a yuan a minute, members' cards discount it; 2: starting period of one minute;
        // 3: a dear table, for the list price's decimals.
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1),(2,1,1,0,1,1,1,1,1),"
        "(3,1,0,0,1,1,1,1,1)",
        // section_time: under an hour the minutes are charged one by one.
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (11,1,0,24,60,1),"
        "(21,2,0,24,60,1),(31,3,0,24,12345.67,1)",
    }));
    // Tests that call the pass directly start in re-pricing mode. Some of them leave the mode at
    // 0, so it has to be set again here and not once in initTestCase.
    g_nRecalcMode = 2;
    // An empty discount object, an empty chain flag and a zero VIP rate leave the plain 60.00 an
    // hour. The rows of discountStacking switch the discounts on one by one.
    g_jsonEntireDiscount = {};
    g_strIsChain.clear();
    g_dVipDiscount = 0;
    g_jsonCouponCost = {};
    g_listTimedCloseTables.clear();
    g_listStatementDaysRefreshed.clear();
}

void CouponCostPassTest::cleanupTestCase()
{
    // The mode and the pinned clock are process-wide, so both are put back before the database
    // directory goes.
    g_nRecalcMode = 0;
    SystemClock::release();
    m_dir.reset();
}

// Records of type 2 take the coupon first, the latest end first among them, then merged, then
// checked-out; the coupon covers whole fees until it runs out and never makes a fee negative.
void CouponCostPassTest::couponSpread_data()
{
    QTest::addColumn<double>("coupon");
    QTest::addColumn<QStringList>("expected"); // records 14, 12, 13, 11 in the pass's order
    QTest::addColumn<QString>("left");

    // The four fees add up to 30 + 60 + 60 + 60 = 210, so 500 - 210 = 290.00 is left over and
    // reported.
    QTest::newRow("above all base fees")
        << 500.0 << QStringList { "0.00/30.00", "0.00/60.00", "0.00/60.00", "0.00/60.00" } << "290.00";
    // Record 14 lasts half an hour and costs 30.00. It ends at 11:30, after record 12's 11:00, so
    // it comes first and uses up the coupon exactly; a remainder of zero must not reach the next
    // record.
    QTest::newRow("equal to the first fee")
        << 30.0 << QStringList { "0.00/30.00", "60.00/60.00", "60.00/60.00", "60.00/60.00" } << "0.00";
    // Record 14 takes 30 of the 45, and the remaining 15 brings record 12 from 60 down to 45. The
    // base price after the slash stays whole, as the coupon only lowers site_use_fee.
    QTest::newRow("runs out in the second")
        << 45.0 << QStringList { "0.00/30.00", "45.00/60.00", "60.00/60.00", "60.00/60.00" } << "0.00";
    QTest::newRow("no coupon") << 0.0
                               << QStringList { "30.00/30.00", "60.00/60.00", "60.00/60.00", "60.00/60.00" }
                               << "0.00";
}

void CouponCostPassTest::couponSpread()
{
    QFETCH(double, coupon);
    QFETCH(QStringList, expected);
    QFETCH(QString, left);
    // The updates fill in what a closed bill was charged, because in mode 2 the pass works from
    // stored charges. Dividing by 60.0 keeps the result a real number: record 14 has 1800 seconds,
    // so 30.0.
    QVERIFY(LocalSql::runAll({
        closedRecord(11, 1, "2024-05-05 12:00:00", "2024-05-05 13:00:00"),
        closedRecord(12, 2, "2024-05-05 10:00:00", "2024-05-05 11:00:00"),
        closedRecord(13, 3, "2024-05-05 11:00:00", "2024-05-05 12:00:00"),
        closedRecord(14, 2, "2024-05-05 11:00:00", "2024-05-05 11:30:00"),
        // As they were charged: a yuan a minute.
        "update billingRecord set original_price = (strftime('%s',\"end\") - strftime('%s',start)) / 60.0",
        "update billingRecord set site_use_fee = original_price, price = original_price",
    }));
    // The warning comes only when coupon money is left over. ignoreMessage fails the test if its
    // message never appears, so it is registered for the 290.00 row alone. The pattern wants the
    // amount left and the id list in the order it was passed.
    if (left != QLatin1String("0.00"))
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("Initialize::CalculateCostCoupon .* ")
                + QRegularExpression::escape(left) + QStringLiteral(" .*11,12,13,14")));

    const CouponCostPass::Outcome outcome = reprice(QStringLiteral("11,12,13,14"), coupon);

    // Listed in the order the coupon is handed out, not by id, so the running-out point can be
    // read from left to right.
    QCOMPARE((QStringList { fees(14), fees(12), fees(13), fees(11) }), expected);
    QCOMPARE(Money::fixed(outcome.couponLeft), left);
    // A record whose fee drops to 0.00 still counts as priced, so the number is 4 in all rows.
    QCOMPARE(outcome.priced, 4);
    // The bill's own times stay as it left them, and nothing of a re-priced closed bill goes to
    // the cloud.
    QCOMPARE(text("select timer from billingRecord where id = 11"), QStringLiteral("2024-05-05 13:00:00"));
    // init() emptied this table, so any row in it now would have been queued by the pass.
    QCOMPARE(text("select count(*) from sql"), QStringLiteral("0"));
}

// The discounts stacked on one hour (60.00) played 10:00 to 11:00 on Sunday, by a session that
// has ended and is not paid yet: priced from the venue's settings as they are.
void CouponCostPassTest::discountStacking_data()
{
    // Each row names its setup statements, the whole-bill discounts as JSON, the chain flag, and
    // extra columns for record 31 with their values. The expected fee always starts from the same
    // played hour.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("entire"); // g_jsonEntireDiscount
    QTest::addColumn<QString>("chain"); // g_strIsChain
    QTest::addColumn<QString>("recordColumns");
    QTest::addColumn<QString>("recordValues");
    QTest::addColumn<QString>("siteUseFee");

    // The keys are either a weekday number, with Sunday as 7, or a date. The session is played on
    // 2024-05-05, a Sunday, so in the second object both keys match and only the precedence
    // decides.
    const QString weekday = R"({"7":{"id":1,"discount":0.9,"next_day":1}})";
    const QString dateAndWeekday
        = R"({"2024-05-05":{"id":2,"discount":0.7,"next_day":1},"7":{"id":1,"discount":0.9,"next_day":1}})";
    // The table update stands first and the type update second, so a row can take at(1) alone to
    // leave the table without a discount.
    const QStringList tableAndType { "update poolTable set is_discount = 1, discount = 0.5",
        "update poolTableType set is_discount = 1, discount = 0.8" };
    const QStringList member {
        "insert into userMemberLevel (id,name,play_status,play_discount) values (1,'金卡',1,0.5)",
        "insert into userMember (id,name,type,balance,second,level_id,status) values (1,'张三',1,100,0,1,1)"
    };
    // The set meal costs 50, or 40 at this member level. With a set meal the discounts apply to
    // that 40 and not to the hour's 60.
    const QStringList setMeal {
        "insert into setMeal (id,name,price,member_card_discount) values (1,'套餐',50,0)",
        "insert into setMealMemberLevel (id,set_meal_id,member_level_id,price,status) values (1,1,1,40,1)"
    };
    // A copy of the list with the last value of the setMeal insert turned from 0 to 1, which sets
    // member_card_discount. The replacement matches the text ",50,0)", so a change to the insert
    // above must be followed here.
    QStringList setMealCardDiscount = setMeal;
    setMealCardDiscount[0].replace(",50,0)", ",50,1)");

    // 60 × 0.5 = 30.00. Were the discounts multiplied together, 60 × 0.5 × 0.8 × 0.9 would give
    // 21.60, so the row shows that the table's discount stands alone.
    QTest::newRow("table beats type and whole bill") << tableAndType << weekday << ""
                                                     << ""
                                                     << ""
                                                     << "30.00";
    // 60 × 0.8 = 48.00 from the table type, with the whole-bill 0.9 left out.
    QTest::newRow("type beats whole bill") << QStringList { tableAndType.at(1) } << weekday << ""
                                           << ""
                                           << ""
                                           << "48.00";
    QTest::newRow("whole bill by weekday, Sunday is 7") << QStringList {} << weekday << ""
                                                        << ""
                                                        << ""
                                                        << "54.00";
    // The date's 0.7 gives 60 × 0.7 = 42.00; the weekday's 0.9 would have given 54.00.
    QTest::newRow("date beats weekday") << QStringList {} << dateAndWeekday << ""
                                        << ""
                                        << ""
                                        << "42.00";
    // play_status is 1, so the level's play_discount of 0.5 applies: 60 × 0.5 = 30.00.
    QTest::newRow("member level play discount") << member << ""
                                                << ""
                                                << ",member_id"
                                                << ",1"
                                                << "30.00";
    // Without the set meal's card discount the level's play discount is off, the whole-bill one on.
    QTest::newRow("set meal at member price, no card discount") << member + setMeal << weekday << ""
                                                                << ",member_id,set_meal_in_out"
                                                                << ",1,1"
                                                                << "36.00";
    // The set meal lets the card discount apply, and then no whole-bill discount.
    QTest::newRow("set meal at member price with card discount")
        << member + setMealCardDiscount << weekday << ""
        << ",member_id,set_meal_in_out"
        << ",1,1"
        << "20.00";
    // The level still stores a play discount of 0.5, but play_status 0 switches it off. Any
    // reduction in the rows that use this member therefore has to come from the VIP rate.
    const QStringList plainMember {
        "insert into userMemberLevel (id,name,play_status,play_discount) values (1,'金卡',0,0.5)",
        "insert into userMember (id,name,type,balance,second,level_id,status) values (1,'张三',1,100,0,1,1)"
    };
    // The chain flag is "1", the record has a user_cloud_id and the charge setting allows member
    // discounts, so the VIP rate applies: 60 × 0.9 = 54.00. The next three rows take away one of
    // these conditions each and get the full 60.00.
    QTest::newRow("VIP for a chain venue") << plainMember << ""
                                           << "1"
                                           << ",member_id,user_cloud_id"
                                           << ",1,5"
                                           << "54.00";
    QTest::newRow("no VIP without user_cloud_id") << plainMember << ""
                                                  << "1"
                                                  << ",member_id"
                                                  << ",1"
                                                  << "60.00";
    QTest::newRow("no VIP for a single venue") << plainMember << ""
                                               << "0"
                                               << ",member_id,user_cloud_id"
                                               << ",1,5"
                                               << "60.00";
    QTest::newRow("no VIP when the setting allows no member discount")
        << plainMember + QStringList { "update chargeSetting set member_card_discount = 0 where id = 1" }
        << ""
        << "1"
        << ",member_id,user_cloud_id"
        << ",1,5"
        << "60.00";
    // The card holds 100000 seconds, far more than the 3600 played, so no second is left to bill.
    QTest::newRow("term card with 0 billed seconds")
        << QStringList { "insert into userMember (id,name,type,balance,second,level_id,status) values "
                         "(1,'张三',4,0,100000,0,1)" }
        << ""
        << ""
        << ",member_id,member_type"
        << ",1,4"
        << "0.00";
}

void CouponCostPassTest::discountStacking()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, entire);
    QFETCH(QString, chain);
    QFETCH(QString, recordColumns);
    QFETCH(QString, recordValues);
    QFETCH(QString, siteUseFee);
    // The settings go in before the record. closedRecord() always writes a paid bill, and a closed
    // paid bill keeps its stored charges in mode 2, so the record is turned into an unpaid one of
    // type 7 to be priced from the settings.
    QVERIFY(LocalSql::runAll(setup));
    QVERIFY(LocalSql::runAll({
        closedRecord(31, 1, "2024-05-05 10:00:00", "2024-05-05 11:00:00", recordColumns, recordValues),
        "update billingRecord set type = 7, is_pay = 0 where id = 31",
    }));
    // An empty text parses to a null document, whose object is empty, so such a row has no
    // whole-bill discount.
    g_jsonEntireDiscount = QJsonDocument::fromJson(entire.toUtf8()).object();
    g_strIsChain = chain;
    // Set for every row, so a 60.00 in a VIP row means that a condition failed, not that the rate
    // was missing.
    g_dVipDiscount = 0.9;

    reprice(QStringLiteral("31"), 0);

    QCOMPARE(text("select printf('%.2f', site_use_fee) from billingRecord where id = 31"), siteUseFee);
}

// A table's discount found for one record is not written with the next record's stored source.
void CouponCostPassTest::discountFactorIsPerRecord()
{
    // Record 35 is of type 2 and so is priced before record 36 of type 1; only in that order could
    // its factor carry over. Record 35 is moved to table 2, which has the 0.5 discount, while
    // record 36 stays on the undiscounted table 1 with a stored source of 2.
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id,is_virtual,is_discount,discount) values "
        "(2,2,1,0,1,0.5)",
        closedRecord(35, 2),
        closedRecord(36, 1, "2024-05-05 10:00:00", "2024-05-05 11:00:00", ",auto_entire_id", ",2"),
        "update billingRecord set number = 2 where id = 35",
    }));
    // Outside re-pricing mode closed records are priced from the settings too, which is what lets
    // the table's discount reach record 35.
    g_nRecalcMode = 0;

    reprice(QStringLiteral("35,36"), 0);

    // Record 35 gets its table's factor, 0.5. Record 36 keeps its stored source 2 but must show
    // 1.0; "2:0.5" would mean that the factor was carried over.
    QCOMPARE(text("select group_concat(auto_entire_id || ':' || discount, ' ') from billingRecord where id "
                  "in (35,36)"),
        QStringLiteral("4:0.5 2:1.0"));
    QCOMPARE(fees(35), QStringLiteral("30.00/60.00"));
}

// A closed bill in the start-up re-pricing keeps what it was charged (60.00 base, 48.00 table fee,
// 50.00 in all): nothing of today's card, level or discounts reaches it, only the coupon's share
// at the discount it was charged.
void CouponCostPassTest::closedRecordKeepsItsCharges_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<double>("coupon");
    QTest::addColumn<QString>("charged"); // site_use_fee/original_price price

    // With today's card the hour would be covered and the fee would fall to 0.00, as the term card
    // row of discountStacking shows. The bill must stay at 48.00.
    QTest::newRow("term card with seconds left today")
        << QStringList { "insert into userMember (id,name,type,balance,second,level_id,status) values "
                         "(1,'期限卡',4,0,100000,0,1)",
               "update billingRecord set member_id = 1, member_type = 4" }
        << 0.0 << "48.00/60.00 50.00";
    QTest::newRow("today's table discount and level")
        << QStringList { "update poolTable set is_discount = 1, discount = 0.5",
               "insert into userMemberLevel (id,name,play_status,play_discount) values (1,'金卡',1,0.5)",
               "insert into userMember (id,name,type,balance,second,level_id,status) values "
               "(1,'张三',1,0,0,1,1)",
               "update billingRecord set member_id = 1" }
        << 0.0 << "48.00/60.00 50.00";
    // The gap between base and fee is 60 - 48 = 12, which already has room for a coupon of 10, so
    // nothing more is taken off.
    QTest::newRow("coupon already inside the fee") << QStringList {} << 10.0 << "48.00/60.00 50.00";
    // A coupon of 20 does not fit in the gap of 12. The discount charged was 48 / 60 = 0.8, so the
    // fee becomes (60 - 20) × 0.8 = 32.00, and with 2.00 of goods the price is 34.00.
    QTest::newRow("coupon share at the discount charged") << QStringList {} << 20.0 << "32.00/60.00 34.00";
    // The fee stops at 0.00 and the 2.00 of goods stay payable, as the coupon covers table time
    // only.
    QTest::newRow("coupon above the base fee") << QStringList {} << 70.0 << "0.00/60.00 2.00";
}

void CouponCostPassTest::closedRecordKeepsItsCharges()
{
    QFETCH(QStringList, setup);
    QFETCH(double, coupon);
    QFETCH(QString, charged);
    // The price of 50 is the 48 table fee plus 2 of goods. origin_billing_price holds 99, unlike
    // the 60.00 this hour would be priced at, so a rewrite of that column would show.
    QVERIFY(LocalSql::run(closedRecord(33, 1, "2023-01-08 10:00:00", "2023-01-08 11:00:00",
        ",original_price,site_use_fee,price,buy_fee,origin_billing_price", ",60,48,50,2,99")));
    QVERIFY(LocalSql::runAll(setup));
    // 2023-01-08 is also a Sunday, so this discount would match the bill's weekday if today's
    // settings were applied to it.
    g_jsonEntireDiscount = QJsonDocument::fromJson(R"({"7":{"id":1,"discount":0.9,"next_day":1}})").object();
    // Only the coupon of 70 exceeds the base of 60 and leaves money over, so only that row brings
    // the warning.
    if (coupon > 60)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Initialize::CalculateCostCoupon"));

    QVERIFY(reprice(QStringLiteral("33"), coupon).stored);

    QCOMPARE(text("select printf('%.2f/%.2f %.2f', site_use_fee, original_price, price) from billingRecord "
                  "where id = 33"),
        charged);
    QCOMPARE(text("select printf('%.2f', origin_billing_price) from billingRecord where id = 33"),
        QStringLiteral("99.00"));
}

// Two sessions in play on one term card with 100 s left, each last priced 300 s ago: each is
// billed its own 200 s from the card as stored (3.00), and neither the card nor the sessions'
// billing start, last-priced time or pauses move.
void CouponCostPassTest::openTermCardsReadTheStoredAllowance()
{
    // The start and timer texts are shared by both inserted rows, as %1 and %2 occur in each. The
    // 300 seconds since the last pricing less the 100 on the card leave 200, which is three whole
    // minutes, or 3.00. Had the first session used up the card, the second would be billed all 300
    // seconds, or 5.00.
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,name,type,balance,second,level_id,status) values (4,'期限卡',4,0,100,0,1)",
        QStringLiteral("insert into billingRecord (id,type,charge_id,setting_id,number,poolNumber,start,timer,"
                       "\"end\",member_id,member_type,stop_billing_second) values "
                       "(76,0,1,0,1,1,'%1','%2','',4,4,0),(77,0,1,0,1,1,'%1','%2','',4,4,0)")
            .arg(ago(3600), ago(300)),
    }));

    QVERIFY(reprice(QStringLiteral("76,77"), 0).stored);

    // The inner query sorts by id so that the joined text has a fixed order. The two blanks after
    // 3.00 surround an empty billing_time.
    QCOMPARE(text("select group_concat(printf('%.2f', site_use_fee) || ' ' || ifnull(billing_time, '') || "
                  "' ' || timer || ' ' || stop_billing_second, ',') from (select * from billingRecord where "
                  "id in (76,77) order by id)"),
        QStringLiteral("3.00  %1 0,3.00  %1 0").arg(ago(300)));
    QCOMPARE(text("select second from userMember where id = 4"), QStringLiteral("100"));
    QCOMPARE(text("select count(*) from sql"), QStringLiteral("0"));
}

// The billed duration of running sessions, priced outside re-pricing mode so that the pass's
// writes to the open session show.
void CouponCostPassTest::duration_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("timedEndAnswer"); // what the timed end answers; -1: not called
    QTest::addColumn<QString>("expected"); // select of the record's figures
    QTest::addColumn<QString>("value");

    const QString member = "insert into userMember (id,name,type,balance,second,level_id,status) values "
                           "(1,'期限卡',4,0,%1,0,1)";
    // The markers are filled in this order: type, start and timer, member id, member type, way,
    // way_second, way_type. Swapping two arg() calls would still give valid SQL, but with the
    // wrong meaning.
    const QString running
        = "insert into billingRecord (id,type,charge_id,setting_id,number,poolNumber,start,timer,"
          "\"end\",member_id,member_type,way,way_second,way_type,stop_billing_second) values "
          "(41,%1,1,0,1,1,'%2','%3','',%4,%5,%6,%7,%8,0)";
    // The card goes from 600 to 600 - 300 = 300 seconds and covers all the time, so the fee is
    // 0.00. billing_time stays empty because billing has not begun, hence the blank at the end of
    // the expected text.
    QTest::newRow("term card 600 s left, priced 300 s ago")
        << QStringList { member.arg(600),
               running.arg(0).arg(ago(3600), ago(300)).arg(1).arg(4).arg(0).arg(0).arg(0) }
        << -1
        << "select (select second from userMember where id = 1) || ' ' || printf('%.2f', site_use_fee) || ' "
           "' || "
           "ifnull(billing_time, '') from billingRecord where id = 41"
        << "300 0.00 ";
    // 180 - 300 = -120: the card ran out 120 seconds ago. Billing starts at that moment, which is
    // stored as billing_time, and two minutes cost 2.00.
    QTest::newRow("term card ran out 120 s ago") << QStringList { member.arg(180),
        running.arg(0).arg(ago(3600), ago(300)).arg(1).arg(4).arg(0).arg(0).arg(0) }
                                                 << -1
                                                 << "select (select second from userMember where id = 1) || "
                                                    "' ' || printf('%.2f', site_use_fee) || ' ' || "
                                                    "billing_time from billingRecord where id = 41"
                                                 << "-120 2.00 " + ago(120);
    // 260 - 300 = -40 seconds past the timed end. After the answer 1 those 40 seconds count as a
    // pause, so 3600 - 40 = 3560 seconds are billed, which is 59 whole minutes.
    QTest::newRow("timed end overrun 40 s, pause")
        << QStringList { running.arg(0).arg(ago(3600), ago(300)).arg(0).arg(0).arg(1).arg(260).arg(1) } << 1
        << "select way_second || ' ' || stop_billing_second || ' ' || printf('%.2f', site_use_fee) from "
           "billingRecord "
           "where id = 41"
        << "-40 40 59.00";
    // The overrun is stored in way_second, but no pause is added, so the full 3600 seconds cost
    // 60.00.
    QTest::newRow("timed end overrun 40 s, continue")
        << QStringList { running.arg(0).arg(ago(3600), ago(300)).arg(0).arg(0).arg(1).arg(260).arg(4) } << 4
        << "select way_second || ' ' || stop_billing_second || ' ' || printf('%.2f', site_use_fee) from "
           "billingRecord "
           "where id = 41"
        << "-40 0 60.00";
    // After the answer 3 the pass leaves fee and timer alone: the fee is still the unset 0.00 and
    // the timer still reads 300 seconds ago. Only way_second shows the overrun.
    QTest::newRow("timed end overrun 40 s, settled")
        << QStringList { running.arg(0).arg(ago(3600), ago(300)).arg(0).arg(0).arg(1).arg(260).arg(3) } << 3
        << "select way_second || ' ' || stop_billing_second || ' ' || printf('%.2f', site_use_fee) || ' ' || "
           "timer "
           "from billingRecord where id = 41"
        << "-40 0 0.00 " + ago(300); // the settlement books the overrun with the end
    // A record of type 4 adds the 600 seconds since its timer to its pauses, so 3600 - 600 = 3000
    // seconds cost 50.00.
    QTest::newRow("paused, priced 10 minutes ago")
        << QStringList { running.arg(4).arg(ago(3600), ago(600)).arg(0).arg(0).arg(0).arg(0).arg(0) } << -1
        << "select stop_billing_second || ' ' || printf('%.2f', site_use_fee) from billingRecord where id = "
           "41"
        << "600 50.00";
}

void CouponCostPassTest::duration()
{
    QFETCH(QStringList, setup);
    QFETCH(int, timedEndAnswer);
    QFETCH(QString, expected);
    QFETCH(QString, value);
    QVERIFY(LocalSql::runAll(setup));
    g_nRecalcMode = 0;
    g_nCountdownVoice = 1;
    QStringList calls;
    CouponPassHooks hooks;
    hooks.reminders = &g_listTimedCloseTables;
    hooks.timedEnd = [&](const QString &id, const QString &time, int waySecond) {
        calls << QStringLiteral("%1 %2 %3").arg(id, time).arg(waySecond);
        return timedEndAnswer;
    };

    reprice(QStringLiteral("41"), 0, hooks);

    QCOMPARE(text(expected), value);
    if (timedEndAnswer >= 0) {
        // The action runs exactly once, with the pinned time as the moment and the overrun as a
        // negative number of seconds.
        QCOMPARE(calls, QStringList { QStringLiteral("41 2024-05-05 14:00:00 -40") });
        // Reminded once; the overrun is not added again by a second pass.
        QCOMPARE(g_listTimedCloseTables, QStringList { QStringLiteral("41") });
        // Putting timer and way_second back makes the second pass find the same 40-second overrun.
        // The pause total must stay at 40; a second addition would make it 80.
        if (timedEndAnswer == 1) {
            QVERIFY(LocalSql::run(
                QStringLiteral("update billingRecord set timer = '%1', way_second = 260 where id = 41")
                    .arg(ago(300))));
            reprice(QStringLiteral("41"), 0, hooks);
            QCOMPARE(
                text("select stop_billing_second from billingRecord where id = 41"), QStringLiteral("40"));
        }
    } else {
        QVERIFY(calls.isEmpty());
    }
}

// A session moved along from table to table is priced from its first start less every pause of
// the moves that kept charging; a move that stopped charging leaves it priced from its own start.
// The re-pricing finds the moves among its group's rows, the periodic pricing in the file: both
// price the same time.
void CouponCostPassTest::movedSessionFromItsFirstStart_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<QString>("fee"); // original_price of the open record 52

    // exchange_id names the record the session moved on to, so 50 leads to 51 and 51 to the open
    // record 52. One marker fills both timer and end, as a moved record stops at its end.
    const QString move = "insert into billingRecord (id,type,exchange_id,is_charging,charge_id,setting_id,"
                         "number,poolNumber,start,timer,\"end\",stop_billing_second,set_meal_in_out,is_pay) "
                         "values (%1,2,%2,%3,%4,0,1,1,'%5','%6','%6',%7,0,0)";
    // The first start is 7200 seconds ago and record 50 was paused for 600, so 6600 seconds cost
    // 110.00.
    QTest::newRow("two moves charging on")
        << QStringList { move.arg(50).arg(51).arg(1).arg(1).arg(ago(7200), ago(5400)).arg(600),
               move.arg(51).arg(52).arg(1).arg(1).arg(ago(5400), ago(3600)).arg(0) }
        << "110.00";
    // Record 51 did not charge on, so the chain stops there and record 50 is not reached either,
    // although it did charge on. Only the 3600 seconds of record 52 count.
    QTest::newRow("the latest move stopped charging")
        << QStringList { move.arg(50).arg(51).arg(1).arg(1).arg(ago(7200), ago(5400)).arg(600),
               move.arg(51).arg(52).arg(0).arg(1).arg(ago(5400), ago(3600)).arg(0) }
        << "60.00";
    // Record 51 is priced by setting 2 and record 52 by setting 1, so the two are not joined.
    // Joined, they would be 5400 seconds, or 90.00.
    QTest::newRow("a move under another charge setting")
        << QStringList { move.arg(51).arg(52).arg(1).arg(2).arg(ago(5400), ago(3600)).arg(0) } << "60.00";
    // The update follows the insert in the list because the statements run in order. A NULL
    // setting must count as different, not as a match.
    QTest::newRow("a move whose charge setting is not set")
        << QStringList { move.arg(51).arg(52).arg(1).arg(1).arg(ago(5400), ago(3600)).arg(0),
               "update billingRecord set charge_id = null where id = 51" }
        << "60.00";
}

void CouponCostPassTest::movedSessionFromItsFirstStart()
{
    QFETCH(QStringList, moves);
    QFETCH(QString, fee);
    // The seed begins with a delete, so it can be run twice within the same row.
    const QStringList seed = QStringList { "delete from billingRecord",
        "insert into billingRecord (id,type,charge_id,setting_id,number,poolNumber,start,timer,\"end\","
        "stop_billing_second,is_pay) values (52,0,1,0,1,1,'"
            + ago(3600) + "','" + ago(300) + "','',0,0)" }
        + moves;
    // The group's id list is read out of the insert texts: the first value after "values (" is the
    // record's id. Update statements are skipped, so the last row still gives "52,51".
    QStringList ids { "52" };
    for (const QString &row : moves)
        if (row.startsWith("insert"))
            ids << row.section("values (", 1).section(',', 0, 0);

    QVERIFY(LocalSql::runAll(seed));
    g_nRecalcMode = 0;
    reprice(ids.join(','), 0);
    QCOMPARE(text("select printf('%.2f', original_price) from billingRecord where id = 52"), fee);

    // The first pricing has already written to the records, so they are seeded afresh before the
    // second mode is tried. Otherwise the second result could rest on the first.
    QVERIFY(LocalSql::runAll(seed));
    g_nRecalcMode = 2;
    reprice(ids.join(','), 0);
    QCOMPARE(text("select printf('%.2f', original_price) from billingRecord where id = 52"), fee);
}

void CouponCostPassTest::ruleHoursAndMinutes_data()
{
    QTest::addColumn<int>("chargeId");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("listPrice");

    // Taken together, the three rows fix the rounding under setting 2: 89 and 90 seconds count as
    // one minute and 91 as two, so exactly half a minute is dropped.
    QTest::newRow("starting 1 min, 89 s is one minute") << 2 << 89 << "1.00";
    QTest::newRow("starting 1 min, 90 s rounds down") << 2 << 90 << "1.00";
    QTest::newRow("starting 1 min, 91 s is two minutes") << 2 << 91 << "2.00";
    QTest::newRow("list price keeps its cents") << 3 << 3600 << "12345.67";
}

void CouponCostPassTest::ruleHoursAndMinutes()
{
    QFETCH(int, chargeId);
    QFETCH(int, seconds);
    QFETCH(QString, listPrice);
    QVERIFY(LocalSql::run(closedRecord(51, 1)));

    // The charge setting comes from the argument. Record 51 itself is stored with setting 1 and
    // only receives the result, so settings 2 and 3 can be tried on the same record.
    CouponCostPass::updateOriginBillingPrice(chargeId, 0, seconds, ago(seconds), ago(0), 51);

    QCOMPARE(text("select printf('%.2f', origin_billing_price) from billingRecord where id = 51"), listPrice);

    // The rule hours: 23 stays, 24 and 48 are midnight, 25 is one o'clock, 49 loses one day only.
    QJsonObject rules;
    const QList<int> stored { 23, 24, 25, 48, 49 };
    for (int i = 0; i < stored.size(); ++i)
        rules.insert(
            QString::number(i), QJsonObject { { "start_time", stored[i] }, { "end_time", stored[i] } });
    // Changes the rules in place. Start and end get the same hour here, and the start is read back
    // below.
    CouponCostPass::normalizeRuleHours(rules);
    QStringList hours;
    for (int i = 0; i < stored.size(); ++i)
        hours << QString::number(rules.value(QString::number(i)).toObject().value("start_time").toInt());
    QCOMPARE(hours.join(','), QStringLiteral("23,0,1,0,25"));
}

void CouponCostPassTest::findRuleSegment_data()
{
    QTest::addColumn<QTime>("t");
    QTest::addColumn<QString>("segment");
    // The segment starts later in the day than it ends, so 01:30 has to be matched across
    // midnight; a plain start-to-end comparison would miss it.
    QTest::newRow("over midnight") << QTime(1, 30) << "22:00:00-02:00:00";
    QTest::newRow("day start") << QTime(9, 0) << "09:00:00-18:00:00";
    // The start belongs to a segment and the end does not. 18:00 is in neither segment, and the
    // result is an empty object.
    QTest::newRow("day end is outside") << QTime(18, 0) << "";
}

void CouponCostPassTest::findRuleSegment()
{
    QFETCH(QTime, t);
    QFETCH(QString, segment);
    const QJsonObject found = CouponCostPass::findRuleSegment(
        t, { { QTime(22, 0), QTime(2, 0) }, { QTime(9, 0), QTime(18, 0) } });
    QCOMPARE(
        found.isEmpty() ? QString() : found.value("start").toString() + "-" + found.value("end").toString(),
        segment);
    QCOMPARE(CouponCostPass::formatRuleHour("7"), QStringLiteral("07:00"));
}

void CouponCostPassTest::badIdListPricesNothing()
{
    QVERIFY(LocalSql::run(closedRecord(61, 1)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a list of record ids"));
    // The text begins with a valid id but is not a plain list of ids, so the pass turns down the
    // whole text and does not price record 61 either.
    QCOMPARE(reprice(QStringLiteral("61) or (1=1"), 10).priced, 0);
    QCOMPARE(fees(61), QStringLiteral("0.00/0.00"));
}

// The start-up step: once per configuration file, only the figures of the bills change. A closed
// term-card bill keeps its charges whatever its card holds today; a session in play on a term
// card is priced from the card as stored, and neither the card nor the session's billing start
// or last-priced time is written.
void CouponCostPassTest::startUpRunsOnceAndLeavesCardsAlone()
{
    // Coupon lines may hang on the bill or on a record merged into it, and the group's lines are
    // added up: 71 and 72 bring 20 + 10 = 30. Record 73 stands alone, and 74 with 75 is a group
    // still in play.
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,name,type,balance,second,level_id,status) values "
        "(2,'期限卡',4,88.50,100,0,1),(3,'期限卡',4,0,100,0,1)",
        closedRecord(71, 1, "2024-05-04 10:00:00", "2024-05-04 11:00:00", ",member_id,member_type", ",2,4"),
        closedRecord(72, 3, "2024-05-04 09:00:00", "2024-05-04 10:00:00", ",merge_id", ",71"),
        "update billingRecord set original_price = 60, site_use_fee = 60, price = 60 where id in (71,72)",
        "insert into billingCouponRecord (billing_id,total_price) values (71,20),(72,10)",
        // Covered whole: loses its table fee.
        closedRecord(73, 1, "2024-05-04 10:00:00", "2024-05-04 11:00:00",
            ",original_price,site_use_fee,price", ",25,25,30"),
        "insert into billingCouponRecord (billing_id,total_price) values (73,30)",
        // In play on a term card that ran out 200 s ago, with a record merged into it.
        QStringLiteral("insert into billingRecord (id,type,charge_id,setting_id,number,poolNumber,start,timer,"
                       "\"end\",member_id,member_type) values (74,0,1,0,1,1,'%1','%2','',3,4)")
            .arg(ago(3600), ago(300)),
        closedRecord(75, 3, "2024-05-05 12:00:00", "2024-05-05 13:00:00",
            ",merge_id,original_price,site_use_fee,price", ",74,60,60,60"),
        "insert into billingCouponRecord (billing_id,total_price) values (74,10)",
    }));
    g_nRecalcMode = 0;
    // A 0 under this key marks the step as not done yet, so the next call carries it out.
    m_dir->setConfig("SURPLUS", "ReCouPonCalculateCosts", 0);

    reCalculateCouponCosts();

    // The step works in re-pricing mode and has to set the mode back, or later pricing in the same
    // process would run in the wrong one.
    QCOMPARE(g_nRecalcMode, 0);
    // The merged record comes first and takes the whole 30.00; the checked-out record keeps what
    // it was charged.
    QCOMPARE(fees(72), QStringLiteral("30.00/60.00"));
    QCOMPARE(fees(71), QStringLiteral("60.00/60.00"));
    // The coupon of 30 exceeds the base of 25, so the fee ends at 0.00. The price falls by those
    // 25 only, from 30 to 5.00, which is what the bill holds besides table time.
    QCOMPARE(text("select printf('%.2f %.2f', site_use_fee, price) from billingRecord where id = 73"),
        QStringLiteral("0.00 5.00"));
    // The coupon of 10 goes to the merged record first, 60 - 10 = 50.00, so the open session 74
    // gets none of it.
    QCOMPARE(fees(75), QStringLiteral("50.00/60.00"));
    // 300 seconds since the last pricing less the 100 on the card leave 200, billed as three
    // minutes.
    QCOMPARE(text("select printf('%.2f', site_use_fee) || ' ' || ifnull(billing_time, '') || ' ' || timer "
                  "from billingRecord where id = 74"),
        QStringLiteral("3.00  ") + ago(300));
    QCOMPARE(text("select group_concat(second || ' ' || printf('%.2f', balance)) from userMember where id in "
                  "(2,3)"),
        QStringLiteral("100 88.50,100 0.00"));
    QCOMPARE(text("select ifnull(billing_time, '-') from billingRecord where id = 71"), QStringLiteral("-"));
    QCOMPARE(text("select count(*) from sql where value like '%userMember%' or value like '%billing_time%'"),
        QStringLiteral("0"));

    // A second start with the key set re-prices nothing.
    QVERIFY(LocalSql::run("update billingRecord set site_use_fee = 1 where id in (71,72)"));
    // The fees were set to 1 as a mark. Another re-pricing would overwrite it, so finding 1.0
    // twice shows that the step was skipped.
    reCalculateCouponCosts();
    QCOMPARE(text("select group_concat(site_use_fee) from billingRecord where id in (71,72)"),
        QStringLiteral("1.0,1.0"));
}

// A statement that is not stored rolls the whole re-pricing back and leaves it to the next start.
void CouponCostPassTest::startUpStoresAllOrNothing()
{
    // Two groups with a coupon of 10 each, due to come off the merged records 82 and 84. The
    // trigger refuses only the fee update of 84, and it is created last because the seeding update
    // would otherwise fail on it.
    QVERIFY(LocalSql::runAll({
        closedRecord(81, 1, "2024-05-04 10:00:00", "2024-05-04 11:00:00"),
        closedRecord(82, 3, "2024-05-04 09:00:00", "2024-05-04 10:00:00", ",merge_id", ",81"),
        closedRecord(83, 1, "2024-05-04 12:00:00", "2024-05-04 13:00:00"),
        closedRecord(84, 3, "2024-05-04 11:00:00", "2024-05-04 12:00:00", ",merge_id", ",83"),
        "update billingRecord set original_price = 60, site_use_fee = 60, price = 60",
        "insert into billingCouponRecord (billing_id,total_price) values (81,10),(83,10)",
        "create trigger refuse84 before update of site_use_fee on billingRecord when new.id = 84 "
        "begin select raise(abort, 'refused'); end",
    }));
    g_nRecalcMode = 0;
    m_dir->setConfig("SURPLUS", "ReCouPonCalculateCosts", 0);

    reCalculateCouponCosts();

    // Record 82 would stand at 50.00 if its group had been kept on its own; 60.00 shows that it
    // was undone along with the refused group.
    QCOMPARE(text("select group_concat(printf('%.2f', site_use_fee)) from billingRecord where id in (81,82,83,84)"),
        QStringLiteral("60.00,60.00,60.00,60.00"));

    QVERIFY(LocalSql::run("drop trigger refuse84"));
    // The key is not reset here, so this run does its work only because the failed one left the
    // step marked as not done.
    reCalculateCouponCosts();
    QCOMPARE(text("select group_concat(printf('%.2f', site_use_fee)) from billingRecord where id in (81,82,83,84)"),
        QStringLiteral("60.00,50.00,60.00,50.00"));
}

// A checked-out bill (91) with a bill merged into it (92), 60.00 each; the merged one takes the
// coupon first. Run twice with the key reset, only table-time money not yet taken off comes off,
// once; a group with money of another kind, or without base fees, is left alone.
void CouponCostPassTest::startUpTakesTableCouponsOnce_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("fees"); // site_use_fee price of 91, 92

    // Record 92 goes from 60 to 50 in the first run. In the second the gap between base and fee
    // already equals the coupon, so it stays at 50 and does not drop to 40.
    QTest::newRow("coupon taken once")
        << QStringList { "insert into billingCouponRecord (billing_id,total_price) values (91,10)" }
        << "60.00 60.00,50.00 50.00";
    QTest::newRow("coupon already inside the fee")
        << QStringList { "update billingRecord set site_use_fee = 50, price = 50 where id = 92",
               "insert into billingCouponRecord (billing_id,total_price) values (91,10)" }
        << "60.00 60.00,50.00 50.00";
    // table_deduct already accounts for the whole 10 of the line, so nothing is left to take off
    // and both fees stay at 60.00.
    QTest::newRow("taken off table time at checkout")
        << QStringList { "insert into billingCouponRecord (billing_id,total_price,table_deduct,realCostOfBill) "
                         "values (91,10,10,10)" }
        << "60.00 60.00,60.00 60.00";
    // The line on record 92 holds assistant money, and that stops the whole group: even the 10 on
    // record 91, which has no such money, is not taken off.
    QTest::newRow("money of another kind in the group")
        << QStringList { "insert into billingCouponRecord (billing_id,total_price,assistant_deduct) values "
                         "(91,10,0),(92,5,5)" }
        << "60.00 60.00,60.00 60.00";
    // With a base of 0 there is nothing to measure the coupon against, so the stored 30.00 stays.
    QTest::newRow("old group without base fees")
        << QStringList { "update billingRecord set original_price = 0, site_use_fee = 30, price = 30",
               "insert into billingCouponRecord (billing_id,total_price) values (91,10)" }
        << "30.00 30.00,30.00 30.00";
}

void CouponCostPassTest::startUpTakesTableCouponsOnce()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, fees);
    QVERIFY(LocalSql::runAll({
        closedRecord(91, 1, "2024-05-04 10:00:00", "2024-05-04 11:00:00"),
        closedRecord(92, 3, "2024-05-04 09:00:00", "2024-05-04 10:00:00", ",merge_id", ",91"),
        "update billingRecord set original_price = 60, site_use_fee = 60, price = 60",
    }));
    QVERIFY(LocalSql::runAll(setup));
    g_nRecalcMode = 0;

    for (int run = 0; run < 2; ++run) {
        // Without this reset the second run would be skipped and would prove nothing about taking
        // the coupon twice.
        m_dir->setConfig("SURPLUS", "ReCouPonCalculateCosts", 0);
        reCalculateCouponCosts();
        QCOMPARE(text("select group_concat(printf('%.2f %.2f', site_use_fee, price)) from (select * from "
                      "billingRecord where id in (91,92) order by id)"),
            fees);
    }
}

// The rows read for every group at once serve each group once: a group priced again (a record
// met by an earlier group) reads what that run stored, as runs that read their own rows do.
void CouponCostPassTest::groupsReadAtOnceServeEachOnce()
{
    const QStringList seed {
        "delete from billingRecord",
        closedRecord(91, 1, "2024-05-04 10:00:00", "2024-05-04 11:00:00"),
        closedRecord(92, 3, "2024-05-04 09:00:00", "2024-05-04 10:00:00", ",merge_id", ",91"),
        "update billingRecord set original_price = 60, site_use_fee = 60, price = 60",
    };
    // Prices the same group twice with different coupons, so the second run meets fees the first
    // has changed: record 92 holds 60 - 20 = 40.00 by then. A failing QVERIFY only leaves the
    // lambda, but the test is still marked as failed.
    const auto twice = [] {
        QVERIFY(reprice("91,92", 20).stored);
        QVERIFY(reprice("91,92", 30).stored);
    };
    g_nRecalcMode = 2;
    QVERIFY(LocalSql::runAll(seed));
    // This pass runs without shared rows, and its fees become the expected result. No amounts are
    // written out, as the test only asks that both ways agree.
    twice();
    const QString own = fees(91) + ' ' + fees(92);
    QVERIFY(LocalSql::runAll(seed));
    {
        // The shared rows are loaded after this object is made and before the first pricing. The
        // block ends its life before the fees are compared.
        const CouponCostPass::SharedReads reads;
        CouponCostPass::SharedReads::readRecords({ 91, 92 });
        twice();
    }
    g_nRecalcMode = 0;
    QCOMPARE(fees(91) + ' ' + fees(92), own);
}

QTEST_MAIN(CouponCostPassTest)
#include "CouponCostPassTest.moc"
