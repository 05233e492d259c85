#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QWebSocketServer>

class QWebSocket;

// The cloud's websocket for a local run, plain ws on loopback: every connection gets its client id
// as the cloud gives it ({"client_id":"ws-1"}, …) and stays open, so the program's link (and the
// top bar's network state) is up while the stand-in cloud runs. Commands from terminals are not
// relayed: no terminal reaches a local run.
class CloudSocket : public QObject
{
public:
    bool start(quint16 port = 0); // port 0 picks a free one
    quint16 port() const { return m_server.serverPort(); }
    QString url() const; // "ws://127.0.0.1:<port>/newwss/"
    int connectionCount() const { return m_sockets.size(); }

private:
    QWebSocketServer m_server { QStringLiteral("devcloud"), QWebSocketServer::NonSecureMode };
    QList<QWebSocket *> m_sockets;
    int m_given = 0;
};
