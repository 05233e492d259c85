#pragma once

#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

#include <condition_variable>
#include <mutex>
#include <optional>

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

    // Passes a command to the venue that registered under `venue` (a program connected as
    // {"stadium_id", "server": 1}) and waits for its answer, matched by the client id the
    // command carries, as the cloud does for the chain's relays. Called from any thread but
    // this object's; nothing when the venue is not connected or does not answer in time. The
    // command comes from terminal kind `server`, under client id "relay-<client>" when a client
    // is named (its id stays the same from command to command, as a terminal's does).
    std::optional<QJsonObject> relay(const QString &venue, const QString &channel, const QString &signal,
        QJsonObject data, int timeoutMs = 10000, int server = 1, const QString &client = QString());

    // False: the answers to relayed commands go to the relay's caller only, as a cloud forwards
    // them and keeps nothing. Terminals reading their board back to back are sent megabytes a
    // second; kept, they would grow this process by gigabytes in a minute, a load the machine
    // measured would not bear at a venue.
    bool keepsRelayAnswers = true;

    QWebSocketServer server { QStringLiteral("stand-in cloud"), QWebSocketServer::SecureMode };
    QList<QWebSocket *> sockets;
    QList<QJsonObject> frames;
    QStringList rawFrames;

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    QHash<QString, QWebSocket *> m_venues;
    QHash<QString, QJsonObject> m_answers;
    int m_relays = 0;
};
