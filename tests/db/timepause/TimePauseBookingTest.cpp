/*
 * Books paused spans with bookPausedSpan() and checks how they are cut at midnight and at the
 * borders of charge rule windows. Each data row seeds the rule tables, books its spans one by one
 * and compares the rows left in timePauseByDivided, the number of queued statements and, where the
 * rules cover the span, the total of seconds. A last test calls add() directly with the table
 * gone. Time zone and clock are fixed beforehand, so the results do not depend on the machine.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/tables/timePauseByDivided.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <ctime>

// Paused spans of time-of-day sessions booked per calendar day and rule window.
class TimePauseBookingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void book_data();
    void book();
    void failedLookUpBooksNothing();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

// tzset() makes the C library take up the new TZ, so it has to run before local times are worked
// out. Shanghai had no clock change in 2024, so each day in the data has 24 hours.
void TimePauseBookingTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void TimePauseBookingTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    SystemClock::pin(QDateTime(QDate(2024, 5, 2), QTime(12, 0, 0)));
    QVERIFY(LocalSql::run("delete from sql"));
}

void TimePauseBookingTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void TimePauseBookingTest::book_data()
{
    // Rules "id,start,end" of live setting 5 (or of snapshot 40); spans "start|end" booked one
    // after the other for table session 9; the rows "rule|Date|start|end|seconds" left.
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<QStringList>("spans");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("queuedStatements");

    const QString d1 = QStringLiteral("2024-05-01 ");
    const QString d2 = QStringLiteral("2024-05-02 ");
    QTest::newRow("inside one window")
        << QStringList { "1,8,18" } << false << QStringList { d1 + "10:30:00|" + d1 + "12:00:00" }
        << QStringList { "1|2024-05-01|8|18|5400" } << 1;
    // 11:30 to 12:30 is cut at the shared border 12, which gives 1800 seconds to each rule.
    QTest::newRow("across a border") << QStringList { "1,8,12", "2,12,18" } << false
                                     << QStringList { d1 + "11:30:00|" + d1 + "12:30:00" }
                                     << QStringList { "1|2024-05-01|8|12|1800", "2|2024-05-01|12|18|1800" }
                                     << 2;
    // A window that wraps is stored as two: 22 to 24 on the first day and 0 to 6 on the next, with
    // 3600 seconds each. Rule 4 gets no row because no part of the span lies in it.
    QTest::newRow("across midnight, 22 to 6")
        << QStringList { "3,22,6", "4,6,22" } << false << QStringList { d1 + "23:00:00|" + d2 + "01:00:00" }
        << QStringList { "3|2024-05-01|22|24|3600", "3|2024-05-02|0|6|3600" } << 2;
    // Equal hours stand for the whole day and are stored as 0 to 24; midnight still splits the
    // span because rows are kept per date.
    QTest::newRow("across midnight, 0 to 0")
        << QStringList { "4,0,0" } << false << QStringList { d1 + "23:00:00|" + d2 + "01:00:00" }
        << QStringList { "4|2024-05-01|0|24|3600", "4|2024-05-02|0|24|3600" } << 2;
    // An end of 0 is read as 24. The hour after midnight lies in no window, so only 3600 of the
    // 7200 seconds are booked.
    QTest::newRow("across midnight, 18 to 0")
        << QStringList { "5,18,0" } << false << QStringList { d1 + "23:00:00|" + d2 + "01:00:00" }
        << QStringList { "5|2024-05-01|18|24|3600" } << 1;
    QTest::newRow("outside every rule")
        << QStringList { "1,8,12" } << false << QStringList { d1 + "13:00:00|" + d1 + "14:00:00" }
        << QStringList {} << 0;
    // 1800 and 1200 seconds add up to 3000 in a single row, yet each booking queues its own
    // statement, hence 2.
    QTest::newRow("a second booking of the key adds to its row")
        << QStringList { "1,8,18" } << false
        << QStringList { d1 + "10:00:00|" + d1 + "10:30:00", d1 + "11:00:00|" + d1 + "11:20:00" }
        << QStringList { "1|2024-05-01|8|18|3000" } << 2;
    QTest::newRow("rules of the snapshot")
        << QStringList { "3,22,6" } << true << QStringList { d1 + "22:00:00|" + d1 + "22:45:00" }
        << QStringList { "3|2024-05-01|22|24|2700" } << 1;
    // The start has no time of day. Nothing is booked, yet book() expects the call to return true,
    // so this is not reported as a failure.
    QTest::newRow("unreadable span") << QStringList { "1,8,18" } << false
                                     << QStringList { "2024-05-01|" + d1 + "12:00:00" } << QStringList {}
                                     << 0;
}

void TimePauseBookingTest::book()
{
    QFETCH(QStringList, rules);
    QFETCH(bool, snapshot);
    QFETCH(QStringList, spans);

    // A rule such as "1,8,18" is completed with setting 5 and price 30. In snapshot runs
    // chargeRule gets no rule for setting 5, so only the copy can supply one; in live runs the
    // copies go under 41, which the session does not use.
    for (const QString &rule : rules) {
        if (!snapshot)
            QVERIFY(LocalSql::run(
                "insert into chargeRule (id,start_time,end_time,set_id,price) values (" + rule + ",5,30)"));
        // The rules frozen in the session's snapshot, or in another one.
        QVERIFY(LocalSql::run(
            "insert into chargeRule_copy1 (id,start_time,end_time,set_id,price,setting_id) values (" + rule
            + ",5,30," + (snapshot ? "40" : "41") + ")"));
    }
    // Another setting's rule over the whole day.
    QVERIFY(
        LocalSql::run("insert into chargeRule (id,set_id,start_time,end_time,price) values (99,6,0,0,30)"));
    QVERIFY(LocalSql::run("delete from sql"));

    qint64 spanSeconds = 0;
    for (const QString &span : spans) {
        const QStringList ends = span.split('|');
        // The 0 and 9 are the type and billingRecordId by which the select below finds the rows; a
        // snapshot of 0 means the live rules of setting 5.
        QVERIFY(tables::timePauseByDivided::bookPausedSpan(
            0, 9, 5, snapshot ? 40 : 0, ends[0], ends[1], "BillingMgr::processTimePauseByDividedRecord"));
        const QDateTime from = QDateTime::fromString(ends[0], "yyyy-MM-dd hh:mm:ss");
        if (from.isValid())
            spanSeconds += from.secsTo(QDateTime::fromString(ends[1], "yyyy-MM-dd hh:mm:ss"));
    }

    QTEST(LocalSql::column(
              "select ruleId || '|' || Date || '|' || start || '|' || \"end\" || '|' || stopBillingSecond "
              "from timePauseByDivided where type = 0 and billingRecordId = 9 order by Date, start"),
        "rows");
    QTEST(Database::selectCount("select count(*) as count from sql"), "queuedStatements");
    // Where the rules cover the span, nothing is lost at a border or at midnight.
    if (QTest::currentDataTag() != QLatin1String("outside every rule")
        && QTest::currentDataTag() != QLatin1String("across midnight, 18 to 0")
        && QTest::currentDataTag() != QLatin1String("unreadable span"))
        QCOMPARE(Database::selectCount("select sum(stopBillingSecond) as count from timePauseByDivided"),
            int(spanSeconds));
}

void TimePauseBookingTest::failedLookUpBooksNothing()
{
    // With the table renamed, both the look-up for an existing row and the insert fail, while
    // error stays writable.
    QVERIFY(LocalSql::run("alter table timePauseByDivided rename to timePauseByDivided_gone"));
    QVERIFY(!tables::timePauseByDivided::add(1, 4, 1, 60, "2024-05-01", 8, 18,
        "BillingMgr::processTimePauseRecord", tables::timePauseByDivided::OnLookupFailure::BookNothing));
    // With BookNothing, add() gives up after the failed look-up. An attempted insert would have
    // left a row in error.
    QCOMPARE(Database::selectCount("select count(*) as count from error"), 0);
    // The other writers insert, and the failed insert is recorded under their name.
    QVERIFY(!tables::timePauseByDivided::add(
        1, 4, 1, 60, "2024-05-01", 8, 18, "BillingMgr::updateTimePauseByDividedForAssistant"));
    QCOMPARE(LocalSql::column("select function from error"),
        QStringList { "BillingMgr::updateTimePauseByDividedForAssistant" });
}

QTEST_GUILESS_MAIN(TimePauseBookingTest)
#include "TimePauseBookingTest.moc"
