/*
 * Checks the fee arithmetic against expected results worked out by hand, with the settings, rules
 * and pauses written as JSON text in the rows. For the table-driven tests, a function ending in
 * _data fills a table and the slot of the same name runs once per row: it fetches the inputs,
 * turns them into value objects, calls one kernel function and compares the result with the
 * remaining columns. Small helpers parse the text, build played times and flatten nested results
 * into one string, so that a whole split can be compared at once. The time zone of the process is
 * shared state and has to be set before the first date is read.
 */
#include "billing/kernel/ChargeKernel.h"
#include "billing/kernel/DayPeriods.h"
#include "billing/kernel/FestivalPrice.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/ServeFee.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// The table fee of every charge mode, time-of-day sections, the day-and-window split, the
// service fee and the weekday/festival price, on values alone.
class ChargeKernelTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots as tests, so a new test has to be declared in this section to
    // run. A slot whose name ends in _data is not a test itself but supplies the rows for the slot
    // without the suffix, and initTestCase runs once before the others.
    void initTestCase();
    void site_data();
    void site();
    void sections_data();
    void sections();
    void split_data();
    void split();
    void overnightPeriods();
    void serve_data();
    void serve();
    void festival_data();
    void festival();
    void pauseRowValue();
};

namespace {

// Text that fails to parse gives an empty object, not an error. A typing slip in a row's JSON
// therefore shows up as missing rules or settings, usually as a fee of 0.00.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonArray array(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}

// The result is in local time, so it depends on the zone set in initTestCase. Text that does not
// fit the format exactly gives an invalid date-time; the "unreadable start" row of the split test
// relies on that.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Hours and minutes are cut down to whole units while billableSeconds keeps the remainder: 11430
// seconds become 3 h 10 min, with the last 30 seconds visible only in billableSeconds. The end is
// derived from the start, so the span and the seconds agree.
ChargeKernel::PlayedTime played(qint64 seconds, const char *start = "2024-05-01 10:00:00", qint64 extra = 0)
{
    ChargeKernel::PlayedTime p;
    p.hours = static_cast<int>(seconds / 3600);
    p.minutes = static_cast<int>(seconds % 3600 / 60);
    p.billableSeconds = seconds;
    p.extraSeconds = extra;
    p.start = at(start);
    p.end = p.start.addSecs(seconds);
    return p;
}

// Pieces as "day start-end seconds first-end #rule", joined by "; ".
QString describe(const DaySegments &days)
{
    QStringList out;
    for (auto day = days.constBegin(); day != days.constEnd(); ++day) {
        // A day that is present but has no pieces prints as "none", which keeps it distinct from a
        // day that is absent from the result.
        if (day.value().isEmpty())
            out << day.key() + QStringLiteral(" none");
        // Dropping the first 11 characters of the stamp removes the date and leaves the time. A
        // piece that ends at midnight therefore reads 00:00:00, while its window hour still reads
        // 24.
        for (const TimeSegment &s : day.value())
            out << QStringLiteral("%1 %2-%3 %4 %5-%6 #%7")
                       .arg(day.key(), s.start.mid(11), s.end.mid(11))
                       .arg(s.lengthSeconds())
                       .arg(s.startHour)
                       .arg(s.endHour)
                       .arg(s.ruleId);
    }
    return out.join(QStringLiteral("; "));
}

// The sections are keyed "0", "1", "2" and so on. Counting through the keys keeps numeric order,
// where iterating the object would put "10" before "2". The detour through a variant prints
// numbers and strings alike, and a gap in the numbering would show as an empty entry.
QString sectionValues(const QJsonObject &sections, const char *key)
{
    QStringList out;
    for (int k = 0; k < sections.size(); ++k)
        out << sections.value(QString::number(k)).toObject().value(QLatin1String(key)).toVariant().toString();
    return out.join(QLatin1Char(','));
}

} // namespace

void ChargeKernelTest::initTestCase()
{
    // Days and hours are local: a zone without summer time.
    qputenv("TZ", "Asia/Shanghai");
    // The C library reads TZ again only on this call. The comparison below proves that the zone
    // took effect; if it fails, Qt Test skips the test functions instead of reporting many wrong
    // hours.
    tzset();
    QCOMPARE(at("2024-05-01 00:00:00").offsetFromUtc(), 8 * 3600);
}

void ChargeKernelTest::site_data()
{
    // The order and types of the columns must match the values streamed into each row, and the
    // names must match those used by QFETCH and QTEST. That is why the seconds carry an LL suffix:
    // a plain int does not fit a qint64 column.
    QTest::addColumn<QJsonObject>("setting");
    QTest::addColumn<QJsonObject>("rules");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<qint64>("covered");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<int>("notes");

    const QJsonObject hourly = json(R"({"0":{"id":1,"price":30}})");
    const QJsonObject kind1 = json(R"({"mode_id":1,"exceed_type":1,"starting_time":3})");
    const QJsonObject kind2
        = json(R"({"mode_id":1,"exceed_type":2,"exceed_min_1":3,"exceed_min_2":30,"exceed_min_3":59})");
    const QJsonObject package4 = json(R"({"mode_id":2,"exceed_type":4,"exceed_min_1":30,"exceed_price":10})");
    const QJsonObject package = json(R"({"0":{"id":1,"start_time":3,"price":50}})");
    const QJsonObject periods = json(R"({"0":{"id":1,"start_time":8,"end_time":12,"price":40},
                                         "1":{"id":2,"start_time":12,"end_time":18,"price":60},
                                         "2":{"id":3,"start_time":18,"end_time":24,"price":50}})");
    const QJsonObject kind8 = json(R"({"mode_id":3,"exceed_type":8,"exceed_min_1":10,"exceed_min_2":20,
                                       "exceed_min_3":30,"exceed_price":12})");
    const QJsonObject sections3 = json(R"({"mode_id":4,"section_type":3,"section_charge_type":3})");
    const QJsonObject sectionRule
        = json(R"({"0":{"id":1,"start_time":9,"end_time":21,"price":20,"section_time":30}})");
    const QString ten = QStringLiteral("2024-05-01 10:00:00");

    // Two minutes lie under the starting time of 3, so the fare replaces the hourly price, and the
    // time covered is the full 3 minutes, 180 seconds. With a fare of 0 the next row expects
    // nothing covered and no seconds to write.
    QTest::newRow("starting fare for 2 minutes")
        << json(R"({"mode_id":1,"exceed_type":1,"starting_time":3,"starting_fare":5})") << hourly << 120LL
        << ten << "5.00" << 180LL << true << 0;
    QTest::newRow("starting fare 0 writes nothing")
        << json(R"({"mode_id":1,"exceed_type":1,"starting_time":3,"starting_fare":0})") << hourly << 120LL
        << ten << "0.00" << 0LL << false << 0;
    // At 60 an hour a minute costs 1.00. The 30 leftover seconds take a minute off, giving 3 h 9
    // min or 189.00, while the 5 leftover seconds of the next row leave the 10 minutes alone.
    QTest::newRow("3 h 10 min 30 s: a minute less")
        << kind1 << json(R"({"0":{"price":60}})") << 11430LL << ten << "189.00" << 11340LL << true << 0;
    QTest::newRow("3 h 10 min 05 s: minutes kept")
        << kind1 << json(R"({"0":{"price":60}})") << 11405LL << ten << "190.00" << 11400LL << true << 0;
    // At 30 an hour a minute costs 0.50. A lone minute after 2 hours is dropped, but with two
    // minutes both are charged: 60.00 + 2 × 0.50 = 61.00, so the first one is not free then.
    QTest::newRow("by the hour, a single minute free")
        << kind1 << hourly << 7260LL << ten << "60.00" << 7200LL << true << 0;
    QTest::newRow("by the hour, two minutes")
        << kind1 << hourly << 7320LL << ten << "61.00" << 7320LL << true << 0;
    // The three limits split the minutes after the last full hour. 2 minutes are under 3 and cost
    // nothing; 20 minutes fall in the middle band and count as 59, so 119 × 0.50 = 59.50; 31
    // minutes are over 30 and count as a whole hour.
    QTest::newRow("bands: 1 h 2 min") << kind2 << hourly << 3720LL << ten << "30.00" << 3600LL << true << 0;
    QTest::newRow("bands: 1 h 20 min") << kind2 << hourly << 4800LL << ten << "59.50" << 7140LL << true << 0;
    QTest::newRow("bands: 1 h 31 min") << kind2 << hourly << 5460LL << ten << "60.00" << 7200LL << true << 0;
    // For play of less than an hour the rule's section_time picks the method: with 1, the 40
    // minutes cost 40 × 0.50 = 20.00; with 0, the full hour is charged and covered.
    QTest::newRow("under an hour by the minute") << kind1 << json(R"({"0":{"price":30,"section_time":1}})")
                                                 << 2400LL << ten << "20.00" << 2400LL << true << 0;
    QTest::newRow("under an hour, a full hour") << kind1 << json(R"({"0":{"price":30,"section_time":0}})")
                                                << 2400LL << ten << "30.00" << 3600LL << true << 0;
    // 4 h 10 min is 70 minutes beyond the 3-hour package. Only full blocks of 30 count, so two are
    // added: 50 + 2 × 10 = 70.00, and the time covered is 3 h plus 60 minutes, 14400 seconds.
    QTest::newRow("package, blocks beyond it")
        << package4 << package << 15000LL << ten << "70.00" << 14400LL << true << 0;
    QTest::newRow("package alone") << package4 << package << 7200LL << ten << "50.00" << 10800LL << true << 0;
    // A block length of 0 cannot be divided by. The package price stands alone and the result
    // carries one note about it.
    QTest::newRow("package, blocks of 0 minutes")
        << json(R"({"mode_id":2,"exceed_type":4,"exceed_min_1":0,"exceed_price":10})") << package << 15000LL
        << ten << "50.00" << 10800LL << true << 1;
    // The period from 8 to 12 is 4 hours long, so 5, 15 and 25 minutes remain in these three rows.
    // Against the limits 10 and 20 they add nothing, half of the 12.00 and all of it: 40.00, 46.00
    // and 52.00. The rows charged by period expect 0 covered seconds.
    QTest::newRow("periods, minutes under both bands")
        << kind8 << periods << 4 * 3600LL + 300 << ten << "40.00" << 0LL << true << 0;
    QTest::newRow("periods, minutes in the lower band")
        << kind8 << periods << 4 * 3600LL + 900 << ten << "46.00" << 0LL << true << 0;
    QTest::newRow("periods, minutes over the upper band")
        << kind8 << periods << 4 * 3600LL + 1500 << ten << "52.00" << 0LL << true << 0;
    // The first period pays for its full length of 4 hours although play began at 10:00. The fifth
    // hour moves on to the next period, so the fee is 40 + 60.
    QTest::newRow("periods, walk into the next period")
        << json(R"({"mode_id":3,"exceed_type":6,"exceed_min_1":30})") << periods << 5 * 3600LL << ten
        << "100.00" << 0LL << true << 0;
    // From 60 to 8 the length is negative even with a day added: 8 − 60 + 24 = −28. Subtracting
    // such lengths would never use up the played time, so the walk has to stop by itself; it takes
    // each price once, 10 + 5, and leaves a note.
    QTest::newRow("periods of negative length end the walk")
        << json(R"({"mode_id":3,"exceed_type":6,"exceed_min_1":30})")
        << json(
               R"({"0":{"start_time":60,"end_time":8,"price":10},"1":{"start_time":61,"end_time":9,"price":5}})")
        << 7200LL << ten << "15.00" << 0LL << true << 1;
    // Rules are read with the midnight that ends the day as 0: 18 to 0 is the evening's six hours.
    const QJsonObject periodsAsRead = json(R"({"0":{"id":1,"start_time":8,"end_time":12,"price":40},
                                               "1":{"id":2,"start_time":12,"end_time":18,"price":60},
                                               "2":{"id":3,"start_time":18,"end_time":0,"price":50}})");
    const QJsonObject walk = json(R"({"mode_id":3,"exceed_type":6,"exceed_min_1":30})");
    QTest::newRow("periods as read, from the afternoon into the evening")
        << walk << periodsAsRead << 7 * 3600LL << QStringLiteral("2024-05-01 13:00:00") << "110.00" << 0LL << true
        << 0;
    QTest::newRow("periods as read, inside the evening")
        << walk << periodsAsRead << 2 * 3600LL << QStringLiteral("2024-05-01 19:00:00") << "50.00" << 0LL << true
        << 0;
    // The walk goes by period lengths and not by the clock. The evening uses up 6 of the 8 hours,
    // and the remaining 2 are charged to the period from 8 to 12 although play ends at 03:00: 50 +
    // 40 = 90.00.
    QTest::newRow("periods as read, the evening walks on to the next morning")
        << walk << periodsAsRead << 8 * 3600LL << QStringLiteral("2024-05-01 19:00:00") << "90.00" << 0LL
        << true << 0;
    QTest::newRow("a period past midnight holds the small hours")
        << walk
        << json(R"({"0":{"start_time":10,"end_time":22,"price":30},"1":{"start_time":22,"end_time":2,"price":80}})")
        << 3600LL << QStringLiteral("2024-05-02 01:00:00") << "80.00" << 0LL << true << 0;
    // Equal hours have to count as 24. With a length of 0 the first period would use up none of
    // the two hours, and the walk would add the second price.
    QTest::newRow("a period from an hour to the same hour is the whole day")
        << walk << json(R"({"0":{"start_time":8,"end_time":8,"price":10},"1":{"start_time":9,"end_time":9,"price":5}})")
        << 7200LL << ten << "10.00" << 0LL << true << 0;
    // Two hours at 60 would be 120.00, which the cap cuts to 100.00. A capped fee reports −1 as
    // its covered seconds.
    QTest::newRow("cap") << json(R"({"mode_id":1,"exceed_type":1,"the_highest":1,"the_highest_price":100})")
                         << json(R"({"0":{"price":60}})") << 7200LL << ten << "100.00" << -1LL << true << 0;
    QTest::newRow("per session") << json(R"({"mode_id":5,"starting_time":3})")
                                 << json(R"({"0":{"price":25}})") << 18000LL << ten << "25.00" << 18000LL
                                 << true << 0;
    // A mode without a calculation and an empty rule set both end in a fee of 0 with no note, yet
    // writesSeconds stays true, unlike in the row with a starting fare of 0.
    QTest::newRow("unknown mode") << json(R"({"mode_id":9})") << hourly << 7200LL << ten << "0.00" << 0LL
                                  << true << 0;
    QTest::newRow("no rules") << kind1 << QJsonObject() << 7200LL << ten << "0.00" << 0LL << true << 0;
    // 100 minutes are three sections of 30 and a rest of 10. The charge type decides about the
    // rest: 1 drops it, 2 charges 10/30 of 20 and so adds 6.67, 3 charges a fourth section and
    // covers 7200 seconds.
    QTest::newRow("sections, one rule: 100 min, rest free")
        << json(R"({"mode_id":4,"section_type":3,"section_charge_type":1})") << sectionRule << 6000LL << ten
        << "60.00" << 5400LL << true << 0;
    QTest::newRow("sections, one rule: 100 min, rest by the minute")
        << json(R"({"mode_id":4,"section_type":3,"section_charge_type":2})") << sectionRule << 6000LL << ten
        << "66.67" << 6000LL << true << 0;
    QTest::newRow("sections, one rule: 100 min, rest as a section")
        << sections3 << sectionRule << 6000LL << ten << "80.00" << 7200LL << true << 0;
    // An hour and a half at 30 is 45.00, above the highest price of 40 in the same setting, so
    // this row fails if the cap is ever applied to this mode.
    QTest::newRow("sections, one rule by the hour, never capped")
        << json(R"({"mode_id":4,"section_type":1,"the_highest":1,"the_highest_price":40})")
        << json(R"({"0":{"id":1,"start_time":9,"end_time":21,"price":30}})") << 5400LL << ten << "45.00"
        << 5400LL << true << 0;
    // Less than a full minute costs nothing, even where a started section would be charged in
    // full.
    QTest::newRow("sections, one rule, 59 seconds")
        << sections3 << sectionRule << 59LL << ten << "0.00" << 0LL << true << 0;
    QTest::newRow("sections, one rule, 1 second by the hour")
        << json(R"({"mode_id":4,"section_type":1})") << sectionRule << 1LL << ten << "0.00" << 0LL << true
        << 0;
    QTest::newRow("sections, one rule of 0 minutes")
        << sections3 << json(R"({"0":{"id":1,"start_time":9,"end_time":21,"price":20,"section_time":0}})")
        << 6000LL << ten << "0.00" << 0LL << true << 1;
}

void ChargeKernelTest::site()
{
    QFETCH(QJsonObject, setting);
    QFETCH(QJsonObject, rules);
    QFETCH(qint64, seconds);
    QFETCH(QString, start);

    const ChargeKernel::SiteResult r = ChargeKernel::site(ChargeSettingValues::fromRow(setting),
        ChargeRuleValues::fromRows(rules), played(seconds, start.toLatin1().constData()));
    // The fee is compared as text with two decimals, so tiny floating-point differences do not
    // fail a row, while a difference of one cent does.
    QTEST(Money::fixed(r.fee), "fee");
    QTEST(r.coveredSeconds, "covered");
    QTEST(r.writesSeconds, "writes");
    QTEST(int(r.notes.size()), "notes");
}

void ChargeKernelTest::sections_data()
{
    QTest::addColumn<QJsonObject>("rules");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QJsonArray>("pauses");
    QTest::addColumn<QJsonArray>("festivals"); // rows of rule 2
    QTest::addColumn<QString>("fee");
    QTest::addColumn<qint64>("covered");
    QTest::addColumn<QString>("prices");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("stopped");

    // The second rule runs over midnight, and together the two rules fill the day, so no played
    // second falls outside a section. In the first row 30 minutes at 30 and 90 minutes at 40 give
    // 15.00 + 60.00.
    const QJsonObject dayAndNight = json(R"({"0":{"id":1,"start_time":9,"end_time":18,"price":30},
                                             "1":{"id":2,"start_time":18,"end_time":9,"price":40}})");
    const QJsonObject flat = json(R"({"0":{"id":1,"start_time":9,"end_time":18,"price":60},
                                      "1":{"id":2,"start_time":18,"end_time":9,"price":60}})");

    QTest::newRow("over the border of a rule over midnight")
        << dayAndNight << "2024-05-01 17:30:00"
        << "2024-05-01 19:30:00" << QJsonArray() << QJsonArray() << "75.00" << 7200LL << "15.00,60.00"
        << "1800,5400"
        << "0,0";
    // At 60 an hour the fee equals the minutes. 55 leftover seconds round up to a minute and 50 do
    // not. When rounding down, the section still reports the real 2450 seconds as used, though the
    // covered time is 2400.
    QTest::newRow("40 min 55 s counts 41 minutes")
        << flat << "2024-05-01 10:00:00"
        << "2024-05-01 10:40:55" << QJsonArray() << QJsonArray() << "41.00" << 2460LL << "41.00"
        << "2460"
        << "0";
    QTest::newRow("40 min 50 s counts 40 minutes")
        << flat << "2024-05-01 10:00:00"
        << "2024-05-01 10:40:50" << QJsonArray() << QJsonArray() << "40.00" << 2400LL << "40.00"
        << "2450"
        << "0";
    // Only the first pause counts: the second has another date and the third has type 1. The hour
    // shrinks by 600 seconds to 50 minutes, in the fee as well as in the used seconds.
    QTest::newRow("a pause of the section's rule, day and window")
        << flat << "2024-05-01 10:00:00"
        << "2024-05-01 11:00:00"
        << array(
               R"([{"id":1,"billingRecordId":7,"ruleId":1,"date":"2024-05-01","start":9,"end":18,"stopBillingSecond":600},
                     {"id":2,"billingRecordId":7,"ruleId":1,"date":"2024-05-02","start":9,"end":18,"stopBillingSecond":300},
                     {"id":3,"billingRecordId":7,"ruleId":1,"date":"2024-05-01","start":9,"end":18,"stopBillingSecond":60,"type":1}])")
        << QJsonArray() << "50.00" << 3000LL << "50.00"
        << "3000"
        << "600";
    // The festival price of 50 replaces the 40 of rule 2 for its 90 minutes, giving 75.00. Rule 1
    // has no festival rows and keeps 15.00.
    QTest::newRow("a festival price in its section only")
        << dayAndNight << "2024-05-01 17:30:00"
        << "2024-05-01 19:30:00" << QJsonArray()
        << array(R"([{"Wednesday":0,"date":"2024-05-01","festivalType":1,"festival1":50}])") << "90.00"
        << 7200LL << "15.00,75.00"
        << "1800,5400"
        << "0,0";
    // Sections are listed by day and then by rule, not by the clock. On the second day the half
    // hour of rule 1 from 9:00 (15.00) comes before the nine hours of rule 2 from midnight
    // (360.00).
    QTest::newRow("over midnight into the next day") << dayAndNight << "2024-05-01 23:00:00"
                                                     << "2024-05-02 09:30:00" << QJsonArray() << QJsonArray()
                                                     << "415.00" << 37800LL << "40.00,15.00,360.00"
                                                     << "3600,1800,32400"
                                                     << "0,0,0";
}

void ChargeKernelTest::sections()
{
    QFETCH(QJsonObject, rules);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QJsonArray, pauses);
    QFETCH(QJsonArray, festivals);

    ChargeKernel::PlayedTime p;
    p.start = at(start.toLatin1().constData());
    p.end = at(end.toLatin1().constData());
    p.billableSeconds = p.start.secsTo(p.end);
    p.hours = static_cast<int>(p.billableSeconds / 3600);
    p.minutes = static_cast<int>(p.billableSeconds % 3600 / 60);
    ChargeKernel::SectionContext context;
    context.pauses = TimePauseByDivided::fromJsonArray(pauses);
    // Festival rows are looked up by rule id, so they are stored under 2, the id of the night rule
    // in the test data.
    for (const QJsonValue &row : festivals)
        context.festivalRows[2] << FestivalRow::fromRow(row.toObject());

    const ChargeKernel::SiteResult r
        = ChargeKernel::site(ChargeSettingValues::fromRow(json(R"({"mode_id":4,"section_type":1})")),
            ChargeRuleValues::fromRows(rules), p, context);
    QTEST(Money::fixed(r.fee), "fee");
    QTEST(r.coveredSeconds, "covered");
    // This check comes before the section texts are read, so a result without sections fails here
    // and not as a puzzling empty string.
    QVERIFY(r.hasSections);
    QTEST(sectionValues(r.sections, "sectionPrice"), "prices");
    QTEST(sectionValues(r.sections, "useSecond"), "used");
    QTEST(sectionValues(r.sections, "stopSecond"), "stopped");
}

void ChargeKernelTest::split_data()
{
    QTest::addColumn<QJsonObject>("rules");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<bool>("wholeSpan"); // the pieces add up to the span

    QTest::newRow("inside one window")
        << json(R"({"0":{"id":1,"start_time":8,"end_time":18}})") << "2024-05-01 10:30:00"
        << "2024-05-01 12:00:00"
        << "2024-05-01 10:30:00-12:00:00 5400 8-18 #1" << true;
    QTest::newRow("across a border")
        << json(R"({"0":{"id":1,"start_time":8,"end_time":12},"1":{"id":2,"start_time":12,"end_time":18}})")
        << "2024-05-01 11:30:00"
        << "2024-05-01 12:30:00"
        << "2024-05-01 11:30:00-12:00:00 1800 8-12 #1; 2024-05-01 12:00:00-12:30:00 1800 12-18 #2" << true;
    // The span is 24 hours but only the 3 inside the window produce a piece, so the sum cannot
    // match the span and wholeSpan is false.
    QTest::newRow("a window's whole hours")
        << json(R"({"0":{"id":1,"start_time":8,"end_time":11}})") << "2024-05-01 00:00:00"
        << "2024-05-02 00:00:00"
        << "2024-05-01 08:00:00-11:00:00 10800 8-11 #1" << false;
    // A window over midnight is cut at the day border into 22 to 24 and 0 to 6, and both halves
    // keep the rule id. With 0 to 0 each day gets the whole window from 0 to 24.
    QTest::newRow("across midnight, 22 to 6")
        << json(R"({"0":{"id":3,"start_time":22,"end_time":6}})") << "2024-05-01 23:00:00"
        << "2024-05-02 01:00:00"
        << "2024-05-01 23:00:00-00:00:00 3600 22-24 #3; 2024-05-02 00:00:00-01:00:00 3600 0-6 #3" << true;
    QTest::newRow("across midnight, 0 to 0")
        << json(R"({"0":{"id":4,"start_time":0,"end_time":0}})") << "2024-05-01 23:00:00"
        << "2024-05-02 01:00:00"
        << "2024-05-01 23:00:00-00:00:00 3600 0-24 #4; 2024-05-02 00:00:00-01:00:00 3600 0-24 #4" << true;
    // An end of 0 means the midnight that closes the day, so nothing reaches into the small hours.
    // The second day still appears, with no pieces.
    QTest::newRow("across midnight, 18 to 0")
        << json(R"({"0":{"id":5,"start_time":18,"end_time":0}})") << "2024-05-01 23:00:00"
        << "2024-05-02 01:00:00"
        << "2024-05-01 23:00:00-00:00:00 3600 18-24 #5; 2024-05-02 none" << false;
    QTest::newRow("outside every rule")
        << json(R"({"0":{"id":1,"start_time":8,"end_time":12}})") << "2024-05-01 13:00:00"
        << "2024-05-01 14:00:00"
        << "2024-05-01 none" << false;
    // A reversed span gives no days at all, not even empty ones. Its length is taken as 0 when the
    // sum is checked.
    QTest::newRow("end before start")
        << json(R"({"0":{"id":1,"start_time":0,"end_time":0}})") << "2024-05-01 14:00:00"
        << "2024-05-01 13:00:00"
        << "" << true;
    QTest::newRow("unreadable start") << json(R"({"0":{"id":1,"start_time":0,"end_time":0}})") << "2024-05-01"
                                      << "2024-05-01 13:00:00"
                                      << "" << false;
}

void ChargeKernelTest::split()
{
    QFETCH(QJsonObject, rules);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, wholeSpan);

    const QDateTime from = at(start.toLatin1().constData());
    const QDateTime to = at(end.toLatin1().constData());
    const DaySegments days = DayPeriods::splitByDayAndPeriod(
        from, to, DayPeriods::ruleWindows(ChargeRuleValues::fromRows(rules)));
    QTEST(describe(days), "pieces");
    qint64 sum = 0;
    for (const QList<TimeSegment> &pieces : days)
        for (const TimeSegment &s : pieces)
            sum += s.lengthSeconds();
    // The sum finds gaps and double counting at the borders, where two pieces share the same time:
    // 1800 + 1800 seconds must give exactly the hour from 11:30 to 12:30.
    if (wholeSpan)
        QCOMPARE(sum, qMax<qint64>(0, from.secsTo(to)));
}

void ChargeKernelTest::overnightPeriods()
{
    // Here the split works on the rule rows themselves. Each half keeps the other fields, such as
    // the price, and the keys are numbered anew, so in the second check the row "1" moves to "2".
    // Equal hours are split at midnight too.
    QCOMPARE(DayPeriods::splitOvernightPeriods(json(R"({"0":{"start_time":22,"end_time":2,"price":30}})")),
        json(
            R"({"0":{"start_time":22,"end_time":24,"price":30},"1":{"start_time":0,"end_time":2,"price":30}})"));
    QCOMPARE(DayPeriods::splitOvernightPeriods(
                 json(R"({"0":{"start_time":8,"end_time":8},"1":{"start_time":9,"end_time":18}})")),
        json(R"({"0":{"start_time":8,"end_time":24},"1":{"start_time":0,"end_time":8},
                      "2":{"start_time":9,"end_time":18}})"));
}

void ChargeKernelTest::serve_data()
{
    QTest::addColumn<QJsonObject>("cost");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("recordType");
    QTest::addColumn<QString>("price");
    QTest::addColumn<qint64>("served");

    const QJsonObject blocks = json(R"({"0":{"type":1,"start":10,"end":22,"min_1":30,"price":5}})");
    const QJsonObject bands
        = json(R"({"0":{"type":2,"start":10,"end":22,"min_1":10,"min_2":15,"min_3":30,"price":20}})");
    const QString day = QStringLiteral("2024-05-01 ");

    // In the rows with record type 4 the given seconds are the whole service time, and the hour
    // between mark and now is not added. 5700 seconds are 95 minutes, three full blocks; 5340 are
    // 89 minutes, only two.
    QTest::newRow("blocks, three full")
        << blocks << day + "12:00:00" << day + "11:00:00" << 5700LL << 4 << "15.00" << 5700LL;
    QTest::newRow("blocks, two full")
        << blocks << day + "12:00:00" << day + "11:00:00" << 5340LL << 4 << "10.00" << 5340LL;
    QTest::newRow("blocks of 0 minutes")
        << json(R"({"0":{"type":1,"start":10,"end":22,"min_1":0,"price":5}})") << day + "12:00:00"
        << day + "11:00:00" << 5700LL << 4 << "0.00" << 5700LL;
    // After the full hour at 20, 9 minutes are under the first limit and free, 12 add half an hour
    // (10.00), and 15, exactly the second limit, already cost a full hour.
    QTest::newRow("bands, 1 h 09 min")
        << bands << day + "12:00:00" << day + "11:00:00" << 4140LL << 4 << "20.00" << 4140LL;
    QTest::newRow("bands, 1 h 12 min")
        << bands << day + "12:00:00" << day + "11:00:00" << 4320LL << 4 << "30.00" << 4320LL;
    QTest::newRow("bands, 1 h 15 min")
        << bands << day + "12:00:00" << day + "11:00:00" << 4500LL << 4 << "40.00" << 4500LL;
    // With record type 0 the time from mark to now is cut to the window. Here it starts at 10:00,
    // so 90 minutes or three blocks are charged; the next two rows cut the end and then both
    // sides.
    QTest::newRow("mark before the window, now inside")
        << blocks << day + "11:30:00" << day + "09:00:00" << 0LL << 0 << "15.00" << 5400LL;
    QTest::newRow("mark inside, now after the window")
        << blocks << day + "23:00:00" << day + "21:00:00" << 0LL << 0 << "10.00" << 3600LL;
    QTest::newRow("mark before, now after the window")
        << blocks << day + "23:00:00" << day + "09:00:00" << 0LL << 0 << "120.00" << 43200LL;
    // Seconds served before the mark are added to the new ones: 600 + 3600 = 4200, which is 70
    // minutes or two full blocks.
    QTest::newRow("mark inside the window, seconds so far")
        << blocks << day + "13:00:00" << day + "12:00:00" << 600LL << 0 << "10.00" << 4200LL;
    QTest::newRow("window over midnight, mark the evening before")
        << json(R"({"0":{"type":1,"start":22,"end":2,"min_1":30,"price":5}})") << day + "01:00:00"
        << "2024-04-30 21:30:00" << 0LL << 0 << "30.00" << 10800LL;
    QTest::newRow("equal hours: the whole day")
        << json(R"({"0":{"type":1,"start":8,"end":8,"min_1":30,"price":5}})") << day + "09:00:00"
        << day + "07:00:00" << 0LL << 0 << "20.00" << 7200LL;
    // The window applies to each day separately: 20:00 to 22:00 on the first and 10:00 to 11:00 on
    // the second give 3 hours, six blocks.
    QTest::newRow("a span over two days")
        << blocks << "2024-05-02 11:00:00" << day + "20:00:00" << 0LL << 0 << "30.00" << 10800LL;
    QTest::newRow("no service time") << blocks << day + "09:30:00" << day + "09:00:00" << 0LL << 0 << "0.00"
                                     << 0LL;
}

void ChargeKernelTest::serve()
{
    QFETCH(QJsonObject, cost);
    QFETCH(QString, now);
    QFETCH(QString, mark);
    QFETCH(qint64, seconds);
    QFETCH(int, recordType);

    const ServeFee::Result r = ServeFee::serve(ServeCostValues::fromRows(cost),
        at(now.toLatin1().constData()), at(mark.toLatin1().constData()), seconds, recordType);
    QTEST(Money::fixed(r.price), "price");
    QTEST(r.seconds, "served");
}

void ChargeKernelTest::festival_data()
{
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("found");

    // The festivalType number selects which festival field holds the price. 2024-10-01 is a
    // Tuesday, so the first row could also give 20 and shows that the festival price wins.
    const QJsonArray festivals = array(R"([
        {"Thursday":25,"Tuesday":20,"date":"2024-10-01","festivalType":1,"festival1":50},
        {"Thursday":25,"Tuesday":20,"date":"2024-10-02","festivalType":2,"festival2":60}])");
    QTest::newRow("festival beats weekday") << festivals << "2024-10-01"
                                            << "50.00" << true;
    QTest::newRow("second festival date") << festivals << "2024-10-02"
                                          << "60.00" << true;
    QTest::newRow("ordinary day: weekday") << festivals << "2024-10-03"
                                           << "25.00" << true;
    // A festival date with price 0 does not fall back to the weekday price: the Tuesday price of
    // 20 is left unused and nothing is found.
    QTest::newRow("festival price 0 is not found")
        << array(R"([{"Tuesday":20,"date":"2024-10-01","festivalType":1,"festival1":0}])") << "2024-10-01"
        << "0.00" << false;
    // 2024-10-04 is a Friday, for which the rows have no field; a missing price reads as 0 and
    // counts as not found.
    QTest::newRow("weekday price 0 is not found") << festivals << "2024-10-04"
                                                  << "0.00" << false;
    QTest::newRow("no rows") << QJsonArray() << "2024-10-01"
                             << "0.00" << false;
}

void ChargeKernelTest::festival()
{
    QFETCH(QJsonArray, rows);
    QFETCH(QString, date);
    QList<FestivalRow> values;
    for (const QJsonValue &row : rows)
        values << FestivalRow::fromRow(row.toObject());
    const FestivalPrice r = FestivalPrices::lookup(values, date);
    QTEST(Money::fixed(r.price), "price");
    QTEST(r.found, "found");
}

void ChargeKernelTest::pauseRowValue()
{
    const TimePauseByDivided none;
    // A default row has to be harmless in any comparison: it contains no hour and does not even
    // overlap itself.
    QVERIFY(!none.isValid() && !none.isActive() && !none.contains(0) && !none.overlaps(none));
    QCOMPARE(none.overlapSeconds(0, 5), 0);

    TimePauseByDivided late = TimePauseByDivided::fromJson(
        json(R"({"id":1,"billingRecordId":7,"start":22,"end":24,"stopBillingSecond":"600"})"));
    QCOMPARE(late.stopBillingSecond, 0); // a number sent as text
    QVERIFY(late.date.isEmpty());
    // The window includes its start and excludes its end. The range 23 to 30 shares only 23 to 24
    // with it, so the overlap is 1 in the units of start and end, and an empty range shares
    // nothing.
    QVERIFY(late.contains(22) && !late.contains(24));
    QCOMPARE(late.overlapSeconds(23, 30), 1);
    QCOMPARE(late.overlapSeconds(5, 5), 0);
    TimePauseByDivided early = late;
    early.start = 0;
    early.end = 2;
    TimePauseByDivided next = early;
    next.start = 2;
    next.end = 5;
    // 0 to 2 and 2 to 5 only touch at the border, which does not count as an overlap, so adjoining
    // windows can exist side by side.
    QVERIFY(!early.overlaps(next));
    // A deleted row remains valid but is no longer active, so the two checks cannot stand in for
    // each other. The copy in early was made before this line and is not marked as deleted.
    late.isDel = 1;
    QVERIFY(late.isValid() && !late.isActive());
    QCOMPARE(
        TimePauseByDivided::fromJsonArray(TimePauseByDivided::toJsonArray({ late, early })).last().toJson(),
        early.toJson());
}

// The generated main creates a core application without a GUI, so no display is needed. Because
// the Q_OBJECT class is defined in this source file, its moc output has to be included at the end,
// after the class.
QTEST_GUILESS_MAIN(ChargeKernelTest)
#include "ChargeKernelTest.moc"
