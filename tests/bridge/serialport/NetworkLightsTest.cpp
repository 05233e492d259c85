#include "support/TestClasses.h"

#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/lights/NetworkLights.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/MqttClient.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/AnsweredLater.h"
#include "support/LocalSql.h"
#include "support/MosquittoBroker.h"
#include "support/RecordedPopup.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace {

// One light message as m_listener got it; the topic tells which controller it was meant for.
struct Received
{
    QString topic;
    QByteArray payload;
};

// Lies outside kClientTopic, so that the listener can tell a marker from a light message by its
// topic alone.
const QString kMarkerTopic = QStringLiteral("test/marker");
// A prefix: the controller's sn follows it, as in razo/light_control/client/R1.
const QString kClientTopic = QStringLiteral("razo/light_control/client/");

// Three controllers: two with four relays, one power controller.
const QStringList kControllers {
    "insert into sn (id, sn, count, device_type, device_serial) values (1, 'R1', 4, 6, 1), (2, 'R2', 4, 6, "
    "2),"
    " (3, 'P1', 0, 7, 3)",
};

} // namespace

// The network light controllers against a real broker on loopback, with the broker's
// management API and the cloud's controller list as HTTP stand-ins.
class NetworkLightsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_app;
    MosquittoBroker m_broker;
    HttpStandIn m_management;
    HttpStandIn m_cloud;
    // Guards m_online and m_controllerList, which the tests write and the HTTP handlers read while
    // they answer.
    std::mutex m_mutex;
    std::set<std::string> m_online;
    std::string m_controllerList;

    // Separate from g_mqttClient, so it stays subscribed and keeps recording while a test cuts the
    // connection of the code under test.
    MqttClient m_listener;
    // Holds light messages only; markers just update m_lastMarkerSeen. Emptied by messagesSoFar().
    QList<Received> m_received;
    // While set, the management API holds its answers.
    std::atomic<bool> m_held { false };
    TestCertificates m_certificates;
    // The number of the last marker sent, and below it the last one that came back. They are equal
    // once the broker has delivered what was sent before the marker.
    int m_markers = 0;
    int m_lastMarkerSeen = 0;

    // Replaces the whole set: an sn left out counts as offline from the next management request
    // on.
    void setOnline(std::set<std::string> online)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_online = std::move(online);
    }

    // Every light message the broker delivered since the last call.
    QList<Received> messagesSoFar()
    {
        // A new number for each call, so a marker that arrives late from an earlier call cannot
        // end this wait.
        const int marker = ++m_markers;
        // Sent on g_mqttClient because the order holds only within the connection that carries the
        // light messages. The client therefore has to be connected, which is why tests that cut it
        // call connectClient() again first. If the marker never returns, the result is a single
        // entry with a topic no test expects.
        g_mqttClient.publish(kMarkerTopic, QByteArray::number(marker));
        // Messages of one connection arrive in order: once the marker is back, all are in.
        if (!QTest::qWaitFor([&] { return m_lastMarkerSeen == marker; }, 10000))
            return { { "marker missing", {} } };
        // Copied before the clear, so the next call starts from an empty list.
        const QList<Received> got = m_received;
        m_received.clear();
        return got;
    }

    // Goes through NetworkLightLink instead of connecting the client directly, so the link's own
    // set-up takes part. The connection is made in the background, hence the wait; with a client
    // already connected the wait ends at once.
    bool connectClient()
    {
        NetworkLightLink::instance()->connectBroker();
        return QTest::qWaitFor([] { return g_mqttClient.state() == MqttClient::Connected; }, 10000);
    }

private slots:
    void initTestCase()
    {
        // Notices end up as RecordedPopup objects, whose content the tests read through
        // RecordedPopup::shown().
        NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
        QVERIFY(m_certificates.make());
        m_app = std::make_unique<TestAppDir>();
        QVERIFY(m_app->buildDatabase());
        m_app->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
        // The terminal tests name their commands as text, such as "serialPort,reloadSerialPorts",
        // so the table must be filled before the first of them runs.
        RemoteCommands::fill(Remote::CommandTable::instance());
        QVERIFY2(m_broker.start(), "mosquitto did not start");

        // The management API answers only the configured key pair.
        const std::string credential = "Basic "
            + QByteArray("5e2a9c7d1f3b6048:Tq8WnLr3Kx5VbZ2hJm7GcP4sYd9FeU6aRk1MwXo0NgHiBt")
                  .toBase64()
                  .toStdString();
        m_management.get(
            "/api/v5/clients/(.+)", [this, credential](const httplib::Request &req, httplib::Response &res) {
                // Without the right key pair the answer has no "connected" field, so a test that
                // expects a controller online also shows that the credentials were sent.
                if (req.get_header_value("Authorization") != credential) {
                    res.status = 401;
                    res.set_content("{\"code\":\"BAD_API_KEY_OR_SECRET\"}", "application/json");
                    return;
                }
                // Waits before taking the mutex. Were the lock held during the wait, setOnline()
                // would block the test's thread for as long as the answers are held.
                while (m_held)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard<std::mutex> lock(m_mutex);
                // The part of the path matched by (.+) is the client id asked about, which is the
                // controller's sn.
                const std::string sn = req.matches[1];
                // With m_online holding only R2, a request for R1 gets connected false and one for
                // R2 gets true.
                const QJsonObject answer { { "clientid", QString::fromStdString(sn) },
                    { "connected", m_online.count(sn) > 0 } };
                res.set_content(QJsonDocument(answer).toJson().toStdString(), "application/json");
            });
        QVERIFY(m_management.start());
        m_cloud.get("/api/management_list", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only venue 9, the one set in g_strStadiumId below, gets the list. A request without
            // that id gets an empty object.
            res.set_content(
                req.get_param_value("stadium_id") == "9" ? m_controllerList : "{}", "application/json");
        });
        QVERIFY(m_cloud.start());
        g_strCloudUrl = m_cloud.baseUrl();
        g_strStadiumId = QStringLiteral("9");

        // The port and the base address come from the running servers, so these settings can be
        // written only after both have started.
        m_app->setConfig("MQTT", "host", "127.0.0.1");
        m_app->setConfig("MQTT", "port", m_broker.port());
        m_app->setConfig("MQTT", "apiUrl", m_management.baseUrl());
        m_app->setConfig("CHOOSE_COM", "TYPE", 6);
        g_nComType = 6;

        m_listener.setHostname("127.0.0.1");
        m_listener.setPort(m_broker.port());
        // Connected before connectToHost(), so no message can arrive unseen. The payload comes
        // first in the signal and the topic second.
        connect(&m_listener, &MqttClient::messageReceived, this,
            [this](const QByteArray &payload, const QString &topic) {
                if (topic == kMarkerTopic)
                    m_lastMarkerSeen = payload.toInt();
                else
                    m_received.append({ topic, payload });
            });
        m_listener.connectToHost();
        // The subscriptions below need an established connection.
        QTRY_COMPARE_WITH_TIMEOUT(m_listener.state(), MqttClient::Connected, 10000);
        // The wildcard covers the topics of all controllers, so a message sent to the wrong one is
        // recorded too and makes the count or the topic check fail.
        QVERIFY(m_listener.subscribe(kClientTopic + "#"));
        QVERIFY(m_listener.subscribe(kMarkerTopic));
    }

    void cleanupTestCase()
    {
        // Both clients leave before the broker stops, so neither sees its connection break.
        m_listener.disconnectFromHost();
        g_mqttClient.disconnectFromHost();
        m_broker.stop();
        m_management.stop();
        m_cloud.stop();
    }

    // Runs before each data row. The three controllers are put back, while poolTable and
    // billingRecord stay empty; a test that needs tables inserts its own. The device type and the
    // recorded notices are reset as well, since tests change them.
    void init()
    {
        QVERIFY(LocalSql::runAll(
            QStringList { "delete from sn", "delete from poolTable", "delete from billingRecord" }
            + kControllers));
        g_nComType = 6;
        RecordedPopup::shown().clear();
    }

    // Two commands, two doors and two outcomes give eight rows.
    void aTerminalsCheckAnswersLater_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("door");
        QTest::addColumn<bool>("answers"); // the management API answers at last, or never
        // 连接, and the device chosen again (its check runs behind it; the choice is kept either way).
        for (const char *command : { "reloadSerialPorts", "sendComValues" })
            for (const char *door : { "websocket", "relay" })
                for (const bool answers : { true, false })
                    QTest::addRow("%s, %s, %s", command, door, answers ? "answered" : "never answered")
                        << command << door << answers;
    }

    // The staff app's 连接 while the management API holds its answers: the cashier's thread does
    // not wait on it. Another terminal's command over the websocket and one relayed are answered
    // meanwhile; the check is answered once the controllers have, or found offline when they
    // never do.
    void aTerminalsCheckAnswersLater()
    {
        QFETCH(QString, command);
        QFETCH(QString, door);
        QFETCH(bool, answers);
        const bool websocket = door == QLatin1String("websocket");
        const bool choice = command == QLatin1String("sendComValues");
        // The chosen type is 6, which is already configured, so sendComValues picks the same
        // device again and the link type does not change.
        const QJsonObject body
            = choice ? QJsonObject { { "value", "" }, { "type", 6 }, { "number", 0 } } : QJsonObject();
        // All three are online, so in the answered rows the check can only end in full success.
        setOnline({ "R1", "R2", "P1" });
        g_mqttClient.disconnectFromHost();
        g_bHasRemoteClient = true;
        const int timeout = g_httpGetTimeoutMs;
        // Shortened so that a check whose answer is held gives up well within the ten seconds the
        // test waits for the reply.
        if (!answers)
            g_httpGetTimeoutMs = 1000;
        m_held = true;
        // Runs on every way out, including the early return of a failed check. Without it a
        // handler would go on looping on m_held, and the short timeout and the open sessions would
        // leak into later tests.
        auto released = qScopeGuard([this, timeout] {
            m_held = false;
            g_httpGetTimeoutMs = timeout;
            RemoteCaller::closeAllSessions();
        });

        TerminalDoors doors;
        QVERIFY(doors.open(m_certificates));

        // The session is opened before the command is sent, under the id that the door uses: the
        // plain one for the websocket, and the one made by relayedClientId() for the relay.
        const RemoteCaller::Account staff { 1, 1, 0, false, { "setUp" } };
        QJsonObject checkNow;
        if (websocket) {
            RemoteCaller::openSession("app-1", staff);
            doors.send("serialPort", command, body, RemoteCaller::kApp, "app-1");
        } else {
            RemoteCaller::openSession(RemoteCaller::relayedClientId("app-1"), staff);
            // The relay returns at once with an object that has "answerLater"; replyOf() later
            // uses that object to find the real answer. On the websocket the answer is a frame to
            // app-1 instead.
            checkNow = doors.relay("serialPort," + command, body, RemoteCaller::kApp, "app-1");
            QVERIFY2(checkNow.contains("answerLater"), qPrintable(QJsonDocument(checkNow).toJson()));
        }
        // Meanwhile: a smart screen over the websocket, and a mini-program through the page.
        QTest::qWait(200);
        // The 200 ms before this give the check time to start and get stuck on the held answer, so
        // the two commands here really compete with it.
        doors.send("poolTable", "selectPoolTableCloud", {}, RemoteCaller::kSmartScreen, "screen-2");
        const QJsonObject boardNow
            = doors.relay("poolTable,selectPoolTableCloud", {}, RemoteCaller::kMiniProgram, "m1");
        // m_held is still true during this wait, so these replies cannot depend on the management
        // API having answered.
        QVERIFY(QTest::qWaitFor(
            [&] { return !doors.framesTo("screen-2").isEmpty() && !doors.replyOf(boardNow).isEmpty(); },
            5000));
        QCOMPARE(doors.framesTo("screen-2").first().value("signal").toString(),
            QStringLiteral("selectPoolTableCloud"));
        QCOMPARE(doors.replyOf(boardNow).value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
        // The check must still be open at this point, which shows that the other commands overtook
        // it. In the unanswered rows this has to be reached before the shortened timeout runs out.
        QVERIFY(doors.framesTo("app-1").isEmpty());
        QVERIFY(websocket || doors.replyOf(checkNow).isEmpty());

        // In the unanswered rows the answers stay held, and the check ends only through its
        // timeout.
        if (answers)
            m_held = false;
        QJsonObject reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // value(0) gives an empty object while no frame has come, so both doors can be
                // polled in the same way.
                reply = websocket ? doors.framesTo("app-1").value(0) : doors.replyOf(checkNow);
                return !reply.isEmpty();
            },
            10000));
        // Lets the handlers still waiting in the unanswered rows finish.
        m_held = false;
        QCOMPARE(reply.value("signal").toString(), command);
        // Only reloadSerialPorts without an answer fails. For sendComValues the reply reports that
        // the choice was stored, so it is 200 even when no controller answers.
        QCOMPARE(reply.value("status").toInt(), answers || choice ? 200 : 400);
        QCOMPARE(reply.value("message").toString(),
            choice        ? QStringLiteral("设置成功")
                : answers ? QStringLiteral("设备连接成功")
                          : QStringLiteral("请检查设备电源和网络，无法连接设备"));
        // Follows the controllers and not the reply: sendComValues without an answer replies 200
        // and still leaves 0 here.
        QCOMPARE(g_nComStatus, answers ? 1 : 0);
        QTest::qWait(100);
        // After a further 100 ms there must be exactly one frame, so a check answered twice would
        // show. A relayed command must put nothing on the websocket.
        QCOMPARE(doors.framesTo("app-1").size(), websocket ? 1 : 0);
    }

    // The page's 连接 and the link check at start-up, by how many of two controllers the broker
    // knows online. The first connection is asked for on the program-wide object; the page's
    // object hears of it all the same.
    void connectChecksTheControllers_data()
    {
        QTest::addColumn<int>("registered");
        QTest::addColumn<QStringList>("online");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // True only when all registered controllers are online. With one of two the reply is 200,
        // yet the link does not count as up.
        QTest::addColumn<bool>("linkUp");

        QTest::newRow("none registered")
            << 0 << QStringList {} << 400 << "请检查设备电源和网络，无法连接设备" << false;
        QTest::newRow("0 of 2 online")
            << 2 << QStringList {} << 400 << "请检查设备电源和网络，无法连接设备" << false;
        QTest::newRow("1 of 2 online")
            << 2 << QStringList { "R2" } << 200 << "正在连接，部分设备不在线" << false;
        QTest::newRow("2 of 2 online") << 2 << QStringList { "R1", "R2" } << 200 << "设备连接成功" << true;
    }

    void connectChecksTheControllers()
    {
        QFETCH(int, registered);
        QFETCH(QStringList, online);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, linkUp);

        // The ids run from 1 to 3, so 0 removes all controllers and 2 keeps R1 and R2 and removes
        // P1.
        QVERIFY(LocalSql::run(QStringLiteral("delete from sn where id > %1").arg(registered)));
        std::set<std::string> up;
        for (const QString &sn : online)
            up.insert(sn.toStdString());
        setOnline(up);
        // An earlier test may have left the client connected; both the connection and its flag
        // must start from nothing for the checks below to mean anything.
        g_mqttClient.disconnectFromHost();
        g_bMqttConnected = false;

        // A second object beside MySerialPort::instance(). The check is started on the other one,
        // so whatever reaches this one had to be passed on.
        MySerialPort page(nullptr, 0);
        QSignalSpy pushes(&page, &MySerialPort::mqttConnectedSataus);
        // The reply comes by signal and not as a return value, so the helper is given both the
        // signal and the call that leads to it.
        const QJsonObject reply
            = answeredLater(MySerialPort::instance(), &MySerialPort::reloadSerialPortAnswered,
                [] { return MySerialPort::instance()->reloadSerialPort(); });
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(MySerialPort::instance()->constrct(), linkUp);
        QCOMPARE(g_nComStatus, linkUp ? 1 : 0);
        // Polled, because the page's object may learn the result later than the caller does.
        QTRY_COMPARE_WITH_TIMEOUT(page.serialPortStatus().value("status").toInt(), linkUp ? 200 : 400, 10000);

        // With no controller online the broker is not connected at all, so nothing is pushed to
        // the page.
        if (online.isEmpty()) {
            QCOMPARE(g_mqttClient.state(), MqttClient::Disconnected);
            QCOMPARE(pushes.count(), 0);
        } else {
            // One controller online is enough for the broker connection, although linkUp is false
            // in that row.
            QTRY_COMPARE_WITH_TIMEOUT(g_mqttClient.state(), MqttClient::Connected, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(pushes.count(), 1, 10000);
            QCOMPARE(pushes.at(0).at(0).value<QJsonObject>().value("message").toString(),
                QStringLiteral("无线灯控器连接成功"));
            QVERIFY(g_bMqttConnected);
            QVERIFY(NetworkLightLink::instance()->heartbeatRunning());
            // The broker link gone, the controllers are not reachable whatever they were.
            g_mqttClient.disconnectFromHost();
            // Even with both controllers online before, the status must turn to 400 at once,
            // without a new check.
            QCOMPARE(page.serialPortStatus().value("status").toInt(), 400);
        }
    }

    // One table's light: one message to its controller's topic, keys in alphabetical order.
    void oneTablesMessage_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("payload"); // pattern; "" when nothing is sent
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("notice"); // the notice shown; "" for none

        // Anchored at both ends, so an extra key or a different order fails. The id is exactly 17
        // digits, the length of a stamp in the form yyyyMMddhhmmsszzz (14 digits plus 3 for the
        // milliseconds).
        const QString relay3On
            = "^[{]\"action\":\"relay\",\"id\":\"\\d{17}\",\"open\":\"on\",\"relay\":\"3\",\"sn\":\"R1\"[}]$";
        // Table 1 has comNumber 3 and comChannel 1: the first gives the relay, the second the
        // controller, so relay 3 of R1 is switched.
        QTest::newRow("relay 3 on") << QJsonObject { { "pool_id", 1 }, { "type", 1 } } << 200 << "R1"
                                    << relay3On << true << QString();
        QTest::newRow("id sent as text") << QJsonObject { { "pool_id", "1" }, { "type", 1 } } << 200 << "R1"
                                         << relay3On << true << QString();
        QTest::newRow("relay 3 off") << QJsonObject { { "pool_id", 1 }, { "type", 0 } } << 200 << "R1"
                                     << "^[{]\"action\":\"relay\",\"id\":\"\\d{17}\",\"open\":\"off\","
                                        "\"relay\":\"3\",\"sn\":\"R1\"[}]$"
                                     << true << QString();
        // Table 2 has comChannel 3, which is P1. A power controller has no single relays, so the
        // message carries neither "relay" nor "sn", and the table's comNumber of 1 plays no part.
        QTest::newRow("power controller")
            << QJsonObject { { "pool_id", 2 }, { "type", 1 } } << 200 << "P1"
            << "^[{]\"action\":\"ConctolPower\",\"id\":\"\\d{17}\",\"light\":\"on\"[}]$" << true << QString();
        // Table 3 names controller 8, which is not in sn. The reply is still 200; the failure
        // shows only as a notice to the cashier.
        QTest::newRow("table without controller")
            << QJsonObject { { "pool_id", 3 }, { "type", 1 } } << 200 << ""
            << "" << true << "灯控器设备号错误，球桌号：3";
        QTest::newRow("table without a row") << QJsonObject { { "pool_id", 99 }, { "type", 1 } } << 200 << ""
                                             << "" << true << "灯控器设备号错误，球桌号：99";
        QTest::newRow("table 0 would be every table")
            << QJsonObject { { "pool_id", 0 }, { "type", 1 } } << 400 << ""
            << "" << true << QString();
        // Text is accepted when it is a number as a whole, as "1" is above. Reading only the
        // leading digits would switch table 1 here.
        QTest::newRow("id that is no number")
            << QJsonObject { { "pool_id", "1 or 1=1" }, { "type", 1 } } << 400 << ""
            << "" << true << QString();
        // 4294967296 is 2 to the power of 32; cut down to 32 bits it becomes 0, the number that
        // stands for every table.
        QTest::newRow("id beyond the int range")
            << QJsonObject { { "pool_id", 4294967296LL }, { "type", 1 } } << 400 << ""
            << "" << true << QString();
        QTest::newRow("relay beyond the controller's")
            << QJsonObject { { "pool_id", 4 }, { "type", 1 } } << 200 << ""
            << "" << true << "灯控器设备号错误，球桌号：4";
        QTest::newRow("broker not connected") << QJsonObject { { "pool_id", 1 }, { "type", 1 } } << 200 << ""
                                              << "" << false << "灯控器未连接，开关灯失败：球桌号：1";
    }

    void oneTablesMessage()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, status);
        QFETCH(QString, topic);
        QFETCH(QString, payload);
        QFETCH(bool, connected);
        QFETCH(QString, notice);

        // Table 4 names relay 5 of a controller of four.
        QVERIFY(LocalSql::run("insert into poolTable (id, number, alias, comNumber, comChannel) values"
                              " (1, 1, '', 3, 1), (2, 2, '', 1, 3), (3, 3, '', 3, 8), (4, 4, '', 5, 1)"));
        QVERIFY(connectClient());
        // Throws away what earlier rows may still have under way, so the count below covers this
        // request alone.
        messagesSoFar();
        if (!connected)
            g_mqttClient.disconnectFromHost();

        const QJsonObject reply = MySerialPort::instance()->switchAloneLight(request);
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(reply.value("message").toString(),
            status == 200 ? QStringLiteral("请求成功") : QStringLiteral("参数错误"));
        if (notice.isEmpty()) {
            // Nothing is waited for here, so only a notice shown during the call itself would be
            // caught.
            QCOMPARE(RecordedPopup::shown().size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(RecordedPopup::shown().size(), 1, 10000);
            QCOMPARE(RecordedPopup::shown().first().content, notice);
        }
        // The marker needs the connection back. Reconnecting also shows that a command refused
        // while offline is not sent afterwards.
        QVERIFY(connectClient());
        const QList<Received> got = messagesSoFar();
        if (payload.isEmpty()) {
            QCOMPARE(got.size(), 0);
            return;
        }
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).topic, kClientTopic + topic);
        QVERIFY2(QRegularExpression(payload).match(QString::fromUtf8(got.at(0).payload)).hasMatch(),
            got.at(0).payload.constData());
    }

    // All tables on with two controllers of four relays: eight messages, relay by relay, each
    // sent after the pause that the controllers need.
    void allTablesOneRelayAtATime()
    {
        // Leaves the two controllers of four relays each. poolTable is empty here, so the eight
        // messages come from the sn rows and not from tables.
        QVERIFY(LocalSql::run("delete from sn where id = 3"));
        QVERIFY(connectClient());
        messagesSoFar();

        // Table 0 means all and 1 means on. An empty string is success, and it comes back before
        // the messages have gone out.
        QCOMPARE(MySerialPort::instance()->command(0, 1), QString());
        // Counts m_received directly, since a marker sent now could overtake messages that are
        // still to come. Seven pauses of 1.2 seconds take at least 8.4 seconds, hence the long
        // limit.
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 8, 30000);
        const QList<Received> got = messagesSoFar();
        QCOMPARE(got.size(), 8);
        QDateTime previousStamp;
        for (int i = 0; i < got.size(); ++i) {
            // The first four belong to R1 and the rest to R2: for i = 5 this gives R2 and relay 5
            // % 4 + 1 = 2.
            const QString sn = i < 4 ? QStringLiteral("R1") : QStringLiteral("R2");
            const QString relay = QString::number(i % 4 + 1);
            const QJsonObject message = QJsonDocument::fromJson(got.at(i).payload).object();
            QCOMPARE(got.at(i).topic, kClientTopic + sn);
            QCOMPARE(message.value("relay").toString(), relay);
            QCOMPARE(message.value("open").toString(), QStringLiteral("on"));
            QCOMPARE(message.value("sn").toString(), sn);
            const QString id = message.value("id").toString();
            // In a run over all relays the id is the 17-digit stamp followed by the relay number,
            // unlike the bare stamp of a single message; left(17) below cuts the stamp out again.
            QVERIFY(id.endsWith(relay));
            // The stamp the sender put in shows the pause.
            const QDateTime stamp = QDateTime::fromString(id.left(17), QStringLiteral("yyyyMMddhhmmsszzz"));
            QVERIFY(stamp.isValid());
            if (i > 0) {
                // Also holds between i = 3 and i = 4, so the pause is kept when the run moves on
                // to the next controller.
                QVERIFY2(previousStamp.msecsTo(stamp) >= 1200, qPrintable(id));
            }
            previousStamp = stamp;
        }
    }

    // All lights of one controller from its panel: refusals first, then the tables' state and
    // the messages.
    void oneControllersLights_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Tables 1 and 2 in order. Both are seeded with 9, so a 9 here means the request left that
        // table alone.
        QTest::addColumn<QString>("useTypes"); // the controller's tables afterwards
        QTest::addColumn<int>("messages");

        const QStringList occupied { "update poolTable set use_type = 1 where id = 1" };
        // Type 0 is a running session and type 4 a paused one; both belong to table 2, and either
        // blocks switching off the whole controller.
        const QStringList playing { "insert into billingRecord (number, type) values (2, 0)" };
        const QStringList paused { "insert into billingRecord (number, type) values (2, 4)" };
        // The tables' own controller number is not kept in practice.
        const QString noSn = "update poolTable set sn = null";
        // Both tables change, but one message is enough, because a power controller switches
        // everything it feeds.
        QTest::newRow("power on") << QJsonObject { { "id", 3 }, { "type", 1 } } << QStringList {} << true
                                  << 200 << "开灯请求已发送"
                                  << "1,1" << 1;
        QTest::newRow("power off") << QJsonObject { { "id", "3" }, { "type", 0 } } << QStringList {} << true
                                   << 200 << "关灯请求已发送"
                                   << "0,0" << 1;
        // The 1 of table 1 comes from the seed. Table 2 keeps its 9, so the refusal happens before
        // any table is changed.
        QTest::newRow("on while a table is taken") << QJsonObject { { "id", 3 }, { "type", 1 } } << occupied
                                                   << true << 400 << "部分台已被占用，开灯失败"
                                                   << "1,9" << 0;
        QTest::newRow("off while a session runs") << QJsonObject { { "id", 3 }, { "type", 0 } } << playing
                                                  << true << 400 << "部分台正在计费，无法全部关灯"
                                                  << "9,9" << 0;
        QTest::newRow("off while a session is paused") << QJsonObject { { "id", 3 }, { "type", 0 } } << paused
                                                       << true << 400 << "部分台正在计费，无法全部关灯"
                                                       << "9,9" << 0;
        QTest::newRow("unknown controller")
            << QJsonObject { { "id", 42 }, { "type", 1 } } << QStringList {} << true << 400 << "灯控器不存在"
            << "9,9" << 0;
        QTest::newRow("id that is no number") << QJsonObject { { "id", "3 or 1=1" }, { "type", 1 } }
                                              << QStringList {} << true << 400 << "参数错误"
                                              << "9,9" << 0;
        // With sn null the tables can be matched to P1 only by their comChannel of 3; the refusals
        // must work all the same.
        QTest::newRow("on while a table is taken, tables without sn")
            << QJsonObject { { "id", 3 }, { "type", 1 } } << occupied + QStringList { noSn } << true << 400
            << "部分台已被占用，开灯失败"
            << "1,9" << 0;
        QTest::newRow("off while a session runs, tables without sn")
            << QJsonObject { { "id", 3 }, { "type", 0 } } << playing + QStringList { noSn } << true << 400
            << "部分台正在计费，无法全部关灯"
            << "9,9" << 0;
        // Refused before the tables are touched: their state must not say the lights are on when
        // no message could be sent.
        QTest::newRow("broker not connected") << QJsonObject { { "id", 3 }, { "type", 1 } } << QStringList {}
                                              << false << 400 << "无线灯控器连接已断开，请及时检查"
                                              << "9,9" << 0;
    }

    void oneControllersLights()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QStringList, seed);
        QFETCH(bool, connected);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, useTypes);
        QFETCH(int, messages);

        // Tables 1 and 2 hang on the power controller P1; table 3 on a controller of its own.
        QVERIFY(LocalSql::run(
            "insert into poolTable (id, number, alias, comNumber, comChannel, sn, use_type) values"
            " (1, 1, '', 1, 3, 'P1', 9), (2, 2, '', 2, 3, 'P1', 9), (3, 3, '', 3, 1, 'R1', 9)"));
        // Has to follow the insert, as some of the seeds update the rows just made.
        QVERIFY(LocalSql::runAll(seed));
        QVERIFY(connectClient());
        messagesSoFar();
        if (!connected)
            g_mqttClient.disconnectFromHost();

        const QJsonObject reply = MySerialPort::instance()->lingXingOnOff(request);
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(reply.value("message").toString(), message);
        // The inner query fixes the order, so the joined text can be compared as it stands, such
        // as "1,9" for tables 1 and 2.
        QCOMPARE(LocalSql::column("select group_concat(use_type) from (select use_type from poolTable where "
                                  "id < 3 order by id)"),
            QStringList { useTypes });
        // Table 3 hangs on R1 and must keep its 9 whatever is done to P1.
        QCOMPARE(LocalSql::column("select use_type from poolTable where id = 3"), QStringList { "9" });
        QVERIFY(connectClient());
        // In the rows that expect no message this passes at once; the marker in the next line is
        // what shows that none was under way.
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), messages, 10000);
        QCOMPARE(messagesSoFar().size(), messages);
    }

    // The venue's controllers from the cloud: stored as sent, or not at all.
    void controllersFromTheCloud_data()
    {
        QTest::addColumn<QString>("answer");
        // Each row is sn, count, device_type and device_serial joined by commas, in the order of
        // the ids.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("type");

        // The rows that init() puts in; a refused answer has to leave exactly these.
        const QStringList before { "R1,4,6,1", "R2,4,6,2", "P1,0,7,3" };
        // The first entry sends its numbers as text and the second as numbers, and both must be
        // read. The quote in A'5 has to arrive in the table unchanged. With types 6 and 7 in the
        // list, the device type becomes 7.
        QTest::newRow("two controllers")
            << "{\"status\":200,\"data\":{\"list\":[{\"device_serial\":\"5\",\"device_number\":\"A\'5\","
               "\"device_type\":\"6\",\"num\":\"8\"},"
               "{\"device_serial\":6,\"device_number\":\"B6\",\"device_type\":7,\"num\":0}]}}"
            << QStringList { "A'5,8,6,5", "B6,0,7,6" } << 7;
        QTest::newRow("cloud refuses") << "{\"status\":400,\"msg\":\"no\"}" << before << 6;
        QTest::newRow("empty list") << "{\"status\":200,\"data\":{\"list\":[]}}" << before << 6;
        // The first entry is valid, but the second has a serial that is no number. Neither is
        // stored and the old rows stay, so the list is taken whole or not at all.
        QTest::newRow("an entry that cannot be read")
            << "{\"status\":200,\"data\":{\"list\":[{\"device_serial\":\"5\",\"device_number\":\"A5\","
               "\"device_type\":\"6\",\"num\":\"8\"},"
               "{\"device_serial\":\"6); delete from poolTable; "
               "--\",\"device_number\":\"B6\",\"device_type\":7,\"num\":0}]}}"
            << before << 6;
    }

    void controllersFromTheCloud()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, rows);
        QFETCH(int, type);

        {
            // The block ends the lock before setSn() is called. The cloud's handler takes the same
            // mutex, so holding it longer would keep the request from being answered.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_controllerList = answer.toStdString();
        }
        MySerialPort::instance()->setSn();
        QCOMPARE(LocalSql::column("select sn || ',' || count || ',' || device_type || ',' || device_serial "
                                  "from sn order by id"),
            rows);
        QCOMPARE(g_nComType, type);
        // init() resets only the variable g_nComType, so the stored setting is put back here for
        // the tests that follow.
        m_app->setConfig("CHOOSE_COM", "TYPE", 6);
    }

    // A new device type: the power controllers' topic is taken on the connection already made
    // when moving to type 7; leaving the network types ends the heartbeat and the connection.
    void theLinkFollowsTheDeviceType()
    {
        // Without P1 the first connection is made with controllers of type 6 only. The row is
        // added back once connected, so the power controllers' topic has to be taken up later.
        QVERIFY(LocalSql::run("delete from sn where id = 3"));
        g_mqttClient.disconnectFromHost();
        QVERIFY(connectClient());
        QVERIFY(LocalSql::run(
            "insert into sn (id, sn, count, device_type, device_serial) values (3, 'P1', 0, 7, 3)"));
        // Kept by the broker, so it reaches the client whenever its subscription is made.
        QVERIFY(m_listener.publish("razo/light_control/serve", "kept", 0, true));
        // Set up before the type changes, so the kept message cannot slip past between the
        // subscription and the spy.
        QSignalSpy served(&g_mqttClient, &MqttClient::messageReceived);

        NetworkLightLink::instance()->typeChosen(6, 7);
        QTRY_VERIFY_WITH_TIMEOUT(!served.isEmpty(), 10000);
        // The topic is the second argument of the signal, after the payload.
        QCOMPARE(served.first().at(1).toString(), QStringLiteral("razo/light_control/serve"));
        // An empty payload with the retain flag makes the broker drop the kept message, so later
        // subscribers do not get it.
        QVERIFY(m_listener.publish("razo/light_control/serve", QByteArray(), 0, true));
        QCOMPARE(g_mqttClient.state(), MqttClient::Connected);

        // The old type comes first, then the new one. Both effects are checked without waiting, so
        // they must be complete when the call returns.
        NetworkLightLink::instance()->typeChosen(7, 1);
        QVERIFY(!NetworkLightLink::instance()->heartbeatRunning());
        QCOMPARE(g_mqttClient.state(), MqttClient::Disconnected);
    }
};

// Registers the class while static objects are set up, before main() runs.
static RegisterTestClass<NetworkLightsTest> registerNetworkLightsTest;
#include "NetworkLightsTest.moc"
