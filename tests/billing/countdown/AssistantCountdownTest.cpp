/*
 * Runs the billing engine against a freshly seeded local database with the clock pinned, and
 * checks what a cost pass writes back, speaks, pops up and queues as notices. A test books record
 * 20 on session 10, calls an engine method directly, then reads the outcome with SQL and from
 * spies on the speaker and the alarm. The engine, speaker, popup list and global settings outlive
 * a single test, so the setup before each case resets them. Spies have to exist before the pass
 * runs, because they record only signals emitted after their construction.
 */
#include "app/state/globals.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/pass/BillingMgr.h"
#include "services/SystemClock.h"
#include "services/notices/AlarmSound.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "support/LocalSql.h"
#include "support/RecordedPopup.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <ctime>

namespace {

BillingMgr &engine()
{
    return BillingMgr::GetInstance();
}

// First column value of the query, or an empty string when no row matches. A missing record
// therefore shows up as a failed comparison, except where the result goes through toInt() and
// reads as 0.
QString value(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// The assistant end notices stored for sending, as "tel keyword3 keyword5".
QStringList endNotices()
{
    QStringList out;
    // Text that is not a JSON object still yields an entry, made of blanks, so the size of the
    // result equals the number of stored type 7 messages.
    for (const QString &text : LocalSql::column("select message from wxMessagePush where type = 7 order by id")) {
        const QJsonObject data = QJsonDocument::fromJson(text.toUtf8()).object();
        out << data.value("tel").toString() + ' ' + data.value("keyword3").toString() + ' '
                + data.value("keyword5").toString();
    }
    return out;
}

// What the pass handed to the speaker: started already, or waiting its turn.
QStringList spokenTexts(const QSignalSpy &started)
{
    QStringList texts;
    // A text the speaker has already begun may have left the waiting list, so the started signals
    // are read first and the remaining queue is appended. Looking at one source alone could miss a
    // reminder.
    for (const QList<QVariant> &signal : started)
        texts << signal.value(0).toString();
    return texts + TTsMessageClass::instance()->waiting();
}

// Pins the clock to a time on 1 May 2024, the day used by the seeded rows; the time must be
// written hh:mm:ss to parse.
void at(const QString &time)
{
    SystemClock::pin(QDateTime::fromString("2024-05-01 " + time, "yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// Timed assistant bookings in the cost pass: the countdown, the five-minute reminder once per
// booking, the pause or end when the time is up (priced up to the end, the assistant told once),
// and paused time of bookings charged by time of day booked per day and rule window.
class AssistantCountdownTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, but init and cleanup around each test and around each row of
    // a data table.
    void initTestCase();
    void init();
    void cleanup();
    // A slot named after a test with the suffix _data fills that test's table and is not run as a
    // test itself.
    void countdown_data();
    void countdown();
    void remindedOncePerBooking();
    void endedBookingPricedToItsEndAndToldOnce();
    void checkoutPricingEndsNothing();
    void pauseByWindow_data();
    void pauseByWindow();
    void sessionPauseByWindow();
    void rowDrivenRepricing();

private:
    // Books the assistant (type 0, user 1) or lease item (type 1, user 4) as record 20 of session 10.
    static bool book(int type, const QString &start, const QString &timer, int way, int waySecond, int wayType,
        int status = 0, int chargeId = 5);

    // Created in init and dropped in cleanup, so bookings, prices and notices from one case cannot
    // reach the next.
    std::unique_ptr<TestAppDir> m_dir;
};

void AssistantCountdownTest::initTestCase()
{
    // The expected values are local wall-clock times, so the zone is fixed for every machine.
    // tzset makes the C library take up the changed variable.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // Popups are replaced by recording ones, which lets the tests count them and read their title
    // and content.
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void AssistantCountdownTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    g_strStadiumName = "星光台球";
    // Voice is on by default; the countdown test overrides this from its table after init has run.
    g_nCountdownVoice = 1;
    // Every test books under the same id 20, so a reminder remembered from an earlier case would
    // keep the next one silent.
    engine().remindedAssistants.clear();
    // A booking whose time is up is paused or finished through the actions the program registers.
    AssistantRecords::connectTimedEnds();
    RecordedPopup::shown().clear();
    // The speaker done with what earlier cases gave it.
    QTRY_VERIFY(TTsMessageClass::instance()->waiting().isEmpty());
    QCoreApplication::processEvents();
    at("11:00:00");
    // Settings 1 and 5 charge 60 around the clock, while 8 and 9 have rules by time of day. Rule
    // 82 runs from 22 to 2 and so crosses midnight. Session 10 sits at table 5, the number the
    // reminder text carries. Old notices are deleted last so that counts start at zero.
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id) values (1,5,1)",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1),(5,1,0,0,1,1,1,1,1)",
        // Time of day: 8 to 22 and 22 to 2; 9 knows only 8 to 22.
        "insert into chargeSetting (id,mode_id,starting_time) values (8,4,0),(9,4,0)",
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (11,1,0,24,60,1),"
        "(51,5,0,24,60,1),(81,8,8,22,60,1),(82,8,22,2,90,1),(91,9,8,22,60,1)",
        "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,"
        "timer,\"end\") values (10,0,0,1,0,1,5,100,'2024-05-01 10:00:00','2024-05-01 10:59:00','')",
        "insert into assistantUser (id,name,tel,type,status) values (1,'小美','13800000001',0,1),"
        "(4,'球杆','13800000004',1,1)",
        "delete from wxMessagePush",
    }));
}

void AssistantCountdownTest::cleanup()
{
    // The clock is a shared pin, so it is released here rather than left at the test's time.
    SystemClock::release();
    m_dir.reset();
}

bool AssistantCountdownTest::book(int type, const QString &start, const QString &timer, int way, int waySecond,
    int wayType, int status, int chargeId)
{
    // The user must match the type: the seed holds user 1 as type 0 and user 4 as type 1.
    const int user = type == 0 ? 1 : 4;
    // Each arg() call fills the lowest numbered marker left, so the calls must follow the order %1
    // to %10; the call with three strings fills %5 to %7 together. Qt reads %10 as marker ten, not
    // as %1 followed by a zero.
    return LocalSql::run(QStringLiteral("insert into assistantRecord (id,billing_record_id,order_id,type,status,number,"
                                        "set_meal_in_out,charge_id,setting_id,assistant_user_id,"
                                        "assistant_user_name,start_time,timer,stop_billing_second,way,way_second,"
                                        "way_type) values (20,10,100,%1,%2,0,0,%3,0,%4,'%5','%6','%7',0,%8,%9,%10)")
                             .arg(type)
                             .arg(status)
                             .arg(chargeId)
                             .arg(user)
                             .arg(type == 0 ? "小美" : "球杆", start, timer)
                             .arg(way)
                             .arg(waySecond)
                             .arg(wayType));
}

void AssistantCountdownTest::countdown_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("waySecond"); // as of 10:59:51; the pass counts to 11:00:01
    QTest::addColumn<int>("wayType");
    QTest::addColumn<int>("voice");
    QTest::addColumn<QString>("after"); // way_second, status
    QTest::addColumn<QString>("reminder"); // spoken, alarm or none
    QTest::addColumn<int>("told"); // end notices to the assistant

    // With way 0 nothing counts down: the 40 seconds stay as they are and the booking keeps
    // running, although wayType 2 would end a timed one.
    QTest::newRow("untimed") << 0 << 0 << 40 << 2 << 1 << "40 0"
                             << "none" << 0;
    // Ten seconds are taken off, so 311 becomes 301, one second too many for a reminder. The next
    // row, 310 to 300, shows that the limit itself counts.
    QTest::newRow("301 left") << 0 << 1 << 311 << 2 << 1 << "301 0"
                              << "none" << 0;
    QTest::newRow("300 left, spoken") << 0 << 1 << 310 << 2 << 1 << "300 0"
                                      << "spoken" << 0;
    QTest::newRow("300 left, voice off: alarm") << 0 << 1 << 310 << 2 << 0 << "300 0"
                                                << "alarm" << 0;
    // Exactly 0 left still falls in the reminder range and is also time up, so both happen in one
    // pass. wayType 1 pauses, giving status 3.
    QTest::newRow("0 left, pause: reminded and paused") << 0 << 1 << 10 << 1 << 1 << "0 3"
                                                        << "spoken" << 0;
    // Below zero the reminder is skipped: 5 less 10 gives -5, and only the pause remains. In the
    // next row wayType 2 ends the booking instead, giving status 2 and one notice.
    QTest::newRow("5 s over, pause: paused only") << 0 << 1 << 5 << 1 << 1 << "-5 3"
                                                  << "none" << 0;
    QTest::newRow("5 s over, end: ended and told") << 0 << 1 << 5 << 2 << 1 << "-5 2"
                                                   << "none" << 1;
    QTest::newRow("lease item ended: nobody told") << 1 << 1 << 5 << 2 << 1 << "-5 2"
                                                   << "none" << 0;
}

void AssistantCountdownTest::countdown()
{
    QFETCH(int, type);
    QFETCH(int, way);
    QFETCH(int, waySecond);
    QFETCH(int, wayType);
    QFETCH(int, voice);
    QFETCH(QString, after);
    QFETCH(QString, reminder);
    QFETCH(int, told);
    g_nCountdownVoice = voice;
    QVERIFY(book(type, "2024-05-01 10:00:00", "2024-05-01 10:59:51", way, waySecond, wayType));
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    QSignalSpy alarms(AlarmSound::instance(), &AlarmSound::played);

    QVERIFY(engine().CalculateCostHander(10, 0));

    QCOMPARE(value("select way_second || ' ' || status from assistantRecord where id = 20"), after);
    const QStringList texts = spokenTexts(spoken);
    // Speech is looked at first, so "alarm" means that nothing was spoken.
    const QString given = !texts.isEmpty() ? "spoken" : !alarms.isEmpty() ? "alarm" : "none";
    QCOMPARE(given, reminder);
    if (reminder != "none") {
        QCOMPARE(RecordedPopup::shown().size(), 1);
        QCOMPARE(RecordedPopup::shown().first().title, QStringLiteral("助教定时提醒"));
        QCOMPARE(RecordedPopup::shown().first().content, QStringLiteral("5号台，小美定时不足5分钟"));
        if (reminder == "spoken")
            QCOMPARE(texts, QStringList { "助教倒计时提醒:5号台，小美定时不足5分钟" });
    } else {
        // No reminder means no popup either, even when the pass paused or ended the booking.
        QCOMPARE(RecordedPopup::shown().size(), 0);
    }
    QCOMPARE(endNotices().size(), told);
}

void AssistantCountdownTest::remindedOncePerBooking()
{
    QVERIFY(book(0, "2024-05-01 10:00:00", "2024-05-01 10:59:51", 1, 315, 2));
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    QStringList left;
    // The passes run at 11:00:00, 11:00:10 and 11:00:20. The clock moves after the value is read,
    // so each pass takes off ten seconds: 315, 305, 295, 285.
    for (int pass = 0; pass < 3; ++pass) {
        QVERIFY(engine().CalculateCostHander(10, 0));
        left << value("select way_second from assistantRecord where id = 20");
        SystemClock::advance(10 * 1000);
    }
    // 305 is not yet within five minutes; 295 is, and is told once.
    QCOMPARE(left, (QStringList { "305", "295", "285" }));
    // Two passes fall within five minutes, at 295 and 285, yet one text and one popup are
    // expected.
    QCOMPARE(spokenTexts(spoken).size(), 1);
    QCOMPARE(RecordedPopup::shown().size(), 1);
}

void AssistantCountdownTest::endedBookingPricedToItsEndAndToldOnce()
{
    // Booked at 07:53 to end at 11:00:00; the pass finds it one second over.
    QVERIFY(book(0, "2024-05-01 07:53:00", "2024-05-01 10:59:51", 1, 9, 2));
    QVERIFY(engine().CalculateCostHander(10, 0));
    // 3 hours 7 minutes at 60 an hour, not the second past the end; the money the finish split.
    QCOMPARE(value("select status || ' ' || end_time || ' ' || printf('%.2f', assistant_money) || ' ' || "
                   "printf('%.2f', assistant_pirce + stadium_price) from assistantRecord where id = 20"),
        QStringLiteral("2 2024-05-01 11:00:00 187.00 187.00"));
    // The last part is the booked duration as hours and minutes without padding: 07:53 to 11:00 is
    // 3:7.
    QCOMPARE(endNotices(), QStringList { "13800000001 2024-05-01 11:00:00 3:7" });

    // Ten seconds later the finished booking must stay untouched: no second notice, and the price
    // still 187.00.
    SystemClock::advance(10 * 1000);
    QVERIFY(engine().CalculateCostHander(10, 0));
    QCOMPARE(endNotices().size(), 1);
    QCOMPARE(value("select status || ' ' || printf('%.2f', assistant_money) from assistantRecord where id = 20"),
        QStringLiteral("2 187.00"));
}

void AssistantCountdownTest::checkoutPricingEndsNothing()
{
    // The checkout prices the bill inside its own work: the booking is priced to the end of its
    // countdown but not ended there (nothing would send its notices).
    QVERIFY(book(0, "2024-05-01 07:53:00", "2024-05-01 10:59:51", 1, 9, 2));
    engine().CalculateCostForCheckout(10, 1.0, 0);
    // Status 0 shows the booking still running, while the price already stops at 11:00:00: 187
    // minutes at 60 an hour.
    QCOMPARE(value("select status || ' ' || printf('%.2f', assistant_money) from assistantRecord where id = 20"),
        QStringLiteral("0 187.00"));
    QCOMPARE(endNotices().size(), 0);
}

void AssistantCountdownTest::pauseByWindow_data()
{
    QTest::addColumn<int>("chargeId");
    QTest::addColumn<QStringList>("pauses"); // "from|to"
    QTest::addColumn<QStringList>("rows"); // Date|start|end|stopBillingSecond
    QTest::addColumn<int>("paused"); // seconds added to the booking's paused seconds

    // The hour is cut at 22:00 into 1800 seconds for each window. The window from 22 to 2 is
    // stored under its part before midnight, as 22 to 24.
    QTest::newRow("21:30-22:30 over two windows")
        << 8 << QStringList { "2024-05-01 21:30:00|2024-05-01 22:30:00" }
        << QStringList { "2024-05-01|8|22|1800", "2024-05-01|22|24|1800" } << 3600;
    // Midnight splits the same rule into two rows with their own dates: 600 seconds under 22 to 24
    // on the first day, 1200 under 0 to 2 on the next.
    QTest::newRow("23:50-00:20 over midnight")
        << 8 << QStringList { "2024-05-01 23:50:00|2024-05-02 00:20:00" }
        << QStringList { "2024-05-01|22|24|600", "2024-05-02|0|2|1200" } << 1800;
    // Setting 9 has no rule after 22:00, so this half hour creates no row and adds nothing to the
    // paused seconds.
    QTest::newRow("outside every window") << 9 << QStringList { "2024-05-01 23:00:00|2024-05-01 23:30:00" }
                                          << QStringList() << 0;
    // Both pauses share day and window, so 600 and 300 seconds end up in one row of 900.
    QTest::newRow("a second pause adds to its row")
        << 8 << QStringList { "2024-05-01 09:00:00|2024-05-01 09:10:00", "2024-05-01 10:00:00|2024-05-01 10:05:00" }
        << QStringList { "2024-05-01|8|22|900" } << 900;
}

void AssistantCountdownTest::pauseByWindow()
{
    QFETCH(int, chargeId);
    QFETCH(QStringList, pauses);
    QFETCH(QStringList, rows);
    QFETCH(int, paused);
    // Status 3 books the assistant as already paused, and way 0 keeps a countdown out of the
    // result.
    QVERIFY(book(0, "2024-05-01 08:00:00", "2024-05-01 08:00:00", 0, 0, 0, 3, chargeId));
    for (const QString &pause : pauses) {
        const QStringList span = pause.split('|');
        // The record is loaded again for each pause, so the second call works from what the first
        // one stored. The timer then marks where the pause began, and the second argument where it
        // stopped.
        AssistantRecordInfo info = engine().loadAssistantRecord(20);
        info.timer = span[0];
        engine().accumulateAssistantPause(info, span[1]);
    }
    QCOMPARE(LocalSql::column("select Date || '|' || start || '|' || \"end\" || '|' || stopBillingSecond from "
                              "timePauseByDivided where type = 1 and billingRecordId = 20 order by Date, start"),
        rows);
    QCOMPARE(value("select stop_billing_second from assistantRecord where id = 20").toInt(), paused);
}

void AssistantCountdownTest::sessionPauseByWindow()
{
    // Session 10 is put on the time-of-day setting 8. Session 11 has the same type and timer but
    // setting 1, and is expected to leave no rows.
    QVERIFY(LocalSql::runAll({ "update billingRecord set type = 4, charge_id = 8, timer = '2024-05-01 21:30:00' "
                               "where id = 10",
        "insert into billingRecord (id,type,charge_id,setting_id,timer) values (11,4,1,0,'2024-05-01 21:30:00')" }));
    engine().modeId4StopBilling(10, "2024-05-01 22:30:00");
    engine().modeId4StopBilling(11, "2024-05-01 22:30:00");
    // The session's timer does not move: the same span again is booked again.
    engine().modeId4StopBilling(10, "2024-05-01 22:30:00");
    // Each call adds 1800 seconds on either side of 22:00, so two calls on session 10 make 3600
    // per window.
    QCOMPARE(LocalSql::column("select billingRecordId || '|' || start || '|' || \"end\" || '|' || stopBillingSecond "
                              "from timePauseByDivided where type = 0 order by start"),
        (QStringList { "10|8|22|3600", "10|22|24|3600" }));
}

void AssistantCountdownTest::rowDrivenRepricing()
{
    // A running booking since 10:00 whose pause-at-end countdown ran out 5 minutes ago.
    QVERIFY(book(0, "2024-05-01 10:00:00", "2024-05-01 10:50:00", 1, 300, 1));
    QSqlQuery q(g_dbLocal);
    // The engine method takes its input from this result set, so the joined table number, the
    // phone and the aliased names must be selected along with the record. The query is handed over
    // unstepped, still before its first row.
    QVERIFY(q.exec("select assistantRecord.*, 0 as member, 0 as level_id, assistant_user_name as assistant_name, "
                   "billingRecord.poolNumber, assistantUser.tel from assistantRecord join billingRecord on "
                   "billingRecord.id = assistantRecord.billing_record_id join assistantUser on assistantUser.id = "
                   "assistantRecord.assistant_user_id"));
    const QDateTime now = SystemClock::now();
    engine().recalculateAssistantRows(q, now.toString("yyyy-MM-dd hh:mm:ss"), now.toSecsSinceEpoch());
    // Here the count runs to the given time itself: 10:50:00 to 11:00:00 is 600 seconds, and 300
    // less 600 is -300. The booking is paused with its timer moved to 11:00:00, and 60.00 is the
    // full hour since 10:00, including the five minutes after the countdown ran out.
    QCOMPARE(value("select way_second || ' ' || status || ' ' || timer || ' ' || printf('%.2f', assistant_money) "
                   "from assistantRecord where id = 20"),
        QStringLiteral("-300 3 2024-05-01 11:00:00 60.00"));
}

QTEST_MAIN(AssistantCountdownTest)
#include "AssistantCountdownTest.moc"
