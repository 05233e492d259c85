/*
 * Checks that reminders stored through Xprinter are armed in ReminderScheduler and go off at the
 * right second, and that the message list and its confirmations answer correctly. Requests go in
 * as JSON or rows go in by SQL, the pinned clock is moved on, and the outcome is read from the
 * scheduler's signals, the replies and the tables. The scheduler, the clock and the g_ globals
 * outlive a single test, so init() and cleanup() bring the scheduler and clock back to a known
 * state around each one. A new database for each run lets the tests rely on ids counting from 1.
 */
#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/SystemClock.h"
#include "services/jobs/ReminderScheduler.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using LocalSql::rows;
using LocalSql::run;

// Expected times and delays in these tests count from this moment: a reminder for 09:45 the same
// day is 45 minutes away.
const QDateTime kStart(QDate(2026, 12, 15), QTime(9, 0, 0));

// A reply without a status reads as 0, so it fails a comparison with 200 or with 400.
int status(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt();
}

// Type 0 goes with a date and minute ("2026-12-15 09:30"), type 1 with a time of day alone
// ("09:30"); mixed forms are passed on purpose to see them refused.
QJsonObject reminder(int type, const QString &time, const QString &text)
{
    return QJsonObject{{"remindType", type}, {"remindTime", time}, {"remindText", text}};
}

} // namespace

// Reminders kept by the cashier go off at their time by the program's clock, once or every day;
// the message list of the remote terminals' requests is read and confirmed.
class RemindersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void storedAndArmed_data();
    void storedAndArmed();
    void dailyOnTwoDays();
    void movedAndDeleted();
    void farAhead();
    void remoteReminderFires();
    void armedAtStart();
    void reminderList();

    void messageList();
    void confirmations();

private:
    // Moves the clock on by `secs` and lets what is due go off.
    void advance(qint64 secs);

    // Held by pointer so that init() can build a new directory and database for each test and each
    // data row.
    std::unique_ptr<TestAppDir> m_dir;
    // Records what the scheduler signals from init() onwards; the counts in a test are totals
    // since then, not since the last advance().
    std::unique_ptr<QSignalSpy> m_fired;
};

void RemindersTest::initTestCase()
{
    g_strWebSocketUrl = QStringLiteral("ws://127.0.0.1:1/"); // nothing answers there
}

void RemindersTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strWebSocketUrl = QStringLiteral("ws://127.0.0.1:1/");
    SystemClock::pin(kStart);
    // The scheduler is one object for the whole program. A reminder left armed by an earlier test
    // would otherwise be counted by the spy made next.
    ReminderScheduler::instance().cancelAll();
    m_fired = std::make_unique<QSignalSpy>(&ReminderScheduler::instance(), &ReminderScheduler::fired);
}

// Reminders are dropped first, while the clock is still pinned and the database still exists, so
// that none is left to fall due once either is gone.
void RemindersTest::cleanup()
{
    ReminderScheduler::instance().cancelAll();
    m_fired.reset();
    SystemClock::release();
    m_dir.reset();
}

void RemindersTest::cleanupTestCase() {}

// Calling fireDue() directly makes the firing part of this call, with no wait for the event loop.
// Zero seconds is a valid argument: it fires what is due at the present moment. The product with
// 1000 is taken in 64 bits, which the 36 days of farAhead() need.
void RemindersTest::advance(qint64 secs)
{
    SystemClock::advance(secs * 1000);
    ReminderScheduler::instance().fireDue();
}

void RemindersTest::storedAndArmed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("replyStatus");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("firesAfterMinutes"); // -1: not in the next two days

    QTest::newRow("once, later today") << 0 << "2026-12-15 09:30" << 200 << true << 30;
    QTest::newRow("once, now") << 0 << "2026-12-15 09:00" << 200 << true << 0;
    // A one-off reminder whose time has passed is still accepted and stored; it just never gets
    // armed.
    QTest::newRow("once, passed") << 0 << "2026-12-15 08:00" << 200 << false << -1;
    QTest::newRow("daily, later today") << 1 << "09:45" << 200 << true << 45;
    // From 09:00 today to 08:00 tomorrow is 23 hours, hence 23 * 60 minutes.
    QTest::newRow("daily, passed today: tomorrow") << 1 << "08:00" << 200 << true << 23 * 60;
    // The rows from here on must be refused: the format has to match the type exactly, so even
    // added seconds are too much for a one-off reminder.
    QTest::newRow("once with seconds") << 0 << "2026-12-15 09:30:00" << 400 << false << -1;
    QTest::newRow("once as a time of day") << 0 << "09:30" << 400 << false << -1;
    QTest::newRow("daily, no such hour") << 1 << "25:00" << 400 << false << -1;
    QTest::newRow("no such kind") << 2 << "09:30" << 400 << false << -1;
}

// Takes each row through the reply, the stored record, the armed state and the moment of firing.
// The apostrophe in the text shows that it reaches the table unharmed by SQL quoting.
void RemindersTest::storedAndArmed()
{
    QFETCH(int, type);
    QFETCH(QString, time);
    QFETCH(int, replyStatus);
    QFETCH(bool, armed);
    QFETCH(int, firesAfterMinutes);

    Xprinter page;
    const QJsonObject reply = page.insertmesRemind(reminder(type, time, QStringLiteral("王's 台球课")));
    QCOMPARE(status(reply), replyStatus);
    // The caller is not told the id. The checks below use 1 because the table was empty before.
    QVERIFY(!reply.contains(QStringLiteral("id")));
    // Read before the reply is judged, so that a refused request is also shown to have left no
    // row.
    const QStringList stored = rows("select id, remindType, remindTime, remindText, dateTime, status from mesRemind");
    if (replyStatus != 200) {
        QCOMPARE(stored, QStringList());
        return;
    }
    // The creation time comes from the pinned clock, not the computer's, and a new reminder starts
    // with status 0.
    QCOMPARE(stored, QStringList{QStringLiteral("1|%1|%2|王's 台球课|2026-12-15 09:00:00|0").arg(type).arg(time)});
    QCOMPARE(ReminderScheduler::instance().armed(1), armed);

    // Stops one second short of the due time and then takes the last second: for 30 minutes that
    // is 1799 seconds with no signal, then 1 more with one.
    if (firesAfterMinutes > 0) {
        advance(firesAfterMinutes * 60 - 1);
        QCOMPARE(m_fired->count(), 0);
    }
    advance(firesAfterMinutes > 0 ? 1 : 0);
    if (firesAfterMinutes < 0) {
        advance(2 * 86400);
        QCOMPARE(m_fired->count(), 0);
        return;
    }
    QCOMPARE(m_fired->count(), 1);
    QCOMPARE(m_fired->at(0).at(1).toString(), QStringLiteral("王's 台球课"));
    // Firing sets the stored status to 1, for daily reminders as well as for one-off ones.
    QCOMPARE(rows("select status from mesRemind"), QStringList{"1"});
}

void RemindersTest::dailyOnTwoDays()
{
    Xprinter page;
    QCOMPARE(status(page.insertmesRemind(reminder(1, "09:30", "擦球杆"))), 200);
    advance(30 * 60);
    QCOMPARE(m_fired->count(), 1);
    // 86399 seconds after the first firing it is 09:29:59 on the 16th, so the count must still be
    // 1. The next second brings the second firing, which arms the 17th.
    advance(86400 - 1);
    QCOMPARE(m_fired->count(), 1);
    advance(1);
    QCOMPARE(m_fired->count(), 2);
    QCOMPARE(ReminderScheduler::instance().dueAt(1), QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
}

void RemindersTest::movedAndDeleted()
{
    Xprinter page;
    // Both reminders share ten o'clock, so that after the move and the deletion a single silent
    // hour proves both changes.
    QCOMPARE(status(page.insertmesRemind(reminder(0, "2026-12-15 10:00", "换台呢"))), 200);
    QCOMPARE(status(page.insertmesRemind(reminder(0, "2026-12-15 10:00", "进货"))), 200);
    // Moved to eleven with a new text: ten o'clock passes quietly, eleven speaks the new text once.
    QCOMPARE(page.updatemesRemind(QJsonObject{{"id", 1}, {"remindType", 0}, {"remindTime", "2026-12-15 11:00"}, {"remindText", "换台布"}}),
             (QJsonObject{{"status", 200}, {"message", "修改成功"}}));
    QCOMPARE(page.deletemesRemind(2), (QJsonObject{{"status", 200}, {"message", "删除成功"}}));
    advance(3600);
    QCOMPARE(m_fired->count(), 0);
    advance(3600);
    QCOMPARE(m_fired->count(), 1);
    QCOMPARE(m_fired->at(0).at(1).toString(), QStringLiteral("换台布"));
    QCOMPARE(rows("select id, remindText, status from mesRemind"), QStringList{"1|换台布|1"});

    // Updating a reminder that is not there stores and arms nothing.
    QCOMPARE(status(page.updatemesRemind(QJsonObject{{"id", 9}, {"remindType", 0}, {"remindTime", "2026-12-15 12:00"}, {"remindText", "x"}})), 200);
    QVERIFY(!ReminderScheduler::instance().armed(9));
    QCOMPARE(status(page.updatemesRemind(QJsonObject{{"id", 1}, {"remindType", 0}, {"remindTime", "12:00"}})), 400);
}

void RemindersTest::farAhead()
{
    // Thirty-six days: past what one timer can wait, reached in steps.
    Xprinter page;
    // 36 days are 3,110,400,000 ms, more than the 2,147,483,647 a 32-bit timer interval can hold.
    // The short real wait that follows lets the event loop run, where a wrapped interval would
    // show itself as an early signal.
    QCOMPARE(status(page.insertmesRemind(reminder(0, "2027-01-20 09:00", "年检"))), 200);
    QTest::qWait(50);
    QCOMPARE(m_fired->count(), 0);
    advance(36LL * 86400 - 60);
    QCOMPARE(m_fired->count(), 0);
    advance(60);
    QCOMPARE(m_fired->count(), 1);
}

void RemindersTest::remoteReminderFires()
{
    // A remote terminal's command runs on an object made for it alone; the reminder outlives it.
    {
        Xprinter temporary;
        QCOMPARE(status(temporary.insertmesRemind(reminder(0, "2026-12-15 09:00", "远程提醒"))), 200);
    }
    // advance() is not used here: the reminder is due at once, and the scheduler has to fire it
    // from the event loop, which this macro keeps running while it waits.
    QTRY_COMPARE(m_fired->count(), 1);
    QCOMPARE(rows("select status from mesRemind"), QStringList{"1"});
}

void RemindersTest::armedAtStart()
{
    // The rows go in by SQL, past Xprinter, so the scheduler knows nothing of them until
    // Initialize is constructed below.
    QVERIFY(run("insert into mesRemind (id,remindType,remindTime,remindText,dateTime,status) values "
                "(1,1,'10:00','daily ahead','',1),(2,1,'08:00','daily passed','',1),"
                "(3,0,'2026-12-16 08:00','once pending','',0),(4,0,'2026-12-16 08:00','once done','',1),"
                "(5,1,'soon','daily unreadable','',0)"));
    g_nBillingTimer = 3600;
    g_strStadiumId = QStringLiteral("7");
    Initialize shell(nullptr, 1);
    ReminderScheduler &s = ReminderScheduler::instance();
    QCOMPARE(s.dueAt(1), QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    QCOMPARE(s.dueAt(2), QDateTime(QDate(2026, 12, 16), QTime(8, 0)));
    QCOMPARE(s.dueAt(3), QDateTime(QDate(2026, 12, 16), QTime(8, 0)));
    QVERIFY(!s.armed(4));
    QVERIFY(!s.armed(5));
    // Daily reminder 1 is still to come today, so its status goes back from 1 to 0. Number 2 has
    // had its time today and keeps 1, though it is armed for tomorrow.
    QCOMPARE(rows("select id, status from mesRemind"), (QStringList{"1|0", "2|1", "3|0", "4|1", "5|0"}));
}

void RemindersTest::reminderList()
{
    QVERIFY(run("insert into mesRemind (id,remindType,remindTime,remindText,dateTime,status) values "
                "(1,1,'10:00','a','2026-12-14 09:00:00',1),(2,0,'2026-12-16 08:00','b','2026-12-15 08:00:00',0),"
                "(3,0,'2026-12-17 08:00','c','2026-12-13 08:00:00',0)"));
    Xprinter page;
    // The rows come as an object keyed "0", "1" and so on. Asking for each index in turn keeps the
    // reply's order, where walking the keys would follow their text order.
    auto ids = [](const QJsonObject &reply) {
        QStringList out;
        const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
        for (int i = 0; i < data.size(); ++i)
            out << QString::number(data.value(QString::number(i)).toObject().value(QStringLiteral("id")).toInt());
        return out;
    };
    // Status 2 selects both states. The order is newest creation time first: the 15th, 14th and
    // 13th give 2, 1, 3.
    const QJsonObject all = page.selectmesRemind(QJsonObject{{"status", 2}, {"page", QJsonObject{{"page", 1}, {"limit", 10}}}});
    QCOMPARE(ids(all), (QStringList{"2", "1", "3"}));
    QCOMPARE(all.value(QStringLiteral("total")).toInt(), 3);
    // Rows 2 and 3 are waiting; one row a page puts 3 on page two, while the total still counts
    // both.
    const QJsonObject waiting = page.selectmesRemind(QJsonObject{{"status", 0}, {"page", QJsonObject{{"page", 2}, {"limit", 1}}}});
    QCOMPARE(ids(waiting), QStringList{"3"});
    QCOMPARE(waiting.value(QStringLiteral("total")).toInt(), 2);
    // Without a page there are no rows, only the count.
    const QJsonObject bare = page.selectmesRemind(QJsonObject{{"status", 2}});
    QCOMPARE(ids(bare), QStringList());
    QCOMPARE(bare.value(QStringLiteral("total")).toInt(), 3);
}

void RemindersTest::messageList()
{
    QVERIFY(run("insert into message (id,event,eventType,poolNumber,commodity,isRead,time) values "
                "(1,'app端点单提醒',3,'中式-1','可乐',0,'2026-12-15 08:00:00'),"
                "(2,'其它',1,'中式-2','',1,'2026-12-15 08:30:00'),"
                "(3,'app端点单提醒',3,'中式-3','雪碧',0,'2026-12-15 08:45:00')"));
    Xprinter page;
    // Unlike the reminder list, this one without a page still returns a row: the newest unread
    // message, with the total of unread ones beside it.
    const QJsonObject newest = page.selectmessage(QJsonObject{{"status", 0}});
    QCOMPARE(newest.value(QStringLiteral("data")).toObject().size(), 1);
    QCOMPARE(newest.value(QStringLiteral("data")).toObject().value("0").toObject().value("id").toInt(), 3);
    QCOMPARE(newest.value(QStringLiteral("total")).toInt(), 2);
    const QJsonObject all = page.selectmessage(QJsonObject{{"status", 2}, {"page", QJsonObject{{"page", 1}, {"limit", 5}}}});
    QCOMPARE(all.value(QStringLiteral("total")).toInt(), 3);
    QCOMPARE(all.value(QStringLiteral("data")).toObject().value("2").toObject().value("id").toInt(), 1);
}

void RemindersTest::confirmations()
{
    QVERIFY(run("insert into stadium (id,name,pop) values (7,'星河',1)"));
    QVERIFY(run("insert into message (id,event,eventType,poolNumber,commodity,isRead,time) values "
                "(1,'a',3,'中式-1','',0,'2026-12-15 08:00:00'),(2,'b',3,'中式-2','',0,'2026-12-15 08:10:00'),"
                "(3,'c',3,'中式-3','',0,'2026-12-15 08:20:00')"));
    // This global outlives a test. At 0, message 3 counts as not yet carried and must come with
    // the first announcement.
    g_nLastMessageId = 0;
    QSignalSpy pushed(WebsocketC::instance(), &WebsocketC::mespops);
    Xprinter page;
    // Fetches the latest signal at each call, so the same name serves after every further push.
    auto last = [&] { return pushed.last(); };

    QCOMPARE(page.updatemessage(1), (QJsonObject{{"status", 200}, {"message", "确认成功"}}));
    QCOMPARE(pushed.count(), 1);
    QCOMPARE(last().at(0).toJsonObject(), (QJsonObject{{"pop", 1}, {"mestotal", 2}}));
    QCOMPARE(last().at(1).toJsonObject().value(QStringLiteral("id")).toInt(), 3);
    // The newest unread message has been carried once; the next announcement carries nothing.
    QCOMPARE(page.updatemessage(2), (QJsonObject{{"status", 200}, {"message", "确认成功"}}));
    QCOMPARE(last().at(0).toJsonObject(), (QJsonObject{{"pop", 1}, {"mestotal", 1}}));
    QCOMPARE(last().at(1).toJsonObject(), QJsonObject());
    // An unknown id gets the same reply as a known one and still causes an announcement, the
    // third.
    QCOMPARE(page.updatemessage(99), (QJsonObject{{"status", 200}, {"message", "确认成功"}}));
    QCOMPARE(pushed.count(), 3);
    // Id 0 names no message: it switches the automatic pop-up on and sets pop to 1 in the message
    // rows.
    QCOMPARE(page.updatemessage(0), (QJsonObject{{"status", 200}, {"message", "开启自动弹出此功能成功"}}));
    QCOMPARE(rows("select distinct pop from message"), QStringList{"1"});

    QCOMPARE(page.setmessageAllRead(), (QJsonObject{{"status", 200}, {"message", "确认全部已读成功"}}));
    QCOMPARE(last().at(0).toJsonObject(), (QJsonObject{{"pop", 1}, {"mestotal", 0}}));
    QCOMPARE(last().at(1).toJsonObject(), QJsonObject());
    QCOMPARE(rows("select count(*) from message where isRead = 0"), QStringList{"0"});
}

// Supplies main() for this test program. The class is declared in a .cpp file, so the code moc
// generates for it has to be included below.
QTEST_MAIN(RemindersTest)
#include "RemindersTest.moc"
