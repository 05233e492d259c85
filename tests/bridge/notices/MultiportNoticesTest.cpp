/*
 * Passes notices to Database::multiportTtsAndNotification in the way a terminal's request would
 * and compares the three things that follow: the start of speech, the row in the message table,
 * and the signals of one Initialize object. That object is built once, after the database, the
 * timer setting and the pinned clock are ready, and the test functions share it. Before each test
 * or data row, init empties the message table and resets the speech and pop settings, so counts
 * start from zero. Two further tests leave the notices aside: one relays a signal from WebsocketC,
 * the other waits for the object's timer to run a queued statement.
 */
#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

using LocalSql::run;
using LocalSql::column;

// Text that does not parse, or that holds no object, gives an empty object rather than an error,
// so a typing slip in a case shows up only as a wrong result.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Requests served for the venue's remote terminals: speech, the inbox row and the unread count
// that reaches the page through the shell's Initialize object; and the shell object's cycle.
class MultiportNoticesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void notices_data();
    void notices();
    void eachMessageAnnouncedOnce();
    void boardRefreshRelayed();
    void cycleRunsQueuedStatements();

private:
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<Initialize> m_shell;
};

void MultiportNoticesTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strWebSocketUrl = QStringLiteral("ws://127.0.0.1:1/"); // nothing answers there
    // One second keeps the timer cycle short enough for cycleRunsQueuedStatements to see its
    // statement run well within its 30 second limit.
    g_nBillingTimer = 1;
    // The rows below form one chain: billing record 21 points through its number column to table
    // id 11, which shows number 5 and has type 1, 中式. A request can therefore name the table by id
    // 11 or by billing record 21, and both give "中式-5" in the stored row.
    QVERIFY(run("insert into stadium (id,name,pop) values (7,'球房',1)"));
    QVERIFY(run("insert into poolTableType (id,name) values (1,'中式')"));
    QVERIFY(run("insert into poolTable (id,number,pool_table_type_id) values (11,5,1)"));
    QVERIFY(run("insert into billingRecord (id,number,poolNumber) values (21,11,5)"));
    // The stored time is compared to the second, so the clock has to stand still for the whole
    // run.
    SystemClock::pin(QDateTime(QDate(2024, 5, 20), QTime(20, 15, 0)));
    m_shell = std::make_unique<Initialize>(nullptr, 1);
}

void MultiportNoticesTest::init()
{
    QVERIFY(run("delete from message"));
    // With these two settings the cases of servers 3 and 4 expect speech, while those of server 2
    // expect none.
    g_nAppTtsType = 1;
    g_nMiniProgramTtsType = 0;
    g_nPop = 0;
}

void MultiportNoticesTest::cleanupTestCase()
{
    // The shell object goes first, so its timer cannot fire once the clock is released and the
    // database directory is gone.
    m_shell.reset();
    SystemClock::release();
    m_dir.reset();
}

void MultiportNoticesTest::notices_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("spoken");
    QTest::addColumn<QString>("row"); // event|eventType|poolNumber|commodity|type|redundancy1|redundancy2

    // The goods are joined in the order of their keys "0" and "1", with the quantity after each
    // name. The two redundancy columns stay empty, because neither the request nor the reply has
    // anything for them.
    QTest::newRow("app purchase for a table")
        << 3 << "收到APP端的购买商品请求" << "buyRecords"
        << json(R"({"billing_record_id":21,"data":{"0":{"commodity_name":"可乐","number":2},"1":{"commodity_name":"雪碧","number":1}}})")
        << QJsonObject() << true << "app端点单提醒|3|中式-5|可乐 x 2  ;雪碧 x 1  |0||";
    // Billing record 0 belongs to no table, so no row is stored, yet notices still expects the
    // unread count to be sent, with a total of 0.
    QTest::newRow("counter purchase") << 2 << "收到小程序端的购买商品请求" << "buyRecords"
                                      << json(R"({"billing_record_id":0,"data":{"0":{"commodity_name":"可乐","number":1}}})")
                                      << QJsonObject() << false << "";
    // The last two columns come from the reply: payable 35.50 goes to redundancy1 and useSecond
    // 3600 to redundancy2. Opening a table fills the same columns from the request instead, with
    // way and way_type.
    QTest::newRow("smart screen ends a table")
        << 4 << "收到智慧屏端的关灯请求" << "poolBillingFinishs" << json(R"({"id":11})")
        << json(R"({"payable":"35.50","useSecond":3600})") << true << "智慧屏端点单提醒|4|中式-5|中式 - 5 智慧屏关台|2|35.50|3600";
    QTest::newRow("app opens a table") << 3 << "收到APP端的开关灯请求" << "switchLights"
                                       << json(R"({"id":11,"type":1,"way":1,"way_type":2})") << QJsonObject() << true
                                       << "app端点单提醒|3|中式-5|中式 - 5 app开台|1|1|2";
    QTest::newRow("app settles a table") << 3 << "收到APP端的开关灯请求" << "switchLights" << json(R"({"id":11,"type":0})")
                                         << json(R"({"payable":"12.00","useSecond":600})") << true
                                         << "app端点单提醒|3|中式-5|中式 - 5 app结账|3|12.00|600";
    // A message in the request replaces the text otherwise built from the table and the action.
    // Its closing apostrophe would break a statement put together by plain concatenation.
    QTest::newRow("mini-program light, its own text")
        << 2 << "收到小程序端的开关灯请求" << "switchLights" << json(R"({"id":11,"type":1,"message":"5号台开灯'"})")
        << QJsonObject() << false << "小程序端点单提醒|2|中式-5|5号台开灯'|0||";
    QTest::newRow("assistant with a quoted remark")
        << 4 << "添加助教到桌台" << "addAssistants" << json(R"({"billing_record_id":21,"remark":"王's 助教; drop table message"})")
        << QJsonObject() << true << "智慧屏端点单提醒|4|中式-5|王's 助教; drop table message|0||";
    QTest::newRow("refund") << 3 << "收到APP端的退货请求" << "refunds" << json(R"({"billing_record_id":21,"type":1})")
                            << QJsonObject() << true << "app端点单提醒|3|中式-5||0||";
    QTest::newRow("super rest: spoken, no row") << 4 << "收到智慧屏端挂台" << "tableInsiteSuperRests" << json(R"({"id":11})")
                                                << QJsonObject() << true << "";
    // No table has id 99, so the pool number is empty and the text keeps its dash with nothing
    // around it. The notice is still stored and spoken.
    QTest::newRow("table that is gone") << 4 << "收到智慧屏端的开关灯请求" << "switchLights" << json(R"({"id":99,"type":1})")
                                        << QJsonObject() << true << "智慧屏端点单提醒|4|| -  智慧屏开台|1||";
}

void MultiportNoticesTest::notices()
{
    QFETCH(int, server);
    QFETCH(QString, notice);
    QFETCH(QString, command);
    QFETCH(QJsonObject, request);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, spoken);
    QFETCH(QString, row);

    // The spies must be connected before the call below, since a signal emitted earlier would not
    // be counted.
    QSignalSpy speech(TTsMessageClass::instance(), &TTsMessageClass::started);
    QSignalSpy unread(m_shell.get(), &Initialize::mespop);
    QSignalSpy newest(m_shell.get(), &Initialize::mespopInfo);

    Database::multiportTtsAndNotification(server, notice, command, request, reply);

    // Speech may start only after the call has returned, hence the wait. The events are then
    // processed once more, so that a second start, or one in a silent case, is also caught by the
    // exact count.
    if (spoken)
        QTRY_COMPARE(speech.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(speech.count(), spoken ? 1 : 0);
    // In SQL, joining null to text gives null, so the columns that may be null go through
    // coalesce; otherwise one of them would blank the whole line.
    const QStringList rows = column("select event || '|' || eventType || '|' || coalesce(poolNumber,'') || '|' || "
                                    "coalesce(commodity,'') || '|' || type || '|' || coalesce(redundancy1,'') || '|' || "
                                    "coalesce(redundancy2,'') || '|' || isRead || '|' || time from message");
    if (row.isEmpty()) {
        QCOMPARE(rows, QStringList());
    } else {
        QCOMPARE(rows, QStringList({row + QStringLiteral("|0|2024-05-20 20:15:00")}));
    }

    // The unread count is sent once per call even when no row was stored, whereas mespopInfo,
    // checked below, comes only with a new row.
    QCOMPARE(unread.count(), 1);
    const QJsonObject expected{{"pop", 1}, {"mestotal", row.isEmpty() ? 0 : 1}};
    QCOMPARE(unread.first().first().toJsonObject(), expected);
    QCOMPARE(g_nPop, 1);
    QCOMPARE(newest.count(), row.isEmpty() ? 0 : 1);
    if (!row.isEmpty())
        QCOMPARE(newest.first().first().toJsonObject().value("event").toString(), row.section('|', 0, 0));
}

void MultiportNoticesTest::eachMessageAnnouncedOnce()
{
    QSignalSpy unread(m_shell.get(), &Initialize::mespop);
    QSignalSpy newest(m_shell.get(), &Initialize::mespopInfo);
    const QJsonObject request = json(R"({"billing_record_id":21,"remark":"一位"})");
    Database::multiportTtsAndNotification(3, QStringLiteral("添加助教到桌台"), QStringLiteral("addAssistants"), request, {});
    // This second command adds no row: the unread total stays at 1, although mespop is sent again.
    Database::multiportTtsAndNotification(3, QStringLiteral("收到APP端支付单点"), QStringLiteral("assistantPays"), request, {});
    QCOMPARE(unread.count(), 2);
    QCOMPARE(unread.at(1).first().toJsonObject().value("mestotal").toInt(), 1);
    QCOMPARE(newest.count(), 1); // the second call finds nothing newer

    // An empty notice does nothing at all.
    Database::multiportTtsAndNotification(4, QString(), QStringLiteral("addAssistants"), request, {});
    QCOMPARE(unread.count(), 2);
    QCOMPARE(column("select count(*) from message"), QStringList({"1"}));
}

void MultiportNoticesTest::boardRefreshRelayed()
{
    QSignalSpy board(m_shell.get(), &Initialize::refreshTablePool);
    const QString tables = QStringLiteral(R"({"status":200,"server":4})");
    emit WebsocketC::instance()->refresh(tables);
    QCOMPARE(board.count(), 1);
    QCOMPARE(board.first().first().toString(), tables);
}

void MultiportNoticesTest::cycleRunsQueuedStatements()
{
    {
        // The lock ends with this block, before the wait. Held any longer, it would block whatever
        // takes the same mutex to empty the list.
        QMutexLocker lock(&g_mutexPendingSql);
        g_listPendingSql << QStringLiteral("insert into message (event) values ('cycle')");
    }
    // The shell object's message timer runs every billingTimer seconds.
    QTRY_COMPARE_WITH_TIMEOUT(column("select count(*) from message where event = 'cycle'"), QStringList({"1"}), 30000);
    QMutexLocker lock(&g_mutexPendingSql);
    QVERIFY(g_listPendingSql.isEmpty());
}

QTEST_MAIN(MultiportNoticesTest)
#include "MultiportNoticesTest.moc"
