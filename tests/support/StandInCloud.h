#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

// The cloud's websocket on loopback, over TLS with a certificate made for the test
// (TestCertificates). Every connection gets its client id as the cloud gives it ("ws-1", …);
// every text frame received is kept, raw and parsed.
class StandInCloud : public QObject
{
public:
    bool start(const QString &certificate, const QString &key);

    QString url() const;
    void send(const QString &text);
    void send(const QJsonObject &object);
    void drop();

    QWebSocketServer server { QStringLiteral("stand-in cloud"), QWebSocketServer::SecureMode };
    QList<QWebSocket *> sockets;
    QList<QJsonObject> frames;
    QStringList rawFrames;
};
