/*
 * Checks how a period type, a venue's opening hour and the current time turn into the start and
 * end of a report window, which requests are refused, and what SQL text is built for calendar
 * periods. Qt Test runs init() before and cleanup() after each data row, so a row starts with its
 * own database. The test methods then store venue hours where the row calls for them, pin the
 * clock, call StatementPeriod and compare the whole result. Venue and clock have to be set before
 * that call, since the expected values depend on both.
 */
#include "support/TestClasses.h"

#include "billing/statements/StatementPeriod.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The window of every report period on one business day, for venues closing at midnight, after
// midnight, the same evening and at the hour they open, on either side of midnight.
class StatementPeriodTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void window_data();
    void window();
    void refused_data();
    void refused();
    void dateRange_data();
    void dateRange();

private:
    // Made anew in init() and destroyed in cleanup(); the test methods reach the database through
    // LocalSql and do not touch this pointer.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives an empty object, not an error. A typo in a row's request would
// therefore act like "{}", which window() reads as the period of everything.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Wednesday 23:00, and Thursday 01:30 while the venue's business day is still Wednesday's.
const QDateTime kEvening(QDate(2024, 5, 22), QTime(23, 0));
// The same instant falls on different business days by venue: the 23rd when the venue opens at 00,
// the 22nd when it opens at 8 or 10.
const QDateTime kNight(QDate(2024, 5, 23), QTime(1, 30));

} // namespace

// A failed QVERIFY here makes Qt Test skip the test function for that row, so no row runs against
// a database that was not built.
void StatementPeriodTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
}

void StatementPeriodTest::cleanup()
{
    // This belongs here and not at the end of the tests: a failing QCOMPARE returns from the test
    // method at once, and the pinned time would then outlive its row.
    SystemClock::release();
    m_dir.reset();
}

void StatementPeriodTest::window_data()
{
    // Hours are text columns because the stored form is itself under test: "00", "0", "8" and the
    // empty string all occur. The names and types given here must match the QFETCH lines in
    // window().
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    // Only the type is filled in, through %1. The start carries a time of day and the end does
    // not, so a row shows whether 14:30 is kept or replaced by the opening hour.
    const QString given = R"({"type": %1, "startTime": "2024-05-01 14:30:00", "endTime": "2024-05-03"})";

    // Open all day, closing at midnight: the calendar day.
    QTest::newRow("00/24 today, evening") << "00"
                                          << "24" << kEvening << R"({"type": 1})"
                                          << "2024-05-22 00:00:00"
                                          << "2024-05-22 23:59:59";
    // With opening at 00 no part of the night belongs to the day before, so 01:30 on the 23rd is
    // already the 23rd's business day.
    QTest::newRow("00/24 today, after midnight") << "00"
                                                 << "24" << kNight << R"({"type": 1})"
                                                 << "2024-05-23 00:00:00"
                                                 << "2024-05-23 23:59:59";
    QTest::newRow("00/24 yesterday") << "00"
                                     << "24" << kEvening << R"({"type": 2})"
                                     << "2024-05-21 00:00:00"
                                     << "2024-05-21 23:59:59";
    // Weeks run Monday to Sunday. From Wednesday the 22nd that is the 20th to the 26th, so the
    // window reaches past today.
    QTest::newRow("00/24 this week") << "00"
                                     << "24" << kEvening << R"({"type": 3})"
                                     << "2024-05-20 00:00:00"
                                     << "2024-05-26 23:59:59";
    QTest::newRow("00/24 last week") << "00"
                                     << "24" << kEvening << R"({"type": 4})"
                                     << "2024-05-13 00:00:00"
                                     << "2024-05-19 23:59:59";
    // Unlike the week, the month stops at the end of the current business day, here the 22nd and
    // not the 31st.
    QTest::newRow("00/24 this month") << "00"
                                      << "24" << kEvening << R"({"type": 5})"
                                      << "2024-05-01 00:00:00"
                                      << "2024-05-22 23:59:59";
    QTest::newRow("00/24 last month") << "00"
                                      << "24" << kEvening << R"({"type": 6})"
                                      << "2024-04-01 00:00:00"
                                      << "2024-04-30 23:59:59";
    QTest::newRow("00/24 this year ends today") << "00"
                                                << "24" << kEvening << R"({"type": 7})"
                                                << "2024-01-01 00:00:00"
                                                << "2024-05-22 23:59:59";
    QTest::newRow("00/24 last year") << "00"
                                     << "24" << kEvening << R"({"type": 8})"
                                     << "2023-01-01 00:00:00"
                                     << "2023-12-31 23:59:59";
    // The start is a fixed date and the end is the pinned moment itself, 23:00:00, not the end of
    // the business day.
    QTest::newRow("00/24 everything") << "00"
                                      << "24" << kEvening << R"({"type": 9})"
                                      << "2022-01-01 00:00:00"
                                      << "2024-05-22 23:00:00";
    // A missing type counts as 9, whereas a type sent as text counts as 0; see the refused rows.
    QTest::newRow("00/24 no type is everything") << "00"
                                                 << "24" << kEvening << "{}"
                                                 << "2022-01-01 00:00:00"
                                                 << "2024-05-22 23:00:00";
    // Type -1 keeps a time of day that was sent. An end given as a date alone is filled up to
    // 23:59:59, so the 3rd is included whole.
    QTest::newRow("00/24 moments as sent")
        << "00"
        << "24" << kEvening << R"({"type": -1, "startTime": "2024-05-01 10:00:00", "endTime": "2024-05-03"})"
        << "2024-05-01 10:00:00"
        << "2024-05-03 23:59:59";
    // Type 0 uses only the dates: the 14:30 sent with the start is dropped and the day begins at
    // the opening hour, here 00:00:00.
    QTest::newRow("00/24 days as sent") << "00"
                                        << "24" << kEvening << given.arg(0) << "2024-05-01 00:00:00"
                                        << "2024-05-03 23:59:59";
    // An unknown type such as 42 gives the same window as type 0 and is not refused.
    QTest::newRow("00/24 other kind reads as days")
        << "00"
        << "24" << kEvening << given.arg(42) << "2024-05-01 00:00:00"
        << "2024-05-03 23:59:59";
    QTest::newRow("00/24 closing 0 is midnight") << "00"
                                                 << "0" << kEvening << R"({"type": 1})"
                                                 << "2024-05-22 00:00:00"
                                                 << "2024-05-22 23:59:59";
    // An empty opening hour counts as 00, just as an empty closing hour counts as midnight.
    QTest::newRow("00/24 closing empty is midnight") << ""
                                                     << "" << kEvening << R"({"type": 1})"
                                                     << "2024-05-22 00:00:00"
                                                     << "2024-05-22 23:59:59";

    // Opening at 10 with no closing hour: the day runs to the next opening, the night is the day before's.
    QTest::newRow("10/none today, after midnight") << "10"
                                                   << "" << kNight << R"({"type": 1})"
                                                   << "2024-05-22 10:00:00"
                                                   << "2024-05-23 09:59:59";
    // At 23:00 on the 22nd the business day is the 22nd, so yesterday opens on the 21st at 10 and
    // ends one second before the 22nd opens.
    QTest::newRow("10/24 yesterday") << "10"
                                     << "24" << kEvening << R"({"type": 2})"
                                     << "2024-05-21 10:00:00"
                                     << "2024-05-22 09:59:59";
    // The last day sent is included whole: the 3rd runs until the opening on the 4th, which puts
    // the end at 09:59:59 on the 4th.
    QTest::newRow("10/0 days as sent") << "10"
                                       << "0" << kNight << given.arg(0) << "2024-05-01 10:00:00"
                                       << "2024-05-04 09:59:59";

    // 10 to 2 the next morning: after midnight it is still Wednesday's business day, which runs to
    // the next opening: money taken after closing belongs to it.
    QTest::newRow("10/02 today, evening") << "10"
                                          << "2" << kEvening << R"({"type": 1})"
                                          << "2024-05-22 10:00:00"
                                          << "2024-05-23 09:59:59";
    QTest::newRow("10/02 today, after midnight") << "10"
                                                 << "2" << kNight << R"({"type": 1})"
                                                 << "2024-05-22 10:00:00"
                                                 << "2024-05-23 09:59:59";
    // Yesterday is counted back from the business day, not the calendar date: 01:30 on the 23rd
    // belongs to the 22nd, so yesterday is the 21st.
    QTest::newRow("10/02 yesterday, after midnight") << "10"
                                                     << "2" << kNight << R"({"type": 2})"
                                                     << "2024-05-21 10:00:00"
                                                     << "2024-05-22 09:59:59";
    // The closing Sunday is the 26th, and its business day runs to Monday's opening, hence an end
    // on the 27th.
    QTest::newRow("10/02 this week, after midnight") << "10"
                                                     << "2" << kNight << R"({"type": 3})"
                                                     << "2024-05-20 10:00:00"
                                                     << "2024-05-27 09:59:59";
    QTest::newRow("10/02 last week, after midnight") << "10"
                                                     << "2" << kNight << R"({"type": 4})"
                                                     << "2024-05-13 10:00:00"
                                                     << "2024-05-20 09:59:59";
    // The month ends with the business day of the 22nd, at 09:59:59 on the 23rd. Counting from the
    // calendar date would give the 24th.
    QTest::newRow("10/02 this month, after midnight") << "10"
                                                      << "2" << kNight << R"({"type": 5})"
                                                      << "2024-05-01 10:00:00"
                                                      << "2024-05-23 09:59:59";
    // April's last business day spills into May, so the end lies on 1 May while the start waits
    // for the opening on 1 April.
    QTest::newRow("10/02 last month, after midnight") << "10"
                                                      << "2" << kNight << R"({"type": 6})"
                                                      << "2024-04-01 10:00:00"
                                                      << "2024-05-01 09:59:59";
    QTest::newRow("10/02 this year, after midnight") << "10"
                                                     << "2" << kNight << R"({"type": 7})"
                                                     << "2024-01-01 10:00:00"
                                                     << "2024-05-23 09:59:59";
    // The shift also crosses the year: 31 December 2023 ends at 09:59:59 on 1 January 2024.
    QTest::newRow("10/02 last year, after midnight") << "10"
                                                     << "2" << kNight << R"({"type": 8})"
                                                     << "2023-01-01 10:00:00"
                                                     << "2024-01-01 09:59:59";
    // The opening hour plays no part here: the start stays at 00:00:00 and the end is the pinned
    // 01:30:00.
    QTest::newRow("10/02 everything, after midnight") << "10"
                                                      << "2" << kNight << R"({"type": 9})"
                                                      << "2022-01-01 00:00:00"
                                                      << "2024-05-23 01:30:00";
    // The clock stands at 01:30, which moves "today" back to the 22nd, but dates named by the
    // caller keep their own day: the 1st stays the 1st.
    QTest::newRow("10/02 days as sent are never moved back")
        << "10"
        << "2" << kNight << given.arg(0) << "2024-05-01 10:00:00"
        << "2024-05-04 09:59:59";
    // Moments ignore the opening hour. A start given as a date alone becomes 00:00:00, not
    // 10:00:00, and the end keeps its 12:00:00.
    QTest::newRow("10/02 moments as sent")
        << "10"
        << "2" << kNight << R"({"type": -1, "startTime": "2024-05-01", "endTime": "2024-05-03 12:00:00"})"
        << "2024-05-01 00:00:00"
        << "2024-05-03 12:00:00";
    QTest::newRow("worked example, 15:00")
        << "10"
        << "02" << QDateTime(QDate(2024, 5, 10), QTime(15, 0)) << R"({"type": 1})"
        << "2024-05-10 10:00:00"
        << "2024-05-11 09:59:59";
    // Ten and a half hours after the row above and on another calendar date, yet the window is the
    // same, since 01:30 comes before the opening at 10.
    QTest::newRow("worked example, 01:30")
        << "10"
        << "02" << QDateTime(QDate(2024, 5, 11), QTime(1, 30)) << R"({"type": 1})"
        << "2024-05-10 10:00:00"
        << "2024-05-11 09:59:59";

    // 10 to 22: a 23:00 payment is still the day's; the day ends at the next opening, never later.
    QTest::newRow("10/22 today, evening") << "10"
                                          << "22" << kEvening << R"({"type": 1})"
                                          << "2024-05-22 10:00:00"
                                          << "2024-05-23 09:59:59";
    QTest::newRow("10/22 today, after midnight") << "10"
                                                 << "22" << kNight << R"({"type": 1})"
                                                 << "2024-05-22 10:00:00"
                                                 << "2024-05-23 09:59:59";
    QTest::newRow("10/22 at 23:00, after closing")
        << "10"
        << "22" << QDateTime(QDate(2024, 5, 22), QTime(23, 0)) << R"({"type": 1})"
        << "2024-05-22 10:00:00"
        << "2024-05-23 09:59:59";
    // 03:00 is past closing at 2 but before opening at 10, so it still counts to the 22nd. The
    // opening hour, not the closing one, switches the day.
    QTest::newRow("10/02 at 03:00, after closing")
        << "10"
        << "2" << QDateTime(QDate(2024, 5, 23), QTime(3, 0)) << R"({"type": 1})"
        << "2024-05-22 10:00:00"
        << "2024-05-23 09:59:59";
    QTest::newRow("10/22 yesterday, evening") << "10"
                                              << "22" << kEvening << R"({"type": 2})"
                                              << "2024-05-21 10:00:00"
                                              << "2024-05-22 09:59:59";
    // The year, like the month, stops with the current business day, so it ends on the 23rd at
    // 09:59:59.
    QTest::newRow("10/22 this year") << "10"
                                     << "22" << kEvening << R"({"type": 7})"
                                     << "2024-01-01 10:00:00"
                                     << "2024-05-23 09:59:59";
    QTest::newRow("10/22 days as sent") << "10"
                                        << "22" << kNight << given.arg(0) << "2024-05-01 10:00:00"
                                        << "2024-05-04 09:59:59";

    // 8 to 8: a whole day of 24 hours from the opening hour.
    QTest::newRow("08/08 today, evening") << "08"
                                          << "08" << kEvening << R"({"type": 1})"
                                          << "2024-05-22 08:00:00"
                                          << "2024-05-23 07:59:59";
    QTest::newRow("08/08 today, after midnight") << "08"
                                                 << "08" << kNight << R"({"type": 1})"
                                                 << "2024-05-22 08:00:00"
                                                 << "2024-05-23 07:59:59";
    QTest::newRow("08/08 yesterday, after midnight") << "08"
                                                     << "08" << kNight << R"({"type": 2})"
                                                     << "2024-05-21 08:00:00"
                                                     << "2024-05-22 07:59:59";
    // The boundary belongs to the new day: at exactly 08:00:00 the window starts at that same
    // second, while 07:59:59 is the last second of the day before.
    QTest::newRow("08/08 at opening a new day")
        << "08"
        << "08" << QDateTime(QDate(2024, 5, 23), QTime(8, 0)) << R"({"type": 1})"
        << "2024-05-23 08:00:00"
        << "2024-05-24 07:59:59";
    // Hours stored without a leading zero must read as numbers, with "8" giving 08:00:00.
    QTest::newRow("one-digit hours 8/3") << "8"
                                         << "3" << kEvening << R"({"type": 1})"
                                         << "2024-05-22 08:00:00"
                                         << "2024-05-23 07:59:59";
}

void StatementPeriodTest::window()
{
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QDateTime, now);
    QFETCH(QString, request);
    QFETCH(QString, start);
    QFETCH(QString, end);
    // The venue comes from the database and not from the request, so it has to be stored before
    // window() is called. Each row adds its own, which relies on the fresh database from init().
    QVERIFY(
        LocalSql::run(QStringLiteral("insert into stadium (id, openTime, closeTime) values (7, '%1', '%2')")
                          .arg(open, close)));
    SystemClock::pin(now);
    // The whole object is compared, so an extra key such as a status would fail the row. The outer
    // parentheses keep the macro from splitting the braces at their commas.
    QCOMPARE(StatementPeriod::window(json(request)),
        (QJsonObject { { "sqlStartTime", start }, { "sqlEndTime", end } }));
}

// The messages are "时间格式错误" (wrong time format) and "列表查询失败" (list query failed). The venue column
// decides whether a stadium row exists at all.
void StatementPeriodTest::refused_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("venue");
    QTest::addColumn<QString>("message");
    QTest::newRow("moments that are no time")
        << R"({"type": -1, "startTime": "a", "endTime": "b"})" << true << "时间格式错误";
    // A valid date at the front is not enough: the whole string has to read as a time.
    QTest::newRow("statement text as a moment")
        << R"({"type": -1, "startTime": "2024-05-01' or '1'='1", "endTime": "2024-05-02"})" << true
        << "时间格式错误";
    QTest::newRow("empty moments") << R"({"type": -1})" << true << "时间格式错误";
    // One bad date is enough to refuse the request, even though the end is valid. Month 13 is not
    // rolled over into the next year.
    QTest::newRow("days that are no day")
        << R"({"type": 0, "startTime": "2024-13-01", "endTime": "2024-05-03"})" << true << "时间格式错误";
    // QJsonValue::toInt() gives 0 for a string, so "1" is taken as type 0, not as today, and type
    // 0 fails without its dates.
    QTest::newRow("type as text reads 0, needing days") << R"({"type": "1"})" << true << "时间格式错误";
    QTest::newRow("no venue") << R"({"type": 1})" << false << "列表查询失败";
    // Both moments are valid and would not use the opening hour, yet a missing venue still refuses
    // the request.
    QTest::newRow("no venue, moments as sent")
        << R"({"type": -1, "startTime": "2024-05-01", "endTime": "2024-05-02"})" << false << "列表查询失败";
}

void StatementPeriodTest::refused()
{
    QFETCH(QString, request);
    QFETCH(bool, venue);
    QFETCH(QString, message);
    // Without this row the stadium table has no venue from the test, which is what the "no venue"
    // rows depend on.
    if (venue)
        QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    SystemClock::pin(kEvening);
    QCOMPARE(
        StatementPeriod::window(json(request)), (QJsonObject { { "status", 400 }, { "message", message } }));
}

// Expected SQL is compared as exact text, including the two spaces after BETWEEN. These periods
// follow calendar days and no venue is stored.
void StatementPeriodTest::dateRange_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sql");
    // A quote in the start is doubled, so it stays inside the SQL literal and the rest of the text
    // does not end it.
    QTest::newRow("span, quoted")
        << 0 << "2024-05-01 10:00:00' --"
        << "orders"
        << "SELECT * FROM orders where 1=1 AND pay_time BETWEEN  '2024-05-01 10:00:00'' --' "
           "AND '2024-05-02 01:59:59'";
    // The end is still passed by dateRange(), but without a start it is ignored and no condition
    // is added.
    QTest::newRow("no span without a start") << 0 << ""
                                             << "orders"
                                             << "SELECT * FROM orders where 1=1";
    // The caller's own SELECT is kept and the condition is appended with AND, so that statement
    // must already have a where clause.
    QTest::newRow("a SELECT of the caller")
        << 1 << ""
        << "SELECT id FROM orders where status = 1"
        << "SELECT id FROM orders where status = 1 AND DATE(pay_time) = '2024-05-22'";
    // The check for a SELECT is case-sensitive: lower-case text is put after FROM like a plain
    // table name.
    QTest::newRow("lower-case select is a table name")
        << 2 << ""
        << "select"
        << "SELECT * FROM select where 1=1 AND DATE(pay_time) = '2024-05-21'";
    QTest::newRow("this week in calendar days") << 3 << ""
                                                << "orders"
                                                << "SELECT * FROM orders where 1=1 AND pay_time BETWEEN  "
                                                   "'2024-05-20 00:00:00' AND '2024-05-26 23:59:59'";
    // Here the month runs to the 31st, whereas window() stops the same period at the current
    // business day.
    QTest::newRow("this month to its last day") << 5 << ""
                                                << "orders"
                                                << "SELECT * FROM orders where 1=1 AND pay_time BETWEEN  "
                                                   "'2024-05-01 00:00:00' AND '2024-05-31 23:59:59'";
    QTest::newRow("last year") << 8 << ""
                               << "orders"
                               << "SELECT * FROM orders where 1=1 AND pay_time BETWEEN  "
                                  "'2023-01-01 00:00:00' AND '2023-12-31 23:59:59'";
    QTest::newRow("everything adds nothing") << 9 << ""
                                             << "orders"
                                             << "SELECT * FROM orders where 1=1";
}

void StatementPeriodTest::dateRange()
{
    QFETCH(int, period);
    QFETCH(QString, start);
    QFETCH(QString, table);
    QFETCH(QString, sql);
    SystemClock::pin(kEvening);
    // The end and the column are the same for every row, so only the span row with a start shows
    // this end in its SQL.
    QCOMPARE(StatementPeriod::dateRange(period, start, "2024-05-02 01:59:59", "pay_time", table), sql);
}

// Constructing this static object is what registers the class. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
static RegisterTestClass<StatementPeriodTest> registered;

#include "StatementPeriodTest.moc"
