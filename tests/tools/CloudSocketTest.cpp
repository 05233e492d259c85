#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/CloudSocket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QtTest>

#include <memory>

// The local run's cloud websocket: the program's link comes up on it (the top bar's network state
// follows the link), each connection is given its client id, and a link dropped comes back.
class CloudSocketTest : public QObject
{
    Q_OBJECT

private slots:
    void theProgramsLinkComesUp()
    {
        TestAppDir appDir;
        QVERIFY(appDir.buildDatabase());
        CloudSocket socket;
        QVERIFY(socket.start());
        QVERIFY(socket.url().startsWith(QStringLiteral("ws://127.0.0.1:")));

        // A client is given its id at once, as the cloud gives it.
        QWebSocket probe;
        QString given;
        connect(&probe, &QWebSocket::textMessageReceived, this, [&given](const QString &text) { given = text; });
        probe.open(QUrl(socket.url()));
        QTRY_COMPARE(QJsonDocument::fromJson(given.toUtf8()).object().value("client_id").toString(),
            QStringLiteral("ws-1"));

        Remote::CommandTable table;
        WebsocketC client(&table);
        g_strWebSocketUrl = socket.url();
        client.openConnection();
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
        QTRY_COMPARE(socket.connectionCount(), 2);
        client.closeConnection();
        probe.close();
        QTRY_COMPARE(socket.connectionCount(), 0);
    }
};

static RegisterTestClass<CloudSocketTest> registered;

#include "CloudSocketTest.moc"
