/*
 * Checks the values the billing engine gathers before it works out a fee: duration, bound cards,
 * charge rules, member prices and discounts. initTestCase() builds one database, fixes the time
 * zone and pins the clock at 11:00:00 on 1 May 2024; the tests then share these rows and the
 * single engine object. They run in the order of declaration, and some add, change or delete rows,
 * so a new test must allow for what earlier ones leave behind. Expected results are mostly written
 * as short texts, with money at two decimals.
 */
#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/kernel/Money.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

#include <ctime>

// What the billing engine reads before it prices a session, on the local database: the record
// with its bound cards, the billable time, the charge setting it opened under, the member price
// and the table's discount.
class PricingInputsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void duration_data();
    void duration();
    void durationInAnotherZone();
    void loadedCards_data();
    void loadedCards();
    void collectedRecords();
    void rulesByHours_data();
    void rulesByHours();
    void snapshotOutlivesTheLiveSetting();
    void tableDiscount_data();
    void tableDiscount();
    void engineConfiguration();

private:
    // Lives from initTestCase() to cleanupTestCase(), so changes to the database last from one
    // test to the next.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// A singleton: converted moments and loaded configuration outlive the test that caused them.
BillingMgr &engine()
{
    return BillingMgr::GetInstance();
}

// Comparing money as text with two decimals keeps rounding noise in doubles out of the results.
QString m(double amount)
{
    return Money::fixed(amount);
}

// The rules object is keyed "0", "1", "2" and so on. Going by number keeps that order, where the
// object's own text order would put "10" before "2".
QString ruleHours(const QJsonObject &rules)
{
    QStringList out;
    for (int i = 0; i < rules.size(); ++i) {
        const QJsonObject r = rules.value(QString::number(i)).toObject();
        out << QStringLiteral("%1-%2 %3")
                   .arg(r.value("start_time").toInt())
                   .arg(r.value("end_time").toInt())
                   .arg(m(r.value("price").toDouble()));
    }
    return out.join("; ");
}

} // namespace

void PricingInputsTest::initTestCase()
{
    // The zone must be set before the clock is pinned, because both the pinned time and the stored
    // texts are read as local time. tzset() makes the C library take up the new value.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    // In the _copy1 tables setting_id names a snapshot. Set 4 has a live version and the snapshots
    // 7 and 8; the prices of 99 in snapshot 8 turn up in a result if a query matches the set and
    // forgets the snapshot.
    const QStringList setUp {
        // Settings: 1 starts rounding after 15 minutes; snapshot 9 of it after 60.
        "insert into chargeSetting (id,mode_id,starting_time) values (1,1,15),(3,4,5),(4,1,5)",
        "insert into chargeSetting_copy1 (setting_id,id,mode_id,starting_time) values (9,1,1,60),(7,4,4,15),"
        "(8,4,1,0)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (31,3,10,12,30),(32,3,12,14,35),"
        "(33,3,22,0,50),(41,4,8,20,30)",
        "insert into chargeRule_copy1 (id,set_id,setting_id,start_time,end_time,price) values "
        "(42,4,7,25,48,40),(43,4,7,22,24,45),(44,4,8,22,24,99)",
        "insert into chargeMemberLevel (member_level_id,set_id,status,price) values (2,4,1,20)",
        "insert into chargeMemberLevel_copy1 (member_level_id,set_id,setting_id,status,price) values "
        "(2,4,7,1,25),(2,4,8,1,99)",

        // Sessions measured at 11:00:00.
        "insert into billingRecord "
        "(id,type,charge_id,setting_id,start,timer,stop_billing_second,billing_time,"
        "\"end\") values "
        "(1,0,1,0,'2024-05-01 10:00:00','2024-05-01 10:59:00',300,'',''),"
        "(2,0,1,0,'2024-05-01 10:49:31','',0,'',''),"
        "(3,0,1,0,'2024-05-01 10:04:30','',0,'',''),"
        "(4,0,1,0,'2024-05-01 10:04:31','',0,'',''),"
        "(5,0,1,0,'2024-05-01 10:00:00','',0,'2024-05-01 10:20:00',''),"
        "(6,4,1,0,'2024-05-01 10:00:00','2024-05-01 10:55:00',0,'',''),"
        "(7,4,1,0,'2024-05-01 10:00:00','',0,'',''),"
        "(8,0,1,0,'2024-05-01 10:10:01','',0,'',''),"
        "(16,1,1,0,'2024-05-01 10:00:00','',0,'','0000-00-00 00:00:00'),"
        "(17,0,1,9,'2024-05-01 10:04:30','',0,'','')",
        // 13 was moved here from 12, which came from 11; 15 has a record moved into it still charging.
        "insert into billingRecord (id,type,charge_id,is_charging,exchange_id,start,stop_billing_second) "
        "values "
        "(11,2,1,1,12,'2024-05-01 08:00:00',100),(12,2,1,1,13,'2024-05-01 09:00:00',200),"
        "(13,0,1,0,0,'2024-05-01 10:00:00',0),"
        "(14,2,1,0,15,'2024-05-01 08:00:00',0),(15,0,1,0,0,'2024-05-01 10:00:00',0)",

        // Bound cards: one session per card, 207 merged into 201, 208 a card of another venue.
        "insert into billingRecord (id,type,order_id,member_time,merge_id,is_charging) values "
        "(201,0,301,2,0,0),(202,0,302,3,0,0),(203,0,303,0,0,0),(204,0,304,0,0,0),(205,0,305,0,0,0),"
        "(206,0,306,0,0,0),(207,3,307,0,201,1),(208,0,308,0,0,0)",
        "insert into memberBindingOrder (id,order_id,member_id,member_type,origin_stadium) values "
        "(401,301,501,3,0),(402,302,502,2,0),(403,303,503,1,0),(404,304,504,1,0),(405,305,505,1,0),"
        "(406,306,506,1,0),(408,308,77,1,9)",
        "insert into userMember (id,status,balance,level_id,second,hour) values "
        "(501,1,0,0,999,0),(502,1,0,0,0,2),(503,1,100,11,0,0),(504,1,100,12,0,0),(505,1,0,13,0,0),"
        "(506,2,500,12,0,0)",
        "insert into userMemberLevel (id,play_status,play_discount,zero_play_status,zero_play_discount) "
        "values "
        "(11,1,1.5,0,0),(12,1,0.8,0,0),(13,1,0.8,1,0.5)",
        "insert into userMemberCloud (ids,id,stadium_id,status,balance,level_id) values (1,77,9,1,50,21)",
        "insert into userMemberLevelCloud (ids,id,stadium_id,play_status,play_discount) values "
        "(1,21,9,1,0.5)",

        // Tables and their discounts.
        "insert into poolTableType (id,is_discount,discount) values (6,1,0.7),(7,1,0.9),(8,0,0.5)",
        "insert into poolTable (id,pool_table_type_id,is_discount,discount,is_virtual) values "
        "(61,6,1,0.8,1),(62,7,0,0.6,0),(63,8,0,0.6,0)",
    };
    for (const QString &sql : setUp)
        QVERIFY(LocalSql::run(sql));
}

void PricingInputsTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

// Expected seconds before and after rounding. The end counts as 11:00:01, one second past the
// pinned time, so a session from 10:00:00 has 3601 raw seconds.
void PricingInputsTest::duration_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("cardSeconds");
    QTest::addColumn<QString>("start"); // the start the duration reports
    QTest::addColumn<int>("raw"); // before rounding
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("cardLeft");

    const QString ten = QStringLiteral("2024-05-01 10:00:00");
    // 3601 less 300 paused gives 3301; the odd second is below the rounding limit and falls away,
    // leaving 55 minutes.
    QTest::newRow("300 s paused, end one second past now") << 1 << 0 << ten << 3301 << 3300 << 55 << 0;
    // 630 s is 10.5 minutes, short of setting 1's 15, so the seconds are not rounded and the
    // minutes are cut to 10.
    QTest::newRow("630 s below the starting time stay")
        << 2 << 0 << "2024-05-01 10:49:31" << 630 << 630 << 10 << 0;
    // 3331 s is 55 minutes and 31 seconds, rounded up to 3360. One second less, in the next row,
    // rounds down to 3300.
    QTest::newRow("rest 31 rounds up") << 3 << 0 << "2024-05-01 10:04:30" << 3331 << 3360 << 56 << 0;
    QTest::newRow("rest 30 rounds down") << 4 << 0 << "2024-05-01 10:04:31" << 3330 << 3300 << 55 << 0;
    // billing_time moves the reported start to 10:20, yet the raw seconds still count from 10:00.
    QTest::newRow("billing_time 20 minutes after start")
        << 5 << 0 << "2024-05-01 10:20:00" << 3601 << 3600 << 60 << 0;
    // The timer stands at 10:55. Time since then is taken off, which leaves 10:00 to 10:55, or
    // 3300 s.
    QTest::newRow("paused: minus its timer's age") << 6 << 0 << ten << 3300 << 3300 << 55 << 0;
    QTest::newRow("paused without timer: all since its start") << 7 << 0 << ten << 0 << 0 << 0 << 0;
    // 10:10:01 to 11:00:01 is 3000 s. The card pays 1800 and is used up, leaving 1200 to bill; in
    // the next row its 5000 cover everything and 2000 remain.
    QTest::newRow("term card 1800 of 3000") << 8 << 1800 << "2024-05-01 10:10:01" << 1200 << 1200 << 20 << 0;
    QTest::newRow("term card covers it all") << 8 << 5000 << "2024-05-01 10:10:01" << 0 << 0 << 0 << 2000;
    // Records 11 and 12 lead to 13 through exchange_id. From 08:00:00 there are 10801 s, less the
    // pauses of 100 and 200, which makes 10501.
    QTest::newRow("moved twice, earlier records charging")
        << 13 << 0 << "2024-05-01 08:00:00" << 10501 << 10500 << 175 << 0;
    // Record 14 points to 15 just as 12 points to 13, but its is_charging is 0 and not 1, so
    // neither its start nor its time is taken over.
    QTest::newRow("a record moved in still charging keeps the start")
        << 15 << 0 << ten << 3601 << 3600 << 60 << 0;
    QTest::newRow("paid record without end: measured to now") << 16 << 0 << ten << 3601 << 3600 << 60 << 0;
    // Same start as record 3, but snapshot 9 starts rounding after 60 minutes. 55 minutes and 31
    // seconds are below that, so 3331 stays.
    QTest::newRow("snapshot's starting time") << 17 << 0 << "2024-05-01 10:04:30" << 3331 << 3331 << 55 << 0;
}

void PricingInputsTest::duration()
{
    QFETCH(int, id);
    QFETCH(int, cardSeconds);

    const QJsonObject record = engine().loadBillingRecord(id);
    QCOMPARE(record.value("id").toInt(), id);
    PeriodCardDeduction starts;
    // The start texts are passed apart from the record, in the struct that
    // calculateBillingDuration takes as its second argument.
    starts.start = record.value("start").toString();
    starts.billing_time = record.value("billing_time").toString();
    BillingMemberCard card;
    card.second = cardSeconds;
    BillingDuration d = engine().calculateBillingDuration(record, starts, card);
    // The raw values have to be checked first: roundBillingDuration changes d in place. The card
    // has been reduced by the seconds it paid for.
    QTEST(d.start, "start");
    QTEST(d.seconds, "raw");
    QTEST(card.second, "cardLeft");
    engine().roundBillingDuration(record, d);
    QTEST(d.seconds, "seconds");
    QTEST(d.minutes, "minutes");
    QCOMPARE(d.hours, d.minutes / 60);
    QCOMPARE(d.rest_minutes, d.minutes % 60);
}

void PricingInputsTest::durationInAnotherZone()
{
    // The engine remembers converted moments; in another zone the same texts are other moments.
    const QJsonObject record = engine().loadBillingRecord(1);
    PeriodCardDeduction starts;
    starts.start = record.value("start").toString();
    BillingMemberCard card;
    // card.second is 0, so the card has nothing to deduct and can be used for all three calls.
    const int inShanghai = engine().calculateBillingDuration(record, starts, card).seconds;
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const int inBerlin = engine().calculateBillingDuration(record, starts, card).seconds;
    // The zone goes back before the comparisons: a failing QCOMPARE leaves the function at once,
    // and the later tests would then run on Berlin time.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QCOMPARE(inShanghai, 3301);
    // Six hours behind Shanghai, the pricing moment comes before the session's start there.
    QCOMPARE(inBerlin, 0);
    // Back in Shanghai the first result must return, so the moments converted under Berlin time
    // may not be used again.
    QCOMPARE(engine().calculateBillingDuration(record, starts, card).seconds, inShanghai);
}

void PricingInputsTest::loadedCards_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("card"); // binding #kind second/balance/play_discount/effective balance cloud

    // The session's member_time counts, 2 × 3600 = 7200, and not the 999 in the member's second
    // column.
    QTest::newRow("hours card, member_time 2") << 201 << "#401 3 7200/0.00/0.00/0.00 local";
    // 3 uses × 2 hours × 60 = 360, and this figure is what the second field holds for a card of
    // kind 2.
    QTest::newRow("times card, 3 uses of 2 hours' minutes") << 202 << "#402 2 360/0.00/0.00/0.00 local";
    // A rate above 1 would make the balance worth less than its face value, so it is capped at
    // 1.00.
    QTest::newRow("play_discount 1.5 read as 1.0") << 203 << "#403 1 0/100.00/1.00/100.00 local";
    // The effective balance is the undiscounted fee the card can cover: 100 / 0.8 = 125.
    QTest::newRow("balance 100 at 0.8 is worth 125") << 204 << "#404 1 0/100.00/0.80/125.00 local";
    QTest::newRow("no balance at the zero-balance rate is worth 0") << 205 << "#405 1 0/0.00/0.80/0.00 local";
    // Member 506 has status 2. The stored balance of 500 reads as 0, and level 12's rate of 0.8
    // gives way to 1.00.
    QTest::newRow("inactive member: balance 0") << 206 << "#406 1 0/0.00/1.00/0.00 local";
    // Order 307 has no card of its own; merge_id 201 leads to the card and the member_time of the
    // root session.
    QTest::newRow("merged session: the root's cards and card time")
        << 207 << "#401 3 7200/0.00/0.00/0.00 local";
    // origin_stadium 9 sends the lookup to the cloud tables, where 50 / 0.5 makes 100.
    QTest::newRow("card of another venue") << 208 << "#408 1 0/50.00/0.50/100.00 cloud";
}

void PricingInputsTest::loadedCards()
{
    QFETCH(int, id);
    const QList<BillingMemberCard> cards = engine().loadRecordCards(id);
    QCOMPARE(cards.size(), 1);
    const BillingMemberCard &c = cards.first();
    QTEST(QStringLiteral("#%1 %2 %3/%4/%5/%6 %7")
              .arg(c.id)
              .arg(c.member_type)
              .arg(c.second)
              .arg(m(c.balance), m(c.play_discount), m(c.effective_balance), c.is_cloud ? "cloud" : "local"),
        "card");
}

void PricingInputsTest::collectedRecords()
{
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,order_id,number,\"end\") values "
                          "(210,0,310,61,''),(211,0,311,62,'')"));
    // Inserted out of order on purpose: the cards must come back sorted by binding id.
    QVERIFY(LocalSql::run("insert into memberBindingOrder (id,order_id,member_id,member_type) values "
                          "(413,310,504,1),(411,310,503,1),(412,310,505,1)"));

    const QJsonArray three = engine().collectBillingRecords(210, 0);
    // Three cards on one order still make one record, with the cards gathered in its member_card
    // array.
    QCOMPARE(three.size(), 1);
    const QJsonObject record = three.first().toObject();
    QStringList cardIds;
    for (const QJsonValue &c : record.value("member_card").toArray())
        cardIds << QString::number(c.toObject().value("id").toInt());
    QCOMPARE(cardIds.join(','), QStringLiteral("411,412,413"));
    // Type 6 and is_virtual 1 belong to table 61, which the record names by number.
    QCOMPARE(record.value("pool_table_type_id").toInt(), 6);
    QCOMPARE(record.value("is_virtual").toInt(), 1);
    // A record in play without a timer is priced from now.
    QCOMPARE(record.value("timer").toString(), QStringLiteral("2024-05-01 11:00:00"));

    const QJsonArray none = engine().collectBillingRecords(211, 0);
    QCOMPARE(none.size(), 1);
    // A record without cards has to stay in the result with an empty array; joining the cards must
    // not drop it.
    QVERIFY(none.first().toObject().value("member_card").toArray().isEmpty());

    // A moved session with its earlier records, each joined with the cards of the root's order.
    QStringList ids;
    // The second argument 1 brings in the earlier records of a move, oldest first.
    for (const QJsonValue &r : engine().collectBillingRecords(13, 1))
        ids << QString::number(r.toObject().value("id").toInt());
    QCOMPARE(ids.join(','), QStringLiteral("11,12,13"));

    // Every session in play, newest first, each with its own order's cards.
    const QJsonArray all = engine().collectBillingRecords(0, 0);
    QCOMPARE(all.first().toObject().value("id").toInt(), 211);
    QStringList inPlay;
    for (const QJsonValue &r : all) {
        QCOMPARE(r.toObject().value("type").toInt(), 0);
        inPlay << QString::number(r.toObject().value("id").toInt());
    }
    QVERIFY(!inPlay.contains("207")); // merged
    QVERIFY(!inPlay.contains("11")); // moved on
    QCOMPARE(all.at(inPlay.indexOf("210")).toObject().value("member_card").toArray().size(), 3);

    // An unknown id gives an empty result from both loaders.
    QVERIFY(engine().collectBillingRecords(999, 0).isEmpty());
    QVERIFY(engine().loadBillingRecord(999).isEmpty());
}

void PricingInputsTest::rulesByHours_data()
{
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("endHour");
    QTest::addColumn<int>("ruleId");

    QTest::newRow("10-12") << 10 << 12 << 31;
    QTest::newRow("12-14") << 12 << 14 << 32;
    // Rule 31 begins at 10 and rule 32 ends at 14, but no single rule has both hours, so the
    // answer is 0.
    QTest::newRow("only the start or only the end shared") << 10 << 14 << 0;
    // Rule 33 is stored as 22 to 0. Midnight may be asked for as 24 or as 0, and both must find
    // it.
    QTest::newRow("end 24 for a rule ending at 0") << 22 << 24 << 33;
    QTest::newRow("end 0") << 22 << 0 << 33;
}

void PricingInputsTest::rulesByHours()
{
    QFETCH(int, startHour);
    QFETCH(int, endHour);
    QTEST(engine().findRuleIdByHours(startHour, endHour, 0, 3), "ruleId");
}

// A session opened under a snapshot must keep its prices when the live setting is edited or
// deleted. The same check therefore runs three times: before the live rows change, after they are
// updated and after they are deleted.
void PricingInputsTest::snapshotOutlivesTheLiveSetting()
{
    // A failing QCOMPARE in here returns from the lambda alone; the test function goes on and
    // QtTest still records the failure.
    const auto check = [] {
        const auto [rules, setting] = engine().getChargeSettingAndRules(4, 7);
        QCOMPARE(setting.value("0").toObject().value("starting_time").toInt(), 15);
        // Stored 25/48 and 22/24: hours of the next day lose a day, 24 is midnight 0.
        QCOMPARE(ruleHours(rules), QStringLiteral("1-0 40.00; 22-0 45.00"));
        QCOMPARE(engine().getChargeModeId(4, 7), 4);
        QCOMPARE(engine().getStartingTime(4, 7), 15);
        // setting_id is the only key of a snapshot, whatever the record's charge_id.
        QCOMPARE(engine().findRuleIdByHours(22, 24, 7, 4), 43);
        QCOMPARE(engine().findRuleIdByHours(22, 0, 7, 99), 43);
        // The windows name the last hour covered, so an end at midnight becomes 23: 1 to 0 turns
        // into 1 to 23.
        QCOMPARE(engine().getRuleHourWindows(7, 4), (QList<QPair<int, int>> { { 1, 23 }, { 22, 23 } }));
        // 25.00 comes from snapshot 7. The live table would give 20.00 and snapshot 8 would give
        // 99.00.
        QCOMPARE(m(engine().getMemberLevelPrice(2, 7, setting, 0)), QStringLiteral("25.00"));
        QVERIFY(engine().buildMemberPriceQuery(2, 4, 7, 1, 0).contains("FROM chargeMemberLevel_copy1 WHERE"));
    };
    check();
    // Snapshot id 0 means the live tables, which still hold their first values at this point.
    const auto [liveRules, liveSetting] = engine().getChargeSettingAndRules(4, 0);
    QCOMPARE(ruleHours(liveRules), QStringLiteral("8-20 30.00"));
    QCOMPARE(m(engine().getMemberLevelPrice(2, 0, liveSetting, 0)), QStringLiteral("20.00"));
    QVERIFY(!engine().buildMemberPriceQuery(2, 4, 0, 1, 0).contains("_copy1"));

    QVERIFY(LocalSql::run("update chargeSetting set starting_time = 1, mode_id = 1 where id = 4"));
    QVERIFY(LocalSql::run("update chargeRule set start_time = 22, end_time = 0, price = 1 where set_id = 4"));
    QVERIFY(LocalSql::run("update chargeMemberLevel set price = 1 where set_id = 4"));
    check();
    // Setting 4 is gone from the live tables from here on, for the tests that follow as well.
    QVERIFY(LocalSql::run("delete from chargeSetting where id = 4"));
    QVERIFY(LocalSql::run("delete from chargeRule where set_id = 4"));
    QVERIFY(LocalSql::run("delete from chargeMemberLevel where set_id = 4"));
    check();
    // Without a live row the starting time falls back to 0.
    QCOMPARE(engine().getStartingTime(4, 0), 0);
}

void PricingInputsTest::tableDiscount_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("type"); // the caller's type id
    QTest::addColumn<QString>("discount"); // applied kind / table / type / virtual

    // Once the table's own discount applies, the type is left at 0 and 1.00, although type 6 has a
    // discount of 0.7 switched on.
    QTest::newRow("the table's own beats its type's") << 61 << 0 << "4 1:0.80 0:1.00 1";
    // Table 62 belongs to type 7. The result shows 0.90, so the caller's type 6 with 0.7 was
    // passed over.
    QTest::newRow("the table row's type, not the caller's") << 62 << 6 << "3 0:0.60 1:0.90 0";
    // A missing table leaves the neutral 0 and 1.00 for the table part, and the caller's type is
    // all there is to go by.
    QTest::newRow("no table row: the caller's type") << 99 << 7 << "3 0:1.00 1:0.90 0";
    // Both discounts are switched off; their factors are still reported, but applied kind 0 says
    // that neither counts.
    QTest::newRow("neither") << 63 << 0 << "0 0:0.60 0:0.50 0";
}

void PricingInputsTest::tableDiscount()
{
    QFETCH(int, table);
    QFETCH(int, type);
    const TableDiscount d = engine().getTableDiscount(table, type);
    QTEST(QStringLiteral("%1 %2:%3 %4:%5 %6")
              .arg(d.applied_kind)
              .arg(d.table_is_discount)
              .arg(m(d.table_discount))
              .arg(d.type_is_discount)
              .arg(m(d.type_discount))
              .arg(d.is_virtual),
        "discount");
    // The lookup picks the kind of discount without applying it, so the factor is still 1.00 in
    // every row.
    QCOMPARE(m(d.applied_factor), QStringLiteral("1.00"));
}

void PricingInputsTest::engineConfiguration()
{
    // Type 1 rows are keyed by date and type 2 rows by week. The row for week 4 has status 0 and
    // must not show up among the keys.
    QVERIFY(LocalSql::run("insert into entire_discount (type,status,date,week,discount,next_day) values "
                          "(1,1,'2024-05-01','',0.9,1),(2,1,'','3',0.5,0),(2,0,'','4',0.1,1)"));
    QVERIFY(LocalSql::run("insert into system_config (config_key,config_value,status) values "
                          "('countdown_voice','1',1),('vip_discount','0.95',1),('other','x',1)"));
    // The rows above have to be in place first, since this call fills the globals read below.
    engine().loadSystemConfig();
    QCOMPARE(g_nCountdownVoice, 1);
    QCOMPARE(m(g_dVipDiscount), QStringLiteral("0.95"));
    QCOMPARE(g_jsonEntireDiscount.keys(), (QStringList { "2024-05-01", "3" }));
    QCOMPARE(g_jsonEntireDiscount.value("3").toObject().value("next_day").toInt(), 0);

    // The engine's discount step reads them: the date's entry for a session of that day.
    TableDiscount d;
    // 1 May 2024 is a Wednesday, the third day of the week, so the entry "3" would fit as well. 50
    // × 0.9 = 45.00 shows that the date's entry is used; the weekly 0.5 would give 25.00.
    QCOMPARE(m(engine().applyFeeDiscounts(50, "2024-05-01 10:00:00", 1.0, d, 1, 0, 1.0, 0)),
        QStringLiteral("45.00"));
    QCOMPARE(d.applied_kind, 1);
}

// An application object without a GUI is enough for these tests.
QTEST_GUILESS_MAIN(PricingInputsTest)
#include "PricingInputsTest.moc"
