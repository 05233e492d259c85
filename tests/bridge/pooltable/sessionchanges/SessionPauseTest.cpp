#include "SessionFixture.h"

#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/lights/LightLink.h"
#include "billing/pass/TimedEndActions.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/TransactionScope.h"
#include "services/CashierQuestion.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace SessionFixture;

namespace {

// Table 1 sits on relay 10 of the board.
const QString kOn = QStringLiteral("AA AA 0A 33 94 E3");
const QString kOff = QStringLiteral("AA AA 0A 44 94 E3");

QString record(const QString &columns)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec("select " + columns + " from billingRecord where id = 41") || !q.next())
        return QStringLiteral("none");
    QStringList cells;
    for (int i = 0; i < q.record().count(); ++i)
        cells << q.value(i).toString();
    return cells.join(QLatin1Char('|'));
}

using LocalSql::rows;

QString s_answer;

QString answer(const QString &, const QString &, const QStringList &)
{
    return s_answer;
}

} // namespace

// Pausing and continuing a table session on a pinned clock, with the light at a relay board on
// a pseudo-terminal: the paused seconds, the countdown, the pause rows and the assistants; the
// term card that only the program's own timed end may pause; the fixed-price question; a failed
// write that leaves everything, the light included, as it was.
class SessionPauseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void pauseAndContinue();
    void cancelSuspend_data();
    void cancelSuspend();
    void countdown_data();
    void countdown();
    void refusals_data();
    void refusals();
    void termCardPausedByTheTimedEndOnly();
    void temporaryPauseAndContinue();
    void timedEndOfARepricingWaitsForTheCommit();
    void temporaryContinueCarriesOutADueTimedEnd();
    void timedEndInsideACallersTransaction_data();
    void timedEndInsideACallersTransaction();
    void fixedPriceQuestion_data();
    void fixedPriceQuestion();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();

private:
    QStringList framesUpToMarker();
    // Record 41 on table 1 (number 8), opened at 9:00, of the given type; a paused one has its
    // pause row open since its timer. Assistant record 51 serves it.
    void insertSession(int type, const QString &timer, int stopped = 0, const QString &extra = QString());
    QJsonObject remote(const QJsonObject &request);

    std::unique_ptr<TestAppDir> m_dir;
    RelayBoard m_board;
};

void SessionPauseTest::initTestCase()
{
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
    m_dir->setConfig("CHOOSE_COM", "TYPE", 1);
    m_dir->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
    QVERIFY(seedVenue());
    g_bHasRemoteClient = true;
    QVERIFY(LightLink::open());
    RemoteCommands::fill(Remote::CommandTable::instance());
    // The program's start-up wiring: the timed end's pause is this operation's owner.
    StartUp::connectEngineHooks();
    CashierQuestion::show = answer;
}

void SessionPauseTest::init()
{
    SystemClock::pin(kNow);
    s_answer = QStringLiteral("确定");
    QVERIFY(LocalSql::runAll({ "delete from billingRecord", "delete from stopRecord",
        "delete from assistantRecord", "delete from sql", "delete from error" }));
    m_board.clear();
}

void SessionPauseTest::cleanup()
{
    LocalSql::run("drop trigger if exists refuse");
}

void SessionPauseTest::cleanupTestCase()
{
    CashierQuestion::show = nullptr;
    TimedEndActions::reset();
    SystemClock::release();
    m_dir.reset();
}

QStringList SessionPauseTest::framesUpToMarker()
{
    return m_board.framesUpToMarker();
}

void SessionPauseTest::insertSession(int type, const QString &timer, int stopped, const QString &extra)
{
    QVERIFY(LocalSql::runAll({
        QStringLiteral(
            "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,"
            "order_id,start,timer,\"end\",stop_billing_second) values (41,%1,0,1,0,1,'8',101,'%2','%3',"
            "'',%4)")
            .arg(type)
            .arg(at(-3600), timer)
            .arg(stopped),
        QStringLiteral(
            "insert into assistantRecord (id,billing_record_id,assistant_user_name,status,number,timer,"
            "start_time,stop_billing_second) values (51,41,'小李',%1,0,'%2','%3',100)")
            .arg(type == 4 ? 3 : 0)
            .arg(timer, at(-3600)),
    }));
    if (type == 4)
        QVERIFY(LocalSql::runAll({
            "insert into stopRecord (switchType,type,status,parent_id,name,name_copy,start) values "
            "(0,0,0,41,'8','','"
                + timer + "')",
            "insert into stopRecord (switchType,type,status,parent_id,name,name_copy,start) values "
            "(0,1,0,51,'小李','','"
                + timer + "')",
        }));
    if (!extra.isEmpty())
        QVERIFY(LocalSql::run("update billingRecord set " + extra + " where id = 41"));
}

QJsonObject SessionPauseTest::remote(const QJsonObject &request)
{
    QJsonObject reply = WebsocketC::instance()->fsend(
        "poolTable", "stopBillings", request, WebsocketC::PageRelay, QString(), true);
    return QJsonObject { { "status", reply.value("status") }, { "message", reply.value("message") } };
}

void SessionPauseTest::pauseAndContinue()
{
    insertSession(0, at(-3600));
    QCOMPARE(PoolTable().stopBilling(json(R"({"billing_id":41,"type":0,"is_assistant_stop":1})")),
        json(R"({"status":200,"message":"暂停计费成功"})"));
    QCOMPARE(record("type,timer,stop_billing_second"), "4|" + at(0) + "|0");
    QCOMPARE(rows("select type,parent_id,switchType,start from stopRecord order by id"),
        QStringList({ "0|41|0|" + at(0), "1|51|0|" + at(0) }));
    QCOMPARE(value("select status || '|' || timer from assistantRecord where id = 51"), "3|" + at(0));
    QCOMPARE(framesUpToMarker(), QStringList { kOff });
    // The record's change goes to the cloud; the assistant's stays here.
    QCOMPARE(value("select count(*) from sql where value like '%mirt_sync_billingRecord%type = 4%'"), "1");
    QCOMPARE(value("select count(*) from sql where value like '%assistantRecord%'"), "0");

    SystemClock::pin(kNow.addSecs(600));
    QCOMPARE(PoolTable().stopBilling(json(R"({"billing_id":41,"type":1,"is_assistant_stop":1})")),
        json(R"({"status":200,"message":"继续计费成功"})"));
    QCOMPARE(record("type,timer,stop_billing_second"), "0|" + at(600) + "|600");
    QCOMPARE(rows("select type,switchType,\"end\",second from stopRecord order by id"),
        QStringList({ "0|1|" + at(600) + "|600", "1|1|" + at(600) + "|600" }));
    QCOMPARE(value("select status || '|' || timer || '|' || stop_billing_second from assistantRecord"),
        "0|" + at(600) + "|700");
    QCOMPARE(framesUpToMarker(), QStringList { kOn });
    QCOMPARE(PoolTable::getTableLabel(41), json(R"({"pooltableName":"中式","pooltableNumber":"8"})"));
    QCOMPARE(value("select count(*) from error"), "0");
}

void SessionPauseTest::cancelSuspend_data()
{
    QTest::addColumn<int>("cancel");
    QTest::addColumn<QString>("paused");
    QTest::addColumn<QString>("assistantPaused");

    // 300 seconds of earlier pauses and 600 of this one; the assistant had 100 and the same 600.
    QTest::newRow("none") << 0 << "900"
                          << "700";
    QTest::newRow("part of it charged") << 200 << "700"
                                        << "500";
    QTest::newRow("all of it charged") << 900 << "0"
                                       << "700";
    QTest::newRow("more than was paused: nothing") << 901 << "900"
                                                   << "700";
}

void SessionPauseTest::cancelSuspend()
{
    QFETCH(int, cancel);
    QFETCH(QString, paused);
    QFETCH(QString, assistantPaused);
    insertSession(4, at(-600), 300);
    QCOMPARE(PoolTable().stopBilling(
                 json(QStringLiteral(R"({"billing_id":41,"type":1,"is_assistant_stop":1,"cancelSuspend":%1})")
                          .arg(cancel))),
        json(R"({"status":200,"message":"继续计费成功"})"));
    QCOMPARE(record("stop_billing_second"), paused);
    // The assistant's paused seconds, this pause included, go down by the charged seconds when
    // it has that many, as the table's do.
    QCOMPARE(value("select stop_billing_second from assistantRecord where id = 51"), assistantPaused);
}

void SessionPauseTest::countdown_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("afterPause");
    QTest::addColumn<QString>("afterContinue");

    // Armed at 9:50 with 1000 seconds; paused at 10:00, continued at 10:20.
    QTest::newRow("consumed, then frozen") << 1000 << "-1|400|1000"
                                           << "-1|400|1000";
    QTest::newRow("run out while paused: cleared") << 500 << "-1|-100|1000"
                                                   << "0|0|0";
}

void SessionPauseTest::countdown()
{
    QFETCH(int, left);
    QFETCH(QString, afterPause);
    QFETCH(QString, afterContinue);
    insertSession(0, at(-600), 0,
        QStringLiteral("way = -1,way_type = 1,total_way_second = 1000,way_second = %1").arg(left));
    QCOMPARE(PoolTable().stopBilling(json(R"({"billing_id":41,"type":0,"light":1})")).value("status").toInt(),
        200);
    QCOMPARE(record("way,way_second,total_way_second"), afterPause);
    SystemClock::pin(kNow.addSecs(1200));
    QCOMPARE(PoolTable().stopBilling(json(R"({"billing_id":41,"type":1,"light":1})")).value("status").toInt(),
        200);
    QCOMPARE(record("way,way_second,total_way_second"), afterContinue);
    QCOMPARE(record("timer,stop_billing_second"), at(1200) + "|1200");
    // "light" 1 leaves the light alone both ways.
    QCOMPARE(framesUpToMarker(), QStringList {});
}

void SessionPauseTest::refusals_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");

    QTest::newRow("paused already") << 4 << R"({"billing_id":41,"type":0})"
                                    << R"({"status":400,"message":"已暂停计费，请刷新界面"})";
    QTest::newRow("running already") << 0 << R"({"billing_id":41,"type":1})"
                                     << R"({"status":400,"message":"已继续计费，请刷新界面"})";
    QTest::newRow("ended") << 7 << R"({"billing_id":41,"type":0})"
                           << R"({"status":400,"message":"当前状态无法继续/暂停"})";
    QTest::newRow("parked") << 5 << R"({"billing_id":41,"type":1})"
                            << R"({"status":400,"message":"当前状态无法继续/暂停"})";
    QTest::newRow("negative charged seconds") << 4 << R"({"billing_id":41,"type":1,"cancelSuspend":-60})"
                                              << R"({"status":400,"message":"参数错误"})";
    QTest::newRow("assistant ids not numbers")
        << 4 << R"({"billing_id":41,"type":1,"temporary":1,"assistantTemporaryStopId":"51) or (1"})"
        << R"({"status":400,"message":"参数错误"})";
    QTest::newRow("unknown record") << 0 << R"({"billing_id":99,"type":0})"
                                    << "{}";
}

void SessionPauseTest::refusals()
{
    QFETCH(int, type);
    QFETCH(QString, request);
    QFETCH(QString, reply);
    insertSession(type, at(-600));
    const QString before = LocalSql::dump();
    QCOMPARE(PoolTable().stopBilling(json(request)), json(reply));
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(framesUpToMarker(), QStringList {});
}

void SessionPauseTest::termCardPausedByTheTimedEndOnly()
{
    // A term card's session timed to pause (way_type 1), due five seconds ago.
    insertSession(0, at(-10), 0, "member_type = 4,way = -1,way_type = 1,way_second = 5,total_way_second = 5");
    const QString before = LocalSql::dump();
    const QJsonObject refused = json(R"({"status":400,"message":"期限卡无法继续/暂停"})");
    // Whatever the page or a terminal says of itself, it is not the timed end.
    const QJsonObject request = json(R"({"billing_id":41,"type":0,"sysInt":1,"stopRecordStatus":1})");
    QCOMPARE(PoolTable().stopBilling(request), refused);
    QCOMPARE(remote(request), refused);
    QCOMPARE(LocalSql::dump(), before);

    // The cost pass carries out the timed end: paused, and the light off once the pass is stored.
    QVERIFY(BillingMgr::GetInstance().CalculateCostHander(41, 0));
    QCOMPARE(record("type,timer"), "4|" + at(0));
    QCOMPARE(rows("select type,parent_id,status,switchType from stopRecord order by id"),
        QStringList({ "0|41|1|0", "1|51|1|0" }));
    QCOMPARE(value("select status from assistantRecord where id = 51"), "3");
    QCOMPARE(framesUpToMarker(), QStringList { kOff });

    // A terminal's temporary continue is allowed for a term card.
    QCOMPARE(remote(json(R"({"billing_id":41,"type":1,"temporary":1,"light":1})")),
        json(R"({"status":200,"message":"继续计费成功"})"));
    QCOMPARE(record("type"), "0");
}

void SessionPauseTest::temporaryPauseAndContinue()
{
    insertSession(0, at(-600));
    const auto relayed = [](const char *request) {
        return WebsocketC::instance()->fsend(
            "poolTable", "stopBillings", json(request), WebsocketC::PageRelay, QString(), true);
    };
    // The reply names the assistants the terminal resumes later; no pause rows.
    const QJsonObject paused = relayed(R"({"billing_id":41,"type":0,"temporary":1,"light":1})");
    QCOMPARE(paused.value("message").toString(), QStringLiteral("暂停计费成功"));
    QCOMPARE(paused.value("assistantRecordStopId").toString(), QStringLiteral("51"));
    QCOMPARE(value("select status || '|' || timer from assistantRecord where id = 51"), "3|" + at(0));
    QCOMPARE(value("select count(*) from stopRecord"), "0");

    SystemClock::pin(kNow.addSecs(300));
    QCOMPARE(
        remote(json(R"({"billing_id":41,"type":1,"temporary":1,"light":1,"assistantTemporaryStopId":"51"})")),
        json(R"({"status":200,"message":"继续计费成功"})"));
    // The assistant's 300 seconds of pause join its paused seconds: they are not served time.
    QCOMPARE(
        value(
            "select status || '|' || timer || '|' || stop_billing_second from assistantRecord where id = 51"),
        "0|" + at(300) + "|400");
    QCOMPARE(record("type,stop_billing_second"), "0|300");
    QCOMPARE(value("select count(*) from stopRecord"), "0");

    // Without running assistants the list is there, empty.
    QVERIFY(LocalSql::run("update assistantRecord set status = 2 where id = 51"));
    const QJsonObject none = relayed(R"({"billing_id":41,"type":0,"temporary":1,"light":1})");
    QCOMPARE(none.value("message").toString(), QStringLiteral("暂停计费成功"));
    QVERIFY(none.contains("assistantRecordStopId"));
    QCOMPARE(none.value("assistantRecordStopId").toString(), QString());
}

void SessionPauseTest::timedEndOfARepricingWaitsForTheCommit()
{
    // A session timed to pause, due five seconds ago, re-priced by unbinding its member card.
    insertSession(0, at(-10), 0, "way = -1,way_type = 1,way_second = 5,total_way_second = 5");
    QVERIFY(LocalSql::runAll({ "delete from memberBindingOrder",
        "insert into memberBindingOrder "
        "(id,member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (71,21,9,101,1,1,0)" }));
    // The transaction depth at the moment the pause's follow-ups run.
    QList<int> depths;
    struct Restore
    {
        TimedEndActions::Action pause = TimedEndActions::actions().pause;
        ~Restore() { TimedEndActions::actions().pause = pause; }
    } restore;
    TimedEndActions::actions().pause = [&depths, &restore](const QJsonObject &request) {
        const bool paused = restore.pause(request);
        TransactionScope::afterCommit(
            [&depths] { depths << TransactionScope::depth(g_dbLocal.connectionName()); });
        return paused;
    };
    QCOMPARE(PoolTable().unBindingMoreMember(json(R"({"id":"71"})")),
        json(R"({"status":200,"message":"请求成功"})"));
    QCOMPARE(record("type,timer"), "4|" + at(0));
    // The light and the rest follow the operation's commit, not the pass's savepoint.
    QCOMPARE(depths, QList<int> { 0 });
    QCOMPARE(framesUpToMarker(), QStringList { kOff });
    // Nothing was left waiting: the next transaction's commit switches no light.
    {
        TransactionScope next(Q_FUNC_INFO);
        QVERIFY(next.commit());
    }
    QCOMPARE(framesUpToMarker(), QStringList {});
}

void SessionPauseTest::temporaryContinueCarriesOutADueTimedEnd()
{
    // Paused ten minutes ago with 100 seconds left of a countdown that pauses (way_type 1); the
    // terminal has 200 of the paused seconds charged, which uses the countdown up.
    insertSession(4, at(-600), 0, "way = -1,way_type = 1,way_second = 100,total_way_second = 1000");
    // The preset action that cannot be carried out fails the continue: nothing changes.
    QVERIFY(LocalSql::run("create trigger refuse before update of type on billingRecord when new.type = 4 "
                          "begin select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump();
    QCOMPARE(remote(json(R"({"billing_id":41,"type":1,"temporary":1,"cancelSuspend":200})")),
        json(R"({"status":400,"message":"继续计费失败"})"));
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(framesUpToMarker(), QStringList {});
    QVERIFY(LocalSql::run("drop trigger refuse"));

    // A continue whose transaction cannot begin is refused before it switches anything.
    {
        QSqlQuery outside(g_dbLocal);
        QVERIFY(outside.exec("BEGIN"));
        QCOMPARE(remote(json(R"({"billing_id":41,"type":1,"temporary":1,"cancelSuspend":200})")),
            json(R"({"status":400,"message":"继续计费失败"})"));
        QVERIFY(outside.exec("ROLLBACK"));
    }
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(framesUpToMarker(), QStringList {});

    QCOMPARE(remote(json(R"({"billing_id":41,"type":1,"temporary":1,"cancelSuspend":200})")),
        json(R"({"status":200,"message":"定时已到，已根据预设动作操作"})"));
    // Continued with 400 paused seconds, then paused again at once by the preset action.
    QCOMPARE(record("type,timer,stop_billing_second,way_second"), "4|" + at(0) + "|400|-100");
    QCOMPARE(framesUpToMarker(), QStringList({ kOn, kOff }));
}

void SessionPauseTest::timedEndInsideACallersTransaction_data()
{
    QTest::addColumn<bool>("commits");
    QTest::newRow("caller commits: light off after it") << true;
    QTest::newRow("caller rolls back: light left on") << false;
}

void SessionPauseTest::timedEndInsideACallersTransaction()
{
    QFETCH(bool, commits);
    // A session timed to pause, due five seconds ago, re-priced inside another operation's work.
    insertSession(0, at(-10), 0, "way = -1,way_type = 1,way_second = 5,total_way_second = 5");
    {
        TransactionScope caller(Q_FUNC_INFO);
        QCOMPARE(Initialize::instance().countDowns(41), json(R"({"status":200,"message":"计费成功"})"));
        QCOMPARE(record("type"), QString("4"));
        // Paused, but not stored yet: the table stays lit.
        QCOMPARE(framesUpToMarker(), QStringList {});
        if (commits)
            QVERIFY(caller.commit());
    }
    QCOMPARE(record("type"), QString(commits ? "4" : "0"));
    QCOMPARE(framesUpToMarker(), commits ? QStringList { kOff } : QStringList {});
    // Nothing is left over for a later commit.
    {
        TransactionScope later(Q_FUNC_INFO);
        QVERIFY(later.commit());
    }
    QCOMPARE(framesUpToMarker(), QStringList {});
}

void SessionPauseTest::fixedPriceQuestion_data()
{
    QTest::addColumn<bool>("fromRemote");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("continued");

    QTest::newRow("confirmed") << false << "确定"
                               << R"({"status":200,"message":"继续计费成功"})" << true;
    QTest::newRow("declined") << false << "取消"
                              << R"({"status":200,"message":"取消操作"})" << false;
    QTest::newRow("closed") << false << ""
                            << R"({"status":200,"message":"取消操作"})" << false;
    QTest::newRow("asked remotely") << true << "确定"
                                    << R"({"status":400,"message":"该操作只能在收银台电脑上进行"})" << false;
}

void SessionPauseTest::fixedPriceQuestion()
{
    QFETCH(bool, fromRemote);
    QFETCH(QString, answer);
    QFETCH(QString, reply);
    QFETCH(bool, continued);
    s_answer = answer;
    // A bill with a fixed price of 0.01 has reached it.
    insertSession(4, at(-600), 0, "is_quota = 1,quota_pirce = 0.01");
    const QString before = LocalSql::dump();
    const QJsonObject request = json(R"({"billing_id":41,"type":1,"light":1})");
    QCOMPARE(fromRemote ? remote(request) : PoolTable().stopBilling(request), json(reply));
    if (continued) {
        QCOMPARE(record("type,is_quota,quota_pirce"), "0|0|0");
    } else {
        QCOMPARE(LocalSql::dump(), before);
    }
}

void SessionPauseTest::failedWriteChangesNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("reply");

    const QString refuse = QStringLiteral(" begin select raise(abort, 'refused'); end");
    const QString paused = R"({"status":400,"message":"暂停计费失败"})";
    const QString continued = R"({"status":400,"message":"继续计费失败"})";
    QTest::newRow("pause: the record")
        << 0 << "before update of type on billingRecord when new.type = 4" + refuse << paused;
    QTest::newRow("pause: the pause row") << 0 << "before insert on stopRecord" + refuse << paused;
    // The pause row needs far more room than the database file may grow by, as on a full disk.
    QTest::newRow("pause: a full disk")
        << 0 << "before insert on stopRecord begin insert into diskFiller values (zeroblob(268435456)); end"
        << R"({"status":400,"message":"暂停计费失败（磁盘空间已满，请清理磁盘后重试）"})";
    QTest::newRow("pause: an assistant") << 0 << "before update on assistantRecord" + refuse << paused;
    QTest::newRow("continue: the record")
        << 4 << "before update of type on billingRecord when new.type = 0" + refuse << continued;
    QTest::newRow("continue: the pause row") << 4 << "before update on stopRecord" + refuse << continued;
    QTest::newRow("continue: the fixed price")
        << 4 << "before update of is_quota on billingRecord" + refuse << continued;
    QTest::newRow("continue: an assistant") << 4 << "before update on assistantRecord" + refuse << continued;
}

void SessionPauseTest::failedWriteChangesNothing()
{
    QFETCH(int, type);
    QFETCH(QString, trigger);
    QFETCH(QString, reply);
    insertSession(type, at(-600));
    QVERIFY(LocalSql::run("create table diskFiller (b blob)"));
    QVERIFY(LocalSql::run("create trigger refuse " + trigger));
    const auto room = qScopeGuard([] {
        LocalSql::run("pragma max_page_count = 1073741823");
        LocalSql::run("drop table diskFiller");
    });
    if (trigger.contains("diskFiller"))
        QVERIFY(LocalSql::run(QString("pragma max_page_count = %1")
                                  .arg(LocalSql::column("pragma page_count").value(0).toInt())));
    const QString before = LocalSql::dump();
    QCOMPARE(
        PoolTable().stopBilling(json(
            QStringLiteral(R"({"billing_id":41,"type":%1,"is_assistant_stop":1})").arg(type == 4 ? 1 : 0))),
        json(reply));
    QCOMPARE(LocalSql::dump(), before);
    QVERIFY(value("select count(*) from error").toInt() > 0);
    // No pause row and the light as it was: nothing reached the board.
    QCOMPARE(framesUpToMarker(), QStringList {});
}

static RegisterTestClass<SessionPauseTest> registered;
#include "SessionPauseTest.moc"
