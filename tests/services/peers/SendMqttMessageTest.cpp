/*
 * Runs light-switching jobs against a real mosquitto broker and checks what a second client
 * receives. The program's client publishes; the listener sorts arrivals into device messages, kept
 * with their topic and time, and numbered markers. runJob waits for the job object to vanish and
 * then sends a marker behind its messages: when that number returns, the list is complete, even if
 * it is empty. Both clients have to be connected and the subscription proved by a first marker
 * before a job runs.
 */
#include "support/TestClasses.h"

#include "support/MosquittoBroker.h"
#include "services/MqttClient.h"
#include "services/SendMqttMessage.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtTest>

namespace {

struct Received
{
    QString topic;
    QJsonObject message;
    // Time on m_clock when the listener got the message. Arrival times vary a little, so the gap
    // between neighbours may fall short of the pause by up to 100 ms.
    qint64 atMs;
};

// Lies outside the light_control topics, so markers need their own subscription and are not taken
// for device messages.
const QString kMarkerTopic = QStringLiteral("test/marker");

} // namespace

class SendMqttMessageTest : public QObject
{
    Q_OBJECT

    MosquittoBroker m_broker;
    MqttClient m_listener;
    QElapsedTimer m_clock;
    QList<Received> m_received;
    // Last number sent. Numbers are not reused, so an old marker that arrives late cannot end a
    // later wait.
    int m_markers = 0;

    int m_lastMarkerSeen = 0;

    // Runs one job to its end and collects the light messages the broker delivered for it.
    void runJob(MqttClient *client, const QJsonObject &devices, int onOff, QList<Received> *got)
    {
        // A failed wait leaves this function but not the test, and got is then not filled, so
        // callers look at currentTestFailed after the call.
        m_received.clear();
        // The QPointer turns null when the job object is deleted, which marks its end. The wait
        // also runs the event loop that delivers the messages.
        QPointer<SendMqttMessage> job = SendMqttMessage::launch(client, devices, onOff);
        QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), 60000);
        // Messages of one connection arrive in order: once the marker is back, all are in.
        const int marker = ++m_markers;
        // Sent through g_mqttClient whatever client the job used, so a job on a disconnected
        // client can still be closed off by a marker.
        QVERIFY(g_mqttClient.publish(kMarkerTopic, QByteArray::number(marker)));
        QTRY_COMPARE_WITH_TIMEOUT(m_lastMarkerSeen, marker, 10000);
        *got = m_received;
    }

private slots:
    void initTestCase()
    {
        m_clock.start();
        QVERIFY2(m_broker.start(), "mosquitto did not start");

        // The program's client reads its broker from the configuration.
        TestAppDir dir;
        dir.setConfig("MQTT", "host", "127.0.0.1");
        dir.setConfig("MQTT", "port", m_broker.port());
        g_mqttClient.applyConfiguredSettings();
        QCOMPARE(g_mqttClient.port(), m_broker.port());
        QCOMPARE(g_mqttClient.username(), QStringLiteral("tav")); // shipped default
        g_mqttClient.connectToHost();
        QTRY_COMPARE_WITH_TIMEOUT(g_mqttClient.state(), MqttClient::Connected, 10000);

        m_listener.setHostname("127.0.0.1");
        m_listener.setPort(m_broker.port());
        // Attached before the listener connects, so no message can arrive without being sorted.
        connect(&m_listener, &MqttClient::messageReceived, this,
            [this](const QByteArray &payload, const QString &topic) {
                if (topic == kMarkerTopic) {
                    m_lastMarkerSeen = payload.toInt();
                    return;
                }
                m_received.append({ topic, QJsonDocument::fromJson(payload).object(), m_clock.elapsed() });
            });
        m_listener.connectToHost();
        QTRY_COMPARE_WITH_TIMEOUT(m_listener.state(), MqttClient::Connected, 10000);
        QVERIFY(m_listener.subscribe("razo/light_control/client/#"));
        QVERIFY(m_listener.subscribe(kMarkerTopic));
        // The subscription is in place once a marker comes back.
        const int marker = ++m_markers;
        // The comma expression publishes the same number again at each poll, since a marker sent
        // before the subscription took effect would be lost.
        QTRY_VERIFY_WITH_TIMEOUT(
            (g_mqttClient.publish(kMarkerTopic, QByteArray::number(marker)), m_lastMarkerSeen == marker),
            10000);
    }

    void cleanupTestCase()
    {
        m_listener.disconnectFromHost();
        g_mqttClient.disconnectFromHost();
        m_broker.stop();
    }

    void messagesOnTheBroker_data()
    {
        QTest::addColumn<QJsonObject>("devices");
        QTest::addColumn<int>("onOff");
        QTest::addColumn<QStringList>("topics");
        QTest::addColumn<QStringList>("relays"); // "" for a power controller's message
        QTest::addColumn<QString>("state");

        const QJsonObject relay4 { { "device_type", 6 }, { "sn", "R4" }, { "count", 4 } };
        // A power controller gets one message although its count is 0; a relay controller gets one
        // for each relay from 1 to its count.
        const QJsonObject power { { "device_type", 7 }, { "sn", "P1" }, { "count", 0 } };
        const QString r4 = "razo/light_control/client/R4";
        const QString p1 = "razo/light_control/client/P1";

        QTest::newRow("relay controller on")
            << QJsonObject { { "0", relay4 } } << 1 << QStringList { r4, r4, r4, r4 }
            << QStringList { "1", "2", "3", "4" } << "on";
        QTest::newRow("power controller off")
            << QJsonObject { { "0", power } } << 0 << QStringList { p1 } << QStringList { "" } << "off";
        QTest::newRow("any value but 1 is off")
            << QJsonObject { { "0", power } } << 2 << QStringList { p1 } << QStringList { "" } << "off";
        // Type 3 is skipped even with a count of 4, which leaves two messages for R2 and one for
        // P1.
        QTest::newRow("rows in order, others skipped")
            << QJsonObject { { "0", QJsonObject { { "device_type", 6 }, { "sn", "R2" }, { "count", 2 } } },
                   { "1", QJsonObject { { "device_type", 3 }, { "sn", "X" }, { "count", 4 } } },
                   { "2", power } }
            << 1 << QStringList { "razo/light_control/client/R2", "razo/light_control/client/R2", p1 }
            << QStringList { "1", "2", "" } << "on";
        // A table's switching names its relay: the other tables on the controller keep theirs.
        QJsonObject table = relay4;
        table.insert("comNumber", 3);
        // comNumber 3 narrows the four messages of this controller to the one for relay 3.
        QTest::newRow("one table's relay only")
            << QJsonObject { { "0", table } } << 1 << QStringList { r4 } << QStringList { "3" } << "on";
        QTest::newRow("relay count 0")
            << QJsonObject { { "0", QJsonObject { { "device_type", 6 }, { "sn", "R0" }, { "count", 0 } } } }
            << 1 << QStringList {} << QStringList {} << "on";
        QTest::newRow("no rows") << QJsonObject {} << 1 << QStringList {} << QStringList {} << "on";
    }

    void messagesOnTheBroker()
    {
        QFETCH(QJsonObject, devices);
        QFETCH(int, onOff);
        QFETCH(QStringList, topics);
        QFETCH(QStringList, relays);
        QFETCH(QString, state);

        QList<Received> got;
        runJob(&g_mqttClient, devices, onOff, &got);
        if (QTest::currentTestFailed())
            return;
        // Compared before the loop, which uses positions in got to index topics and relays.
        QCOMPARE(got.size(), topics.size());
        for (int i = 0; i < got.size(); ++i) {
            const Received &r = got.at(i);
            QCOMPARE(r.topic, topics.at(i));
            const QString id = r.message.value("id").toString();
            if (relays.at(i).isEmpty()) {
                // QJsonObject returns its keys sorted, so the expected list is alphabetical, and
                // an extra or missing field fails the check.
                QCOMPARE(r.message.keys(), (QStringList { "action", "id", "light" }));
                QCOMPARE(r.message.value("action").toString(), QStringLiteral("ConctolPower"));
                QCOMPARE(r.message.value("light").toString(), state);
                QCOMPARE(id.size(), 17);
            } else {
                QCOMPARE(r.message.keys(), (QStringList { "action", "id", "open", "relay", "sn" }));
                QCOMPARE(r.message.value("action").toString(), QStringLiteral("relay"));
                QCOMPARE(r.message.value("relay").toString(), relays.at(i));
                QCOMPARE(r.message.value("open").toString(), state);
                QCOMPARE(r.message.value("sn").toString(), r.topic.section('/', -1));
                // A relay message's id has the relay number after its first 17 characters, the
                // length of a power message's whole id: relay 3 gives 18 characters ending in 3.
                QCOMPARE(id.mid(17), relays.at(i));
            }
            // One message every 1200 ms: never two closer together than the pause.
            if (i > 0)
                QVERIFY2(r.atMs - got.at(i - 1).atMs >= SendMqttMessage::kPauseMs - 100,
                    qPrintable(QString::number(r.atMs - got.at(i - 1).atMs)));
        }
    }

    void disconnectedClientDropsEveryMessage()
    {
        MqttClient offline;
        QElapsedTimer took;
        took.start();
        QList<Received> got;
        // Two relays mean two messages to drop. With a pause of 1200 ms after each, the check at
        // the end asks for at least 2300 ms.
        runJob(&offline, { { "0", QJsonObject { { "device_type", 6 }, { "sn", "R2" }, { "count", 2 } } } }, 1,
            &got);
        if (QTest::currentTestFailed())
            return;
        // The marker has come back by now, so an empty list means that no light message reached
        // the broker, not that one is still on its way.
        QVERIFY(got.isEmpty());
        // The job still ran its full length, pause after the last message included.
        QVERIFY(took.elapsed() >= 2 * SendMqttMessage::kPauseMs - 100);
    }
};

static RegisterTestClass<SendMqttMessageTest> registerSendMqttMessageTest;
#include "SendMqttMessageTest.moc"
