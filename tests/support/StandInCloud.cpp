#include "support/StandInCloud.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

bool StandInCloud::start(const QString &certificate, const QString &key)
{
    QSslConfiguration tls;
    tls.setLocalCertificate(QSslCertificate::fromPath(certificate).value(0));
    QFile keyFile(key);
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(tls);
    connect(&server, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket *socket = server.nextPendingConnection();
        sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString client = frame.value(QStringLiteral("client_id")).toString();
            if (keepsRelayAnswers || !client.startsWith(QLatin1String("relay-"))) {
                rawFrames.append(text);
                frames.append(frame);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!frame.contains(QStringLiteral("channel")) && frame.contains(QStringLiteral("stadium_id")))
                m_venues.insert(frame.value(QStringLiteral("stadium_id")).toVariant().toString(), socket);
            else if (client.startsWith(QLatin1String("relay-")))
                m_answers.insert(client, frame);
            m_answered.notify_all();
        });
        // Each connection gets its id, as the cloud does.
        socket->sendTextMessage(QStringLiteral("{\"client_id\":\"ws-%1\"}").arg(sockets.size()));
    });
    return server.listen(QHostAddress::LocalHost, 0);
}

QString StandInCloud::url() const
{
    return QStringLiteral("wss://127.0.0.1:%1/newwss/").arg(server.serverPort());
}

void StandInCloud::send(const QString &text)
{
    sockets.last()->sendTextMessage(text);
}

void StandInCloud::send(const QJsonObject &object)
{
    send(QString::fromUtf8(QJsonDocument(object).toJson()));
}

void StandInCloud::drop()
{
    sockets.last()->close(QWebSocketProtocol::CloseCodeGoingAway);
}

std::optional<QJsonObject> StandInCloud::relay(const QString &venue, const QString &channel, const QString &signal,
    QJsonObject data, int timeoutMs, int server, const QString &named)
{
    QString client = QStringLiteral("relay-") + named;
    if (named.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        client = QStringLiteral("relay-%1").arg(++m_relays);
    }
    data.insert(QStringLiteral("channel"), channel);
    data.insert(QStringLiteral("signal"), signal);
    data.insert(QStringLiteral("stadium_id"), venue);
    data.insert(QStringLiteral("server"), server);
    data.insert(QStringLiteral("client_id"), client);
    const QString text = QString::fromUtf8(QJsonDocument(data).toJson());
    QMetaObject::invokeMethod(this, [this, venue, text] {
        QWebSocket *socket = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            socket = m_venues.value(venue);
        }
        if (socket)
            socket->sendTextMessage(text);
    }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_answers.contains(client); }))
        return std::nullopt;
    QJsonObject answer = m_answers.take(client);
    for (const char *key : { "channel", "signal", "server", "client_id", "exe_client_id" })
        answer.remove(QLatin1String(key));
    return answer;
}
