#pragma once

#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/remote/WebsocketC.h"
#include "support/StandInCloud.h"
#include "support/TestCertificates.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtTest>

// The two doors a terminal's command comes through, for tests of commands that answer later: the
// cloud's websocket (the program-wide connection opened to a stand-in cloud) and the page's relay
// (a table bridge object relaying as the page does), each command's reply found by its own number.
struct TerminalDoors
{
    StandInCloud cloud;
    PoolTable page;
    QList<QJsonObject> later; // the relay's replies given later, in the order given

    TerminalDoors()
    {
        QObject::connect(
            &page, &PoolTable::relayAnswered, &page, [this](const QJsonObject &reply) { later << reply; });
    }
    ~TerminalDoors() { WebsocketC::instance()->closeConnection(); }

    // The program's connection to the stand-in cloud, registered; false when it did not come up.
    bool open(const TestCertificates &certificates)
    {
        if (!cloud.start(certificates.path("server.pem"), certificates.path("server.key")))
            return false;
        WebsocketC *client = WebsocketC::instance();
        g_strWebSocketUrl = cloud.url();
        client->openConnection();
        return QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); });
    }

    // A command of terminal `clientId` (kind `kind`) over the websocket.
    void send(
        const QString &channel, const QString &signal, QJsonObject data, int kind, const QString &clientId)
    {
        data.insert("channel", channel);
        data.insert("signal", signal);
        data.insert("client_id", clientId);
        data.insert("server", kind);
        data.insert("stadium_id", g_strStadiumId.toInt());
        cloud.send(data);
    }

    // The frames sent to a terminal so far.
    QList<QJsonObject> framesTo(const QString &clientId) const
    {
        QList<QJsonObject> frames;
        for (const QJsonObject &frame : cloud.frames)
            if (frame.value("client_id") == clientId)
                frames << frame;
        return frames;
    }

    // A command the page relays ("channel,signal"): its reply at once, or {"answerLater": n}.
    QJsonObject relay(const QString &method, const QJsonObject &body, int kind, const QString &clientId)
    {
        return page.syncData(QJsonObject { { "method", method }, { "body", body },
            { "extra",
                QJsonObject { { "room", g_strStadiumId }, { "server", kind }, { "id", clientId } } } });
    }

    // A relayed command's own reply: the one given at once, or the later one under its number;
    // empty while there is none.
    QJsonObject replyOf(const QJsonObject &now) const
    {
        if (!now.contains("answerLater"))
            return now;
        for (QJsonObject reply : later)
            if (reply.value("answerOf") == now.value("answerLater")) {
                reply.remove("answerOf");
                return reply;
            }
        return QJsonObject();
    }
};
