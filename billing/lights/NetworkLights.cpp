/*
 * Finds out over HTTP which controllers of table `sn` are online, and switches lights by
 * publishing JSON through the shared g_mqttClient. The free functions read the table afresh on
 * each call and record the link in g_nComStatus; once a controller is online they have
 * NetworkLightLink connect the client. That object hooks the client's signals, subscribes after
 * each connection and retries from a heartbeat. To switch a whole controller, fetch its row, ask
 * switchRefusal, then mark the tables and launch the messages; marking and sending are separate
 * steps.
 */
#include "billing/lights/NetworkLights.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/MqttClient.h"
#include "services/ProcessLog.h"
#include "services/SendMqttMessage.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <memory>

namespace NetworkLights {

namespace {

    const QString kSection = QStringLiteral("MQTT");

    // The check's reply from the controllers found online; connects the client when one is.
    QJsonObject checked(const Online &online);

    QString stamp()
    {
        return SystemClock::now().toString(TimeText::kDateTime);
    }

    QByteArray compact(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    // The rows of table `sn` in id order, keyed "0", "1", … as the sending job reads them.
    QJsonObject controllerRows(qint64 onlyId = 0)
    {
        QSqlQuery q(g_dbLocal);
        // An id of 0 or less selects every controller, so a caller that wants one row must pass a
        // real id.
        if (onlyId > 0) {
            q.prepare(
                QStringLiteral("select id, sn, count, device_type, device_serial from sn where id = ?"));
            q.addBindValue(onlyId);
        } else {
            q.prepare(QStringLiteral("select id, sn, count, device_type, device_serial from sn order by id"));
        }
        QJsonObject rows;
        // A failed query looks the same as an empty table to the callers: no rows, which the
        // checks answer with a failure.
        if (!q.exec())
            return rows;
        while (q.next()) {
            const QSqlRecord r = q.record();
            QJsonObject row;
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), QJsonValue::fromVariant(r.value(i)));
            // The size before the insertion is the next key, so keys run from "0" without gaps.
            // Callers must look rows up by number up to size(): QJsonObject sorts its keys as
            // text, so iterating would put "10" before "2" and lose the id order.
            rows.insert(QString::number(rows.size()), row);
        }
        return rows;
    }

    // "Basic " + Base64 of key:secret, from the configuration.
    QString managementCredential()
    {
        const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
        const QString key = ini.value(kSection, QStringLiteral("apiKey")).toString();
        const QString secret = ini.value(kSection, QStringLiteral("apiSecret")).toString();
        // Key "k" and secret "s" are joined to "k:s" and give "Basic azpz".
        return QStringLiteral("Basic %1")
            .arg(QString::fromLatin1((key + QLatin1Char(':') + secret).toUtf8().toBase64()));
    }

    QString managementBase()
    {
        const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
        QString base = ini.value(kSection, QStringLiteral("apiUrl")).toString();
        // The callers append a path that begins with a slash, so trailing ones are removed here to
        // avoid a doubled slash in the address.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base;
    }

    // Going down changes only g_nComStatus. COM_STATUS in the configuration and g_bLightConfigured
    // keep what an earlier successful link set.
    void markLink(bool up)
    {
        g_nComStatus = up ? 1 : 0;
        if (!up)
            return;
        g_bLightConfigured = true;
        Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
        ini.setValue(QStringLiteral("CHOOSE_COM"), QStringLiteral("COM_STATUS"), 1);
    }

} // namespace

Online onlineCheck()
{
    const QString credential = managementCredential();
    const QString base = managementBase();
    const QJsonObject rows = controllerRows();
    Online result;
    result.rows = rows.size();
    // One request after the other, each waited for, so the time taken grows with the number of
    // controllers; checkLater sends them together instead.
    for (int i = 0; i < rows.size(); ++i) {
        const QString sn
            = rows.value(QString::number(i)).toObject().value(QStringLiteral("sn")).toVariant().toString();
        // The controller's number is a path segment of its own, whatever it holds.
        const QString url
            = base + QStringLiteral("/api/v5/clients/") + QString::fromLatin1(QUrl::toPercentEncoding(sn));
        const QJsonObject answer = HttpMgr::CloudGet(url, credential);
        QLOG_INFO() << "data " << sn << " " << compact(answer);
        // An answer without "connected", such as an empty object, reads as false and leaves the
        // count alone.
        if (answer.value(QStringLiteral("connected")).toBool())
            ++result.online;
    }
    return result;
}

bool open()
{
    const Online online = onlineCheck();
    // One reachable controller is enough to connect the client, although the link counts as up
    // only with all of them: 2 online of 3 connects and still returns false.
    if (online.online > 0 && g_mqttClient.state() != MqttClient::Connected)
        NetworkLightLink::instance()->connectBroker();
    // Without the test for rows an empty table would pass as up, since 0 equals 0.
    const bool up = online.rows > 0 && online.online == online.rows;
    if (!up) {
        QLOG_WARN() << "MySerialPort::constrct network controllers online " << online.online << " of "
                    << online.rows;
    }
    markLink(up);
    return up;
}

QJsonObject check()
{
    QLOG_INFO() << stamp() << " MySerialPort::reloadSerialPort";
    return checked(onlineCheck());
}

void checkLater(std::function<void(const QJsonObject &)> done)
{
    QLOG_INFO() << stamp() << " MySerialPort::reloadSerialPort (answered later)";
    // Credential, address and rows are read once, before any request goes out, so all requests of
    // one check use the same settings.
    const QString credential = managementCredential();
    const QString base = managementBase();
    const QJsonObject rows = controllerRows();
    // Shared ownership keeps the counts alive after this function returns, until the last callback
    // has let go of them.
    auto online = std::make_shared<Online>();
    online->rows = rows.size();
    // With no rows no callback would ever bring the countdown to 0, so the reply is given here.
    // The zero timer delays it to the event loop, so `done` does not run before checkLater has
    // returned.
    if (rows.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done, online] { done(checked(*online)); });
        return;
    }
    // Every controller asked at once; the reply once the last has answered or timed out.
    auto waiting = std::make_shared<int>(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QString sn
            = rows.value(QString::number(i)).toObject().value(QStringLiteral("sn")).toVariant().toString();
        const QString url
            = base + QStringLiteral("/api/v5/clients/") + QString::fromLatin1(QUrl::toPercentEncoding(sn));
        QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setRawHeader("Authorization", credential.toUtf8());
        // The countdown relies on exactly one callback for each request, failed ones included. The
        // counters carry no lock, so the callbacks must all run on the same thread.
        HttpMgr::AsyncRequest(request, nullptr, g_httpGetTimeoutMs,
            [sn, online, waiting, done](const QJsonObject &answer, const HttpOutcome &) {
                QLOG_INFO() << "data " << sn << " " << compact(answer);
                if (answer.value(QStringLiteral("connected")).toBool())
                    ++online->online;
                // With three controllers the count goes 3, 2, 1, 0 in whatever order the answers
                // arrive, and only the callback that reaches 0 builds the reply.
                if (--*waiting == 0)
                    done(checked(*online));
            });
    }
}

namespace {

    // Shared by check and checkLater, so both give the same reply for the same counts. It may
    // start the broker connection but does not wait for it: the reply rests on the online counts
    // alone.
    QJsonObject checked(const Online &online)
    {
        if (online.online > 0 && g_mqttClient.state() != MqttClient::Connected)
            NetworkLightLink::instance()->connectBroker();
        QJsonObject reply;
        // Must come before the comparison with the rows: an empty table has 0 online of 0 and
        // would otherwise be reported as fully connected.
        if (online.online == 0) {
            g_nComStatus = 0;
            reply = BridgeReply::fail(QStringLiteral("请检查设备电源和网络，无法连接设备"));
        } else if (online.online < online.rows) {
            // With some controllers offline the reply is a success and g_nComStatus keeps its
            // former value, whereas open() marks the link down in that case.
            reply = BridgeReply::ok(QStringLiteral("正在连接，部分设备不在线"));
        } else {
            markLink(true);
            reply = BridgeReply::ok(QStringLiteral("设备连接成功"));
        }
        QLOG_INFO() << "subData " << compact(reply);
        return reply;
    }

} // namespace

void refillControllers()
{
    QLOG_INFO() << "MySerialPort::setSn";
    if (g_strStadiumId.isEmpty())
        return;
    // The path is appended without a leading slash, so g_strCloudUrl has to end with one.
    const QString url = g_strCloudUrl + QStringLiteral("api/management_list?stadium_id=")
        + QString::fromLatin1(QUrl::toPercentEncoding(g_strStadiumId));
    const QJsonObject answer = HttpMgr::CloudGet(url, QString());
    if (answer.value(QStringLiteral("status")).toInt() != 200) {
        QLOG_WARN() << "MySerialPort::setSn cloud answered " << compact(answer);
        return;
    }
    const QJsonArray list
        = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray();
    // Going on with an empty list would delete every controller and insert none.
    if (list.isEmpty())
        return;

    // Read every entry before anything is replaced: a list the cloud sent half right leaves the
    // controllers as they were.
    QList<Write::Statement> inserts;
    int lastType = 0;
    for (const QJsonValue &v : list) {
        const QJsonObject e = v.toObject();
        const QString number = JsonRead::textOr(e.value(QStringLiteral("device_number")));
        qint64 count = 0, deviceType = 0, serial = 0;
        if (number.isEmpty() || !JsonRead::integer(e.value(QStringLiteral("num")), &count)
            || !JsonRead::integer(e.value(QStringLiteral("device_type")), &deviceType)
            || !JsonRead::integer(e.value(QStringLiteral("device_serial")), &serial)) {
            QLOG_ERROR() << "MySerialPort::setSn unreadable controller " << compact(e);
            return;
        }
        inserts << Write::Statement(
            QStringLiteral("insert into sn (sn,count,device_type,device_serial) values(?, ?, ?, ?)"),
            { number, count, deviceType, serial });
        // The last entry wins: a list with types 7 and then 6 leaves 6 as the device type.
        lastType = int(deviceType);
    }

    // The delete and the inserts are committed together, so that the table is not left emptied or
    // half filled when one insert fails.
    TransactionScope tx("MySerialPort::setSn");
    bool written
        = Write::run(QStringLiteral("delete from sn"), Mirror::None, "MySerialPort::setSn", __LINE__);
    // After the first failure `written` stays false and the remaining inserts are not run.
    for (const Write::Statement &insert : inserts)
        written = written && Write::run(insert, Mirror::None, "MySerialPort::setSn", __LINE__);
    if (!written || !tx.commit()) {
        QLOG_ERROR() << "MySerialPort::setSn controllers not stored";
        return;
    }
    // Reached only after the commit, so the configured type and g_nComType change only together
    // with the stored controllers.
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    ini.setValue(QStringLiteral("CHOOSE_COM"), QStringLiteral("TYPE"), lastType);
    g_nComType = lastType;
}

QJsonObject tableMessage(int deviceType, const QString &sn, int relay, const QString &id, int type)
{
    // Only 1 means on; every other value, not just 0, switches off.
    const QString state = type == 1 ? QStringLiteral("on") : QStringLiteral("off");
    // The relay number goes out as text: relay 3 with type 1 gives "relay":"3" and "open":"on".
    if (deviceType == 6)
        return QJsonObject { { "action", "relay" }, { "id", id }, { "open", state },
            { "relay", QString::number(relay) }, { "sn", sn } };
    // This form names neither relay nor controller; switchTable puts the controller's number into
    // the topic instead.
    return QJsonObject { { "action", "ConctolPower" }, { "id", id }, { "light", state } };
}

Switched switchTable(qint64 poolTableId, int type)
{
    // The message id is the current time in digits down to the millisecond.
    const QString id = SystemClock::now().toString(TimeText::kDigitsMsecs);
    QSqlQuery q(g_dbLocal);
    // poolTable.comChannel holds the controller's device_serial, not its row id. The left join
    // still returns a table without a controller, with null columns that read as type 0 and an
    // empty sn and are turned away below.
    q.prepare(QStringLiteral("select comNumber,sn.sn,device_type,sn.count from poolTable left join sn on "
                             "sn.device_serial = poolTable.comChannel where poolTable.id = ?"));
    q.addBindValue(poolTableId);
    // A failed query and an unknown table id are both reported as NoController.
    if (!q.exec() || !q.next())
        return Switched::NoController;
    const qint64 relay = q.value(0).toLongLong();
    const QString sn = q.value(1).toString();
    const int deviceType = q.value(2).toInt();
    const qint64 relays = q.value(3).toLongLong();
    // For type 6 the relay must lie within 1 and the controller's count: with a count of 16, relay
    // 17 is refused. Type 7 has a single power switch, so its relay number is not looked at.
    if ((deviceType != 6 && deviceType != 7) || sn.isEmpty()
        || (deviceType == 6 && (relay < 1 || relay > relays)))
        return Switched::NoController;
    const QByteArray payload = compact(tableMessage(deviceType, sn, int(relay), id, type));
    if (!g_mqttClient.publish(QLatin1String(kTopicPrefix) + sn, payload, 0, false)) {
        QLOG_ERROR() << "Published message: " << payload << " not sent, the client is not connected";
        return Switched::NotSent;
    }
    QLOG_INFO() << "Published message: " << payload;
    // Sent means that the client accepted the message, not that the light has changed; no answer
    // from the controller is awaited.
    return Switched::Sent;
}

bool connected()
{
    return g_mqttClient.state() == MqttClient::Connected;
}

Controller controller(qint64 id)
{
    Controller c;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select id, sn, device_serial from sn where id = ?"));
    q.addBindValue(id);
    // Callers must look at `found` first: without a row the id and serial stay 0, and both are
    // values the functions below would act on.
    if (q.exec() && q.next()) {
        c.found = true;
        c.id = q.value(0).toLongLong();
        c.sn = q.value(1).toString();
        c.serial = q.value(2).toLongLong();
    }
    return c;
}

QString switchRefusal(const Controller &controller, int type)
{
    // The controller's tables are the ones whose channel holds its serial, the same rows
    // markTables writes.
    QSqlQuery q(g_dbLocal);
    if (type != 0) {
        // Ask before markTables: marking with type 1 writes the very value this query looks for,
        // so asking afterwards would refuse the controller's own switch-on.
        q.prepare(QStringLiteral("select 1 from poolTable where comChannel = ? and use_type = 1 limit 1"));
        q.addBindValue(controller.serial);
        if (q.exec() && q.next())
            return QStringLiteral("部分台已被占用，开灯失败");
        return {};
    }
    // A session in play, paused, or ended and waiting for its checkout.
    q.prepare(QStringLiteral("select 1 from billingRecord where type in (0,4,7) and number in "
                             "(select id from poolTable where comChannel = ?) limit 1"));
    q.addBindValue(controller.serial);
    if (q.exec() && q.next())
        return QStringLiteral("部分台正在计费，无法全部关灯");
    return {};
}

// Changes the database only and sends nothing. The tables are chosen by the controller's serial,
// while switchController chooses the controller by its row id, so both must come from the same
// Controller.
bool markTables(const Controller &controller, int type)
{
    const QString sql = QStringLiteral("update poolTable set use_type = %1 where comChannel = %2")
                            .arg(SqlQuote::integer(type), SqlQuote::integer(controller.serial));
    return Write::run(sql, Mirror::Update, "MySerialPort::lingXingOnOff", __LINE__);
}

void switchController(const Controller &controller, int type)
{
    // The controller must have been found: with an id of 0 controllerRows returns every row, and
    // the job would switch all controllers.
    SendMqttMessage::launch(&g_mqttClient, controllerRows(controller.id), type);
}

void switchAll(int type)
{
    // The rows are read here, before the job starts, so the job works from the list as it stood at
    // the call.
    SendMqttMessage::launch(&g_mqttClient, controllerRows(), type);
}

} // namespace NetworkLights

NetworkLightLink *NetworkLightLink::instance()
{
    // Created on the first call, and the object and its timer belong to the thread that makes it.
    // The first call therefore has to come from the GUI thread.
    static NetworkLightLink link;
    return &link;
}

NetworkLightLink::NetworkLightLink()
{
    m_heartbeat.setInterval(NetworkLights::kHeartbeatMs);
    // The static object outlives the application object, so heartbeat and connection are ended
    // while the event loop is closing down, not in a destructor.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &NetworkLightLink::stop);
    connect(&m_heartbeat, &QTimer::timeout, this, &NetworkLightLink::onHeartbeat);
    connect(&g_mqttClient, &MqttClient::connected, this, &NetworkLightLink::onConnected);
    connect(&g_mqttClient, &MqttClient::disconnected, this, &NetworkLightLink::onDisconnected);
    connect(&g_mqttClient, &MqttClient::errorChanged, this, [](MqttClient::ClientError error) {
        // Indexed by the error value, so the texts must keep the order of the enum up to
        // NotAuthorized; larger values get the general text.
        static const char *const reasons[] = { "", "Invalid protocol version", "Client ID rejected",
            "Server unavailable", "Bad username or password", "Not authorized" };
        if (error == MqttClient::NoError)
            return;
        QLOG_WARN() << "MQTT Error: " << int(error) << " "
                    << (error <= MqttClient::NotAuthorized ? reasons[error] : "Other error occurred");
    });
    connect(&g_mqttClient, &MqttClient::stateChanged, this, [](MqttClient::ClientState state) {
        // Indexed by the state without a range check: the order must match the enum, and a new
        // state needs a name here.
        static const char *const names[]
            = { "Client is disconnected", "Client is connecting...", "Client is connected" };
        QLOG_INFO() << "MQTT State changed: " << int(state) << " " << names[state];
    });
    connect(&g_mqttClient, &MqttClient::messageReceived, this,
        [](const QByteArray &message, const QString &topic) {
            // Incoming messages are only logged and change no state. Content that is not valid
            // JSON shows up as an empty text after the topic.
            QLOG_INFO() << "Received message : " << topic << " "
                        << QJsonDocument::fromJson(message).toJson(QJsonDocument::Compact);
        });
}

bool NetworkLightLink::connectBroker()
{
    if (g_mqttClient.state() == MqttClient::Connected)
        return true;
    // The settings have to be in place before connectToHost below uses them.
    g_mqttClient.applyConfiguredSettings();
    // Started before the outcome is known, so that a failed first attempt is repeated by the
    // heartbeat.
    if (!m_heartbeat.isActive())
        m_heartbeat.start();
    // An attempt already under way is left to finish.
    if (g_mqttClient.state() == MqttClient::Disconnected)
        g_mqttClient.connectToHost();
    QLOG_INFO() << "mqttClientConnected " << g_bMqttConnected << " "
                << SystemClock::now().toString(TimeText::kDateTime);
    // onConnected sets this flag, so false right after starting an attempt usually means that the
    // connection is still pending, not that it failed.
    return g_bMqttConnected;
}

// Does not look at the client's state itself; the heartbeat calls it only when the client is
// disconnected.
void NetworkLightLink::reconnect()
{
    QLOG_INFO() << "mqttConnectToHost";
    g_mqttClient.applyConfiguredSettings();
    g_mqttClient.connectToHost();
}

void NetworkLightLink::reportDisconnected()
{
    // Runs the handler of a real loss, so g_bMqttConnected turns false even while the client stays
    // connected. NetworkLights::connected() asks the client itself and is not affected.
    onDisconnected();
}

void NetworkLightLink::onConnected()
{
    g_bMqttConnected = true;
    emit linkStatus(QJsonObject {
        { "status", 200 }, { "type", g_nComType }, { "message", QStringLiteral("无线灯控器连接成功") } });
    QLOG_INFO() << "Connected to MQTT server";
    // Done on every connection, so the topics are subscribed again after a reconnection and follow
    // the rows `sn` holds by then.
    subscribeControllers();
}

void NetworkLightLink::subscribeControllers()
{
    // Each relay controller's own topic; the power controllers share one, taken once.
    QSqlQuery q(g_dbLocal);
    // Holds the topic subscribed last, so the log line at the end names just that one, or nothing
    // when there was none.
    QString topic;
    bool serve = false;
    if (q.exec(QStringLiteral("select sn, device_type from sn order by id"))) {
        while (q.next()) {
            const int deviceType = q.value(1).toInt();
            if (deviceType == 6) {
                topic = QLatin1String(NetworkLights::kTopicPrefix) + q.value(0).toString();
                g_mqttClient.subscribe(topic, 0);
            } else if (deviceType == 7 && !serve) {
                serve = true;
                topic = QLatin1String(NetworkLights::kServeTopic);
                g_mqttClient.subscribe(topic, 0);
            }
        }
    }
    QLOG_INFO() << "Subscribed to topic: " << topic;
}

void NetworkLightLink::stop()
{
    // The timer goes first: a beat that found the client disconnected would open the connection
    // again.
    m_heartbeat.stop();
    g_mqttClient.disconnectFromHost();
}

void NetworkLightLink::typeChosen(int previousType, int type)
{
    const bool wasNetwork = previousType == 6 || previousType == 7;
    const bool network = type == 6 || type == 7;
    // A change from type 3 to 6 ends here, as there is no network link to report or end;
    // connecting is left to the checks. Choosing 6 again while 6 is set counts as a move and goes
    // through the steps below.
    if (!wasNetwork)
        return;
    reportDisconnected();
    if (!network) {
        // The controllers are no longer in use: no heartbeat, no broker connection.
        stop();
        return;
    }
    // The other network type needs its own topics on the connection already made.
    if (g_mqttClient.state() == MqttClient::Connected)
        subscribeControllers();
}

void NetworkLightLink::onDisconnected()
{
    g_bMqttConnected = false;
    // The type sent is g_nComType at this moment. When typeChosen leads here, it depends on
    // whether the caller has already stored the new choice.
    emit linkStatus(QJsonObject { { "type", g_nComType }, { "status", 400 },
        { "message", QStringLiteral("无线灯控器连接已断开，请及时检查") } });
    QLOG_INFO() << "Disconnected from MQTT server";
}

void NetworkLightLink::onHeartbeat()
{
    switch (g_mqttClient.state()) {
    case MqttClient::Connected:
        QLOG_INFO() << "Heartbeat: Connected to MQTT server";
        break;
    // A running attempt is not disturbed, even if it lasts longer than one beat.
    case MqttClient::Connecting:
        break;
    case MqttClient::Disconnected:
        QLOG_INFO() << "Heartbeat: Not connected to MQTT server";
        // Emitted before the attempt, so directly connected listeners run before the settings are
        // applied again.
        emit reconnectDue();
        reconnect();
        break;
    }
}
