#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

struct mosquitto;

// MQTT client of the network light controllers, over libmosquitto. It belongs to the thread that
// created it (the GUI thread): its settings, its calls and its signals live there. The network
// work runs on a thread of its own; a lost or refused connection ends in the disconnected state
// and is not retried by the client itself (its owner decides when to connect again).
class MqttClient : public QObject
{
    Q_OBJECT

public:
    enum ClientState { Disconnected = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(ClientState)
    // 1 to 5 are the broker's refusals of the connection.
    enum ClientError {
        NoError = 0,
        InvalidProtocolVersion = 1,
        IdRejected = 2,
        ServerUnavailable = 3,
        BadUsernameOrPassword = 4,
        NotAuthorized = 5,
        TransportInvalid = 256,
        UnknownError = 258
    };
    Q_ENUM(ClientError)

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    void setHostname(const QString &host) { m_host = host; }
    QString hostname() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setUsername(const QString &user) { m_user = user; }
    QString username() const { return m_user; }
    void setPassword(const QString &password) { m_password = password; }

    // Host, port, user name and password from the configuration ([MQTT]).
    void applyConfiguredSettings();

    ClientState state() const { return m_state; }
    ClientError error() const { return m_error; }

    // Starts connecting when disconnected; the outcome arrives as connected() or disconnected().
    void connectToHost();
    void disconnectFromHost();

    // Queues one message; false when not connected or the library refused it.
    bool publish(const QString &topic, const QByteArray &payload, int qos = 0, bool retain = false);
    bool subscribe(const QString &topic, int qos = 0);

signals:
    void connected();
    void disconnected();
    void stateChanged(MqttClient::ClientState state);
    void errorChanged(MqttClient::ClientError error);
    void messageReceived(const QByteArray &message, const QString &topic);

private:
    static void onConnect(struct mosquitto *, void *self, int rc);
    static void onMessage(struct mosquitto *, void *self, const struct mosquitto_message *message);

    void run(std::string host, int port);
    void setState(ClientState state);
    void setError(ClientError error);
    void joinWorker();

    QString m_host;
    quint16 m_port = 1883;
    QString m_user;
    QString m_password;

    struct mosquitto *m_mosq = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_stopping { false };
    ClientState m_state = Disconnected;
    ClientError m_error = NoError;
};

// The program's one client of the network light controllers.
extern MqttClient g_mqttClient;
