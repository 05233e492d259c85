/*
 * Runs the pass over paused sessions at pinned moments and checks how the paused time is booked. A
 * pass adds the seconds between a session's timer and now to stop_billing_second and moves the
 * timer up to now, so passes build on one another. Under a charge setting of mode 4 the same
 * seconds also go into timePauseByDivided. A session whose timer cannot be read is left as it is
 * and logged in the error table.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <ctime>

// Paused sessions: the paused time since the last pass moves into stop_billing_second, and for
// sessions charged by time of day it is booked per calendar day and rule window.
class PauseSettlementTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void settle_data();
    void settle();
    void unreadableTimerIsSkipped();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The pass takes no time argument, so the clock must be pinned before the call.
void passAt(const QString &moment)
{
    SystemClock::pin(QDateTime::fromString(moment, kTime));
    BillingMgr::GetInstance().processTablePauseStatusSeparately();
}

} // namespace

void PauseSettlementTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void PauseSettlementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
}

void PauseSettlementTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void PauseSettlementTest::settle_data()
{
    // Rules "id,start,end" of charge setting 5; the record paused at `paused` with 100 paused
    // seconds already counted; a pass at each moment of `passes`; stop_billing_second after
    // each pass; the pause rows "rule|Date|start|end|seconds" at the end.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("paused");
    QTest::addColumn<QStringList>("passes");
    QTest::addColumn<QStringList>("stops");
    QTest::addColumn<QStringList>("rows");

    // From 09:40:00 to 10:00:00 is 1200 seconds, and 100 + 1200 = 1300. The second pass adds only
    // the 30 seconds since the first. Mode 1 makes no pause rows.
    QTest::newRow("by the hour, two passes") << 1 << QStringList { "11,8,12" } << "2024-05-01 09:40:00"
                                             << QStringList { "2024-05-01 10:00:00", "2024-05-01 10:00:30" }
                                             << QStringList { "1300", "1330" } << QStringList {};
    // Windows cover their hours whole, so the two pieces add up to the paused hour.
    QTest::newRow("time of day, across a rule border")
        << 4 << QStringList { "11,8,12", "12,12,18" } << "2024-05-01 11:30:00"
        << QStringList { "2024-05-01 12:30:00" } << QStringList { "3700" }
        << QStringList { "11|2024-05-01|8|12|1800", "12|2024-05-01|12|18|1800" };
    // A rule from 0 to 0 spans the whole day and is booked as 0 to 24. The two paused hours split
    // at midnight into 3600 seconds for each date, and 100 + 7200 = 7300.
    QTest::newRow("time of day, whole-day rule over midnight")
        << 4 << QStringList { "13,0,0" } << "2024-05-01 23:00:00" << QStringList { "2024-05-02 01:00:00" }
        << QStringList { "7300" } << QStringList { "13|2024-05-01|0|24|3600", "13|2024-05-02|0|24|3600" };
}

void PauseSettlementTest::settle()
{
    QFETCH(int, mode);
    QFETCH(QStringList, rules);
    QFETCH(QString, paused);
    QFETCH(QStringList, passes);
    QFETCH(QStringList, stops);
    QFETCH(QStringList, rows);

    QVERIFY(LocalSql::run(QStringLiteral("insert into chargeSetting (id,mode_id) values (5,%1)").arg(mode)));
    for (const QString &rule : rules)
        QVERIFY(LocalSql::run(
            "insert into chargeRule (id,start_time,end_time,set_id,price) values (" + rule + ",5,30)"));
    QVERIFY(LocalSql::run(
        "insert into billingRecord (id,type,charge_id,setting_id,poolNumber,timer,stop_billing_second,"
        "start) values (9,4,5,0,3,'"
        + paused + "',100,'2024-05-01 08:00:00')"));
    QVERIFY(LocalSql::run("delete from sql"));

    for (int i = 0; i < passes.size(); ++i) {
        passAt(passes[i]);
        // Checked after each pass, because a timer that did not move would make the second pass
        // count from 09:40:00 again and give 1300 + 1230 = 2530, not 1330.
        QCOMPARE(LocalSql::column("select stop_billing_second from billingRecord where id = 9"),
            QStringList { stops[i] });
    }
    QCOMPARE(LocalSql::column("select timer from billingRecord where id = 9"), QStringList { passes.last() });
    // end is an SQL keyword and has to be quoted. The order by brings the rows out as the data
    // lists them, by date and then by window start.
    QCOMPARE(LocalSql::column(
                 "select ruleId || '|' || Date || '|' || start || '|' || \"end\" || '|' || stopBillingSecond "
                 "from timePauseByDivided where type = 0 and billingRecordId = 9 order by Date, start"),
        rows);
    // The record's own update stays local; only the pause rows go to the cloud.
    QCOMPARE(LocalSql::column("select count(*) from sql where value like '%stop_billing_second%'"),
        QStringList { "0" });
    // One queued statement for each expected pause row, so the by-the-hour case must queue nothing
    // at all.
    QCOMPARE(LocalSql::column("select count(*) from sql").value(0).toInt(), rows.size());
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "0" });
}

void PauseSettlementTest::unreadableTimerIsSkipped()
{
    QVERIFY(LocalSql::run("insert into chargeSetting (id,mode_id) values (5,1)"));
    // Records 1 to 3 carry an empty, a non-date and a null timer. Record 4 is a readable paused
    // session after them, and record 5 has type 0, so the pass must leave it alone.
    QVERIFY(LocalSql::run(
        "insert into billingRecord (id,type,charge_id,poolNumber,timer,stop_billing_second,start) values "
        "(1,4,5,1,'',50,'2024-05-01 08:00:00'),(2,4,5,2,'yesterday',50,'2024-05-01 08:00:00'),"
        "(3,4,5,3,null,50,'2024-05-01 08:00:00'),(4,4,5,4,'2024-05-01 09:00:00',50,'2024-05-01 08:00:00'),"
        "(5,0,5,5,'2024-05-01 09:00:00',50,'2024-05-01 08:00:00')"));
    passAt("2024-05-01 10:00:00");
    // Record 4 gains 3600 on its 50, which shows that the unreadable sessions do not end the pass
    // for the others. coalesce is needed because joining a null in SQL makes the whole string
    // null.
    QCOMPARE(
        LocalSql::column("select id || '|' || coalesce(timer, 'null') || '|' || stop_billing_second from "
                         "billingRecord order by id"),
        QStringList({ "1||50", "2|yesterday|50", "3|null|50", "4|2024-05-01 10:00:00|3650",
            "5|2024-05-01 09:00:00|50" }));
    QCOMPARE(LocalSql::column("select function from error"),
        QStringList({ "BillingMgr::processTablePauseStatusSeparately",
            "BillingMgr::processTablePauseStatusSeparately",
            "BillingMgr::processTablePauseStatusSeparately" }));
}

static RegisterTestClass<PauseSettlementTest> registered;

#include "PauseSettlementTest.moc"
