#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/SocketIoRelay.h"
#include "support/StandInCloud.h"
#include "support/TestCertificates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000092");
const QString kSecret = QStringLiteral("Relay-0wner-pass");
// The program's clock starts mid-day and runs on: the day change's own login, which rewrites the
// venue row and queues it for the mirror, never falls within the test.
const QString kStarted = QStringLiteral("2026-12-14 15:00:00");
// A cashier whose role holds no rights, logged in from the app.
const QString kCashier = QStringLiteral("13900000092");
const QString kCashierSecret = QStringLiteral("c4shier-Relay92");

enum Sender { MiniProgram, SmartScreen, AppWithoutLogin, AppWithoutRights };

struct Terminal
{
    int kind;
    const char *client;
};

Terminal terminal(int sender)
{
    switch (Sender(sender)) {
    case MiniProgram:
        return { RemoteCaller::kMiniProgram, "mini-1" };
    case SmartScreen:
        return { RemoteCaller::kSmartScreen, "screen-1" };
    case AppWithoutLogin:
        return { RemoteCaller::kApp, "app-anon" };
    case AppWithoutRights:
        return { RemoteCaller::kApp, "app-low" };
    }
    return { 0, "" };
}

// The page's name of a remote command.
QString entryName(const QString &channel, const QString &signal)
{
    return channel + signal.left(1).toUpper() + signal.mid(1);
}

} // namespace

// The venue's other terminals reach the program by two doors: the cloud's websocket and the
// cloud's relay service, whose requests the page passes on (socket.io, as the page's client speaks
// it), with its two events `transmit` and `sendData`. Every command the program's authority
// refuses to a mini-program, a smart screen, the app without a login and the app of a cashier
// without rights is sent through the websocket and both events: the page either refuses it itself
// or answers exactly as the websocket does, and the program's database and the statements it
// queued for the cloud's mirror are the same after each.
class RelayDoorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bothDoorsAnswerAlike_data();
    void bothDoorsAnswerAlike();

private:
    std::optional<QJsonObject> overWebsocket(
        int sender, const QString &channel, const QString &signal, const QJsonObject &data);
    std::optional<QJsonObject> overRelay(int sender, const QString &method, const QJsonValue &body);
    // The relay's `sendData`: the request names the native channel and signal itself.
    std::optional<QJsonObject> overSendData(
        int sender, const QString &channel, const QString &signal, const QJsonObject &data);
    QString dump();
    QString mirrorQueue();
    // The queue's sequence as it was, or restarted: the page's upload restarts the ids when it
    // finds the queue empty (every 30 s), and a statement queued meanwhile would move it on again.
    bool queueUnmoved(const QString &queued)
    {
        const QString now = mirrorQueue();
        return now == queued || now == QStringLiteral("sequence 0");
    }

    TestCertificates m_certs;
    QThread m_cloudThread;
    StandInCloud *m_cloud = nullptr;
    SocketIoRelay m_relay;
    PageVenue m_venue { kOwner, kSecret };
    QString m_stadium;
    Remote::CommandTable m_table;
};

void RelayDoorTest::initTestCase()
{
    QVERIFY(m_certs.make());
    m_cloudThread.start();
    m_cloud = new StandInCloud;
    m_cloud->moveToThread(&m_cloudThread);
    m_cloud->server.moveToThread(&m_cloudThread);
    bool listening = false;
    QString url;
    QMetaObject::invokeMethod(
        m_cloud,
        [&] {
            listening = m_cloud->start(m_certs.path("server.pem"), m_certs.path("server.key"));
            url = m_cloud->url();
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(listening);
    QVERIFY(m_relay.start());
    m_venue.setRelayUrl(m_relay.url());

    const auto seed = [] {
        return LocalSql::runAll({
            "insert into role (id,name) values (92,'收银员')",
            QStringLiteral("insert into admin (id,account,password,name,role_id,eraseMaxLimit) values "
                           "(92,'%1','%2','小周',92,0)")
                .arg(kCashier, kCashierSecret),
            "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'')",
            "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes) values "
            "(1,1,1,1,0,1)",
        });
    };
    const auto configure = [&](TestAppDir &dir) {
        dir.setConfig("ENV_PRODUCTION", "socket", url);
        dir.setConfig("WEBSOCKET", "caFile", m_certs.path("ca.pem"));
    };
    QVERIFY2(m_venue.startRunning(kStarted, seed, configure), qPrintable(m_venue.errorText()));
    QVERIFY(m_relay.waitForPage());
    m_stadium = m_relay.auth().value("room").toVariant().toString();
    QVERIFY(!m_stadium.isEmpty());

    // The program's websocket is up once it answers a command.
    QVERIFY(QTest::qWaitFor(
        [&] { return overWebsocket(SmartScreen, "poolTable", "selectPoolTableCloud", {}).has_value(); },
        120000));

    // The cashier's app logs in at both doors; the authority below knows the same session.
    const QJsonObject login { { "0", kCashier }, { "1", kCashierSecret }, { "2", 1 } };
    const std::optional<QJsonObject> viaWebsocket
        = overWebsocket(AppWithoutRights, "initialize", "logins", login);
    QVERIFY(viaWebsocket);
    QCOMPARE(viaWebsocket->value("status").toInt(), 200);
    const std::optional<QJsonObject> viaRelay
        = overRelay(AppWithoutRights, "initializeLogins", QJsonArray { kCashier, kCashierSecret, 1 });
    QVERIFY(viaRelay);
    QCOMPARE(viaRelay->value("status").toInt(), 200);
    QVERIFY(!QJsonDocument(*viaRelay).toJson().contains(kCashierSecret.toUtf8()));

    RemoteCommands::fill(m_table);
    RemoteCaller::openSession("app-low", RemoteCaller::Account { 92, 92, 0, false, {} });
}

void RelayDoorTest::cleanupTestCase()
{
    m_venue.stop();
    if (m_cloud) {
        QMetaObject::invokeMethod(
            m_cloud, [this] { delete m_cloud; }, Qt::BlockingQueuedConnection);
        m_cloud = nullptr;
    }
    m_cloudThread.quit();
    m_cloudThread.wait();
    RemoteCaller::closeAllSessions();
}

std::optional<QJsonObject> RelayDoorTest::overWebsocket(
    int sender, const QString &channel, const QString &signal, const QJsonObject &data)
{
    const Terminal t = terminal(sender);
    std::optional<QJsonObject> answer;
    // The stand-in waits for the answer on its own thread's events; this thread waits for it.
    QThread *asking = QThread::create([&] {
        answer
            = m_cloud->relay(m_stadium, channel, signal, data, 15000, t.kind, QString::fromLatin1(t.client));
    });
    asking->start();
    while (!asking->wait(10))
        QCoreApplication::processEvents();
    delete asking;
    return answer;
}

std::optional<QJsonObject> RelayDoorTest::overRelay(int sender, const QString &method, const QJsonValue &body)
{
    const Terminal t = terminal(sender);
    const QJsonObject extra { { "room", m_stadium }, { "server", t.kind },
        { "id", QString::fromLatin1(t.client) } };
    const std::optional<QJsonValue> answer = m_relay.request(
        "transmit", QJsonObject { { "method", method }, { "body", body }, { "extra", extra } });
    if (!answer)
        return std::nullopt;
    return answer->toObject();
}

std::optional<QJsonObject> RelayDoorTest::overSendData(
    int sender, const QString &channel, const QString &signal, const QJsonObject &data)
{
    const Terminal t = terminal(sender);
    const QJsonObject extra { { "room", m_stadium }, { "server", t.kind },
        { "id", QString::fromLatin1(t.client) } };
    const std::optional<QJsonValue> answer = m_relay.request("sendData",
        QJsonObject { { "method", channel + "," + signal }, { "body", data }, { "extra", extra } });
    if (!answer)
        return std::nullopt;
    return answer->toObject();
}

// What the program has queued for the cloud's mirror: the queue's sequence, which every queued
// statement moves on (the upload takes the rows away as soon as the cloud has them, the
// sequence stays), and the rows still waiting.
QString RelayDoorTest::mirrorQueue()
{
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("relay-queue"));
        db.setDatabaseName(m_venue.db());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select seq from sqlite_sequence where name = 'sql'")) && q.next())
                out = QStringLiteral("sequence ") + q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("relay-queue"));
    return out;
}

// The program's database as it stands, but for the tables its own timers keep (the drain's
// queue, the error rows, the logs).
QString RelayDoorTest::dump()
{
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("relay-dump"));
        db.setDatabaseName(m_venue.db());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            const QSqlDatabase kept = g_dbLocal;
            g_dbLocal = db;
            // The upload queue and its key move by themselves while the program runs.
            out = LocalSql::dump({ "sql", "syncQueueKey", "operationLog", "log", "processLog" });
            g_dbLocal = kept;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("relay-dump"));
    return out;
}

void RelayDoorTest::bothDoorsAnswerAlike_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("signal");
    const struct
    {
        Sender sender;
        const char *name;
    } senders[] = { { MiniProgram, "mini-program" }, { SmartScreen, "smart screen" },
        { AppWithoutLogin, "app without login" }, { AppWithoutRights, "app, role without rights" } };
    QStringList channels = m_table.channelNames();
    channels.sort();
    for (const auto &s : senders)
        for (const QString &channel : channels) {
            QStringList signalNames = m_table.channel(channel)->routes.keys();
            signalNames.sort();
            for (const QString &signal : signalNames) {
                const Terminal t = terminal(s.sender);
                // Only what the authority refuses: an admitted command would run for real.
                if (!Remote::CommandTable::refusal(
                        *m_table.route(channel, signal), t.kind, QString::fromLatin1(t.client)))
                    continue;
                QTest::addRow("%s: %s.%s", s.name, qPrintable(channel), qPrintable(signal))
                    << int(s.sender) << channel << signal;
            }
        }
}

void RelayDoorTest::bothDoorsAnswerAlike()
{
    QFETCH(int, sender);
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    const QJsonObject data { { "id", 1 }, { "0", 1 }, { "is_free", 1 }, { "price", 100 }, { "prestore", 150 },
        { "prestoreType", 3 } };
    const QString before = dump();
    const QString queued = mirrorQueue();
    const std::optional<QJsonObject> viaWebsocket = overWebsocket(sender, channel, signal, data);
    QVERIFY(viaWebsocket);
    QCOMPARE(viaWebsocket->value("status").toInt(), 400);
    QCOMPARE(dump(), before);
    QVERIFY2(queueUnmoved(queued), qPrintable(mirrorQueue() + " after " + queued));

    // Both of the relay's events: answered as the websocket answers, or refused by the page's
    // own list before anything is relayed.
    const auto sameAsTheWebsocket = [&](const std::optional<QJsonObject> &viaRelay) {
        QVERIFY(viaRelay);
        QCOMPARE(dump(), before);
        QVERIFY2(queueUnmoved(queued), qPrintable(mirrorQueue() + " after " + queued));
        const int status = viaRelay->value("status").toInt();
        if (status == 403 || status == 404) {
            QVERIFY2(viaRelay->value("message").toString().endsWith(
                         status == 403 ? "不允许远程调用" : "请求不存在"),
                qPrintable(viaRelay->value("message").toString()));
            return;
        }
        QCOMPARE(status, 400);
        QCOMPARE(viaRelay->value("message"), viaWebsocket->value("message"));
    };
    sameAsTheWebsocket(overRelay(sender, entryName(channel, signal), data));
    if (QTest::currentTestFailed())
        return;
    sameAsTheWebsocket(overSendData(sender, channel, signal, data));
}

QTEST_MAIN(RelayDoorTest)
#include "RelayDoorTest.moc"
