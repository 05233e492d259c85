#include "billing/kernel/CardPayment.h"
#include "billing/kernel/ChargeKernel.h"
#include "billing/kernel/DividedSegments.h"
#include "billing/kernel/FeeDiscounts.h"
#include "billing/kernel/Money.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/CouponCalls.h"
#include "billing/pass/DividedTimeBillingMgr.h"
#include "services/SystemClock.h"
#include "support/CouponHooks.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>

// The table fee of a session in every charge mode on the local database: time-of-day segments
// with pauses, starting fare, cap and cards; the table fee of the other modes with set meals,
// term cards and coupons; purchases split by what member cards may pay.
class TableFeeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void segmentPrices_data();
    void segmentPrices();
    void tableFee_data();
    void tableFee();
    void ruleFeeFollowsTheClock();
    void dividedTimeEnd();
    void timeCardTableFee_data();
    void timeCardTableFee();
    void serveFee_data();
    void serveFee();
    void pauseRanges();
    void commodities();
    void oneSectionRowPerRecord();
    void divided_fee_8h();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString m(double amount)
{
    return Money::fixed(amount);
}

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, kTime);
}

CouponDeduct coupon(int kind, int deduct, double price, int minutes)
{
    CouponDeduct c;
    CouponCondition k;
    k.state = 1;
    k.whole = 1;
    k.deduct = deduct;
    k.deduct_price = price;
    k.deduct_minute = minutes;
    c.conditions.insert(kind, k);
    c.deductTimes << qMakePair(QTime(0, 0), QTime(23, 59, 59));
    return c;
}

QJsonObject settingRows(int sectionType, int chargeType, int startingTime, double startingFare, double cap)
{
    return QJsonObject { { "0",
        QJsonObject { { "mode_id", 4 }, { "section_type", sectionType },
            { "section_charge_type", chargeType }, { "starting_time", startingTime },
            { "starting_fare", startingFare }, { "the_highest", cap > 0 ? 1 : 0 },
            { "the_highest_price", cap }, { "member_card_discount", 0 } } } };
}

// "8-18 30; 18-24 40" with 30-minute sections.
QJsonObject rulesOf(const QString &text)
{
    QJsonObject rules;
    int i = 0;
    for (const QString &part : text.split(QStringLiteral("; "))) {
        const QStringList words = part.split(QLatin1Char(' '));
        const QStringList hours = words[0].split(QLatin1Char('-'));
        rules.insert(QString::number(i),
            QJsonObject { { "id", 100 + i }, { "start_time", hours[0].toInt() },
                { "end_time", hours[1].toInt() }, { "price", words[1].toDouble() }, { "section_time", 30 } });
        ++i;
    }
    return rules;
}

BillingMemberCard hoursCard(int seconds)
{
    BillingMemberCard card;
    card.id = 901;
    card.member_type = 3;
    card.second = seconds;
    return card;
}

} // namespace

void TableFeeTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    CouponHooks::connect();
    const QStringList setUp {
        // By the hour at 60, a starting fare of 5 for the first 30 minutes.
        "insert into chargeSetting (id,mode_id,starting_time,starting_fare,exceed_type) values (1,1,30,5,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        // Periods of the day: 100 for 08-18, 150 for 18-24; 60 an hour beyond the period.
        "insert into chargeSetting (id,mode_id,starting_time,starting_fare,exceed_type,exceed_price) values "
        "(3,3,0,0,7,60)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values "
        "(31,3,8,18,100),(32,3,18,24,150)",
        "insert into setMeal (id,price,member_card_discount) values (1,88,1)",
        "insert into billingRecord "
        "(id,type,charge_id,is_charging,original_price,site_use_fee,set_meal_in_out,"
        "member_type,number,start) values "
        "(1,0,1,1,77,66,0,0,0,'2024-05-01 09:00:00'),"
        "(2,2,1,0,0,0,1,0,0,'2024-05-01 09:00:00'),"
        "(3,2,1,0,0.01,0,1,0,0,'2024-05-01 09:00:00'),"
        "(4,0,1,0,0,0,0,4,0,'2024-05-01 09:00:00'),"
        "(5,0,1,0,0,0,0,0,0,'2024-05-01 09:00:00'),"
        "(6,0,1,0,0,0,0,0,0,'2024-05-01 09:00:00')",
        // A segment of record 60 paused whole: 18-24 of May 1st, 3600 s.
        "insert into timePauseByDivided "
        "(billingRecordId,stopBillingSecond,ruleId,Date,start,\"end\",isDel,type) "
        "values (60,3600,101,'2024-05-01',18,24,0,0)",
        // Purchases of record 50: 3 units at 10 sold at the member price 8, one other at 5;
        // a refunded unit and a set meal's content count nowhere.
        "insert into commodity (id,type,allow_mumber_card_pay,price,member_price) values "
        "(1,3,1,10,8),(2,4,0,5,5)",
        "insert into userBuyRecord (commodity_id,unit_price,org_unit_price,number,billing_record_id,order_id,"
        "is_refund,set_meal_in_out) values (1,8,10,3,50,500,0,0),(2,5,5,1,50,500,0,0),(1,8,10,2,50,500,1,0),"
        "(1,8,10,4,50,500,0,1)",
    };
    for (const QString &sql : setUp)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
}

void TableFeeTest::cleanupTestCase()
{
    CouponCalls::disconnect();
    m_dir.reset();
    SystemClock::release();
}

void TableFeeTest::segmentPrices_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QJsonObject>("setting");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("billingId"); // 60 has a paused window
    QTest::addColumn<int>("hoursCardSeconds"); // -1: no card
    QTest::addColumn<QString>("segments"); // full price per segment
    QTest::addColumn<QString>("amounts"); // full, payable, card paid, remaining
    QTest::addColumn<QString>("details"); // the cards' details of every segment

    const QJsonObject hourly = settingRows(1, 1, 0, 0, 0);
    QTest::newRow("12.5 per hour, 60 min") << "0-24 12.5" << hourly << "2024-05-01 10:00:00"
                                           << "2024-05-01 11:00:00" << 0 << -1 << "12.50"
                                           << "12.50 12.50 0.00 12.50"
                                           << "";
    QTest::newRow("95 min 31 s") << "0-24 30" << hourly << "2024-05-01 10:00:00"
                                 << "2024-05-01 11:35:31" << 0 << -1 << "48.00"
                                 << "48.00 48.00 0.00 48.00"
                                 << "";
    for (int type : { 1, 2, 3 })
        QTest::addRow("70 min in 30-min sections, charge type %d", type)
            << "0-24 20" << settingRows(3, type, 0, 0, 0) << "2024-05-01 10:00:00"
            << "2024-05-01 11:10:00" << 0 << -1 << QStringList { "40.00", "46.67", "60.00" }[type - 1]
            << QStringLiteral("%1 %1 0.00 %1").arg(QStringList { "40.00", "46.67", "60.00" }[type - 1]) << "";
    QTest::newRow("50 min in two segments: one starting fare")
        << "8-18 30; 18-24 40" << settingRows(1, 1, 60, 10, 0) << "2024-05-01 17:35:00"
        << "2024-05-01 18:25:00" << 0 << -1 << "10.00 0.00"
        << "10.00 10.00 0.00 10.00"
        << "";
    QTest::newRow("cap on the bill") << "8-18 30; 18-24 40" << settingRows(1, 1, 0, 0, 100)
                                     << "2024-05-01 16:00:00"
                                     << "2024-05-01 20:00:00" << 0 << -1 << "60.00 40.00"
                                     << "100.00 100.00 0.00 100.00"
                                     << "";
    QTest::newRow("fully paused segment") << "8-18 30; 18-24 40" << hourly << "2024-05-01 17:00:00"
                                          << "2024-05-01 19:00:00" << 60 << -1 << "30.00 0.00"
                                          << "30.00 30.00 0.00 30.00"
                                          << "";
    QTest::newRow("hours card covers the first segment")
        << "8-18 30; 18-24 40" << hourly << "2024-05-01 17:00:00"
        << "2024-05-01 19:00:00" << 0 << 3600 << "30.00 40.00"
        << "70.00 70.00 30.00 40.00"
        << "table_fee 3600 30.00; table_fee_partial 0 0.00";
}

void TableFeeTest::segmentPrices()
{
    QFETCH(QString, rules);
    QFETCH(QJsonObject, setting);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, billingId);
    QFETCH(int, hoursCardSeconds);
    QFETCH(QString, segments);
    QFETCH(QString, amounts);
    QFETCH(QString, details);

    QList<BillingMemberCard> cards;
    if (hoursCardSeconds >= 0)
        cards << hoursCard(hoursCardSeconds);
    TableDiscount discount;
    QList<CouponDeduct> coupons;
    const DividedTimePaymentSolution s
        = DividedTimeBillingMgr::instance().calculateBilling(at(start), at(end), cards, discount,
            rulesOf(rules), setting, billingId, 0, DividedTableSession, 0, 0, 0, 1.0, coupons);
    QStringList full;
    for (const DividedTimeSegment &seg : s.segments)
        full << m(seg.fullPrice);
    QCOMPARE(full.join(' '), segments);
    QCOMPARE(
        QStringList({ m(s.totalFullCost), m(s.totalActualCost), m(s.totalCardPaid), m(s.remainingPayable) })
            .join(' '),
        amounts);
    QStringList got;
    for (const CardPaymentDetail &d : s.paymentDetails)
        got << QStringLiteral("%1 %2 %3").arg(d.fee_type).arg(d.covered_seconds).arg(m(d.actual_cost));
    QCOMPARE(got.join("; "), details);
}

void TableFeeTest::tableFee_data()
{
    QTest::addColumn<int>("recordId");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("coupons"); // "money:100 money:50", "minutes:500" or "window:100:2200-0200"
    QTest::addColumn<QString>("expected"); // original, after discounts
    QTest::addColumn<QString>("deducted"); // what each coupon took off
    QTest::addColumn<int>("chargeId"); // 1 by the hour, 3 periods of the day

    QTest::newRow("stored fee while no longer charged") << 1 << 7200 << ""
                                                        << "77.00 66.00"
                                                        << "" << 1;
    QTest::newRow("moved in a set meal, original 0") << 2 << 7200 << ""
                                                     << "0.00 0.00"
                                                     << "" << 1;
    QTest::newRow("moved in a set meal, original 0.01") << 3 << 7200 << ""
                                                        << "88.00 88.00"
                                                        << "" << 1;
    QTest::newRow("term card without time") << 4 << 0 << ""
                                            << "0.00 0.00"
                                            << "" << 1;
    QTest::newRow("term card with 1 s") << 4 << 1 << ""
                                        << "5.00 5.00"
                                        << "" << 1;
    QTest::newRow("two coupons: the second takes what is left") << 5 << 7200 << "money:100 money:50"
                                                                << "120.00 0.00"
                                                                << "100.00 20.00" << 1;
    QTest::newRow("minutes coupon leaves the starting fare") << 6 << 7200 << "minutes:500"
                                                             << "120.00 5.00"
                                                             << "115.00" << 1;
    // Money coupons with their own windows on 09:00-11:00: one over midnight that holds
    // 09:00-09:30 and 10:30-11:00, one for the night only.
    QTest::newRow("money in a window over midnight") << 5 << 7200 << "window:100:1030-0930"
                                                     << "120.00 60.00"
                                                     << "60.00" << 1;
    QTest::newRow("money in a night window: nothing arose in it") << 5 << 7200 << "window:100:2200-0200"
                                                                  << "120.00 120.00"
                                                                  << "0.00" << 1;
    // Record 6 plays 09:00-11:00, inside the period 08-18: an hour less is still the period.
    QTest::newRow("minutes coupon inside a period takes nothing") << 6 << 7200 << "minutes:60"
                                                                  << "100.00 100.00"
                                                                  << "0.00" << 3;
}

void TableFeeTest::tableFee()
{
    QFETCH(int, recordId);
    QFETCH(int, seconds);
    QFETCH(QString, coupons);
    QFETCH(QString, expected);
    QFETCH(QString, deducted);
    QFETCH(int, chargeId);

    BillingMgr &engine = BillingMgr::GetInstance();
    QJsonObject record = engine.loadBillingRecord(recordId);
    QVERIFY(!record.isEmpty());
    if (recordId == 4)
        record.insert("member_type", 4); // the session runs on a term card
    QPair<QJsonObject, QJsonObject> rs = engine.getChargeSettingAndRules(chargeId, 0);
    BillingDuration d;
    d.start = QStringLiteral("2024-05-01 09:00:00");
    d.end = QStringLiteral("2024-05-01 11:00:00");
    d.seconds = seconds;
    d.minutes = seconds / 60;
    d.hours = d.minutes / 60;
    d.rest_minutes = d.minutes % 60;
    QList<CouponDeduct> list;
    for (const QString &c : coupons.split(' ', Qt::SkipEmptyParts)) {
        const QStringList kv = c.split(':');
        list << (kv[0] == "minutes" ? coupon(1, 2, 0, kv[1].toInt()) : coupon(1, 1, kv[1].toDouble(), 0));
        if (kv[0] == "window") {
            const QStringList ends = kv[2].split('-');
            list.last().deductTimes
                = { qMakePair(QTime::fromString(ends[0], "HHmm"), QTime::fromString(ends[1], "HHmm")) };
        }
    }
    // The seconds the whole time's fee covers, as pricing it without coupons writes them.
    const QString covered
        = QStringLiteral("select billing_second from billingRecord where id = %1").arg(recordId);
    QList<CouponDeduct> noCoupons;
    TableDiscount plain;
    engine.calculateTableFee(record, d, BillingMemberCard {}, plain, rs.second, rs.first, 1.0, 0, noCoupons);
    const QStringList wholeTime = LocalSql::column(covered);
    TableDiscount discount;
    const auto fee = engine.calculateTableFee(
        record, d, BillingMemberCard {}, discount, rs.second, rs.first, 1.0, 0, list);
    QCOMPARE(m(fee.first) + " " + m(fee.second), expected);
    QStringList took;
    for (const CouponDeduct &c : list)
        took << m(c.table_deduct);
    QCOMPARE(took.join(' '), deducted);
    // Pricing a coupon's part of the time leaves them as they are.
    QCOMPARE(LocalSql::column(covered), wholeTime);
}

// Periods of the day are priced from the start up to now: the same session priced again at a
// later clock reaches the evening period, and back at the first clock it does not.
void TableFeeTest::ruleFeeFollowsTheClock()
{
    BillingMgr &engine = BillingMgr::GetInstance();
    BillingDuration d;
    d.start = QStringLiteral("2024-05-01 09:00:00");
    d.seconds = 7200;
    d.minutes = 120;
    d.hours = 2;
    QStringList fees;
    for (const QTime &clock : { QTime(11, 0), QTime(19, 30), QTime(11, 0) }) {
        SystemClock::pin(QDateTime(QDate(2024, 5, 1), clock));
        fees << m(engine.calculateRuleFee(
            0, d, settingRows(1, 1, 0, 0, 0), rulesOf("8-18 30; 18-24 40"), 0, false));
    }
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    QCOMPARE(fees.join(' '), QStringLiteral("60.00 330.00 60.00"));
}

void TableFeeTest::dividedTimeEnd()
{
    BillingMgr &engine = BillingMgr::GetInstance();
    QList<BillingMemberCard> cards;
    TableDiscount discount;
    QList<CouponDeduct> coupons;
    const QJsonObject setting = settingRows(1, 1, 0, 0, 0);
    const QJsonObject rules = rulesOf("0-24 30");

    // The end of an open session is now (11:00).
    for (const QString &end : { QStringLiteral("0000-00-00 00:00:00"), QString() }) {
        CardPaymentPlan plan;
        FeeDeduction line;
        engine.calculateDividedTimeFee(plan, line, "2024-05-01 10:00:00", end, cards, discount, rules,
            setting, 0, 0, DividedTableSession, 0, 0, 0, 1.0, coupons);
        QCOMPARE(m(line.original_amount) + " " + m(line.remaining_amount), QStringLiteral("30.00 30.00"));
    }
    // Two money coupons on one segment of 30.00: the second takes at most what the first left.
    {
        QList<CouponDeduct> two { coupon(1, 1, 20, 0), coupon(1, 1, 20, 0) };
        CardPaymentPlan plan;
        FeeDeduction line;
        engine.calculateDividedTimeFee(plan, line, "2024-05-01 10:00:00", "0000-00-00 00:00:00", cards, discount,
            rules, setting, 0, 0, DividedTableSession, 0, 0, 0, 1.0, two);
        QCOMPARE(m(two[0].table_deduct) + " " + m(two[1].table_deduct), QStringLiteral("20.00 10.00"));
        QCOMPARE(m(line.remaining_amount), QStringLiteral("0.00"));
    }
    // A start at now is refused; the line stays as the caller made it.
    CardPaymentPlan plan;
    FeeDeduction line = FeeDeduction::of(9);
    engine.calculateDividedTimeFee(plan, line, "2024-05-01 11:00:00", "0000-00-00 00:00:00", cards, discount,
        rules, setting, 0, 0, DividedTableSession, 0, 0, 0, 1.0, coupons);
    QCOMPARE(m(line.original_amount), QStringLiteral("9.00"));
}

void TableFeeTest::timeCardTableFee_data()
{
    QTest::addColumn<int>("cardType"); // 2 times, 3 hours, 4 term
    QTest::addColumn<int>("cardSeconds");
    QTest::addColumn<QString>("expected"); // card paid, payable, remaining
    QTest::addColumn<QString>("detail"); // fee type, covered seconds
    QTest::addColumn<double>("couponPrice"); // a money coupon on the table fee, 0: none
    QTest::addColumn<QString>("took"); // what the coupon took off

    // Record 5 plays 09:00-11:00 by the hour at 60: a table fee of 120.00.
    QTest::newRow("hours card pays one of two hours") << 3 << 3600 << "60.00 120.00 60.00"
                                                      << "table_fee_partial 3600" << 0.0 << "0.00";
    QTest::newRow("term card pays all") << 4 << 7200 << "120.00 120.00 0.00"
                                        << "table_fee 7200" << 0.0 << "0.00";
    QTest::newRow("times card without time") << 2 << 0 << "0.00 120.00 120.00"
                                             << "table_fee_partial 0" << 0.0 << "0.00";
    QTest::newRow("hours card pays one hour, a coupon takes 30.00 of the other")
        << 3 << 3600 << "60.00 90.00 30.00"
        << "table_fee_partial 3600" << 30.0 << "30.00";
    QTest::newRow("times card without time, a coupon above the fee") << 2 << 0 << "0.00 0.00 0.00"
                                                                     << "table_fee 0" << 200.0 << "120.00";
}

void TableFeeTest::timeCardTableFee()
{
    QFETCH(int, cardType);
    QFETCH(int, cardSeconds);
    QFETCH(QString, expected);
    QFETCH(QString, detail);
    QFETCH(double, couponPrice);
    QFETCH(QString, took);

    BillingMgr &engine = BillingMgr::GetInstance();
    const QJsonObject record = engine.loadBillingRecord(5);
    QVERIFY(!record.isEmpty());
    QPair<QJsonObject, QJsonObject> rs = engine.getChargeSettingAndRules(1, 0);
    BillingMemberCard card;
    card.id = 903;
    card.member_type = cardType;
    card.second = cardSeconds;
    FeeDeduction line = FeeDeduction::of(120);
    CardPaymentPlan plan;
    TableDiscount discount;
    QList<CouponDeduct> coupons;
    if (couponPrice > 0)
        coupons << coupon(1, 1, couponPrice, 0);
    BillingDuration d;
    const QDateTime now = SystemClock::now();
    engine.payTableFeeWithTimeCard(card, line, plan, record, static_cast<int>(now.toSecsSinceEpoch()),
        now.toString(kTime), discount, rs.second, rs.first, d, 1.0, coupons);
    QCOMPARE(
        QStringList({ m(line.card_paid_amount), m(line.payable_amount), m(line.remaining_amount) }).join(' '),
        expected);
    QCOMPARE(plan.payment_details.size(), 1);
    QCOMPARE(QStringLiteral("%1 %2")
                 .arg(plan.payment_details[0].fee_type)
                 .arg(plan.payment_details[0].covered_seconds),
        detail);
    QCOMPARE(m(plan.remaining_payment), m(line.remaining_amount));
    QCOMPARE(m(coupons.isEmpty() ? 0 : coupons[0].table_deduct), took);
}

void TableFeeTest::serveFee_data()
{
    QTest::addColumn<int>("recordType");
    QTest::addColumn<int>("serveSecond");
    QTest::addColumn<int>("compute");
    QTest::addColumn<int>("applyDiscount");
    QTest::addColumn<QString>("expected"); // price, after the card's rate, seconds

    // 10 per started-and-full 30 minutes, all day; the card's service rate is 0.8.
    QTest::newRow("not asked for") << 0 << 0 << 0 << 1 << "0.00 0.00 0";
    QTest::newRow("running two hours since the mark") << 0 << 0 << 1 << 0 << "40.00 40.00 7200";
    QTest::newRow("at the card's service rate") << 0 << 0 << 1 << 1 << "40.00 32.00 7200";
    QTest::newRow("a closed record keeps its seconds") << 1 << 1800 << 1 << 1 << "10.00 8.00 1800";
}

void TableFeeTest::serveFee()
{
    QFETCH(int, recordType);
    QFETCH(int, serveSecond);
    QFETCH(int, compute);
    QFETCH(int, applyDiscount);
    QFETCH(QString, expected);

    const QJsonObject record { { "type", recordType }, { "timer", "2024-05-01 09:00:00" },
        { "serve_second", serveSecond } };
    const QJsonObject rows { { "0",
        QJsonObject { { "type", 1 }, { "start", 0 }, { "end", 0 }, { "min_1", 30 }, { "price", 10 } } } };
    BillingMemberCard card;
    card.id = 904;
    card.balance = 100;
    card.serve_status = 1;
    card.serve_discount = 0.8;
    BillingMgr &engine = BillingMgr::GetInstance();
    const ServeFeeResult f
        = engine.calculateServeFee(record, BillingDuration {}, card, rows, compute, applyDiscount);
    QCOMPARE(
        QStringLiteral("%1 %2 %3").arg(m(f.serve_price), m(f.discounted_serve_price)).arg(f.serve_second),
        expected);

    // The same fee paid by the card for the remaining seconds: a balance of 100 pays it all.
    if (compute == 1 && applyDiscount == 1) {
        const CardFeePayment paid = engine.calculateServeFeeCardPayment(record, BillingDuration {},
            f.serve_second, card, card.balance, rows, compute, applyDiscount, false);
        QCOMPARE(QStringLiteral("%1 %2 %3")
                     .arg(m(paid.paid_amount), m(paid.deducted_original_amount), paid.fee_type),
            QStringLiteral("%1 %2 serve_fee").arg(m(f.discounted_serve_price), m(f.serve_price)));
    }
}

void TableFeeTest::pauseRanges()
{
    // Record 80: two live rows over seconds 600-1200 and 1000-1800, one deleted row.
    const QStringList rows {
        "insert into timePauseByDivided (id,billingRecordId,stopBillingSecond,Date,start,\"end\",isDel,type) "
        "values "
        "(801,80,600,'2024-05-01',600,1200,0,0),(802,80,800,'2024-05-01',1000,1800,0,0),"
        "(803,80,300,'2024-05-01',0,300,1,0)",
    };
    for (const QString &sql : rows)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
    DividedTimeBillingMgr &mgr = DividedTimeBillingMgr::instance();
    QCOMPARE(mgr.getActivePauseRecordsInRange(80, 0, 3600).size(), 2);
    QCOMPARE(mgr.pausedSecondsInRange(80, 0, 1500), 600 + 500);
    QCOMPARE(mgr.billableSecondsInRange(80, 0, 1500), 400);
    const QList<PausePeriod> periods = mgr.getPausePeriods(80, at("2024-05-01 10:00:00"));
    QStringList got;
    for (const PausePeriod &p : periods)
        got << p.start.toString("HH:mm") + "-" + p.end.toString("HH:mm");
    QCOMPARE(got.join(' '), QStringLiteral("10:00-10:05 10:10-10:20 10:16-10:30"));
    QVERIFY(mgr.getPausePeriods(0, at("2024-05-01 10:00:00")).isEmpty());
}

void TableFeeTest::commodities()
{
    BillingMgr &engine = BillingMgr::GetInstance();
    // Member prices on: the bound cards keep the purchases at the member price.
    g_nCommMember = 1;
    QList<CouponDeduct> none;
    CommodityAmounts a = engine.calculateRecordCommodityAmounts("50", true, none);
    QCOMPARE(QStringList({ m(a.card_payable_amount), m(a.card_payable_original), m(a.other_amount),
                             m(a.other_original) })
                 .join(' '),
        QStringLiteral("24.00 30.00 5.00 5.00"));

    // A coupon taking 10 off the commodities: the member price stays (24 - 10, not 30 - 10).
    QList<CouponDeduct> coupons { coupon(5, 2, 10, 0) };
    a = engine.calculateRecordCommodityAmounts("50", true, coupons);
    QCOMPARE(QStringList({ m(a.card_payable_amount), m(a.card_payable_original), m(a.other_amount),
                             m(a.other_original) })
                 .join(' '),
        QStringLiteral("14.00 30.00 5.00 5.00"));

    QList<CouponDeduct> orderCoupons { coupon(5, 2, 10, 0) };
    a = engine.calculateOrderCommodityAmounts(500, orderCoupons);
    QCOMPARE(m(a.card_payable_amount) + " " + m(a.card_payable_original), QStringLiteral("14.00 30.00"));

    // Coupons worth more than the member price of each unit: they take the 8.00 a unit costs,
    // never the 10.00 of its list price, and the purchases never fall below 0.
    CouponDeduct listed = coupon(5, 1, 0, 0);
    listed.conditions[5].items.append(QJsonObject { { "id", 1 }, { "deduct_price", 10 }, { "number", 3 } });
    // The money coupon over every kind then takes the 5.00 of the other purchase too.
    const QList<QPair<CouponDeduct, QString>> generous { { listed, "0.00 5.00 24.00" },
        { coupon(5, 2, 30, 0), "0.00 0.00 29.00" } };
    for (const auto &c : generous) {
        QList<CouponDeduct> list { c.first };
        a = engine.calculateRecordCommodityAmounts("50", true, list);
        QCOMPARE(
            m(a.card_payable_amount) + " " + m(a.other_amount) + " " + m(list[0].commodity_deduct), c.second);
    }
}

void TableFeeTest::oneSectionRowPerRecord()
{
    QList<BillingMemberCard> cards;
    TableDiscount discount;
    QList<CouponDeduct> coupons;
    DividedTimeBillingMgr &mgr = DividedTimeBillingMgr::instance();
    const QJsonObject setting = settingRows(1, 1, 0, 0, 0);
    const QJsonObject rules = rulesOf("8-18 30; 18-24 40");
    mgr.calculateBilling(at("2024-05-01 17:00:00"), at("2024-05-01 18:30:00"), cards, discount, rules,
        setting, 70, 0, DividedTableSession, 0, 0, 0, 1.0, coupons);
    mgr.calculateBilling(at("2024-05-01 17:00:00"), at("2024-05-01 19:00:00"), cards, discount, rules,
        setting, 70, 0, DividedTableSession, 0, 0, 0, 1.0, coupons);
    // An assistant booking of the same id keeps its own row.
    mgr.calculateBilling(at("2024-05-01 17:00:00"), at("2024-05-01 18:00:00"), cards, discount, rules,
        setting, 70, 0, DividedAssistant, 0, 0, 0, 1.0, coupons);
    const QStringList table
        = LocalSql::column("select text from billingSectionRecord where billing_id = 70 and type = 0");
    QCOMPARE(table.size(), 1);
    const QJsonObject entries = QJsonDocument::fromJson(table.first().toUtf8()).object();
    QCOMPARE(entries.value("1").toObject().value("sectionPrice").toString(), QStringLiteral("40.00"));
    QCOMPARE(
        entries.value("1").toObject().value("periodEnd").toString(), QStringLiteral("2024-05-01 19:00:00"));
    QCOMPARE(
        LocalSql::column("select id from billingSectionRecord where billing_id = 70 and type = 1").size(), 1);

    // Start equal to end: refused and counted, no row for the record.
    const Statistics before = mgr.getStatistics();
    const DividedTimePaymentSolution refused
        = mgr.calculateBilling(at("2024-05-01 17:00:00"), at("2024-05-01 17:00:00"), cards, discount, rules,
            setting, 71, 0, DividedTableSession, 0, 0, 0, 1.0, coupons);
    QVERIFY(refused.segments.isEmpty());
    QCOMPARE(mgr.getStatistics().failedCalculations, before.failedCalculations + 1);
    QCOMPARE(mgr.getStatistics().totalCalculations, before.totalCalculations + 1);
    QVERIFY(LocalSql::column("select id from billingSectionRecord where billing_id = 71").isEmpty());
}

// A mode-4 table fee of eight hours over four rules with paused time, paid by a stored-value card
// beside a discount card, as the pass prices it, against a baseline that prices the same time
// with the kernel alone: its pause rows read in one statement, the period cut at the rules' hours,
// each segment's blocks priced, the starting fare and cap applied, then each segment's discounts
// and the cards on it. Both must give the same list fee, payable, card payment and rest to pay;
// the ratio is printed.
void TableFeeTest::divided_fee_8h()
{
    QVERIFY(
        LocalSql::run("insert into timePauseByDivided (billingRecordId,stopBillingSecond,ruleId,Date,start,"
                      "\"end\",isDel,type) values (80,300,100,'2024-05-01',8,12,0,0),"
                      "(80,600,101,'2024-05-01',12,14,0,0),(80,120,102,'2024-05-01',14,18,0,0)"));
    const QJsonObject setting = settingRows(1, 1, 0, 0, 0);
    const QJsonObject rules = rulesOf("8-12 30; 12-14 35; 14-18 40; 18-0 50");
    const QString start = "2024-05-01 09:00:00";
    const QString end = "2024-05-01 17:00:00";
    BillingMgr &engine = BillingMgr::GetInstance();
    const auto median = [](QList<qint64> ns) {
        std::sort(ns.begin(), ns.end());
        return ns[ns.size() / 2] / 1000.0;
    };
    // A stored-value card with 1000 on it and a discount card, as both sides get them anew.
    const auto boundCards = [] {
        BillingMemberCard stored;
        stored.id = 1;
        stored.member_type = 1;
        stored.balance = 1000;
        BillingMemberCard discountCard;
        discountCard.id = 2;
        discountCard.member_type = 6;
        return QList<BillingMemberCard> { stored, discountCard };
    };
    // The fee's list price, what is payable, what the cards paid and what is left to pay.
    const auto moneyOf = [](const FeeDeduction &fee) {
        return QStringList { m(fee.original_amount), m(fee.payable_amount), m(fee.card_paid_amount),
            m(fee.remaining_amount) };
    };
    QList<qint64> segmented;
    FeeDeduction byEngine;
    for (int i = 0; i < 1000; ++i) {
        QList<BillingMemberCard> cards = boundCards();
        TableDiscount discount;
        QList<CouponDeduct> coupons;
        CardPaymentPlan plan;
        FeeDeduction line;
        QElapsedTimer t;
        t.start();
        engine.calculateDividedTimeFee(plan, line, start, end, cards, discount, rules, setting, 80, 0,
            DividedTableSession, 0, 0, 0, 1.0, coupons);
        segmented << t.nsecsElapsed();
        byEngine = line;
    }
    // The baseline: the segments priced by the mode-4 kernel, then each segment's discounts and
    // the cards on it by the kernel's card steps, summed.
    QList<qint64> kernel;
    FeeDeduction byKernel;
    const ChargeSettingValues settingValues = ChargeSettingValues::fromRows(setting);
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        QList<TimePauseByDivided> pauses;
        QSqlQuery q(g_dbLocal);
        q.exec(QStringLiteral("select stopBillingSecond, ruleId, Date, start, \"end\" from timePauseByDivided "
                              "where billingRecordId = 80 and type = 0 order by start"));
        while (q.next()) {
            TimePauseByDivided row;
            row.billingRecordId = 80;
            row.stopBillingSecond = q.value(0).toInt();
            row.ruleId = q.value(1).toInt();
            row.date = q.value(2).toString();
            row.start = q.value(3).toInt();
            row.end = q.value(4).toInt();
            pauses << row;
        }
        DividedTimePaymentSolution solution;
        const QList<DividedTimeSegment> segments = DividedSegments::split(at(start), at(end),
            DividedSegments::parseRules(rules, {}), settingValues.sectionType, settingValues.sectionChargeType,
            pauses, 0, solution);
        QList<double> prices;
        for (const DividedTimeSegment &segment : segments)
            prices << DividedSegments::blockPrice(
                segment.sectionType, segment.sectionChargeType, segment.sectionTime, segment.price, segment.seconds);
        DividedSegments::applyStartingFareAndCap(prices, settingValues, solution.billedSeconds);
        QList<BillingMemberCard> cards = boundCards();
        const int memberCardDiscount = setting.value(QStringLiteral("0"))
                                           .toObject()
                                           .value(QStringLiteral("member_card_discount"))
                                           .toInt();
        FeeDeduction total;
        for (int k = 0; k < prices.size(); ++k) {
            TableDiscount discount;
            const double payable = FeeDiscounts::applyFeeDiscounts(prices[k],
                segments[k].startTime.toString(kTime), 1.0, discount, 0, 0, 1.0, 0, FeeDiscounts::Settings());
            FeeDeduction fee { prices[k], payable, 0, payable };
            CardPaymentPlan plan;
            for (int c = 0; c < cards.size(); ++c)
                CardPayment::calculateFeeCardPayment(cards[c], fee, MemberPriceInfo(), plan,
                    memberCardDiscount, c == cards.size() - 1, FeeKind::TableFee,
                    CardPayment::discountOnly(FeeKind::TableFee, cards[c].member_type));
            total.original_amount += fee.original_amount;
            total.payable_amount += fee.payable_amount;
            total.card_paid_amount += fee.card_paid_amount;
            total.remaining_amount += fee.remaining_amount;
        }
        kernel << t.nsecsElapsed();
        byKernel = total;
    }
    QVERIFY(byEngine.original_amount > 0);
    QVERIFY(byEngine.card_paid_amount > 0);
    QCOMPARE(moneyOf(byKernel), moneyOf(byEngine));
    const double a = median(segmented);
    const double b = median(kernel);
    // Printed past the test log's message limit: the engine logs every step.
    std::printf("%s\n",
        qPrintable(QStringLiteral(
            "divided_fee_8h: %1 us per mode-4 table fee (%2), mode-4 kernel baseline with the cards "
            "%3 us; ratio %4")
                       .arg(a, 0, 'f', 1)
                       .arg(m(byEngine.original_amount))
                       .arg(b, 0, 'f', 1)
                       .arg(b > 0 ? a / b : 0, 0, 'f', 1)));
}

QTEST_MAIN(TableFeeTest)
#include "TableFeeTest.moc"
