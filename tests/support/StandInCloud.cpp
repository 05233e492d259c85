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
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            rawFrames.append(text);
            frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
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
