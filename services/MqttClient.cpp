/*
 * Keeps a broker connection on a worker thread and reports to the owner's thread. connectToHost()
 * starts run(), which connects and then pumps the library, whose callbacks fire from there. Worker
 * and callbacks touch m_state, m_error and the signals only through queued calls, so these need no
 * lock. m_stopping is shared by both threads and tells run() that the end was asked for, so that
 * it leaves without reporting a loss.
 */
#include "services/MqttClient.h"

#include "app/state/EasyIni.h"
#include "services/ProcessLog.h"

#include <QDebug>
#include <QMetaObject>

#include <mosquitto.h>

MqttClient g_mqttClient;

namespace {

MqttClient::ClientError refusal(int rc)
{
    // 5 becomes NotAuthorized; a code outside 1 to 5, such as 128, becomes UnknownError.
    if (rc >= MqttClient::InvalidProtocolVersion && rc <= MqttClient::NotAuthorized)
        return static_cast<MqttClient::ClientError>(rc);
    return MqttClient::UnknownError;
}

} // namespace

MqttClient::MqttClient(QObject *parent)
    : QObject(parent)
{
    mosquitto_lib_init();
    // With no id given the library makes one up, which requires the clean session (true). The last
    // argument comes back as self in the callbacks.
    m_mosq = mosquitto_new(nullptr, true, this);
    if (m_mosq) {
        // Needed because publish() and subscribe() use the handle on the owner's thread while
        // run() loops on it in another.
        mosquitto_threaded_set(m_mosq, true);
        mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
        mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    }
}

MqttClient::~MqttClient()
{
    // The flag goes first so that run() takes the disconnect as wanted; the join must precede the
    // destroy, as run() still uses the handle.
    m_stopping = true;
    if (m_mosq)
        mosquitto_disconnect(m_mosq);
    joinWorker();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

void MqttClient::applyConfiguredSettings()
{
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    const QString section = QStringLiteral("MQTT");
    setHostname(ini.value(section, QStringLiteral("host")).toString());
    const int port = ini.value(section, QStringLiteral("port")).toInt();
    setPort(port > 0 && port < 65536 ? static_cast<quint16>(port) : 1883);
    setUsername(ini.value(section, QStringLiteral("user")).toString());
    setPassword(ini.value(section, QStringLiteral("password")).toString());
}

void MqttClient::connectToHost()
{
    if (m_state != Disconnected || !m_mosq)
        return;
    // A worker that ended by itself is still joinable, and assigning a new thread over it would
    // terminate the program.
    joinWorker();
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    mosquitto_username_pw_set(m_mosq, user.isEmpty() ? nullptr : user.constData(),
        password.isEmpty() ? nullptr : password.constData());
    // Cleared before the thread starts, or run() would skip its loop.
    m_stopping = false;
    setState(Connecting);
    // The host lookup and the connection itself may take long: never on the owner's thread.
    m_worker = std::thread(&MqttClient::run, this, m_host.toStdString(), int(m_port));
}

void MqttClient::disconnectFromHost()
{
    // Also true after a lost connection, when the join merely collects the finished thread.
    if (!m_worker.joinable())
        return;
    m_stopping = true;
    mosquitto_disconnect(m_mosq);
    // Blocks the owner until run() returns, which can take as long as a connection attempt still
    // under way.
    joinWorker();
    setState(Disconnected);
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (m_state != Connected)
        return false;
    const QByteArray t = topic.toUtf8();
    return mosquitto_publish(m_mosq, nullptr, t.constData(), payload.size(), payload.constData(), qos, retain)
        == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QString &topic, int qos)
{
    if (m_state != Connected)
        return false;
    return mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), qos) == MOSQ_ERR_SUCCESS;
}

void MqttClient::run(std::string host, int port)
{
    // Success here is not yet Connected: that state waits for the broker's answer in onConnect().
    // 60 is the keep-alive in seconds.
    int rc = mosquitto_connect(m_mosq, host.c_str(), port, 60);
    if (rc != MOSQ_ERR_SUCCESS) {
        QLOG_ERROR() << "MqttClient connect" << QString::fromStdString(host) << port
                     << mosquitto_strerror(rc);
        // With this as context, Qt drops the queued call if the client is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                setError(ServerUnavailable);
                setState(Disconnected);
                emit disconnected();
            },
            Qt::QueuedConnection);
        return;
    }
    while (!m_stopping) {
        // Waits at most 200 ms for traffic, so m_stopping is looked at regularly.
        rc = mosquitto_loop(m_mosq, 200, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            break;
    }
    if (m_stopping)
        return; // disconnectFromHost or the destructor reports the state
    QLOG_ERROR() << "MqttClient connection lost:" << mosquitto_strerror(rc);
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // disconnectFromHost() may have run while this call was queued; the end is then
            // already reported.
            if (m_state == Disconnected)
                return;
            setState(Disconnected);
            emit disconnected();
        },
        Qt::QueuedConnection);
}

void MqttClient::onConnect(struct mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    QMetaObject::invokeMethod(
        client,
        [client, rc]() {
            if (rc != 0) {
                // The broker closes the connection next; the loop reports the disconnection.
                client->setError(refusal(rc));
                return;
            }
            // A success queued before disconnectFromHost() arrives too late and must not revive
            // the state.
            if (client->m_state != Connecting)
                return;
            client->setError(NoError);
            client->setState(Connected);
            emit client->connected();
        },
        Qt::QueuedConnection);
}

void MqttClient::onMessage(struct mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    // Topic and payload are copied now, because the library frees the message once the callback
    // returns.
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        client, [client, topic, payload]() { emit client->messageReceived(payload, topic); },
        Qt::QueuedConnection);
}

void MqttClient::setState(ClientState state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so slots calling state() see the new value.
    m_state = state;
    emit stateChanged(state);
}

void MqttClient::setError(ClientError error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged(error);
}

void MqttClient::joinWorker()
{
    // For the owner's thread only: a worker cannot join itself.
    if (m_worker.joinable())
        m_worker.join();
}
