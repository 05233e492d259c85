#pragma once

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <utility>

// The cloud's HTTP service on a thread of its own, answering every request (the venue's facts a
// login asks for) after `delayMs`, as a distant or busy cloud does; a negative delay holds every
// answer until release(). The program's thread waits on it as on a real cloud.
class SlowCloudHttp : public QObject
{
public:
    explicit SlowCloudHttp(int delayMs)
        : m_delayMs(delayMs)
    {
        m_thread.start();
        moveToThread(&m_thread);
    }
    ~SlowCloudHttp() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // The port listened on (0: none).
    quint16 start()
    {
        quint16 port = 0;
        QMetaObject::invokeMethod(
            this,
            [this, &port] {
                m_server = new QTcpServer;
                connect(m_server, &QTcpServer::newConnection, this, [this] {
                    while (QTcpSocket *socket = m_server->nextPendingConnection())
                        serve(socket);
                });
                if (m_server->listen(QHostAddress::LocalHost, 0))
                    port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return port;
    }

    // The requests received whole so far.
    int asked() const { return m_asked; }

    // The held answers leave, and every later one at once.
    void release()
    {
        QMetaObject::invokeMethod(this, [this] {
            m_delayMs = 0;
            const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
            for (const QPointer<QTcpSocket> &socket : held)
                if (socket)
                    answer(socket);
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->property("asked").toBool() || !socket->peek(65536).contains("\r\n\r\n"))
                return;
            socket->setProperty("asked", true);
            ++m_asked;
            if (m_delayMs < 0)
                m_held << socket;
            else
                QTimer::singleShot(m_delayMs, socket, [this, socket] { answer(socket); });
        });
    }

    static void answer(QTcpSocket *socket)
    {
        const QByteArray body = QJsonDocument(
            QJsonObject { { "status", 200 }, { "data", QJsonObject { { "venueList", "7" } } } })
                                    .toJson(QJsonDocument::Compact);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    int m_delayMs;
    std::atomic<int> m_asked { 0 };
    QList<QPointer<QTcpSocket>> m_held;
    QThread m_thread;
    QTcpServer *m_server = nullptr;
};
