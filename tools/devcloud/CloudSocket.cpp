/*
 * Greets each websocket client on loopback with a numbered id in JSON and keeps its socket in a
 * list until it disconnects.
 */
#include "tools/devcloud/CloudSocket.h"

#include <QWebSocket>

bool CloudSocket::start(quint16 port)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                m_sockets.removeOne(socket);
                // Deletion is deferred because the socket is still emitting this signal.
                socket->deleteLater();
            });
            socket->sendTextMessage(QStringLiteral("{\"client_id\":\"ws-%1\"}").arg(++m_given));
        }
    });
    return m_server.listen(QHostAddress::LocalHost, port);
}

QString CloudSocket::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/newwss/").arg(m_server.serverPort());
}
