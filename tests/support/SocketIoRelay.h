#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>

// The cloud's relay service on loopback, as the page's socket.io client speaks to it: Engine.IO 4
// over a plain websocket ("/socket.io/?EIO=4&transport=websocket"), the default namespace, events
// with acknowledgements ("42<id>[event, payload]" answered by "43<id>[answer]") and the server's
// heartbeat. One page at a time; the newest connection is the page.
class SocketIoRelay : public QObject
{
public:
    SocketIoRelay();

    bool start();
    // The address the page is given ("http://127.0.0.1:<port>").
    QString url() const;

    // Waits until a page has joined (sent its namespace connection with its auth).
    bool waitForPage(int timeoutMs = 60000);
    QJsonObject auth() const { return m_auth; }

    // Sends an event with an acknowledgement and waits for the page's answer (the event loop
    // runs meanwhile); nothing when none comes in time.
    std::optional<QJsonValue> request(const QString &event, const QJsonValue &payload, int timeoutMs = 30000);

    // Events the page sent ("dispatch", "receiveData"), acknowledged empty.
    QList<QPair<QString, QJsonValue>> received;

private:
    void onMessage(const QString &text);
    void send(const QString &text);

    QWebSocketServer m_server { QStringLiteral("stand-in relay"), QWebSocketServer::NonSecureMode };
    QWebSocket *m_page = nullptr;
    QJsonObject m_auth;
    bool m_joined = false;
    int m_nextAck = 0;
    QHash<int, QJsonValue> m_answers;
    QTimer m_heartbeat;
};
