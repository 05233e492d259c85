/*
 * Runs the pricing pass over bookings inserted straight into a temporary local database and reads
 * the stored money back with SQL. Charges, members and bills are seeded once on a pinned clock,
 * while bookings are cleared before each test, so the data rows can all reuse booking id 7. The
 * table-driven test sends one booking at a time through the pass, twice. The remaining tests check
 * which bookings the pass picks, how it reads its list of bill ids, and that the cost refresh
 * leads to the same pricing. Amounts are compared as two-decimal text, so a difference of one cent
 * fails.
 */
#include "app/state/globals.h"
#include "billing/assistants/AssistantCostPass.h"
#include "billing/session/CostRefresh.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <ctime>

namespace {

QString first(const QString &sql)
{
    // value(0) gives an empty string when the query returns no row, so a missing booking shows up
    // as a failed comparison instead of an out-of-range access.
    return LocalSql::column(sql).value(0);
}

// Money of booking 7 as stored, and its section rows: "type:price,price".
QString priced(int id = 7)
{
    QString text = first(QStringLiteral("select printf('%.2f', assistant_origin_money) || '|' || "
                                        "printf('%.2f', assistant_money) from assistantRecord where id = %1")
                             .arg(id));
    // A booking without section rows adds nothing here, which is why the expected texts of plain
    // hourly prices end after the second amount.
    for (const QString &row : LocalSql::column(QStringLiteral(
             "select type || '#' || text from billingSectionRecord where billing_id = %1 order by type")
                                                   .arg(id))) {
        const QString type = row.section('#', 0, 0);
        // Taking everything from the first '#' on keeps the JSON whole even if a '#' occurs inside
        // it.
        const QJsonObject sections = QJsonDocument::fromJson(row.section('#', 1).toUtf8()).object();
        QStringList prices;
        // The entries are fetched by their numeric key because QJsonObject sorts keys as text,
        // where "10" would come before "2".
        for (int i = 0; i < sections.size(); ++i) {
            const QJsonObject entry = sections.value(QString::number(i)).toObject();
            // toString() yields an empty text for a JSON number, so the comparison also requires
            // the prices to be stored as strings.
            prices << entry.value("price").toString();
        }
        text += " " + type + ":" + prices.join(',');
    }
    return text;
}

} // namespace

// The pricing of ended assistant and lease bookings from their final times: billed time, level
// prices and factors, the charged sections and the money as stored.
class AssistantCostPassTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and before every row of price_data().
    void init();
    void cleanupTestCase();
    void price_data();
    void price();
    void onlyEndedTimeBookingsArePriced();
    void idListIsReadAsNumbers();
    void costRefreshPricesTheBookings();

private:
    // Held for the whole run, since every test works on the database built in this directory.
    std::unique_ptr<TestAppDir> m_dir;
};

void AssistantCostPassTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    // The C library takes up the changed TZ here, so local times do not depend on the machine's
    // own zone.
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    // The pinned moment lies after every end time used below, the latest being 02:30 on the same
    // day.
    SystemClock::pin(QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0)));
    // Both members share level 1 and differ in their balance, 100 against 0, so the balance alone
    // decides between the factors 0.8 and 0.9 and the zero-balance ones, 0.5 and 0.3. The 0.3 for
    // leases is switched off by its status of 0.
    QVERIFY(LocalSql::runAll({
        // 1: 60 an hour from a starting time of 5 minutes; 4: time segments whose hours run past
        // midnight (24 is 0, 26 is 2); 5: two rules, one level price for both; 6: a big price;
        // 8: a minute's price from a starting time of 5 minutes with a starting fare of 3.
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,5,0,0,1,1,1,1),(4,4,0,0,0,1,1,1,1),"
        "(5,1,0,0,0,1,1,1,1),(6,1,0,0,0,0,1,1,1)",
        "insert into chargeSetting (id,mode_id,starting_time,starting_fare,exceed_type) values (8,1,5,3,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60),"
        "(41,4,8,22,60),(42,4,22,24,120),(43,4,24,26,240),(44,4,2,8,30),(51,5,0,12,60),(52,5,12,24,80),"
        "(61,6,0,24,12345.67)",
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (81,8,0,24,60,1)",
        "insert into chargeMemberLevel (member_level_id,set_id,status,price,rule_id,is_del) values "
        "(1,4,1,30,41,0),(1,4,1,90,42,0),(1,4,0,1,43,0),(1,5,1,45,0,0)",
        "insert into userMemberLevel "
        "(id,play_with_status,play_with_discount,rent_out_status,rent_out_discount,"
        "zero_play_with_status,zero_play_with_discount,zero_rent_out_status,zero_rent_out_discount) values "
        "(1,1,0.8,1,0.9,1,0.5,0,0.3)",
        "insert into userMember (id,level_id,balance,status) values (1,1,100,1),(2,1,0,1)",
        // 1 without a member, 2 a member with money on the card, 3 one without.
        "insert into billingRecord (id,type,member_id,start) values (1,1,0,'2024-05-01 20:00:00'),"
        "(2,1,1,'2024-05-01 20:00:00'),(3,1,2,'2024-05-01 20:00:00')",
    }));
}

void AssistantCostPassTest::init()
{
    // Booking id 7 is inserted anew for each row, so the old one has to go first. Emptying the sql
    // table lets price() demand a count of zero.
    QVERIFY(LocalSql::runAll({ "delete from assistantRecord", "delete from billingSectionRecord",
        "delete from error", "delete from sql" }));
}

void AssistantCostPassTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void AssistantCostPassTest::price_data()
{
    QTest::addColumn<int>("billingId");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("chargeId");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("paused");
    QTest::addColumn<QString>("expected");

    const QString day = "2024-05-01 ";
    // 290 s is still under the 300 s of starting time, so the starting fare of 3 is due and not
    // minutes at 1 each.
    QTest::newRow("starting time 5: 4 min 50 s billed as 290 s")
        << 1 << 0 << 8 << day + "10:00:00" << day + "10:04:50" << 0 << "3.00|3.00";
    QTest::newRow("10 min 31 s billed as 11 min")
        << 1 << 0 << 8 << day + "10:00:00" << day + "10:10:31" << 0 << "11.00|11.00";
    // Together with the row above this fixes the rounding edge: 30 s over a full minute are
    // dropped, 31 s count as one more.
    QTest::newRow("10 min 30 s billed as 10 min")
        << 1 << 0 << 8 << day + "10:00:00" << day + "10:10:30" << 0 << "10.00|10.00";
    // 700 s less 70 s paused leaves 630 s, again 10 min 30 s and so 10 minutes. With the pause
    // left in, 11 min 40 s would give 12.00.
    QTest::newRow("paused time is not billed")
        << 1 << 0 << 8 << day + "10:00:00" << day + "10:11:40" << 70 << "10.00|10.00";
    // 60 × 0.8 = 48. The first amount stays at the price before the member's factor.
    QTest::newRow("assistant, member with money: assistant factor")
        << 2 << 0 << 1 << day + "10:00:00" << day + "11:00:00" << 0 << "60.00|48.00";
    QTest::newRow("assistant, member without money: zero-balance factor")
        << 3 << 0 << 1 << day + "10:00:00" << day + "11:00:00" << 0 << "60.00|30.00";
    QTest::newRow("lease, member with money: lease factor")
        << 2 << 1 << 1 << day + "10:00:00" << day + "11:00:00" << 0 << "60.00|54.00";
    // The factor 0.3 would give 18.00, but its status is 0 and the full price stays.
    QTest::newRow("lease, member without money, switch off: no factor")
        << 3 << 1 << 1 << day + "10:00:00" << day + "11:00:00" << 0 << "60.00|60.00";
    QTest::newRow("another kind: not discounted")
        << 2 << 2 << 1 << day + "10:00:00" << day + "11:00:00" << 0 << "60.00|60.00";
    // Half an hour at the level price 30 is 15 and half an hour at 90 is 45, together 60. The
    // factor 0.8 then applies to each section: 12 + 36 = 48.
    QTest::newRow("time segments: level price per rule, each section its own price")
        << 2 << 0 << 4 << day + "21:30:00" << day + "22:30:00" << 0 << "60.00|48.00 1:12.00,36.00";
    QTest::newRow("time segments, lease: sections under type 2")
        << 2 << 1 << 4 << day + "21:30:00" << day + "22:30:00" << 0 << "60.00|54.00 2:13.50,40.50";
    // Half an hour at 120 before midnight is 60, and half an hour at 240 under the rule from 24 to
    // 26 is 120.
    QTest::newRow("rule hour 24 is midnight") << 1 << 0 << 4 << day + "23:30:00"
                                              << "2024-05-02 00:30:00" << 0 << "180.00|180.00 1:60.00,120.00";
    // Until 02:00 the rule from 24 to 26 gives 120, then the rule from 2 to 8 gives half of 30.
    QTest::newRow("rule hour 26 is 2 o'clock")
        << 1 << 0 << 4 << "2024-05-02 01:30:00"
        << "2024-05-02 02:30:00" << 0 << "135.00|135.00 1:120.00,15.00";
    // The rules' own prices would give 30 + 40 = 70. The level price 45 replaces both, and 45 ×
    // 0.8 = 36.
    QTest::newRow("one level price for every rule outside time segments")
        << 2 << 0 << 5 << day + "11:30:00" << day + "12:30:00" << 0 << "45.00|36.00";
    // The price has seven significant digits, one more than a default conversion of a double to
    // text keeps.
    QTest::newRow("12345.67 is stored exactly")
        << 1 << 0 << 6 << day + "10:00:00" << day + "11:00:00" << 0 << "12345.67|12345.67";
}

void AssistantCostPassTest::price()
{
    QFETCH(int, billingId);
    QFETCH(int, type);
    QFETCH(int, chargeId);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, paused);
    QFETCH(QString, expected);

    // Status 2 with number and set_meal_in_out at 0 is the combination the pass prices, as
    // onlyEndedTimeBookingsArePriced() shows.
    QVERIFY(
        LocalSql::run(QString("insert into assistantRecord (id,billing_record_id,type,status,number,"
                              "set_meal_in_out,charge_id,setting_id,start_time,end_time,stop_billing_second) "
                              "values (7,%1,%2,2,0,0,%3,0,'%4','%5',%6)")
                          .arg(billingId)
                          .arg(type)
                          .arg(chargeId)
                          .arg(start, end)
                          .arg(paused)));
    // The pass takes the ids of bills, not of bookings, hence billingId and not 7.
    AssistantCostPass::run(QString::number(billingId));
    QCOMPARE(priced(), expected);
    // Twice gives the same.
    AssistantCostPass::run(QString::number(billingId));
    // A second run that discounted the already discounted money, or added its section rows again,
    // would fail here.
    QCOMPARE(priced(), expected);
    QCOMPARE(first("select count(*) from sql"), QStringLiteral("0"));
}

namespace {

// Bookings of an hour on setting 6 (12345.67 an hour), each with 9.99 stored before the pass.
bool insertBookings(const QString &values)
{
    return LocalSql::run(
        "insert into assistantRecord (id,billing_record_id,type,status,number,set_meal_in_out,"
        "charge_id,setting_id,start_time,end_time,stop_billing_second,assistant_money,"
        "assistant_origin_money) values "
        + values);
}

// An hour on setting 6 can never come to 9.99, so that amount marks a booking the pass has not
// touched.
QString booking(int id, int billingId, int status, int number, int setMeal)
{
    return QString("(%1,%2,0,%3,%4,%5,6,0,'2024-05-01 10:00:00','2024-05-01 11:00:00',0,9.99,9.99)")
        .arg(id)
        .arg(billingId)
        .arg(status)
        .arg(number)
        .arg(setMeal);
}

} // namespace

void AssistantCostPassTest::onlyEndedTimeBookingsArePriced()
{
    // Booking 7 alone qualifies. Each of the others differs from it in one field, so a dropped
    // condition shows as 12345.67 in that booking's place.
    QVERIFY(insertBookings(QStringList { booking(7, 1, 2, 0, 0), booking(8, 1, 2, 1, 0),
        booking(9, 1, 2, 0, 1), booking(10, 1, 0, 0, 0), booking(11, 2, 2, 0, 0) }
                               .join(',')));
    AssistantCostPass::run("1");
    // Priced by count, inside a set meal, still running, of another bill: left as they were.
    QCOMPARE(LocalSql::column("select printf('%.2f', assistant_money) from assistantRecord order by id"),
        (QStringList { "12345.67", "9.99", "9.99", "9.99", "9.99" }));
}

void AssistantCostPassTest::idListIsReadAsNumbers()
{
    QVERIFY(insertBookings(QStringList { booking(7, 1, 2, 0, 0), booking(8, 2, 2, 0, 0) }.join(',')));
    // None of these is a list of numbers, so nothing may be priced, and an empty list must not
    // mean every bill. Finding two rows afterwards also shows that nothing was deleted.
    for (const QString &list : { QString("1) or (1=1"), QString("1;delete from assistantRecord"), QString() })
        AssistantCostPass::run(list);
    QCOMPARE(LocalSql::column("select printf('%.2f', assistant_money) from assistantRecord order by id"),
        (QStringList { "9.99", "9.99" }));

    // Blanks around the numbers are accepted, so both bills are priced.
    AssistantCostPass::run(" 1, 2 ");
    QCOMPARE(LocalSql::column("select printf('%.2f', assistant_money) from assistantRecord order by id"),
        (QStringList { "12345.67", "12345.67" }));
}

void AssistantCostPassTest::costRefreshPricesTheBookings()
{
    // The cost refresh of a list of sessions prices their ended bookings once it has re-priced them.
    QVERIFY(insertBookings(QStringList { booking(7, 1, 2, 0, 0), booking(8, 2, 2, 0, 0) }.join(',')));
    // Only bill 1 is named, so the booking of bill 2 has to keep its 9.99.
    CostRefresh::refresh("1");
    QCOMPARE(LocalSql::column("select printf('%.2f', assistant_money) from assistantRecord order by id"),
        (QStringList { "12345.67", "9.99" }));
}

// A class with Q_OBJECT inside a .cpp file needs its generated moc code included below, or the
// program does not link.
QTEST_MAIN(AssistantCostPassTest)
#include "AssistantCostPassTest.moc"
