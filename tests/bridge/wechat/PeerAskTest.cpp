#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/OpenedDialogs.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <set>

// Staff commands of a terminal (the staff app, over the websocket or relayed by the page) that wait
// on the cloud: the WeChat binding, the member code, a member's edit that unbinds, the chain venues,
// the chain's members fetched again (also asked by a smart screen) and the version check. The cloud holds its
// answers: each command is answered later, another terminal is served meanwhile and the same
// terminal's next command waits its turn; a cloud that never answers is told as such and nothing
// is written.
class PeerAskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void aHeldAnswerHoldsOnlyItsTerminal_data();
    void aHeldAnswerHoldsOnlyItsTerminal();
    void aReconnectsChainRefreshHoldsNobody();
    void aRetiredCardsChainRefreshGoesApart();

private:
    // The stand-in cloud behind a gate: a request waits until the gate opens, then the cloud
    // answers it.
    void openGate();
    int cloudAsked();
    QString askedTargets();
    TestCertificates m_certificates;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<HttpStandIn> m_front;
    std::unique_ptr<TestAppDir> m_dir;
    std::mutex m_gateMutex;
    std::condition_variable m_gateOpened;
    bool m_open = false;
    // What the cloud was asked; a request the network layer sends again on a fresh connection
    // (a GET is resent when its connection closes before any answer) is one ask.
    std::set<std::string> m_asked;
};

static RegisterTestClass<PeerAskTest> registered;

namespace {

const QString kTel = QStringLiteral("13800000001");

// What the commands may write: the member's openid, the venue's chain enrolment, the chain
// members copied (and the venue's chain settings, mirrored), the mirror queue and the error rows.
QString written()
{
    return LocalSql::column(
        "select (select group_concat(openid) from user where tel = '13800000001') || '|' || "
        "(select isFranchisedOutle from stadium where id = 7) || '|' || "
        "(select count(*) from userCloud) || '|' || (select count(*) from sql) || '|' || "
        "(select count(*) from error)")
        .value(0);
}

QJsonObject relayed(
    PoolTable &page, const QString &method, const QJsonObject &body, int kind, const QString &client)
{
    return page.syncData(QJsonObject { { "method", method }, { "body", body },
        { "extra", QJsonObject { { "room", g_strStadiumId }, { "server", kind }, { "id", client } } } });
}

// Opens the program-wide connection afresh to `cloud` and waits until it registered: a connection
// an earlier row's work reopened towards its own, gone, server counts as dropped and, coming back,
// would fetch the chain's members of itself beside the command.
bool connectAfresh(StandInCloud &cloud)
{
    g_strWebSocketUrl = cloud.url();
    WebsocketC *client = WebsocketC::instance();
    client->closeConnection();
    client->openConnection();
    return QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); });
}

// A terminal's command over the websocket, and the frames the websocket sent a terminal, in order.
void sendFrom(StandInCloud &cloud, const QString &command, QJsonObject data, int kind, const QString &terminal)
{
    data.insert("channel", command.section(',', 0, 0));
    data.insert("signal", command.section(',', 1));
    data.insert("client_id", terminal);
    data.insert("server", kind);
    data.insert("stadium_id", g_strStadiumId);
    cloud.send(data);
}

QList<QJsonObject> framesTo(const StandInCloud &cloud, const QString &terminal)
{
    QList<QJsonObject> frames;
    for (const QJsonObject &frame : cloud.frames)
        if (frame.value("client_id") == terminal)
            frames << frame;
    return frames;
}

} // namespace

void PeerAskTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_cloud = std::make_unique<CloudService>(CloudService::Database());
    m_cloud->install(m_http);
    QVERIFY(m_http.start());
    StartUp::connectEngineHooks();
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void PeerAskTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig(
        QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"), m_certificates.path(QStringLiteral("ca.pem")));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into user (id,name,tel,status,openid) values (1,'张三','13800000001',1,'wx-old')",
        "insert into stadium (id,name,isFranchisedOutle,is_chain,main_store_id) values (7,'星光台球',1,2,8)",
        "delete from sql",
        "delete from error",
    }));
    m_cloud->setChainMemberList(QJsonObject { { "status", 200 },
        { "data",
            QJsonObject { { "user",
                QJsonArray { QJsonObject { { "ids", 1 }, { "id", 21 }, { "name", "李四" },
                    { "tel", "13900000009" }, { "status", 1 }, { "stadium_id", 8 } } } } } } });
    m_cloud->forgetWechatFollowers();
    m_cloud->setWechatFollower(kTel, "wx-new", true);
    m_cloud->setMemberCodeScan("scene-1", kTel);
    m_cloud->setChainMemberReply(kTel,
        QJsonObject { { "status", 200 }, { "msg", "ok" },
            { "data",
                QJsonObject { { "ids", 55 }, { "name", "张三" }, { "tel", kTel }, { "openid", "" },
                    { "balance", 10 } } } });
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_open = false;
        m_asked.clear();
    }
    m_front = std::make_unique<HttpStandIn>();
    m_front->get(R"(/api/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        {
            std::unique_lock<std::mutex> lock(m_gateMutex);
            m_asked.insert(req.target);
            m_gateOpened.wait(lock, [this] { return m_open; });
        }
        httplib::Client behind("127.0.0.1", m_http.port());
        const auto answer = behind.Get(req.path.c_str(), req.params, httplib::Headers());
        res.status = answer ? answer->status : 502;
        if (answer)
            res.set_content(answer->body, "application/json");
    });
    QVERIFY(m_front->start());
    g_strCloudUrl = m_front->baseUrl();
    // The version check asks its own host: the same gated cloud, which offers a forced update.
    m_dir->setConfig(QStringLiteral("UPDATE"), QStringLiteral("host"),
        QStringLiteral("127.0.0.1:%1").arg(m_front->port()));
    m_cloud->setLatestVersion(g_nAppVersion + 1, true);
    g_strStadiumId = QStringLiteral("7");
    g_strStadiumName = QStringLiteral("星光台球");
    g_bHasRemoteClient = true;
    g_strIsChain = QStringLiteral("2");
    for (const QString &client : { QStringLiteral("a1"), RemoteCaller::relayedClientId("a1") })
        RemoteCaller::openSession(client, RemoteCaller::Account { 6, 3, 5, true, {} });
}

void PeerAskTest::openGate()
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_open = true;
    m_gateOpened.notify_all();
}

int PeerAskTest::cloudAsked()
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    return int(m_asked.size());
}

QString PeerAskTest::askedTargets()
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    QStringList targets;
    for (const std::string &target : m_asked)
        targets << QString::fromStdString(target);
    return QStringLiteral("the cloud was asked: ") + targets.join(QStringLiteral(", "));
}

void PeerAskTest::cleanup()
{
    RemoteCaller::closeAllSessions();
    g_strIsChain.clear();
    openGate();
    // The program's kept-alive connections go first: the front's stop waits for them otherwise.
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    m_front.reset();
    // The binding's notice job ends before its database goes.
    QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
    m_dir.reset();
}

void PeerAskTest::cleanupTestCase()
{
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    m_http.stop();
    SystemClock::release();
}

void PeerAskTest::aHeldAnswerHoldsOnlyItsTerminal_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("asks");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("written");

    const QString before = "wx-old|1|0|0|0";
    const struct
    {
        const char *name;
        const char *method;
        QJsonObject body;
        const char *written; // once the cloud answered
        int asks = 1; // requests to the cloud once it answers
        int kind = 3; // the staff app
    } commands[] = {
        { "member code", "user,getMemberSreachQRCodes", {}, "wx-old|1|0|0|0" },
        { "scanned member", "user,getMemberSreachTypes", { { "scene_rand", "scene-1" } }, "wx-old|1|0|0|0" },
        { "WeChat code", "wechat,wxQrCodes", { { "0", kTel } }, "wx-old|1|0|0|0" },
        { "WeChat scan", "wechat,wxScanCodes", { { "telphone", kTel }, { "type", 0 } }, "wx-new|1|0|1|0" },
        { "WeChat direct binding", "wechat,bindingStadiums", { { "telphone", kTel }, { "type", 0 } },
            "wx-new|1|0|1|0" },
        { "WeChat unbinding", "wechat,relieveWechats", { { "telphone", kTel }, { "type", 0 } }, "|1|0|1|0" },
        { "chain venues", "stadium,franchisedOutletLists", {}, "wx-old|1|0|0|0" },
        { "chain enrolment", "stadium,joinApplys", { { "type", 0 }, { "id", 3 } }, "wx-old|0|0|1|0" },
        { "chain member", "stadium,getSubbranchUserMembers", { { "phone", kTel } }, "wx-old|1|1|0|0" },
        { "member edit unbinding", "user,upUsers", { { "id", 1 }, { "openid", "" } }, "|1|0|1|0" },
        { "chain members", "stadium,getSubbranchAllUserMembers",
            { { "is_chain", 2 }, { "main_store_id", 8 }, { "store_name", "总店" } }, "wx-old|1|1|1|0", 2 },
        { "version check", "initialize,versionDetections", {}, "wx-old|1|0|0|0" },
        { "chain members for a smart screen", "stadium,getChainDatas", {}, "wx-old|1|1|1|0", 2, 4 },
    };
    for (const char *door : { "websocket", "relay" })
        for (const auto &c : commands) {
            QTest::addRow("%s, %s, answered", door, c.name)
                << door << c.method << c.body << c.kind << "a1" << true << c.asks << 200 << c.written;
            // The unbinding is local and stands whatever the cloud says; the cloud's part is told.
            const bool local = QLatin1String(c.method) == QLatin1String("wechat,relieveWechats")
                || QLatin1String(c.method) == QLatin1String("user,upUsers");
            QTest::addRow("%s, %s, never answered", door, c.name)
                << door << c.method << c.body << c.kind << "a1" << false << 1 << (local ? 200 : 408)
                << (local ? c.written : before);
        }
    // The chain's venues ask through the cloud, without a client id: their commands wait in turn.
    QTest::newRow("websocket, chain members for another venue, answered")
        << "websocket"
        << "stadium,getChainDatas" << QJsonObject() << 4 << "" << true << 2 << 200 << "wx-old|1|1|1|0";
    QTest::newRow("websocket, chain members for another venue, never answered")
        << "websocket"
        << "stadium,getChainDatas" << QJsonObject() << 4 << "" << false << 1 << 408 << before;
    // The chain's refresh of the card use: the reply is bare, the use stored once the cloud answered.
    QTest::newRow("websocket, chain's card use refresh, answered")
        << "websocket"
        << "initialize,CloudSql" << QJsonObject() << 1 << "" << true << 1 << 0 << "wx-old|1|0|1|0";
    QTest::newRow("websocket, chain's card use refresh, never answered")
        << "websocket"
        << "initialize,CloudSql" << QJsonObject() << 1 << "" << false << 1 << 0 << before;
    // Another venue's word that the chain's data changed: the card use stored once the cloud has
    // answered, and the venue told so then (a cloud that never answers stores nothing).
    QTest::newRow("websocket, chain's sync, answered")
        << "websocket"
        << "stadium,synchronizationDatas" << QJsonObject() << 1 << "" << true << 1 << 200 << "wx-old|1|0|1|0";
    QTest::newRow("websocket, chain's sync, never answered")
        << "websocket"
        << "stadium,synchronizationDatas" << QJsonObject() << 1 << "" << false << 1 << 200 << before;
    // A venue's balance that is no number: the network is asked again (the cloud does not know
    // this venue: nothing follows).
    const QJsonObject balance { { "member_id", 21 }, { "origin_stadium", 8 }, { "balance", "—" } };
    QTest::newRow("websocket, chain's balance refresh, answered")
        << "websocket"
        << "initialize,syncBalance" << balance << 1 << "" << true << 1 << 0 << before;
    QTest::newRow("websocket, chain's balance refresh, never answered")
        << "websocket"
        << "initialize,syncBalance" << balance << 1 << "" << false << 1 << 0 << before;
}

void PeerAskTest::aHeldAnswerHoldsOnlyItsTerminal()
{
    QFETCH(QString, door);
    QFETCH(QString, method);
    QFETCH(QJsonObject, body);
    QFETCH(int, kind);
    QFETCH(QString, terminal);
    QFETCH(bool, answers);
    const int timeout = std::exchange(g_httpGetTimeoutMs, answers ? 10000 : 400);
    const auto restore = qScopeGuard([timeout] { g_httpGetTimeoutMs = timeout; });
    const bool websocket = door == QLatin1String("websocket");
    StandInCloud cloud;
    WebsocketC *client = WebsocketC::instance();
    if (websocket) {
        QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
        QVERIFY(connectAfresh(cloud));
    }
    const auto disconnect = qScopeGuard([&] {
        if (websocket)
            client->closeConnection();
    });

    // What each terminal was answered, in order: the frames the websocket sent it, or the page's
    // replies (at once, or later under the number the page was given).
    PoolTable page;
    QHash<QJsonValue, QString> numbered;
    QHash<QString, QList<QJsonObject>> relayedTo;
    connect(&page, &PoolTable::relayAnswered, this,
        [&](const QJsonObject &reply) { relayedTo[numbered.value(reply.value("answerOf"))] << reply; });
    const auto send = [&](const QString &command, QJsonObject data, int kind, const QString &terminal) {
        if (websocket) {
            sendFrom(cloud, command, data, kind, terminal);
            return;
        }
        const QJsonObject now = relayed(page, command, data, kind, terminal);
        if (now.contains("answerLater"))
            numbered.insert(now.value("answerLater"), terminal);
        else
            relayedTo[terminal] << now;
    };
    const auto answered = [&](const QString &terminal) {
        return websocket ? framesTo(cloud, terminal) : relayedTo.value(terminal);
    };

    const OpenedDialogs dialogs;

    // One use of a card at another venue of the chain, for the chain's refresh to store.
    m_cloud->setVenueMemberRecords("7",
        QJsonObject { { "status", 200 },
            { "data",
                method != QLatin1String("initialize,CloudSql")
                        && method != QLatin1String("stadium,synchronizationDatas")
                    ? QJsonArray()
                    : QJsonArray { QJsonObject { { "id", 931 }, { "date", "2026-12-14 10:00:00" },
                        { "member_id", 31 }, { "type", 1 }, { "status", 1 }, { "stadium_id", 8 },
                        { "value", "20.50" }, { "balance", 12.5 } } } } });

    if (method == QLatin1String("initialize,syncBalance"))
        g_listChainVenue = QStringList { "8" };
    const QString before = written();
    send(method, body, kind, terminal);
    QTRY_COMPARE(cloudAsked(), 1);
    // The same terminal's next command (a read of the chain's cards, which asks no peer) waits.
    send("user,userClouds", QJsonObject { { "tel", kTel } }, kind, terminal);
    // Another terminal is served meanwhile, with its own reply.
    send("poolTable,selectPoolTableCloud", QJsonObject(), 2, "m2");
    QTRY_COMPARE(answered("m2").size(), 1);
    QCOMPARE(answered("m2").first().value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    QVERIFY(answered(terminal).isEmpty());
    // Nothing is written before the answer (the unbinding is local: done at once).
    if (method != QLatin1String("wechat,relieveWechats") && method != QLatin1String("user,upUsers"))
        QCOMPARE(written(), before);

    if (answers)
        openGate();
    QTRY_COMPARE_WITH_TIMEOUT(answered(terminal).size(), 2, 15000);
    const QJsonObject reply = answered(terminal).at(0);
    QCOMPARE(reply.value("signal").toString(), method.section(',', 1));
    QTEST(reply.value("status").toInt(), "status");
    if (reply.value("status").toInt() == 408)
        QCOMPARE(reply.value("message").toString(), QStringLiteral("网络请求超时，请检查网络"));
    QCOMPARE(answered(terminal).at(1).value("signal").toString(), QStringLiteral("userClouds"));
    QTEST(written(), "written");
    QFETCH(int, asks);
    QVERIFY2(cloudAsked() == asks, qPrintable(askedTargets()));
    if (method == QLatin1String("initialize,versionDetections") && answers) {
        const QJsonObject found = reply.value("data").toObject();
        QCOMPARE(found.value("version").toInt(), g_nAppVersion + 1);
        QCOMPARE(found.value("is_update").toBool(), true);
    }
    QCOMPARE(dialogs.texts(), QStringList());
}

// Back after a lost connection, a chain venue fetches the chain's members again as its own act:
// the fetch is asked without waiting, so the terminals' commands that come meanwhile are served in
// their own turn (a command that asks the cloud answers later, not inside a wait on the fetch) and
// the members are stored once the cloud answered.
void PeerAskTest::aReconnectsChainRefreshHoldsNobody()
{
    const int timeout = std::exchange(g_httpGetTimeoutMs, 5000);
    const auto restore = qScopeGuard([timeout] { g_httpGetTimeoutMs = timeout; });
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    QVERIFY(connectAfresh(cloud));
    WebsocketC *client = WebsocketC::instance();
    const auto disconnect = qScopeGuard([&] { client->closeConnection(); });
    cloud.drop();
    QTRY_VERIFY(!client->isConnected());
    QVERIFY(client->isReconnectPending());

    const QString before = written();
    const int waits = HttpMgr::NestedWaitsWhileServing();
    WebsocketC::ensureConnected(client);
    QTRY_COMPARE(cloudAsked(), 1);
    // Back, the program opens its connection once more and registers on it.
    const int frames = cloud.frames.size();
    QTRY_VERIFY(client->isConnected() && cloud.sockets.size() == 3 && cloud.frames.size() > frames);
    const auto answered = [&](const QString &terminal) { return framesTo(cloud, terminal); };
    // A staff app's command that asks the cloud, and a customer's read, while the fetch is held.
    sendFrom(cloud, "stadium,getSubbranchUserMembers", { { "phone", kTel } }, 3, "a1");
    sendFrom(cloud, "poolTable,selectPoolTableCloud", {}, 2, "m2");
    QTRY_COMPARE(answered("m2").size(), 1);
    QTRY_COMPARE(cloudAsked(), 2);
    QCOMPARE(HttpMgr::NestedWaitsWhileServing(), waits);
    QVERIFY(answered("a1").isEmpty());
    QCOMPARE(written(), before);

    openGate();
    QTRY_COMPARE_WITH_TIMEOUT(answered("a1").size(), 1, 15000);
    QCOMPARE(answered("a1").first().value("status").toInt(), 200);
    // The chain's members and the venue's chain settings (mirrored), the member the app looked up.
    QTRY_COMPARE(written(), QStringLiteral("wx-old|1|1|1|0"));
    QCOMPARE(HttpMgr::NestedWaitsWhileServing(), waits);
}

// A staff app retires a card never used here: the chain's venues hear of it once it is stored, and
// the chain's card use is fetched again. The app is answered at once; the use is fetched without
// waiting and stored when the cloud answers.
void PeerAskTest::aRetiredCardsChainRefreshGoesApart()
{
    const int timeout = std::exchange(g_httpGetTimeoutMs, 10000);
    const auto restore = qScopeGuard([timeout] { g_httpGetTimeoutMs = timeout; });
    QVERIFY(LocalSql::runAll({ "insert into userMember (id,user_id,card_id,level_id,type,name,status,balance) "
                               "values (11,1,1,2,1,'储值',1,50)" }));
    m_cloud->setVenueMemberRecords("7",
        QJsonObject { { "status", 200 },
            { "data",
                QJsonArray { QJsonObject { { "id", 931 }, { "date", "2026-12-14 10:00:00" }, { "member_id", 31 },
                    { "type", 1 }, { "status", 1 }, { "stadium_id", 8 }, { "value", "20.50" },
                    { "balance", 12.5 } } } } });
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    QVERIFY(connectAfresh(cloud));
    const auto disconnect = qScopeGuard([] { WebsocketC::instance()->closeConnection(); });
    const auto usesKept = [] { return LocalSql::column("select count(*) from memberCardUseRecord").value(0); };
    const int waits = HttpMgr::NestedWaitsWhileServing();

    sendFrom(cloud, "memberCard,upUserMembers", { { "id", 11 }, { "status", 0 } }, 3, "a1");
    QTRY_COMPARE(framesTo(cloud, "a1").size(), 1);
    QCOMPARE(framesTo(cloud, "a1").first().value("status").toInt(), 200);
    QTRY_COMPARE(cloudAsked(), 1);
    QCOMPARE(usesKept(), QStringLiteral("0"));
    QCOMPARE(HttpMgr::NestedWaitsWhileServing(), waits);

    openGate();
    QTRY_COMPARE_WITH_TIMEOUT(usesKept(), QStringLiteral("1"), 15000);
    QCOMPARE(LocalSql::column("select status from userMember where id = 11"), QStringList { "0" });
}

#include "PeerAskTest.moc"
