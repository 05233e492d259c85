/*
 * Checks three stages of billing by time of day: cutting a period into segments at the rules'
 * hours, pricing one segment's seconds, and applying the starting fare and cap across the segment
 * prices. The stages are tested apart, each with a _data slot of rows and a slot that runs once
 * per row, so a wrong bill can be traced to one stage. Rules and expected results are written as
 * short texts; rulesOf() builds the JSON rules from them, and the test slots format results back
 * into the same notation. Local times depend on the TZ set in initTestCase().
 */
#include "billing/kernel/DividedSegments.h"
#include "billing/kernel/Money.h"

#include <QtTest>

#include <ctime>

// Time-of-day segments: the cut of a period at the rules' hours, pauses and time-card seconds
// on the segments, and the price of a segment's seconds.
class DividedSegmentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void split_data();
    void split();
    void blockPrice_data();
    void blockPrice();
    void bill_data();
    void bill();
};

namespace {

// Reads to the minute and in the local zone, unlike a format with seconds; text that carries
// seconds doesn't match and gives an invalid value.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
}

// "8-18 30; 18-24 40" → rules keyed "0", "1", … with ids from 1.
QJsonObject rulesOf(const QString &text)
{
    // The separators are exact: "; " between rules, one space before the price, a hyphen between
    // the hours. A part without a price or second hour would index past the end of its list.
    QJsonObject rules;
    int i = 0;
    for (const QString &part : text.split(QStringLiteral("; "))) {
        const QStringList words = part.split(QLatin1Char(' '));
        const QStringList hours = words[0].split(QLatin1Char('-'));
        rules.insert(QString::number(i),
            QJsonObject { { "id", i + 1 }, { "start_time", hours[0].toInt() },
                { "end_time", hours[1].toInt() }, { "price", words[1].toDouble() }, { "section_time", 30 } });
        ++i;
    }
    return rules;
}

} // namespace

// The zone has no clock changes in the tested dates, so the 30-hour row really lasts 108000
// seconds and the sum check in split() holds.
void DividedSegmentsTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void DividedSegmentsTest::split_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("pauseSeconds"); // one pause row of 2024-05-01 in 18-24
    QTest::addColumn<int>("cardSeconds");
    QTest::addColumn<QString>("segments"); // "HH:mm-HH:mm rule seconds covered", "; "-joined

    // The period is cut at midnight, where the rule changes. An end hour of 24 shows as 23 in the
    // expected text, while ends such as 18 or 8 show unchanged.
    QTest::newRow("over midnight") << "8-18 30; 18-24 40; 0-8 20"
                                   << "2024-05-01 20:00"
                                   << "2024-05-02 02:00" << 0 << 0
                                   << "20:00-00:00 18-23 14400 0; 00:00-02:00 0-8 7200 0";
    // A rule whose end is below its start runs on into the next day, so midnight makes no cut
    // here.
    QTest::newRow("rule past midnight") << "22-2 50"
                                        << "2024-05-01 23:00"
                                        << "2024-05-02 01:00" << 0 << 0 << "23:00-01:00 22-2 7200 0";
    // The cut still falls at 22:00 where the rule ends, but the uncovered hour is billed under
    // 10-22 as a segment of its own instead of being dropped.
    QTest::newRow("no rule at 22:00: the last")
        << "10-22 30"
        << "2024-05-01 21:00"
        << "2024-05-01 23:00" << 0 << 0 << "21:00-22:00 10-22 3600 0; 22:00-23:00 10-22 3600 0";
    // A rule for the whole day is still cut at each midnight, which keeps a segment within 86400
    // seconds, the limit split() verifies.
    QTest::newRow("30 hours under 0-24") << "0-24 30"
                                         << "2024-05-01 20:00"
                                         << "2024-05-03 02:00" << 0 << 0
                                         << "20:00-00:00 0-23 14400 0; 00:00-00:00 0-23 86400 0; "
                                            "00:00-02:00 0-23 7200 0";
    QTest::newRow("end 0 as 24") << "8-18 30; 18-0 40"
                                 << "2024-05-01 17:00"
                                 << "2024-05-01 19:00" << 0 << 0
                                 << "17:00-18:00 8-18 3600 0; 18:00-19:00 18-23 3600 0";
    // The pause row of day and window 18-24 reaches into two segments; it is taken once, from
    // the one sharing most of its window.
    QTest::newRow("pause taken once") << "8-20 30; 20-24 40; 0-8 20"
                                      << "2024-05-01 17:00"
                                      << "2024-05-02 01:00" << 600 << 0
                                      << "17:00-20:00 8-20 10800 0; 20:00-00:00 20-23 13800 0; "
                                         "00:00-01:00 0-8 3600 0";
    QTest::newRow("pause in 18-24 alone") << "8-18 30; 18-24 40; 0-8 20"
                                          << "2024-05-01 17:00"
                                          << "2024-05-02 01:00" << 600 << 0
                                          << "17:00-18:00 8-18 3600 0; 18:00-00:00 18-23 21000 0; "
                                             "00:00-01:00 0-8 3600 0";
    // The card is spent in time order: 3600 seconds on the first segment, the remaining 1400 on
    // the second. Covered seconds are reported beside the segment's seconds and not subtracted
    // from them.
    QTest::newRow("hours card 5000 s")
        << "8-18 30; 18-24 40"
        << "2024-05-01 17:00"
        << "2024-05-01 19:00" << 0 << 5000 << "17:00-18:00 8-18 3600 3600; 18:00-19:00 18-23 3600 1400";
}

void DividedSegmentsTest::split()
{
    QFETCH(QString, rules);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, pauseSeconds);
    QFETCH(int, cardSeconds);
    QFETCH(QString, segments);

    QList<TimePauseByDivided> pauses;
    // Rows with 0 pass an empty list, not a pause of zero length.
    if (pauseSeconds > 0) {
        TimePauseByDivided row;
        row.id = 1;
        row.billingRecordId = 1;
        row.date = QStringLiteral("2024-05-01");
        row.start = 18;
        row.end = 24;
        row.stopBillingSecond = pauseSeconds;
        pauses << row;
    }
    QStringList notes;
    DividedTimePaymentSolution solution;
    const QList<DividedTimeSegment> cut = DividedSegments::split(at(start), at(end),
        DividedSegments::parseRules(rulesOf(rules), {}, &notes), 1, 1, pauses, cardSeconds, solution, &notes);
    QStringList got;
    qint64 total = 0;
    for (const DividedTimeSegment &s : cut) {
        // Checked before joining, so that a segment longer than a day or a negative one fails here
        // and not just as a text difference.
        QVERIFY(s.seconds <= 86400 && s.seconds >= 0);
        total += s.seconds;
        // The text follows the order of the returned list, so the comparison below also fixes that
        // segments come out in time order.
        got << QStringLiteral("%1-%2 %3-%4 %5 %6")
                   .arg(s.startTime.toString("HH:mm"), s.endTime.toString("HH:mm"))
                   .arg(s.startHour)
                   .arg(s.endHour)
                   .arg(s.seconds)
                   .arg(s.coveredSeconds);
    }
    QCOMPARE(got.join(QStringLiteral("; ")), segments);
    QCOMPARE(solution.pausedSeconds, pauseSeconds);
    QCOMPARE(qint64(solution.billedSeconds), total);
    // No second may be lost or counted twice: billed and paused time add up to the whole period.
    // With the pause taken once, 28200 + 600 = 28800, the eight hours from 17:00 to 01:00.
    QCOMPARE(qint64(solution.billedSeconds + solution.pausedSeconds), at(start).secsTo(at(end)));
}

void DividedSegmentsTest::blockPrice_data()
{
    QTest::addColumn<int>("sectionType");
    QTest::addColumn<int>("chargeType");
    QTest::addColumn<int>("sectionTime");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("12.5 per hour, 60 min") << 1 << 1 << 60 << 12.5 << 3600 << "12.50";
    // Seconds round to whole minutes before pricing, and half a minute goes down: 31 seconds over
    // give 96 minutes at 0.50, 30 seconds give 95.
    QTest::newRow("95 min 31 s is 96 min") << 1 << 1 << 60 << 30.0 << 95 * 60 + 31 << "48.00";
    QTest::newRow("95 min 30 s is 95 min") << 1 << 1 << 60 << 30.0 << 95 * 60 + 30 << "47.50";
    // The same 70 minutes in 30-minute blocks of 20.00 under three charge types: type 1 bills two
    // blocks, type 2 the exact share 70/30, and type 3 three blocks.
    QTest::newRow("70 min, sections, type 1") << 3 << 1 << 30 << 20.0 << 4200 << "40.00";
    QTest::newRow("70 min, sections, type 2") << 3 << 2 << 30 << 20.0 << 4200 << "46.67";
    QTest::newRow("70 min, sections, type 3") << 3 << 3 << 30 << 20.0 << 4200 << "60.00";
    // A block length of 0 must give a price of 0 and never reach a division.
    QTest::newRow("section_time 0: no blocks") << 3 << 2 << 0 << 20.0 << 4200 << "0.00";
    QTest::newRow("fully paused") << 1 << 1 << 60 << 30.0 << 0 << "0.00";
}

void DividedSegmentsTest::blockPrice()
{
    QFETCH(int, sectionType);
    QFETCH(int, chargeType);
    QFETCH(int, sectionTime);
    QFETCH(double, price);
    QFETCH(int, seconds);
    QFETCH(QString, expected);
    QCOMPARE(Money::fixed(DividedSegments::blockPrice(sectionType, chargeType, sectionTime, price, seconds)),
        expected);
}

void DividedSegmentsTest::bill_data()
{
    QTest::addColumn<int>("startingTime");
    QTest::addColumn<double>("startingFare");
    QTest::addColumn<double>("cap"); // 0: none
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<int>("billedSeconds");
    QTest::addColumn<QString>("expected");

    // The 50 minutes are within the starting time of 60, so the fare of 10.00 replaces the block
    // prices 5 and 20. It stands on the first segment and the other becomes 0, so it is charged
    // once.
    QTest::newRow("50 minutes in two segments: one starting fare")
        << 60 << 10.0 << 0.0 << "5 20" << 3000 << "10.00 0.00";
    // 90 minutes exceed the starting time, so the block prices stay as they are and no fare is
    // added.
    QTest::newRow("past the starting time") << 60 << 10.0 << 0.0 << "30 40" << 5400 << "30.00 40.00";
    // 80 + 50 is over the cap of 100: the earlier segment keeps its price and the later one gets
    // the 20 that is left.
    QTest::newRow("cap on the bill") << 0 << 0.0 << 100.0 << "80 50" << 14400 << "80.00 20.00";
    // The fare is applied first and the cap after it, so 10.00 comes down to 8.00.
    QTest::newRow("cap reaches the starting fare") << 60 << 10.0 << 8.0 << "5 20" << 3000 << "8.00 0.00";
}

void DividedSegmentsTest::bill()
{
    QFETCH(int, startingTime);
    QFETCH(double, startingFare);
    QFETCH(double, cap);
    QFETCH(QString, blocks);
    QFETCH(int, billedSeconds);
    QFETCH(QString, expected);
    ChargeSettingValues setting;
    setting.startingTime = startingTime;
    setting.startingFare = startingFare;
    // The cap has its own switch beside the amount; a 0 in the row turns it off instead of capping
    // the bill at nothing.
    setting.theHighest = cap > 0 ? 1 : 0;
    setting.theHighestPrice = cap;
    QList<double> prices;
    for (const QString &b : blocks.split(QLatin1Char(' ')))
        prices << b.toDouble();
    // Changes the list in place, one price per segment in time order; the loop below reads the
    // adjusted values.
    DividedSegments::applyStartingFareAndCap(prices, setting, billedSeconds);
    QStringList got;
    for (double p : prices)
        got << Money::fixed(p);
    QCOMPARE(got.join(QLatin1Char(' ')), expected);
}

// Runs without any application object, so code tested here can't rely on an event loop or
// QCoreApplication.
QTEST_APPLESS_MAIN(DividedSegmentsTest)
#include "DividedSegmentsTest.moc"
