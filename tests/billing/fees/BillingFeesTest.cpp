/*
 * Runs the billing pass against a real local database and checks fees, bill totals and pause
 * lookups by value. initTestCase builds and fills that database once, and the later tests share
 * it, so rows that one slot changes or adds are seen by the slots after it. QtTest runs the slots
 * in the order of their declaration, and that matters here: pauseQueries empties a table that the
 * section prices read. The _data functions supply inputs and expected values, which the test of
 * the same name fetches column by column.
 */
#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/DividedTimeBillingMgr.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// The fee entry points on the local database: what the table fee reads and records, the service
// fee's reply, weekday and festival prices by member level, the totals of a bill, and the pause
// rows of time-of-day sessions.
class BillingFeesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void coveredSeconds_data();
    void coveredSeconds();
    void sectionsReadLevelAndPauses_data();
    void sectionsReadLevelAndPauses();
    void serveReply();
    void festivalPrice_data();
    void festivalPrice();
    void relatedBillTotals_data();
    void relatedBillTotals();
    void relatedBillTotalsInSets();
    void pauseQueries();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QString billingSecond(const char *table, int id)
{
    return LocalSql::column(QStringLiteral("select billing_second from %1 where id = %2").arg(table).arg(id))
        .value(0);
}

} // namespace

void BillingFeesTest::initTestCase()
{
    // tzset makes the C library take over the new TZ; without it, local time conversions could
    // keep the zone of the machine that runs the test.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    // 1 May 2024 is a Wednesday, so the rows below can give the same day a weekday price (35, in
    // the Wednesday column) and a festival price (50, by date).
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(20, 0, 0)));
    // Pause number 1 occurs with type 0 (600 s) and type 1 (1200 s), so a lookup that ignores the
    // type gets the wrong pause. The booking of status 4 carries 1000, enough to stand out in any
    // total that includes it. The 77 in billing_second marks a row that no fee has written yet.
    const QStringList setUp {
        // sessions: 1 a guest, 2 a member of level 3, 30/31 merged into one bill, 40 alone
        "insert into billingRecord (id,type,member_id,billing_second) values (1,0,0,77),(2,0,12,77)",
        "insert into userMember (id,level_id) values (12,3)",
        "insert into assistantRecord (id,billing_record_id,billing_second) values (5,2,77)",
        "insert into festivalList (ruleId,cardtype,Wednesday,date,festivalType,festival1) values "
        "(2,0,35,'',0,0),(2,3,0,'2024-05-01',1,50),(2,3,0,'2024-10-01',2,0)",
        "insert into timePauseByDivided (billingRecordId,type,ruleId,Date,start,\"end\",stopBillingSecond) "
        "values "
        "(1,0,2,'2024-05-01',18,24,600),(1,1,2,'2024-05-01',18,24,1200),(5,1,2,'2024-05-01',18,24,1800)",
        "insert into billingRecord "
        "(id,type,merge_id,number,site_use_fee,round_amount,price,serve_price,comm,buy_fee,"
        "already_pay_price,erase_price,original_price,quota_pirce,set_meal_in_out,interior_id) values "
        "(30,3,31,4,30,0.5,40.123,3,5.556,2,10.001,0.333,45,0,0,8),(31,0,0,6,20,0,25,1,4,1,5,0,25,12.346,3,0)"
        ","
        "(40,0,0,9,10,0,10,0,0,0,0,0,10,0,0,0)",
        "insert into assistantRecord (billing_record_id,type,status,assistant_money,assistant_origin_money) "
        "values "
        "(30,0,1,50,60),(31,0,3,25.5,30),(31,0,4,1000,1000),(30,1,2,15,18)",
    };
    for (const QString &sql : setUp)
        QVERIFY(LocalSql::run(sql));
    // coveredSeconds expects this table to be empty, so whatever the setup left in it has to go
    // before the first test.
    QVERIFY(LocalSql::run("delete from sql"));
}

void BillingFeesTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void BillingFeesTest::coveredSeconds_data()
{
    QTest::addColumn<QJsonObject>("setting");
    QTest::addColumn<QString>("recordId");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("assistant");

    // The 120 seconds of play lie within the starting time of 3 minutes, so the fee is the flat
    // 5.00 and the seconds recorded are 3 × 60 = 180, more than were played.
    const QJsonObject fare
        = json(R"({"0":{"mode_id":1,"exceed_type":1,"starting_time":3,"starting_fare":5}})");
    QTest::newRow("session") << fare << "1" << 0 << "5.00"
                             << "180"
                             << "77";
    QTest::newRow("assistant booking") << fare << "5" << 1 << "5.00"
                                       << "77"
                                       << "180";
    QTest::newRow("no fare, nothing recorded")
        << json(R"({"0":{"mode_id":1,"starting_time":3,"starting_fare":0}})") << "1" << 0 << "0.00"
        << "77"
        << "77";
    // At the cap of 20.00 the row receives -1 instead of a number of seconds, so code that reads
    // billing_second has to expect a negative value.
    QTest::newRow("capped") << json(R"({"0":{"mode_id":5,"the_highest":1,"the_highest_price":20}})") << "1"
                            << 0 << "20.00"
                            << "-1"
                            << "77";
    // Text that is not a plain number still gets its fee of 5.00, but neither row changes. Pasted
    // into an update, its "or 1=1" would match every row.
    QTest::newRow("not an id") << fare << "1 or 1=1" << 0 << "5.00"
                               << "77"
                               << "77";
}

void BillingFeesTest::coveredSeconds()
{
    QFETCH(QJsonObject, setting);
    QFETCH(QString, recordId);
    QFETCH(int, type);
    // Each data row starts again from 77; otherwise the 180 written by the first one would still
    // be there when a later one expects no change.
    QVERIFY(LocalSql::run("update billingRecord set billing_second = 77 where id = 1"));
    QVERIFY(LocalSql::run("update assistantRecord set billing_second = 77 where id = 5"));

    // The object goes in with a foreign key and must come back unchanged, as these modes have no
    // pieces to report. The section mode tested below does fill it.
    QJsonObject sections { { "kept", 1 } };
    const double fee = Bill::Billing().site(setting, json(R"({"0":{"id":1,"price":30}})"), 0, 2,
        "2024-05-01 10:00:00", "2024-05-01 10:02:00", recordId, 120, type, sections);
    QTEST(Money::fixed(fee), "fee");
    QTEST(billingSecond("billingRecord", 1), "session");
    QTEST(billingSecond("assistantRecord", 5), "assistant");
    QCOMPARE(sections, (QJsonObject { { "kept", 1 } }));
    // The covered seconds stay on this computer.
    QCOMPARE(Database::selectCount("select count(*) as count from sql"), 0);
}

// The session runs from 17:30 to 19:30. Its first 1800 s cost 15.00 at 30 an hour in each case;
// the late piece has 5400 s less the pause. For the guest that leaves 4800 s at 35, or 46.67, and
// 61.67 in all.
void BillingFeesTest::sectionsReadLevelAndPauses_data()
{
    QTest::addColumn<QString>("recordId");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("lateSection"); // useSecond/stopSecond/sectionPrice of the 18-24 piece

    // Rule 2 is 40 an hour; guests pay 35 on Wednesdays, level 3 pays 50 on the festival.
    QTest::newRow("guest: weekday price, the session's pause") << "1" << 0 << "61.67"
                                                               << "4800/600/46.67";
    // No pause row has number 2, so all 5400 s are charged: 1.5 hours at 50 make 75.00, plus the
    // 15.00.
    QTest::newRow("member: festival price") << "2" << 0 << "90.00"
                                            << "5400/0/75.00";
    // Number 5 is a booking, so its level is found through billing_record_id 2, member 12 and
    // level 3. Its pause of 1800 s leaves one hour at 50, and with the 15.00 that makes 65.00.
    QTest::newRow("assistant of the member's session: its own pause") << "5" << 1 << "65.00"
                                                                      << "3600/1800/50.00";
}

void BillingFeesTest::sectionsReadLevelAndPauses()
{
    QFETCH(QString, recordId);
    QFETCH(int, type);
    QJsonObject sections;
    const double fee = Bill::Billing().site(json(R"({"0":{"mode_id":4,"section_type":1}})"),
        json(
            R"({"0":{"id":1,"start_time":9,"end_time":18,"price":30},"1":{"id":2,"start_time":18,"end_time":9,"price":40}})"),
        2, 0, "2024-05-01 17:30:00", "2024-05-01 19:30:00", recordId, 7200, type, sections);
    QTEST(Money::fixed(fee), "fee");
    // The pieces come back under the keys of the price list: "1" is the one that starts at 18, "0"
    // the one that starts at 9.
    const QJsonObject late = sections.value("1").toObject();
    QTEST(QStringLiteral("%1/%2/%3")
              .arg(late.value("useSecond").toInt())
              .arg(late.value("stopSecond").toInt())
              .arg(late.value("sectionPrice").toString()),
        "lateSection");
    QCOMPARE(sections.value("0").toObject().value("sectionPrice").toString(), QStringLiteral("15.00"));
}

void BillingFeesTest::serveReply()
{
    // The later time is passed first. The span from 9:00 to 23:00 holds the whole window from 10
    // to 22, so 12 hours or 43200 s count, and 24 half hours at 5 make 120.00.
    const QJsonObject reply
        = Bill::Billing().serve(json(R"({"0":{"type":1,"start":10,"end":22,"min_1":30,"price":5}})"),
            "2024-05-01 23:00:00", "2024-05-01 09:00:00", 0, 0);
    QCOMPARE(Money::fixed(reply.value("serve_price").toDouble()), QStringLiteral("120.00"));
    QCOMPARE(reply.value("serve_second").toInt(), 43200);
}

void BillingFeesTest::festivalPrice_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("found");

    QTest::newRow("guests use level 0") << 0 << "2024-05-01"
                                        << "35.00" << true;
    QTest::newRow("festival of the member's level") << 3 << "2024-05-01"
                                                    << "50.00" << true;
    // A festival row exists for this date, but its price of 0 is reported as not found, the same
    // answer as for a level without any rows.
    QTest::newRow("festival price 0") << 3 << "2024-10-01"
                                      << "0.00" << false;
    QTest::newRow("level without rows") << 4 << "2024-05-01"
                                        << "0.00" << false;
}

void BillingFeesTest::festivalPrice()
{
    QFETCH(int, level);
    QFETCH(QString, date);
    const FestivalPrice r = Bill::Billing().festivalPrice(level, 2, date);
    QTEST(Money::fixed(r.price), "price");
    QTEST(r.found, "found");
}

void BillingFeesTest::relatedBillTotals_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    // The total is price 65.12 + assistant 75.5 + lease 15 + comm 9.56 = 165.18. Type 0 bookings
    // go into the assistant figures (50 + 25.5) and type 1 into the lease figures, while the one
    // with status 4 is left out. Sums are expected in cents, 40.123 + 25 giving 65.12, but
    // erase_price keeps its 0.333.
    const char *const twoTables
        = R"({"already_pay_price":15,"assistant_money":75.5,"assistant_origin_money":90,"billing_record_id":"%1",
              "buy_fee":3,"comm":9.56,"count":2,"erase_price":0.333,"ids":"%1","interior_id":8,"lease_money":15,
              "lease_origin_money":18,"original_price":70,"poolTableId":"%2","price":65.12,"quota_pirce":12.35,
              "serve":4,"set_meal_in_out":3,"site_use_fee":49.5,"this_site_use_fee":%3,"total":165.18})";
    // The record asked for comes first in ids, and this_site_use_fee is its own fee less
    // round_amount, here 30 - 0.5 = 29.5. The table numbers stay in the order 4,6 for both
    // records.
    QTest::newRow("merged record") << "30" << QString(twoTables).arg("30,31", "4,6", "29.5");
    QTest::newRow("the record it was merged into") << "31" << QString(twoTables).arg("31,30", "4,6", "20");
    QTest::newRow("alone")
        << "40"
        << R"({"already_pay_price":0,"assistant_money":0,"assistant_origin_money":0,"billing_record_id":"40","buy_fee":0,
              "comm":0,"count":1,"erase_price":0,"ids":"40","interior_id":0,"lease_money":0,"lease_origin_money":0,
              "original_price":10,"poolTableId":"9","price":10,"quota_pirce":0,"serve":0,"set_meal_in_out":0,
              "site_use_fee":10,"this_site_use_fee":10,"total":10})";
    QTest::newRow("not an id")
        << "30) or (1=1"
        << R"({"already_pay_price":0,"assistant_money":0,"assistant_origin_money":0,"billing_record_id":"","buy_fee":0,
              "comm":0,"count":0,"erase_price":0,"ids":"","interior_id":0,"lease_money":0,"lease_origin_money":0,
              "original_price":0,"poolTableId":"","price":0,"quota_pirce":0,"serve":0,"set_meal_in_out":0,
              "site_use_fee":0,"this_site_use_fee":0,"total":0})";
}

void BillingFeesTest::relatedBillTotals()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    const QJsonObject totals = Bill::Billing().relatedBillTotals(id);
    const QJsonObject want = QJsonDocument::fromJson(expected.toUtf8()).object();
    // Malformed expected text parses to an empty object; failing here prints that text instead of
    // a puzzling mismatch of keys.
    QVERIFY2(!want.isEmpty(), qPrintable(expected));
    // QJsonObject keeps its keys sorted, so equal lists mean that neither side has a key the other
    // lacks, and the loop needs to walk only one of them.
    QCOMPARE(QStringList(totals.keys()), QStringList(want.keys()));
    for (auto it = want.constBegin(); it != want.constEnd(); ++it) {
        const QJsonValue got = totals.value(it.key());
        // Ids and table numbers are text and must match exactly. Amounts are sums of doubles, so
        // they go through Money::equal, and a failure prints 17 digits to make a tiny difference
        // visible.
        if (it.value().isString())
            QCOMPARE(got.toString(), it.value().toString());
        else
            QVERIFY2(Money::equal(got.toDouble(), it.value().toDouble(), Money::Precision::Intermediate),
                qPrintable(it.key() + ": " + QString::number(got.toDouble(), 'g', 17)));
    }
}

// Many bills at once must give every bill the figures it gets alone: moves carried on twice,
// merges into a moved record, a link to a record that is gone (its bookings still count), links
// that lead back, goods, services, coupons' cuts, quotas, set meals and bookings of every status.
// The reads do not grow with the number of bills.
void BillingFeesTest::relatedBillTotalsInSets()
{
    const QStringList setUp {
        "insert into billingRecord (id,type,merge_id,exchange_id,number,site_use_fee,round_amount,price,serve_price,"
        "comm,buy_fee,already_pay_price,erase_price,original_price,quota_pirce,set_meal_in_out,interior_id) values "
        // moved 100 → 101 → 102, 103 merged into the moved 101, 104 merged into 102
        "(100,2,0,101,1,12.5,0,12.5,0,3.3,1.1,0,0,12.5,0,2,0),"
        "(101,2,0,102,2,20.25,0.25,18,2.5,0,0,5,2,20.25,0,0,4),"
        "(102,1,0,0,3,33.33,0.03,30.3,1.75,7.77,2.2,60.6,3.03,40,10.1,0,0),"
        "(103,3,101,0,5,8,0,6.66,0,1.01,0,0,1.34,8,0,5,0),"
        "(104,3,102,0,6,9.99,0,9.99,0.5,0,4.4,0,0,9.99,0,0,0),"
        // merged into a record that is gone
        "(105,3,999,0,7,15,0,15,0,2,0,0,0,15,0,0,0),"
        // links that lead back to each other
        "(110,3,111,0,8,10,0,10,0,0,0,0,0,10,0,0,0),(111,2,0,110,9,11.11,0,11.11,0,0,0,0,0,11.11,0,0,0)",
        "insert into assistantRecord (billing_record_id,type,status,assistant_money,assistant_origin_money) values "
        "(100,0,0,30.3,35),(101,0,2,20.2,20.2),(102,0,4,500,500),(103,1,1,8.8,10),(104,1,3,4.4,4.4),"
        "(104,0,5,70,70),(999,0,1,12.12,13),(110,1,0,6.6,6.6),(111,0,3,3.3,3.3)",
        // The staff app gave 2.50 back of the moved bill's prepayment (a refund line without a
        // time); a dated line of kind 2 under the same number is a goods order's and gives nothing
        // back.
        "insert into payRecord (billing_record_id,type,pay_type,money,date) values (101,2,3,-2.5,NULL),"
        "(104,2,3,-7,'2024-05-01 12:00:00')",
    };
    for (const QString &sql : setUp)
        QVERIFY(LocalSql::run(sql));

    // The list holds 102 twice, a 0, the number 999 that has bookings but no bill, and the unknown
    // 12345. Each distinct id must still get an entry, so the result is as large as the set, not
    // the list.
    const QList<qint64> asked { 1, 2, 30, 31, 40, 100, 101, 102, 103, 104, 105, 110, 111, 999, 0, 102, 12345 };
    QHash<qint64, BillTotals> inSets;
    StatementCount count;
    inSets = Bill::Billing().relatedBillTotals(asked);
    const qint64 setStatements = count.total();
    QCOMPARE(inSets.size(), QSet<qint64>(asked.begin(), asked.end()).size());
    for (const qint64 id : asked) {
        const QJsonObject alone = Bill::Billing().relatedBillTotals(QString::number(id));
        const QJsonObject together = inSets.value(id).json();
        QVERIFY2(together == alone,
            qPrintable(QString::number(id) + ": " + QJsonDocument(together).toJson(QJsonDocument::Compact) + " != "
                + QJsonDocument(alone).toJson(QJsonDocument::Compact)));
    }
    // The fixture reaches what it means to: the chain, the gone record's bookings and the cycle.
    QCOMPARE(inSets.value(100).ids.split(',').size(), 5);
    QCOMPARE(inSets.value(105).assistantMoney, 12.12);
    // 110 points to 111 by merge_id and 111 points back by exchange_id; a walk that forgot the
    // records it had visited would count them again or never end.
    QCOMPARE(inSets.value(110).count, 2);
    // Paid is what the bill still holds: 5.00 + 60.60 less what the app gave back.
    QCOMPARE(Money::fixed(inSets.value(100).alreadyPay), QStringLiteral("63.10"));
    QVERIFY(inSets.value(12345).ids.isEmpty());

    // Twice the bills, no more statements.
    QVERIFY(count.isCounting());
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,number,price) values (120,0,1,1),(121,0,2,2),(122,0,3,3),"
                          "(123,0,4,4),(124,0,5,5),(125,0,6,6),(126,0,7,7),(127,0,8,8),(128,0,9,9),(129,0,10,10),"
                          "(130,0,11,11),(131,0,12,12),(132,0,13,13),(133,0,14,14),(134,0,15,15),(135,0,16,16),(136,0,17,17)"));
    QList<qint64> more = asked;
    for (qint64 id = 120; id <= 136; ++id)
        more << id;
    count.reset();
    QCOMPARE(Bill::Billing().relatedBillTotals(more).value(136).price, 17.0);
    QCOMPARE(count.total(), setStatements);

    // A run of ids close together is read as a range of the key: 128, inside it but not asked,
    // counts only as merged into 127.
    QVERIFY(LocalSql::run("update billingRecord set type = 3, merge_id = 127 where id = 128"));
    more.removeAll(128);
    const QHash<qint64, BillTotals> run = Bill::Billing().relatedBillTotals(more);
    QVERIFY(!run.contains(128));
    QCOMPARE(run.value(127).ids, QStringLiteral("127,128"));
    for (const qint64 id : qAsConst(more))
        QCOMPARE(run.value(id).json(), Bill::Billing().relatedBillTotals(QString::number(id)));
}

void BillingFeesTest::pauseQueries()
{
    QVERIFY(LocalSql::run("delete from timePauseByDivided"));
    QVERIFY(
        LocalSql::run("insert into timePauseByDivided (id,billingRecordId,type,start,\"end\",isDel) values "
                      "(1,8,0,9,13,0),(2,8,0,11,14,1),(3,8,1,8,11,0),(4,8,0,12,14,0),(5,8,0,7,10,0),"
                      "(6,9,0,10,12,0)"));
    DividedTimeBillingMgr &mgr = DividedTimeBillingMgr::GetInstance();
    const auto ids = [](const QList<TimePauseByDivided> &rows) {
        QList<int> out;
        for (const TimePauseByDivided &r : rows)
            out << r.id;
        return out;
    };
    // A row counts when it overlaps the span from 10 to 12; touching is not enough, so row 5,
    // which ends at 10, and row 4, which starts at 12, are missing. The result is ordered by start
    // (8, 9, 11), mixes both types and includes the deleted row 2.
    QCOMPARE(ids(mgr.getPauseRecordsByTimeRange(8, 10, 12)), (QList<int> { 3, 1, 2 }));
    // The deleted row 2 is listed here too, so a caller that wants only live pauses has to look at
    // isDel itself.
    QCOMPARE(ids(mgr.getPauseRecordsByType(8, 0)), (QList<int> { 5, 1, 2, 4 }));
    QVERIFY(mgr.isTimeInPausePeriod(8, 12)); // row 1
    QVERIFY(!mgr.isTimeInPausePeriod(8, 14)); // a window's end is not in it
    QVERIFY(LocalSql::run("update timePauseByDivided set isDel = 1 where id in (1,4)"));
    QVERIFY(!mgr.isTimeInPausePeriod(8, 12)); // only the deleted rows 1, 2 and 4 hold 12
    // The map is keyed by billingRecordId, and the five rows of 8 include the three that are
    // deleted by now.
    const QHash<int, QList<TimePauseByDivided>> batch = mgr.getPauseRecordsBatch({ 9, 8 });
    QCOMPARE(ids(batch.value(9)), QList<int> { 6 });
    QCOMPARE(batch.value(8).size(), 5);
    QVERIFY(mgr.getPauseRecordsBatch({}).isEmpty());
}

// The guiless macro starts a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(BillingFeesTest)
#include "BillingFeesTest.moc"
