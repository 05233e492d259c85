#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

// The cloud's websocket on loopback, over TLS with a certificate made for the test
// (TestCertificates): records every frame it receives and gives each connection its id
// ("ws-1", "ws-2" …), as the cloud does.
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
