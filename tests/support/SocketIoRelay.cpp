#include "support/SocketIoRelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace {

// The Engine.IO open packet: no upgrades, a heartbeat the test's runs never miss.
const char *const kOpen
    = R"(0{"sid":"relay-sid","upgrades":[],"pingInterval":20000,"pingTimeout":60000,"maxPayload":1000000})";

QString compact(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

SocketIoRelay::SocketIoRelay()
{
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket *socket = m_server.nextPendingConnection();
        socket->setParent(this);
        m_page = socket;
        m_joined = false;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
            if (socket == m_page)
                onMessage(text);
        });
        socket->sendTextMessage(QString::fromLatin1(kOpen));
    });
    m_heartbeat.setInterval(20000);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { send(QStringLiteral("2")); });
}

bool SocketIoRelay::start()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_heartbeat.start();
    return true;
}

QString SocketIoRelay::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

bool SocketIoRelay::waitForPage(int timeoutMs)
{
    return waitFor([this] { return m_joined; }, timeoutMs);
}

void SocketIoRelay::send(const QString &text)
{
    if (m_page)
        m_page->sendTextMessage(text);
}

std::optional<QJsonValue> SocketIoRelay::request(const QString &event, const QJsonValue &payload, int timeoutMs)
{
    const int id = m_nextAck++;
    send(QStringLiteral("42%1").arg(id) + compact(QJsonArray { event, payload }));
    if (!waitFor([this, id] { return m_answers.contains(id); }, timeoutMs))
        return std::nullopt;
    return m_answers.take(id);
}

void SocketIoRelay::onMessage(const QString &text)
{
    if (text == QLatin1String("3") || text.isEmpty())
        return; // the heartbeat's answer
    if (text == QLatin1String("2")) {
        send(QStringLiteral("3"));
        return;
    }
    if (!text.startsWith(QLatin1Char('4')))
        return;
    // A socket.io packet: its type, then an acknowledgement id, then its JSON.
    const QChar type = text.size() > 1 ? text.at(1) : QChar();
    int i = 2;
    while (i < text.size() && text.at(i).isDigit())
        ++i;
    const QString digits = text.mid(2, i - 2);
    const QJsonDocument body = QJsonDocument::fromJson(text.mid(i).toUtf8());
    if (type == QLatin1Char('0')) {
        m_auth = body.object();
        m_joined = true;
        send(QStringLiteral("40{\"sid\":\"relay-page\"}"));
    } else if (type == QLatin1Char('2')) {
        const QJsonArray event = body.array();
        received.append({ event.at(0).toString(), event.at(1) });
        if (!digits.isEmpty())
            send(QStringLiteral("43") + digits + QStringLiteral("[]"));
    } else if (type == QLatin1Char('3') && !digits.isEmpty()) {
        const QJsonArray answer = body.array();
        m_answers.insert(digits.toInt(), answer.isEmpty() ? QJsonValue() : answer.at(0));
    }
}
