/*
 * Checks PoolTable's timingClose, which arms a timed end on a session, and newCalculateCost, which
 * prices a list of sessions at once. Each data row starts from a fresh database and a clock pinned
 * at kNow, seeds sessions by SQL, makes one call and compares the stored rows as text. Both tests
 * also count the changes queued for the cloud in the table sql, so init has to empty it after the
 * database is built.
 */
#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// Arming a timed end on a session: from now (after an earlier countdown, on a session opened a
// moment ago, on a paused one) or for the whole bill, and the sessions that cannot be timed. Then
// the immediate cost refresh of a list of sessions.
class TimingCloseTest : public QObject
{
    Q_OBJECT

private slots:
    // init and cleanup run around every data row, so the fixed ids 5 and 6 can be inserted anew
    // each time.
    void init();
    void cleanup();
    void arm_data();
    void arm();
    void unknownRecordIsRefused();
    void costRefresh_data();
    void costRefresh();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Early afternoon leaves room for the offsets used here: even the longest, 8189 seconds, stays on
// the same day.
const QDateTime kNow(QDate(2024, 5, 22), QTime(15, 0));

QString ago(int seconds)
{
    // Counts backwards, so positive seconds lie in the past: ago(3600) is 14:00:00 on that day and
    // ago(0) the present.
    return kNow.addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

void TimingCloseTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("7");
    SystemClock::pin(kNow);
    // Queued changes are counted later, so anything the building of the database left in the queue
    // has to go first.
    LocalSql::run("delete from sql");
}

void TimingCloseTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void TimingCloseTest::arm_data()
{
    QTest::addColumn<int>("recordType");
    QTest::addColumn<int>("startedAgo");
    QTest::addColumn<int>("pausedSeconds");
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("wayLeft");
    QTest::addColumn<int>("wayTotal");
    QTest::addColumn<int>("requestType");
    QTest::addColumn<int>("requestSeconds");
    QTest::addColumn<QString>("message");
    // way, way_second, total_way_second, way_type, timer after the request
    QTest::addColumn<QString>("row");

    // way, way_second, total_way_second and way_type at zero and a blank timer, just as the test
    // inserts them.
    const QString untouched = "0|0|0|0|";
    // A timed end for the whole bill counts the time already used. Of 7200 seconds, 7190 used
    // leave 10, which is refused; 7189 leave 11, which is accepted and becomes way_second. The two
    // rows pin down that limit.
    QTest::newRow("whole bill, 7190 s used") << 0 << 7190 << 0 << 0 << 0 << 0 << 1 << 7200
                                             << "定时失败，当前定时已经超过实际使用时间" << untouched;
    QTest::newRow("whole bill, 7189 s used") << 0 << 7189 << 0 << 0 << 0 << 0 << 1 << 7200 << "定时成功"
                                             << "-1|11|7200|3|" + ago(0);
    // Stopped seconds do not count as used: 8189 - 1000 = 7189, which again leaves 11.
    QTest::newRow("whole bill, pauses do not count")
        << 0 << 8189 << 1000 << 0 << 0 << 0 << 1 << 7200 << "定时成功"
        << "-1|11|7200|3|" + ago(0);
    QTest::newRow("whole bill on a paused session")
        << 4 << 600 << 0 << 0 << 0 << 0 << 1 << 7200 << "已结束，无法定时" << untouched;
    // A session opened only a moment ago is timed from its opening: 1800 - 30 = 1770 seconds left.
    // At 61 seconds, in the next row, the countdown starts from now with the full 1800.
    QTest::newRow("from now, opened 30 s ago") << 0 << 30 << 0 << 0 << 0 << 0 << 0 << 1800 << "定时成功"
                                               << "-1|1770|1800|3|" + ago(0);
    QTest::newRow("from now, opened 61 s ago") << 0 << 61 << 0 << 0 << 0 << 0 << 0 << 1800 << "定时成功"
                                               << "-1|1800|1800|3|" + ago(0);
    // The earlier countdown has used 3600 - 1000 = 2600 of its seconds. The new total is expected
    // one second above 2600 + 1800, at 4401, while the time left is simply the new 1800.
    QTest::newRow("from now after a countdown")
        << 0 << 5000 << 0 << -1 << 1000 << 3600 << 0 << 1800 << "定时成功"
        << "-1|1800|4401|3|" + ago(0);
    // A paused session can be timed from now but not for the whole bill, as the row further up
    // shows; ended and settled ones are refused.
    QTest::newRow("from now on a paused session") << 4 << 5000 << 0 << 0 << 0 << 0 << 0 << 1800 << "定时成功"
                                                  << "-1|1800|1800|3|" + ago(0);
    QTest::newRow("from now on an ended session")
        << 7 << 5000 << 0 << 0 << 0 << 0 << 0 << 1800 << "已结束，无法定时" << untouched;
    QTest::newRow("from now on a settled session")
        << 1 << 5000 << 0 << 0 << 0 << 0 << 0 << 1800 << "已结束，无法定时" << untouched;
}

void TimingCloseTest::arm()
{
    QFETCH(int, recordType);
    QFETCH(int, startedAgo);
    QFETCH(int, pausedSeconds);
    QFETCH(int, way);
    QFETCH(int, wayLeft);
    QFETCH(int, wayTotal);
    QFETCH(int, requestType);
    QFETCH(int, requestSeconds);
    QFETCH(QString, message);
    QFETCH(QString, row);

    QVERIFY(LocalSql::run(
        QString("insert into billingRecord (id,type,start,\"end\",stop_billing_second,way,way_second,"
                "total_way_second,way_type,timer) values (5,%1,'%2','%3',%4,%5,%6,%7,0,'')")
            .arg(recordType)
            .arg(ago(startedAgo), ago(0))
            .arg(pausedSeconds)
            .arg(way)
            .arg(wayLeft)
            .arg(wayTotal)));
    // Bill 5 is the one being timed; 9 is there to show that other bills stay on the list.
    g_listTimedCloseTables = QStringList { "5", "9" };

    PoolTable table;
    const QJsonObject reply = table.timingClose(QJsonObject {
        { "billing_id", 5 }, { "type", requestType }, { "way_second", requestSeconds }, { "way_type", 3 } });
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), message == "定时成功" ? 200 : 400);
    if (row == "0|0|0|0|") // a refused request leaves the record's own countdown as it was
        row = QString("%1|%2|%3|0|").arg(way).arg(wayLeft).arg(wayTotal);
    // Reading all five columns as one text also shows that a refusal leaves way_type and timer
    // alone.
    QCOMPARE(LocalSql::column("select way||'|'||way_second||'|'||total_way_second||'|'||way_type||'|'||timer "
                              "from billingRecord where id = 5"),
        QStringList { row });
    // The bill leaves the reminded list either way; an armed countdown is queued for the cloud.
    QCOMPARE(g_listTimedCloseTables, QStringList { "9" });
    // A refused request must not queue anything, or the cloud would learn of a countdown that does
    // not exist here.
    const QStringList queued = LocalSql::column("select value from sql");
    QCOMPARE(queued.size(), message == "定时成功" ? 1 : 0);
}

void TimingCloseTest::unknownRecordIsRefused()
{
    PoolTable table;
    // No record 99 is inserted, and the answer is the general message without a reason.
    const QJsonObject reply
        = table.timingClose(QJsonObject { { "billing_id", 99 }, { "type", 0 }, { "way_second", 600 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("定时失败"));
    QVERIFY(LocalSql::column("select value from sql").isEmpty());
}

void TimingCloseTest::costRefresh_data()
{
    QTest::addColumn<QString>("ids");
    // table fee of sessions 5 (an hour) and 6 (half an hour, billed as a started hour) after the
    // call, and the session rows queued for the cloud
    QTest::addColumn<QString>("fees");
    QTest::addColumn<int>("queued");
    // At 60 an hour, session 5 costs 60.00 for its full hour, and session 6 the same, because its
    // half hour counts as a started one. Sessions not named keep the seeded 0.00.
    QTest::newRow("one session") << "5"
                                 << "60.00 0.00" << 1;
    // The unknown id 99 is passed over and does not keep the other two from being priced.
    QTest::newRow("two, with an unknown id") << "5,6,99"
                                             << "60.00 60.00" << 2;
    QTest::newRow("empty list") << ""
                                << "0.00 0.00" << 0;
    // Placed inside an in (...) clause, this text would match both sessions, so the zero fees show
    // that it selects none.
    QTest::newRow("not a list of ids") << "5) or (1=1"
                                       << "0.00 0.00" << 0;
}

void TimingCloseTest::costRefresh()
{
    QFETCH(QString, ids);
    QVERIFY(
        LocalSql::run("insert into chargeSetting (id,mode_id,starting_time,serve,exceed_type,section_type,"
                      "section_charge_type) values (1,1,0,0,1,1,1)")
        && LocalSql::run("insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)")
        && LocalSql::run(
            QString("insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                    "\"end\",site_use_fee) values (5,0,1,1,1,101,'%1','%3','',0),"
                    "(6,0,1,2,2,102,'%2','%3','',0)")
                .arg(ago(3600), ago(1800), ago(0))));
    QFETCH(QString, fees);
    QFETCH(int, queued);
    PoolTable().newCalculateCost(ids);
    // Two decimals fix the text of the fee, and the order by id puts session 5 first.
    QCOMPARE(LocalSql::column("select printf('%.2f', site_use_fee) from billingRecord order by id").join(' '),
        fees);
    // Each session re-priced has its whole row queued for the cloud.
    QCOMPARE(LocalSql::column("select value from sql where value like 'update mirt_sync_billingRecord set %'")
                 .size(),
        queued);
}

// Builds the main function that runs the tests; the moc output is included because the class is
// defined in this source file.
QTEST_MAIN(TimingCloseTest)
#include "TimingCloseTest.moc"
