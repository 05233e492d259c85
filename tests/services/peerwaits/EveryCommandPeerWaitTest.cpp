#include "support/TestClasses.h"

#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/OpenedDialogs.h"
#include "support/PayServiceStandIn.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include "pay/PayMgr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Every peer the program may call, in one: it takes each connection, reads what comes and never
// answers, so that any wait on it is a long one.
class HoldingPeer : public QObject
{
public:
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray read = socket->readAll();
                    // The request line of plain HTTP; a TLS handshake shows as a connection only.
                    if (read.startsWith("GET ") || read.startsWith("POST ") || read.startsWith("PUT "))
                        m_asked << QString::fromLatin1(read.left(read.indexOf(' ', read.indexOf(' ') + 1)));
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString http() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QString https() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // What the program asked since the last call: connections, and the plain requests' lines.
    QString takeAsked()
    {
        const QString asked
            = QStringLiteral("%1 connection(s) %2").arg(m_connections).arg(m_asked.join(", "));
        m_connections = 0;
        m_asked.clear();
        return asked;
    }

private:
    QTcpServer m_server;
    int m_connections = 0;
    QStringList m_asked;
};

const QString kTel = QStringLiteral("13800000001");
const QString kApp = QStringLiteral("app-1");
const QString kMini = QStringLiteral("mini-1");
const QString kScreen = QStringLiteral("screen-1"); // table 1's smart screen
const QString kProbe = QStringLiteral("probe-2"); // the second terminal

// The small fixture every command is given: table 1 with its running bill 7 (order 31), member 1,
// a Meituan deal, the venue in a chain, three network light controllers. Written again before
// each command, so that one command's purge does not stop the next at its checks.
const QStringList kFixture {
    "insert or replace into stadium (id,name,isFranchisedOutle,is_chain,main_store_id,timeoutDate,poi_id) "
    "values (7,'星光台球',1,2,8,'2027-12-31','')",
    "insert or replace into poolTableType (id,name) values (1,'中式')",
    "insert or replace into poolTable (id,number,pool_table_type_id,status,use_type,equipmentId) "
    "values (1,1,1,1,1,'screen-1')",
    "insert or replace into orders (id,type,status) values (31,1,0)",
    "insert or replace into billingRecord (id,type,order_id,number,already_pay_price) values (7,0,31,1,0)",
    "insert or replace into user (id,name,tel,status,openid) values (1,'张三','13800000001',1,'wx-old')",
    "insert or replace into commodity (id,name,price,repertory) values (6,'巧粉',10,9)",
    "insert or replace into coupon (id,name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,"
    "minute) values (3,'两小时畅打',60,99999,1000,39.9,1,11,12,-1)",
    "insert or replace into sn (id,sn,count,device_type,device_serial) values (1,'R1',4,6,1),(3,'P1',0,7,3)",
    "insert or replace into userMemberLevel (id,name) values (2,'金卡')",
    "insert or replace into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) "
    "values (1,'储值100',1,100,100,20,0,0,0,2)",
    "insert or replace into userMember "
    "(id,user_id,card_id,level_id,type,name,status,balance,`key`,`value`,price,"
    "times,integral) values (11,1,1,2,1,'储值',1,50,100,20,100,0,1)",
};

// The data every command is given: the fixture's ids under the names the commands read them by.
QJsonObject sharedData()
{
    return QJsonObject { { "0", 1 }, { "1", "2026-12-01" }, { "2", "2026-12-31" }, { "3", 1 }, { "4", 0 },
        { "id", 1 }, { "pool_table_id", 1 }, { "table_id", 1 }, { "billing_record_id", 7 },
        { "billing_id", 7 }, { "order_id", 31 }, { "orders_id", 31 }, { "member_id", 1 }, { "user_id", 1 },
        { "tel", kTel }, { "phone", kTel }, { "telphone", kTel }, { "type", 0 }, { "code", "M1" },
        { "receipt_code", "M1" }, { "deal_id", 11 }, { "dealgroup_id", 12 }, { "page", 1 }, { "limit", 10 },
        { "start_time", "2026-12-01 00:00:00" }, { "end_time", "2026-12-31 23:59:59" },
        { "origin_stadium", 8 }, { "balance", "—" }, { "scene_rand", "scene-1" }, { "target_stadium_id", 8 },
        { "origin_stadium_id", 8 } };
}

// Commands that need data of their own to reach their peer, given in place of the shared data.
const QHash<QString, QJsonObject> &ownData()
{
    static const QHash<QString, QJsonObject> own {
        // The smart screen's own payments, confirmed with the payment service.
        { "billingRecord.payBalances",
            { { "id", 7 }, { "price", 20 }, { "type", 5 }, { "source", 1 }, { "order_id", "7700123" },
                { "transaction_id", 88001 } } },
        { "orders.payTheBills",
            { { "id", 31 }, { "type", 2 }, { "source", 1 }, { "order_id", 7700123 },
                { "transaction_id", 88001 },
                { "pay",
                    QJsonObject { { "0",
                        QJsonObject { { "type", 5 }, { "money", 10 }, { "is_online_pay", 1 } } } } } } },
        { "orders.onlinePays", { { "id", 31 }, { "type", 1 }, { "money", 10 } } },
        { "user.upUsers", { { "id", 1 }, { "openid", "" } } },
        // The network light controllers' check, as the settings page asks for it.
        { "serialPort.sendComValues", { { "value", "" }, { "type", 6 }, { "number", 0 } } },
        // A refill of card 11 paid in cash: a chain's store sends its queued changes at once.
        { "memberCard.refillCards",
            { { "id", 11 }, { "type", 1 }, { "status", 1 }, { "balance", 100 }, { "presenter_balance", 0 },
                { "card_id", 0 },
                { "data",
                    QJsonObject { { "0",
                        QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } } } } },
        // Card 11, never used here, retired: the chain's venues hear of it once it is stored.
        { "memberCard.upUserMembers", { { "id", 11 }, { "status", 0 } } },
        { "wechat.wxQrCodes", { { "0", kTel } } },
        { "stadium.joinApplys", { { "type", 0 }, { "id", 3 } } },
        { "stadium.getSubbranchAllUserMembers",
            { { "is_chain", 2 }, { "main_store_id", 8 }, { "store_name", "总店" } } },
        { "orders.antiVerifyCouponPrepares", { { "code", "M1" }, { "table_id", 0 } } },
        { "orders.meituanverifyCoupons",
            { { "type", 0 }, { "receipt_code", "M1" }, { "id", 3 }, { "billing_id", 7 }, { "deal_id", 11 },
                { "dealgroup_id", 12 } } },
    };
    return own;
}

// Rows found waiting on a peer while served, left for later (each names the wait). The test
// expects their wait; one that no longer waits fails here and leaves the list.
const QHash<QString, QString> &leftForLater()
{
    static const QHash<QString, QString> left {};
    return left;
}

struct Sender
{
    const char *name;
    unsigned bits;
    int kind;
    QString client;
};

const Sender kSenders[] = {
    { "app", Remote::FromAppLoggedIn | Remote::FromAppAnyone, RemoteCaller::kApp, kApp },
    { "mini-program", Remote::FromMiniProgram, RemoteCaller::kMiniProgram, kMini },
    { "smart screen", Remote::FromSmartScreen, RemoteCaller::kSmartScreen, kScreen },
    { "venue", Remote::FromVenue, RemoteCaller::kVenue, QString() },
};

} // namespace

// Every command a terminal or another venue may send, sent over the websocket by such a sender
// while every peer the program may call holds its answer: the cashier's thread never waits on a
// peer while serving it, and a second terminal's small read sent right after is answered before
// any peer's time-out.
class EveryCommandPeerWaitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noCommandWaitsOnAPeer_data();
    void noCommandWaitsOnAPeer();

private:
    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    HoldingPeer m_peer;
    std::unique_ptr<TerminalDoors> m_doors;
    int m_getTimeout = 0;
    int m_timeout = 0;
    int m_mainStore = 0;
};

static RegisterTestClass<EveryCommandPeerWaitTest> registered;

void EveryCommandPeerWaitTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    StartUp::connectEngineHooks();
    RemoteCommands::fill(Remote::CommandTable::instance());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(19, 30)));
    g_strStadiumId = QStringLiteral("7");
    g_strStadiumName = QStringLiteral("星光台球");

    // A payment account, registered while the service still answers (the payment manager, once
    // made, points at the configured service: made first).
    PayMgr::GetInstance();
    {
        PayServiceStandIn service(m_certificates.path("server.pem"), m_certificates.path("server.key"));
        service.setClock(&SystemClock::currentSecsSinceEpoch);
        QVERIFY(service.start());
        WebPayUrl::rebase(service.baseUrl().toStdString());
        PayMgr::GetInstance().reset();
        const QString refused = PayMgr::GetInstance().loadOrRegisterPayAccount();
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
    }

    // Every peer held: the cloud (and WeChat and the chain through it), the payment and approval
    // services, the version host, Meituan and Douyin, the light controllers' management API.
    QVERIFY(m_peer.start());
    ApiEndpoints::build(m_peer.https().toStdString(), m_peer.http().toStdString());
    WebPayUrl::rebase(m_peer.https().toStdString());
    g_strCloudUrl = m_peer.http() + QLatin1Char('/');
    g_strWebUrl = m_peer.http();
    g_strMpUrl = m_peer.http() + QLatin1Char('/');
    g_strFirstLoginUrl = m_peer.http();
    m_dir->setConfig("UPDATE", "host", m_peer.hostPort());
    for (const char *platform : { "MEITUAN", "DOUYIN" }) {
        m_dir->setConfig(platform, "apiUrl", m_peer.http());
        m_dir->setConfig(platform, "authUrl", m_peer.http());
    }
    m_dir->setConfig("MEITUAN", "developerId", "1");
    m_dir->setConfig("MEITUAN", "signKey", "k");
    g_strMeituanToken = QStringLiteral("mt-token");
    m_dir->setConfig("MQTT", "host", "127.0.0.1");
    m_dir->setConfig("MQTT", "apiUrl", m_peer.http());
    m_dir->setConfig("CHOOSE_COM", "TYPE", 6);
    g_nComType = 6;
    g_strIsChain = QStringLiteral("2");
    m_mainStore = std::exchange(g_nMainStoreId, 8);
    g_listChainVenue = QStringList { "8" };
    g_bHasRemoteClient = true;
    // Short time-outs: a wait that still happens ends within the row.
    m_getTimeout = std::exchange(g_httpGetTimeoutMs, 3000);
    m_timeout = std::exchange(g_httpTimeoutMs, 3000);

    m_doors = std::make_unique<TerminalDoors>();
    QVERIFY(m_doors->open(m_certificates));
}

void EveryCommandPeerWaitTest::cleanupTestCase()
{
    RemoteCaller::closeAllSessions();
    m_doors.reset();
    g_httpGetTimeoutMs = m_getTimeout;
    g_httpTimeoutMs = m_timeout;
    g_strIsChain.clear();
    g_nMainStoreId = m_mainStore;
    g_listChainVenue.clear();
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
    m_dir.reset();
    SystemClock::release();
}

void EveryCommandPeerWaitTest::noCommandWaitsOnAPeer_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QStringList>("setup"); // written after the fixture

    // Found from the program's own table: every command some remote sender is admitted to. Those
    // that open dialogs or purge data on the counter PC are refused to terminals anyway.
    const Remote::CommandTable &table = Remote::CommandTable::instance();
    QStringList channels = table.channelNames();
    channels.sort();
    int rows = 0;
    for (const QString &channel : channels) {
        QStringList signalNames = table.channel(channel)->routes.keys();
        signalNames.sort();
        for (const QString &signal : signalNames) {
            const Remote::Route &route = *table.route(channel, signal);
            if (route.extras & Remote::CounterOnly)
                continue;
            for (const Sender &sender : kSenders)
                if (route.senders & sender.bits) {
                    QTest::addRow("%s.%s from %s", qPrintable(channel), qPrintable(signal), sender.name)
                        << channel << signal << sender.kind << sender.client << QStringList();
                    ++rows;
                }
        }
    }
    // The venue bound to Douyin alone: a voucher's lookup goes to Douyin (a use asks Meituan first,
    // and Douyin only once Meituan refused it: a held Meituan never does).
    QTest::newRow("orders.antiVerifyCouponPrepares from app, Douyin alone")
        << "orders"
        << "antiVerifyCouponPrepares" << int(RemoteCaller::kApp) << kApp
        << QStringList { "update stadium set timeoutDate = '2020-01-01', poi_id = 'poi-1' where id = 7" };
    QVERIFY(rows > 100);
}

void EveryCommandPeerWaitTest::noCommandWaitsOnAPeer()
{
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    QFETCH(int, kind);
    QFETCH(QString, client);
    QFETCH(QStringList, setup);
    QVERIFY(LocalSql::runAll(kFixture + setup));
    // The app's administrator, logged in afresh: a refused login or a password change ends a session.
    RemoteCaller::openSession(kApp, RemoteCaller::Account { 1, 1, 100, true, {} });
    // The clock stands still: the guard against double submissions would refuse every money
    // command after the first.
    g_lastSubmitStamp = 0;

    const OpenedDialogs dialogs;

    const auto repliesTo = [this](const QString &terminal, const QString &signalName) {
        int n = 0;
        for (const QJsonObject &frame : m_doors->framesTo(terminal))
            if (frame.value("signal").toString() == signalName)
                ++n;
        return n;
    };
    const QString command = channel + QLatin1Char('.') + signal;
    const QJsonObject data = ownData().value(command, sharedData());

    m_peer.takeAsked();
    const int waitsBefore = HttpMgr::NestedWaitsWhileServing();
    const int heldBefore = repliesTo(client, signal);
    const int probeBefore = repliesTo(kProbe, QStringLiteral("poolTableTypeLists"));
    QElapsedTimer clock;
    clock.start();
    m_doors->send(channel, signal, data, kind, client);
    m_doors->send(QStringLiteral("poolTable"), QStringLiteral("poolTableTypeLists"), QJsonObject(),
        RemoteCaller::kMiniProgram, kProbe);
    // Before any peer's time-out (3000 ms): not held behind the command's wait (a loaded machine
    // answers it in tens of milliseconds).
    const bool probeServed = QTest::qWaitFor(
        [&] { return repliesTo(kProbe, QStringLiteral("poolTableTypeLists")) > probeBefore; }, 2500);
    const qint64 probeMs = clock.elapsed();
    const int waits = HttpMgr::NestedWaitsWhileServing() - waitsBefore;
    // The command's own reply (a later answer comes at its peer's time-out) before the next row.
    QTest::qWaitFor([&] { return repliesTo(client, signal) > heldBefore; }, 8000);
    // Which peers the command reached (a command stopped at its checks reaches none).
    QJsonObject reply;
    for (const QJsonObject &frame : m_doors->framesTo(client))
        if (frame.value("signal").toString() == signal)
            reply = frame;
    qInfo().noquote() << "peers asked:" << m_peer.takeAsked() << "| reply" << reply.value("status").toInt()
                      << reply.value("message").toString();

    const bool held = waits == 0 && probeServed;
    const QString what = QStringLiteral("%1 nested wait(s); the second terminal answered %2 after %3 ms")
                             .arg(waits)
                             .arg(probeServed ? QStringLiteral("") : QStringLiteral("not"))
                             .arg(probeMs);
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    if (leftForLater().contains(row))
        QEXPECT_FAIL("", qPrintable(leftForLater().value(row)), Abort);
    QVERIFY2(held, qPrintable(what));
    QCOMPARE(dialogs.texts(), QStringList());
}

#include "EveryCommandPeerWaitTest.moc"
