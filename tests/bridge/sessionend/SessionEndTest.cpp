/*
 * Drives the ending, continuing and quick settling of a table session through BillingRecord and
 * checks what this leaves in the local database, on the light relay and among the timers.
 * initTestCase builds the database, the relay board and the light link once, in an order that
 * matters; init pins the clock and resets the main tables before each case. A case typically seeds
 * a record with insertSession, makes the call with a JSON request, then compares the reply, the
 * rows read as text and the frames the board received. The calls work on process-wide state such
 * as the open database, the blink settings and the named timers, so what init and cleanup do not
 * reset carries over into the next case.
 */
#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/lights/LightLink.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "support/LocalSql.h"
#include "support/RecordedPopup.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// The instant that init pins as the present, in local time. Expected times are written as offsets
// from it, and a case moves billing time on by pinning kNow plus some seconds.
const QDateTime kNow(QDate(2024, 5, 1), QTime(20, 0, 0));
// Zero-padded with the biggest unit first, so comparing two such texts in SQL orders them by time.
// endAndContinue relies on that when it looks for an end later than at(0).
const QString kFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// Table 1 sits on relay 10 of the board.
const QString kOn = QStringLiteral("AA AA 0A 33 94 E3");
// The two frames differ in the fourth byte alone. They are compared as text, so spacing and
// capitals must match what the board hands back.
const QString kOff = QStringLiteral("AA AA 0A 44 94 E3");

QString at(qint64 seconds)
{
    // Negative offsets reach into the past: at(-3600) is 2024-05-01 19:00:00 and at(1200) is
    // 2024-05-01 20:20:00.
    return kNow.addSecs(seconds).toString(kFormat);
}

QJsonObject json(const char *text)
{
    // Text that does not parse yields an empty object and no error, so a slip in a literal shows
    // up only as a failed comparison or as a request without its keys.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QString value(const QString &sql)
{
    // A query without rows gives an empty string, which toInt turns into 0. Checks that rows are
    // gone therefore ask for count(*), which yields a row in either case.
    return LocalSql::column(sql).value(0);
}

// Every row of the tables an end or a continue may touch, as text.
QString tablesDump()
{
    // The table sql, the queue for the cloud, is dumped too, so a refused or failed operation must
    // not even queue a change. The error table stays out, because a failed write is expected to
    // add to it.
    QString out;
    for (const char *table : { "billingRecord", "orders", "stopRecord", "billingRecordFlash",
             "assistantRecord", "assistantUser", "timePauseByDivided", "poolTable", "sql" }) {
        // SQLite promises no order without an order clause; sorting by rowid keeps the text
        // identical as long as the rows are.
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("select * from %1 order by rowid").arg(table)))
            return QStringLiteral("unreadable ") + table;
        out += table + QStringLiteral(":\n");
        while (q.next()) {
            // NULL is spelled out because toString makes it as blank as an empty text, and a
            // change from one to the other would go unnoticed.
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
            out += cells.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

} // namespace

// Ending a table session to await payment and continuing it on a pinned clock, with the light
// at a relay board on a pseudo-terminal; the checkout flash of the smart screen; the refusals
// and the failed writes that must leave everything as it was; the timers that a restart brings
// back; the temporary light of an ended table; the reminders of a record.
class SessionEndTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase and cleanupTestCase once, init and cleanup around every data row,
    // and a function ending in _data before the test it names. cleanup also runs after a failed
    // row, so undoing belongs there and not at the end of a test.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void endAndContinue_data();
    void endAndContinue();
    void continueOfTimeOfDayPricing();
    void refusals_data();
    void refusals();
    void smartScreenEndBlinksUntilContinued();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void quickSettlePricesTheOrder();
    void restartRestoresTimers_data();
    void restartRestoresTimers();
    void longLeaveWaitsInSteps();
    void temporaryLight_data();
    void temporaryLight();
    void remindersAndSnapshots();

private:
    // Sends a frame no table uses and answers what the board received before it.
    QStringList framesUpToMarker();
    // The defaults give a countdown with its full 600 seconds left and charge setting 1;
    // continueOfTimeOfDayPricing passes 2 to reach the other setting.
    void insertSession(int type, int waySecond = 600, int chargeId = 1);

    // One directory and one database serve the whole run, unlike the clock and the board, which
    // init resets for each case.
    std::unique_ptr<TestAppDir> m_dir;
    RelayBoard m_board;
};

void SessionEndTest::initTestCase()
{
    // Local time now follows one fixed zone whatever the host uses; tzset makes the C library read
    // the changed TZ.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // The board has to run first because its port goes into the configuration, and the light link
    // is opened further down, once that configuration is written.
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
    m_dir->setConfig("CHOOSE_COM", "TYPE", 1);
    m_dir->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
    // endAndContinue expects this name in end_admin_id after an end and a blank there after a
    // continue.
    g_strOperatorName = QStringLiteral("收银员甲");
    // Both charge settings have a single rule from hour 0 to 24 at a price of 60 and differ only
    // in mode_id. Sessions use setting 1 unless insertSession is told otherwise.
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (2,4,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (21,2,0,24,60)",
        "insert into assistantUser (id,name,status) values (3,'小李',1)",
    }));
    QVERIFY(LightLink::open());
    // The process's first object has done its start-up work before the cases set the venue.
    BillingRecord first;
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void SessionEndTest::init()
{
    // An earlier case may have left the clock up to twenty minutes ahead, while at() and the
    // seeded rows take kNow as the present.
    SystemClock::pin(kNow);
    // With both at zero no end starts a blinking light; the cases that need the flash set them
    // themselves.
    g_nOutTip = 0;
    g_nOutTable = 0;
    // Table 1 carries the number 8. Order 101 starts at status 6, the value that an end changes to
    // 0 and a continue brings back.
    QVERIFY(LocalSql::runAll({
        "delete from billingRecord",
        "delete from orders",
        "delete from stopRecord",
        "delete from assistantRecord",
        "delete from billingRecordFlash",
        "delete from timePauseByDivided",
        "delete from poolTable",
        "delete from sql",
        "delete from error",
        "update assistantUser set status = 1",
        "insert into poolTable (id,number,alias,pool_table_type_id,comNumber,comChannel,is_free,fee_time) "
        "values "
        "(1,8,'',1,10,1,0,'')",
        "insert into orders (id,type,status) values (101,1,6)",
    }));
    // Cleared last, so that frames left over from the case before do not count for this one.
    m_board.clear();
}

void SessionEndTest::cleanup()
{
    // The timer manager outlives the case, and a tick works on the database and the light, so a
    // timer left running could disturb the next case. The names join a fixed prefix with the id of
    // the record or the assistant.
    for (const char *name : { "billingRecordFlash41", "billingRecordFlash42", "billingRecordFlash43",
             "AddAssistant1", "AddAssistant2", "AddAssistant5" })
        TimerMgr::GetInstance().stopTimer(name);
    // A trigger left behind would go on refusing its statement in the cases that follow. Only
    // failedWriteChangesNothing creates one, hence the if exists.
    LocalSql::run("drop trigger if exists refuse");
}

void SessionEndTest::cleanupTestCase()
{
    // The popup factory and the pinned clock belong to the whole process, so both are undone
    // before the directory goes.
    NotifyManager::instance()->setPopupFactory(nullptr);
    SystemClock::release();
    m_dir.reset();
}

QStringList SessionEndTest::framesUpToMarker()
{
    // Because the marker is sent last, an empty answer means that nothing was sent before it, not
    // that a frame is still on its way. Each call answers only what came since the one before.
    return m_board.framesUpToMarker();
}

// Record 41 on table 1, opened an hour ago, last priced ten seconds ago, 300 seconds already
// stopped, timed to stop (way_type 2) with `waySecond` left at that pricing; a paused one
// (type 4) has its pause open since five minutes; an assistant serves.
void SessionEndTest::insertSession(int type, int waySecond, int chargeId)
{
    // The record's number 1 equals the table's id, and poolNumber '8' its number. The arg call
    // with two values fills the lowest markers left, %2 and %3, and the next two fill %4 and %5,
    // so the chain has to follow the numbering.
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,"
                       "poolNumber,order_id,start,timer,\"end\",endTime,stop_billing_second,way,"
                       "way_type,way_second,total_way_second,set_meal_in_out) values (41,%1,0,%4,0,1,"
                       "'8',101,'%2','%3','',0,300,1,2,%5,600,0)")
            .arg(type)
            .arg(at(-3600), at(-10))
            .arg(chargeId)
            .arg(waySecond)));
    // This row has a start but no end, which makes it the open pause that ending the session must
    // close. From at(-300) to kNow it comes to 300 seconds.
    if (type == 4)
        QVERIFY(LocalSql::run(
            QStringLiteral("insert into stopRecord (switchType,type,status,parent_id,name,start) "
                           "values (0,0,0,41,'8','%1')")
                .arg(at(-300))));
    // Status 0 is one of the two values, 0 and 3, that endAndContinue no longer accepts on this
    // row once the session has ended.
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into assistantRecord (id,billing_record_id,assistant_user_id,status,"
                       "charge_id,start_time,timer,number) values (61,41,3,0,0,'%1','%1',0)")
            .arg(at(-1800))));
}

void SessionEndTest::endAndContinue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonObject>("finish");
    QTest::addColumn<QJsonObject>("resume");
    // The countdown left at the last pricing, ten seconds before the end. A value of -20 has
    // become -30 by then, so the running row expects 300 + 30 = 330 stopped seconds, while a
    // paused one adds just the ten, 300 + 10 = 310.
    QTest::addColumn<int>("waySecond");
    QTest::addColumn<qint64>("stoppedAtEnd");

    const QJsonObject byId = json(R"({"id":41})");
    // The rows also vary how the record is named: an id as number or as text, an order_id alone,
    // and an order_id next to an id of 0, which then leaves the choice to the order.
    QTest::newRow("running, by record") << 0 << byId << json(R"({"id":"41"})") << 600 << qint64(300);
    // The open pause joins the stopped seconds from its last pricing ten seconds ago.
    QTest::newRow("paused, by order")
        << 4 << json(R"({"order_id":101})") << json(R"({"id":0,"order_id":101})") << 600 << qint64(310);
    // Timed to stop 30 seconds ago: billed up to its timed end, the overrun stopped once.
    QTest::newRow("running past its timed stop") << 0 << byId << byId << -20 << qint64(330);
    // A paused session's countdown stands still: nothing more to stop.
    QTest::newRow("paused past its timed stop") << 4 << byId << byId << -20 << qint64(310);
}

void SessionEndTest::endAndContinue()
{
    QFETCH(int, type);
    QFETCH(QJsonObject, finish);
    QFETCH(QJsonObject, resume);
    QFETCH(int, waySecond);
    QFETCH(qint64, stoppedAtEnd);
    insertSession(type, waySecond);

    QCOMPARE(BillingRecord().poolBillingFinish(finish),
        json(R"({"status":200,"message":"操作成功，请及时结账"})"));
    // The end is stored twice, as local text in "end" and as epoch seconds in endTime, and both
    // must name the same instant. Type 7 is the state of a session awaiting payment.
    QCOMPARE(
        value("select type||'|'||\"end\"||'|'||endTime||'|'||end_admin_id from billingRecord where id = 41"),
        QStringLiteral("7|%1|%2|收银员甲").arg(at(0)).arg(kNow.toSecsSinceEpoch()));
    QCOMPARE(
        value("select status||'|'||update_time from orders where id = 101"), QStringLiteral("0|") + at(0));
    QCOMPARE(value("select count(*) from assistantRecord where id = 61 and status in (0,3)"), QString("0"));
    // A paused session's pause ends with it.
    QCOMPARE(value("select count(*) from stopRecord where switchType = 0"), QString("0"));
    // The pause row counts its full 300 seconds, yet only the last ten are new to
    // stop_billing_second, since the pricing at at(-10) already covers the others.
    if (type == 4)
        QCOMPARE(value("select \"end\"||'|'||second from stopRecord where parent_id = 41 and type = 0"),
            at(0) + QStringLiteral("|300"));
    // One switch-off, for the paused session as well. Reading the frames here also keeps them out
    // of the later check, which must see only what the continue sent.
    QCOMPARE(framesUpToMarker(), QStringList { kOff });
    QVERIFY(!TimerMgr::GetInstance().hasTimer("billingRecordFlash41"));
    QCOMPARE(value("select stop_billing_second from billingRecord where id = 41").toLongLong(), stoppedAtEnd);
    // The end is the one that takes place: the record's own timed end did not pause it meanwhile.
    QCOMPARE(value("select count(*) from stopRecord where parent_id = 41 and type = 0 and \"end\" > '" + at(0)
                 + "'"),
        QString("0"));

    // Ended twenty minutes; that stretch is stopped time of the table.
    SystemClock::pin(kNow.addSecs(1200));
    QCOMPARE(BillingRecord().poolBillingContinue(resume), json(R"({"status":200,"message":"操作成功"})"));
    // The continue clears the end and the countdown and moves timer to the present, so that the
    // next pricing does not reach back into the ended stretch. The closing 0000 is way, way_type,
    // way_second and total_way_second run together.
    QCOMPARE(
        value("select type||'|'||\"end\"||'|'||endTime||'|'||timer||'|'||end_admin_id||'|'||way||way_type||"
              "way_second||total_way_second from billingRecord where id = 41"),
        QStringLiteral("0||0|%1||0000").arg(at(1200)));
    // The ended stretch comes on top of what the end had booked, and only once: 300 + 1200 = 1500
    // in the first row, 330 + 1200 = 1530 for the overrun.
    QCOMPARE(value("select stop_billing_second from billingRecord where id = 41").toLongLong(),
        stoppedAtEnd + 1200);
    // The ended stretch is kept as a closed pause with switchType 1. Selecting by its end,
    // at(1200), keeps the earlier pause of a paused session, closed at at(0), out of the list.
    QCOMPARE(LocalSql::column(
                 "select switchType||'|'||type||'|'||status||'|'||name||'|'||start||'|'||\"end\"||'|'||"
                 "second from stopRecord where parent_id = 41 and \"end\" = '"
                 + at(1200) + "'"),
        QStringList { QStringLiteral("1|0|0|8|%1|%2|1200").arg(at(0), at(1200)) });
    QCOMPARE(value("select status from orders where id = 101"), QString("6"));
    QCOMPARE(framesUpToMarker(), QStringList { kOn });
    // Both changes reach the cloud's mirror.
    QVERIFY(
        value("select count(*) from sql where value like '%stop_billing_second%' and value like '%type = 0%'")
            .toInt()
        == 1);
    QVERIFY(value("select count(*) from sql where value like '%stopRecord%'").toInt() >= 1);
}

// A time-of-day session priced again after its end and then continued: the whole ended
// stretch, from the end on, is booked as paused time of its rule windows.
void SessionEndTest::continueOfTimeOfDayPricing()
{
    // Charge setting 2 has mode_id 4. Its only window covers the whole day, so all of 20:00 to
    // 20:20 falls into it.
    insertSession(0, 600, 2);
    QCOMPARE(BillingRecord().poolBillingFinish(json(R"({"id":41})")).value("status").toInt(), 200);
    SystemClock::pin(kNow.addSecs(600));
    // This pricing moves the record's timer to ten minutes after the end. A continue that counted
    // from timer would book 1200 - 600 = 600 seconds; counting from the end gives the 1200
    // expected below.
    BillingMgr::GetInstance().CalculateCostHander(41, 0);
    QVERIFY(LocalSql::run("update billingRecord set timer = '" + at(600) + "' where id = 41"));
    SystemClock::pin(kNow.addSecs(1200));
    QCOMPARE(BillingRecord().poolBillingContinue(json(R"({"id":41})")).value("status").toInt(), 200);
    QCOMPARE(value("select sum(stopBillingSecond) from timePauseByDivided where type = 0 and "
                   "billingRecordId = 41"),
        QString("1200"));
    // The 300 seconds seeded by insertSession plus the 1200 of the ended stretch.
    QCOMPARE(value("select stop_billing_second from billingRecord where id = 41"), QString("1500"));
    QCOMPARE(framesUpToMarker(), (QStringList { kOff, kOn }));
}

void SessionEndTest::refusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QJsonObject>("reply");

    const QJsonObject noId = json(R"({"status":400,"message":"修改失败，未传id"})");
    const QJsonObject zero = json(R"({"status":400,"message":"修改失败，传参错误"})");
    const QJsonObject stale = json(R"({"status":400,"message":"修改失败，请刷新重试"})");
    // All three operations must judge ids alike, so each meets a missing, a zero and a non-numeric
    // one. The text "41 or 1=1" has to be refused as a whole and not be read as 41, a record that
    // does exist.
    for (const char *op : { "finish", "continue", "quick" }) {
        QTest::addRow("%s without ids", op) << op << 0 << json(R"({"server":4})") << noId;
        QTest::addRow("%s with zero ids", op) << op << 0 << json(R"({"id":0,"order_id":0})") << zero;
        QTest::addRow("%s with an id that is no number", op)
            << op << 0 << json(R"({"id":"41 or 1=1"})") << zero;
    }
    QTest::newRow("finish of no record") << "finish" << 0 << json(R"({"id":42})") << stale;
    QTest::newRow("finish of a parked record") << "finish" << 5 << json(R"({"id":41})") << stale;
    // A second end has its own status, 201, but like the refusals it may not change a row or
    // switch the light.
    QTest::newRow("finish again") << "finish" << 7 << json(R"({"id":41})")
                                  << json(R"({"status":201,"message":"重复结束"})");
    QTest::newRow("continue of a running record") << "continue" << 0 << json(R"({"id":41})") << stale;
    // For a quick settle, id names the order and not a record, so order_id alone does not count,
    // and 999 is an order that init never creates.
    QTest::newRow("quick settle naming only an order") << "quick" << 7 << json(R"({"order_id":101})") << zero;
    QTest::newRow("quick settle of no order") << "quick" << 0 << json(R"({"id":999})") << stale;
}

void SessionEndTest::refusals()
{
    QFETCH(QString, operation);
    QFETCH(int, type);
    QFETCH(QJsonObject, request);
    QFETCH(QJsonObject, reply);
    insertSession(type);
    const QString before = tablesDump();

    BillingRecord record;
    // Whatever is neither finish nor continue runs the quick settle, so a new operation in the
    // data needs its own branch here.
    const QJsonObject answer = operation == "finish" ? record.poolBillingFinish(request)
        : operation == "continue"                    ? record.poolBillingContinue(request)
                                                     : record.quickSettleAccounts(request);
    QCOMPARE(answer, reply);
    QCOMPARE(tablesDump(), before);
    QCOMPARE(framesUpToMarker(), QStringList {});
}

void SessionEndTest::smartScreenEndBlinksUntilContinued()
{
    // With both settings on, the first half shows that they are not enough by themselves: the end
    // blinks the light only when the request also carries server 4.
    g_nOutTip = 1;
    g_nOutTable = 1;
    insertSession(0);

    // The page's end does not blink.
    QCOMPARE(BillingRecord().poolBillingFinish(json(R"({"id":41})")).value("status").toInt(), 200);
    QCOMPARE(value("select count(*) from billingRecordFlash"), QString("0"));
    QVERIFY(!TimerMgr::GetInstance().hasTimer("billingRecordFlash41"));
    QCOMPARE(BillingRecord().poolBillingContinue(json(R"({"id":41})")).value("status").toInt(), 200);
    QCOMPARE(framesUpToMarker(), (QStringList { kOff, kOn }));

    // The smart screen's end: the light goes off, then every tick blinks it and leaves it off.
    RecordedPopup::shown().clear();
    QCOMPARE(BillingRecord().poolBillingFinish(json(R"({"id":41,"server":4})")).value("status").toInt(), 200);
    QCOMPARE(value("select billing_id||'|'||number from billingRecordFlash"), QString("41|1"));
    QVERIFY(TimerMgr::GetInstance().isActive("billingRecordFlash41"));
    // The ticks come from the event loop; the limit is generous, not a measure.
    QTRY_VERIFY_WITH_TIMEOUT(m_board.frames().size() >= 5, 60000);
    // Further ticks may arrive before the list is read, so only the first five frames are
    // compared.
    QCOMPARE(m_board.frames().mid(0, 5), (QStringList { kOff, kOn, kOff, kOn, kOff }));
    QCOMPARE(LocalSql::column("select type from message"), QStringList { "2" });
    // Each tick flips the row's phase.
    const int phase = value("select type from billingRecordFlash where billing_id = 41").toInt();
    // The slot is called by hand here, with the record's id as text. It answers false while the
    // flash is to go on and true once it is over, as the last check of this test shows.
    std::map<std::string, std::string> params { { "id", "41" } };
    QVERIFY(!BillingRecord::billingRecordFlashStatusSlot(params));
    // The phase is either 0 or 1, so the next one is 1 - phase.
    QCOMPARE(value("select type from billingRecordFlash where billing_id = 41").toInt(), 1 - phase);

    // Continuing ends the flash: no row, no timer, the light on.
    QCOMPARE(BillingRecord().poolBillingContinue(json(R"({"id":41})")).value("status").toInt(), 200);
    QCOMPARE(value("select count(*) from billingRecordFlash"), QString("0"));
    QVERIFY(!TimerMgr::GetInstance().hasTimer("billingRecordFlash41"));
    // How many ticks ran before the continue depends on the event loop, so only the last frame is
    // certain.
    const QStringList afterContinue = framesUpToMarker();
    QVERIFY(!afterContinue.isEmpty());
    QCOMPARE(afterContinue.last(), kOn);

    // A tick for a record whose rows are gone ends its timer and switches nothing.
    QVERIFY(BillingRecord::billingRecordFlashStatusSlot(params));
    QCOMPARE(framesUpToMarker(), QStringList {});
}

void SessionEndTest::failedWriteChangesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("trigger");

    // The trigger makes SQLite refuse one chosen statement, and raise(abort) fails it with an
    // error. Each row thus breaks the operation at a different write, and whatever it wrote before
    // that has to be rolled back.
    const QString refuse = QStringLiteral(" begin select raise(abort, 'refused'); end");
    QTest::newRow("end: the record") << "finish" << 0
                                     << "before update of type on billingRecord when new.type = 7" + refuse;
    QTest::newRow("end of a paused record: the record")
        << "finish" << 4 << "before update of type on billingRecord when new.type = 7" + refuse;
    QTest::newRow("end: the order") << "finish" << 0 << "before update on orders" + refuse;
    QTest::newRow("continue: the pause row") << "continue" << 7 << "before insert on stopRecord" + refuse;
    QTest::newRow("continue: the record")
        << "continue" << 7 << "before update of type on billingRecord when new.type = 0" + refuse;
    QTest::newRow("continue: the order") << "continue" << 7 << "before update on orders" + refuse;
    // A SQLite trigger fires per affected row, so this one needs a flash row to delete; the test
    // seeds one for every record of type 7.
    QTest::newRow("continue: the flash") << "continue" << 7 << "before delete on billingRecordFlash" + refuse;
    // No trigger: a transaction already open on the connection, so that of the operation cannot begin.
    QTest::newRow("end: no transaction") << "finish" << 0 << QString();
    QTest::newRow("continue: no transaction") << "continue" << 7 << QString();
}

void SessionEndTest::failedWriteChangesNothing()
{
    QFETCH(QString, operation);
    QFETCH(int, type);
    QFETCH(QString, trigger);
    g_nOutTip = 1;
    g_nOutTable = 1;
    insertSession(type);
    // A record to be continued gets an end one minute back and a flash row, so that the continue
    // has something to clear in both tables.
    if (type == 7)
        QVERIFY(LocalSql::runAll({ "update billingRecord set \"end\" = '" + at(-60) + "' where id = 41",
            "insert into billingRecordFlash (billing_id,type,number) values (41,0,1)" }));
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run("create trigger refuse " + trigger));
    const QString before = tablesDump();

    // SQLite allows no transaction inside another on the same connection, so this open one makes
    // the operation's own fail to begin. It is opened after the first dump and rolled back before
    // the checks, which therefore run outside it.
    QSqlQuery outside(g_dbLocal);
    if (trigger.isEmpty())
        QVERIFY(outside.exec("BEGIN"));
    const QJsonObject request = json(R"({"id":41,"server":4})");
    const QJsonObject reply = operation == "finish" ? BillingRecord().poolBillingFinish(request)
                                                    : BillingRecord().poolBillingContinue(request);
    if (trigger.isEmpty())
        QVERIFY(outside.exec("ROLLBACK"));
    QCOMPARE(reply, json(R"({"status":400,"message":"修改失败，内部错误"})"));
    QCOMPARE(tablesDump(), before);
    // A refused statement must also leave an entry in the error table; nothing of the kind is
    // asked for when the transaction could not begin.
    if (!trigger.isEmpty())
        QVERIFY(value("select count(*) from error").toInt() > 0);
    // Neither the light nor a timer may follow a change that was rolled back; a light switched
    // ahead of the failing write would show up here.
    QCOMPARE(framesUpToMarker(), QStringList {});
    QVERIFY(!TimerMgr::GetInstance().hasTimer("billingRecordFlash41"));
}

void SessionEndTest::quickSettlePricesTheOrder()
{
    insertSession(0);
    // The id is that of order 101, whose record 41 is still running, so this call has to end the
    // record as well as price the order.
    const QJsonObject reply = BillingRecord().quickSettleAccounts(json(R"({"id":101,"server":0})"));
    QCOMPARE(value("select type from billingRecord where id = 41"), QString("7"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // The clock stands still and the record has ended, so pricing the order again must give the
    // very same object.
    QCOMPARE(reply, Orders().calculateOrderPrice(json(R"({"id":101,"server":0})")));
    // Already ended: the price all the same.
    QCOMPARE(BillingRecord().quickSettleAccounts(json(R"({"id":101})")).value("status").toInt(), 200);
    // Two quick settles but a single frame: the second finds the record ended and leaves the light
    // alone.
    QCOMPARE(framesUpToMarker(), QStringList { kOff });
}

void SessionEndTest::restartRestoresTimers_data()
{
    QTest::addColumn<int>("outTip");
    QTest::addColumn<int>("outTable");
    QTest::addColumn<bool>("flashes");

    // The flash needs an interval above zero and the switch on. Each of the other two rows takes
    // one of them away and expects no timer.
    QTest::newRow("flash on") << 2 << 1 << true;
    QTest::newRow("no interval") << 0 << 1 << false;
    QTest::newRow("flash switched off") << 2 << 0 << false;
}

void SessionEndTest::restartRestoresTimers()
{
    QFETCH(int, outTip);
    QFETCH(int, outTable);
    QFETCH(bool, flashes);
    // init does not empty stadiumSeting and assistantUserTimer, so rows of an earlier case are
    // removed here. Record 41 gets two flash rows although both lead to one timer name,
    // billingRecordFlash41.
    QVERIFY(LocalSql::runAll({
        "delete from stadiumSeting",
        "delete from assistantUserTimer",
        QStringLiteral(
            "insert into stadiumSeting (id,isShowAssistantUser,notShowAssistantUser,superAssistantMessage,"
            "out_tip,out_table) values (1,'0,1','2','',%1,%2)")
            .arg(outTip)
            .arg(outTable),
        "insert into assistantUser (id,name,status) values (1,'甲',2),(2,'乙',2)",
        // Assistant 1's leave ended while the program was closed; assistant 2's ends in ten minutes.
        "insert into assistantUserTimer (assistant_id,time) values (1,'" + at(-60) + "'),(2,'" + at(600)
            + "')",
        "insert into billingRecordFlash (billing_id,type,number) values (41,0,1),(41,1,1),(42,0,1),(43,0,1)",
        // 41 and 42 await their checkout; 43 was continued.
        "insert into billingRecord (id,type,number) values (41,7,1),(42,7,1),(43,0,1)",
    }));
    TimerMgr &timers = TimerMgr::GetInstance();

    // A new process: its first object does the start-up work, the next ones nothing.
    g_nBillingRecordFirstInstance = 1;
    BillingRecord first;
    // Stopping the timer by hand makes the start-up work visible: had the second object done it
    // again, AddAssistant2 would be back.
    timers.stopTimer("AddAssistant2");
    BillingRecord second;
    QVERIFY(!timers.hasTimer("AddAssistant2"));
    // Setting the flag once more stands for another restart, so the timer stopped above has to
    // return.
    g_nBillingRecordFirstInstance = 1;
    BillingRecord afterRestart;

    QCOMPARE(LocalSql::column("select assistant_id from assistantUserTimer"), QStringList { "2" });
    QCOMPARE(LocalSql::column("select status from assistantUser where id in (1,2) order by id"),
        (QStringList { "0", "2" }));
    QVERIFY(timers.isActive("AddAssistant2"));
    QVERIFY(!timers.hasTimer("AddAssistant1"));
    QCOMPARE(timers.isActive("billingRecordFlash41"), flashes);
    QCOMPARE(timers.isActive("billingRecordFlash42"), flashes);
    QVERIFY(!timers.hasTimer("billingRecordFlash43"));
    // The leftover row of the continued record 43 is removed only where flashing is on; with it
    // off the start-up leaves the row in place.
    QCOMPARE(
        value("select count(*) from billingRecordFlash where billing_id = 43"), QString(flashes ? "0" : "1"));
    // A record that runs again stops its flash at the next tick and keeps its light.
    QVERIFY(LocalSql::run("update billingRecord set type = 0 where id = 42"));
    std::map<std::string, std::string> flash42 { { "id", "42" } };
    QVERIFY(BillingRecord::billingRecordFlashStatusSlot(flash42));
    QCOMPARE(value("select count(*) from billingRecordFlash where billing_id = 42"), QString("0"));
    QCOMPARE(framesUpToMarker(), QStringList {});
    QCOMPARE(g_strShowAssistantStatus, QString("0,1"));
    QCOMPARE(g_strHideAssistantStatus, QString("2"));
    QCOMPARE(g_strSuperAssistantMessage, QString("事假"));
    QCOMPARE(g_nOutTip, outTip);
    QCOMPARE(g_nOutTable, outTable);

    // The leave's end frees the assistant once and its row goes.
    std::map<std::string, std::string> params { { "id", "2" } };
    // Without an until parameter, which longLeaveWaitsInSteps does pass, the slot frees the
    // assistant at once, although the pinned clock is still ten minutes short of the leave's end.
    QVERIFY(BillingRecord::stopAssistantStatusSlot(params));
    QCOMPARE(value("select status from assistantUser where id = 2"), QString("0"));
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("0"));
    // init only resets the status of assistants, so the two added here would still be there for
    // the next data row.
    QVERIFY(LocalSql::run("delete from assistantUser where id in (1,2)"));
}

// A leave longer than a timer can wait at once is kept, and waits step by step.
void SessionEndTest::longLeaveWaitsInSteps()
{
    // Thirty days are 2,592,000 seconds, or 2,592,000,000 milliseconds, more than the
    // 2,147,483,647 that a signed 32-bit integer can hold.
    const qint64 thirtyDays = 30 * 24 * 3600;
    QVERIFY(LocalSql::runAll({ "delete from assistantUserTimer",
        "insert into assistantUser (id,name,status) values (5,'丙',2)",
        "insert into assistantUserTimer (assistant_id,time) values (5,'" + at(thirtyDays) + "')" }));
    g_nBillingRecordFirstInstance = 1;
    BillingRecord afterRestart;
    QVERIFY(TimerMgr::GetInstance().isActive("AddAssistant5"));

    // The tick of a step short of the leave's end frees no one.
    std::map<std::string, std::string> step { { "id", "5" },
        { "until", std::to_string(kNow.toSecsSinceEpoch() + thirtyDays) } };
    // The parameter until holds the leave's end in epoch seconds, thirty days ahead of the clock.
    // The slot answers true here as well, so its result does not tell whether the assistant was
    // freed; the status and the kept row do.
    QVERIFY(BillingRecord::stopAssistantStatusSlot(step));
    QCOMPARE(value("select status from assistantUser where id = 5"), QString("2"));
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("1"));
    QVERIFY(LocalSql::runAll({ "delete from assistantUser where id = 5", "delete from assistantUserTimer" }));
}

void SessionEndTest::temporaryLight_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("isFree");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("message");
    // Blank for a request that is refused; the test derives the expected status from that.
    // Otherwise the minutes count from the pinned clock: 30 give at(1800), which is 20:30:00.
    QTest::addColumn<QString>("feeTime");

    QTest::newRow("ended table") << 7 << 0 << json(R"({"id":1,"min":30})") << "临时开灯请求成功" << at(1800);
    QTest::newRow("paused table, id as text")
        << 4 << 0 << json(R"({"id":"1","min":5})") << "临时开灯请求成功" << at(300);
    // is_free already at 1 means that the temporary light was granted before, which has its own
    // message, apart from the general error.
    QTest::newRow("second time") << 7 << 1 << json(R"({"id":1,"min":30})") << "只能设置一次临灯开灯"
                                 << "";
    QTest::newRow("running table") << 0 << 0 << json(R"({"id":1,"min":30})") << "临时开灯错误"
                                   << "";
    QTest::newRow("no such table") << 7 << 0 << json(R"({"id":2,"min":30})") << "临时开灯错误"
                                   << "";
    QTest::newRow("minutes no number") << 7 << 0 << json(R"({"id":1,"min":"half"})") << "临时开灯错误"
                                       << "";
}

void SessionEndTest::temporaryLight()
{
    QFETCH(int, type);
    QFETCH(int, isFree);
    QFETCH(QJsonObject, request);
    QFETCH(QString, message);
    QFETCH(QString, feeTime);
    insertSession(type);
    // No where clause is needed, since init leaves a single table.
    QVERIFY(LocalSql::run(QStringLiteral("update poolTable set is_free = %1").arg(isFree)));
    const QString before = tablesDump();

    const QJsonObject reply = PoolTable().openBillingRecordFeeTime(request);
    QCOMPARE(reply.value("message").toString(), message);
    const bool granted = !feeTime.isEmpty();
    QCOMPARE(reply.value("status").toInt(), granted ? 200 : 400);
    // Granting sets is_free to 1, and that is the mark by which a second request is refused.
    if (granted) {
        QCOMPARE(value("select fee_time||'|'||is_free from poolTable where id = 1"), feeTime + "|1");
        QCOMPARE(framesUpToMarker(), QStringList { kOn });
    } else {
        QCOMPARE(tablesDump(), before);
        QCOMPARE(framesUpToMarker(), QStringList {});
    }
}

void SessionEndTest::remindersAndSnapshots()
{
    BillingRecord record;
    // The price is stored as a number, so 12.50 reads back as 12.5. The reminder is also queued
    // once for the cloud.
    QCOMPARE(record.regularlyRemind(json(R"({"id":41,"type":2,"price":12.50,"time":"21:30"})")),
        json(R"({"status":200,"message":"定时提醒设置成功"})"));
    QCOMPARE(value("select billing_id||'|'||type||'|'||time||'|'||price from billingRegularlyRemind"),
        QString("41|2|21:30|12.5"));
    QCOMPARE(value("select count(*) from sql where value like '%billingRegularlyRemind%'"), QString("1"));
    // With a comma the price is no number, so the whole reminder is refused and the one stored
    // above remains the only row.
    QCOMPARE(record.regularlyRemind(json(R"({"id":41,"type":2,"price":"12,5","time":"21:30"})")),
        json(R"({"status":400,"message":"定时提醒设置失败"})"));

    // The id is read as text and sent back as text, which the removal accepts.
    const QString id = value("select id from billingRegularlyRemind");
    QJsonObject removal { { "id", id } };
    QCOMPARE(record.delRegularlyRemind(removal), json(R"({"status":200,"message":"删除定时提醒成功"})"));
    QCOMPARE(value("select count(*) from billingRegularlyRemind"), QString("0"));
    // Removing it again is no failure.
    QCOMPARE(record.delRegularlyRemind(removal).value("status").toInt(), 200);

    // A charge setting without copies answers 0.
    QCOMPARE(record.getSettingCopyId(5), 0);
    QVERIFY(
        LocalSql::run("insert into chargeSetting_copy1 (id,setting_id) values (5,7),(5,12),(5,9),(6,30)"));
    // The highest setting_id among the copies of 5 counts: 12, not the 9 inserted after it, nor
    // the 30 that belongs to 6.
    QCOMPARE(record.getSettingCopyId(5), 12);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
QTEST_MAIN(SessionEndTest)
#include "SessionEndTest.moc"
