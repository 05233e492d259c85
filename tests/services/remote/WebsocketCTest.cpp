/*
 * Runs a WebsocketC client against a local TLS server, StandInCloud, and reads back the frames
 * that server received. A command goes from the cloud to the client, through the shared
 * CommandTable to a bridge's slot, and returns as an answer frame, in some cases followed by a
 * push of the table board. The tests share a database made once in initTestCase and globals that
 * init resets before every test. Later tests drop, delay or refuse the connection and check what
 * is kept, in which order it leaves and how the client reconnects.
 */
#include "support/TestClasses.h"

#include "app/Notify.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "services/ProcessLog.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/SystemBaseManager.h"
#include "services/remote/WebsocketC.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

namespace {

// Stand-ins for the table and commodity bridges, whose operations are built elsewhere.
class BoardBridge : public QObject, public SystemBaseManager
{
    Q_OBJECT

public:
    // The handler echoes the code it was sent. The class has no slot for this command, so an
    // answer holding that code can only have come from the registry.
    BoardBridge()
    {
        RegisterSignalHandler("changeLibraryCodes", [](QJsonObject data) {
            return QJsonObject { { "status", 200 }, { "code", data.value("code") } };
        });
    }

public slots:
    // The server value 9 is there to be replaced: the push expected in commandsAndTheirAnswers
    // carries 1 from the envelope, next to this slot's board member.
    QJsonObject selectPoolTable(QJsonObject) { return { { "status", 200 }, { "board", 1 }, { "server", 9 } }; }
    QJsonObject selectPoolTableCloud() { return { { "status", 200 }, { "fee", cloudFee() } }; }

    // What the cloud board shows; a test changes it to change the board.
    static int &cloudFee()
    {
        // Shared by every BoardBridge, because the command table makes the bridges through a
        // factory and a test has no instance to reach. The value is not reset between tests, so a
        // test should rely on a change of it and not on its start value.
        static int fee = 0;
        return fee;
    }
};

class SalesBridge : public QObject
{
    Q_OBJECT

public:
    // Whether work run inside an operation's wait was offered to answer later (it must not be:
    // the command is not its own).
    static bool &laterInsideAWait()
    {
        // Static for the same reason as the fee above: the test can't reach the bridge that ran
        // the command. It keeps the last answer written by the timer in buyRecord.
        static bool offered = false;
        return offered;
    }

    // The connection an operation asks to push the table board on.
    static WebsocketC *&boardClient()
    {
        // Not owned. The test that sets it points it at a client on its own stack and has to clear
        // it before that client ends.
        static WebsocketC *client = nullptr;
        return client;
    }

public slots:
    // Members of the data choose the path: askBoard, wait and later change how and when the answer
    // leaves, and fail turns a direct answer into a refusal. With none of them the purchase
    // succeeds at once.
    QJsonObject buyRecord(QJsonObject data)
    {
        // Asks for the board while the answer doesn't exist yet, so that the test can see which of
        // the two frames leaves first.
        if (data.value("askBoard").toBool() && boardClient())
            boardClient()->scheduleTableBoard();
        // As an operation that waits for the network: other events run meanwhile (a timer's work
        // among them, which asks whether it may answer later).
        if (data.value("wait").toBool()) {
            // A zero timer fires as soon as the loop below runs, so this code executes inside the
            // operation's wait but is not part of the command. It records whether answerLater
            // offered it something to call.
            QTimer::singleShot(0, [] { laterInsideAWait() = bool(WebsocketC::answerLater()); });
            // The nested loop keeps this slot on the stack for 300 ms while events go on being
            // handled. Commands and disconnects that arrive in that time therefore meet an
            // unfinished operation.
            QEventLoop loop;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // As a terminal's login: the reply leaves once a wait off this thread is over.
        if (data.value("later").toBool()) {
            // The returned object is tested before use. If no later answer is offered, control
            // falls through to the direct answer below.
            if (const WebsocketC::LaterAnswer answer = WebsocketC::answerLater()) {
                // The lambda holds its own copy of the answer object, since this slot has returned
                // long before the 300 ms are over. The object is given a function that builds the
                // reply, not the reply itself.
                QTimer::singleShot(300, [answer] {
                    answer([] { return QJsonObject { { "status", 200 }, { "message", "购买成功" } }; });
                });
                // This empty object is not what the terminal receives; the reply comes through the
                // answer object.
                return {};
            }
        }
        if (data.value("fail").toBool())
            return { { "status", 400 }, { "message", "库存不足" } };
        // The pay_pwd member is planted here. It must be gone from the frame the cloud receives,
        // which commandsAndTheirAnswers checks.
        return { { "status", 200 }, { "message", "购买成功" },
                 { "member", QJsonObject { { "name", "张三" }, { "pay_pwd", "123456" } } } };
    }
};

// A door to the cloud that lets each connection through only after `delayMs`: a server slow to
// answer, as under load.
class SlowDoor : public QObject
{
public:
    // Relays raw bytes between a client and the upstream port. TLS passes through unread, so the
    // client still sees the certificate of the server behind the door. The result is false if the
    // door can't listen.
    bool start(quint16 upstream, int delayMs)
    {
        connect(&server, &QTcpServer::newConnection, this, [this, upstream, delayMs] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *in = server.nextPendingConnection()) {
                // The timer is invalid until refuseFor has been called, so a door that was never
                // told to refuse lets everyone in.
                if (away.isValid() && !away.hasExpired(awayMs)) {
                    in->abort();
                    // The socket belongs to the server object and would otherwise stay in memory
                    // until the door itself ends.
                    in->deleteLater();
                    continue;
                }
                // The outgoing socket is a child of the incoming one, so both end together when
                // the client's side is deleted.
                auto *out = new QTcpSocket(in);
                // Until the upstream side is connected, the bytes are left in the incoming
                // socket's buffer. Writing them to an unconnected socket would lose them.
                connect(in, &QTcpSocket::readyRead, out, [in, out] {
                    if (out->state() == QAbstractSocket::ConnectedState)
                        out->write(in->readAll());
                });
                // Hands over what was buffered during the delay. The client starts its TLS
                // handshake at once, and with no newer bytes coming there would be no further
                // readyRead to move that first message on.
                connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                // disconnectFromHost first writes out what is still buffered, so the last bytes
                // from the server reach the client. The error case below uses abort, which drops
                // them.
                connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                // Nobody behind the door: the opening is refused, as the server's own port would.
                connect(out, &QAbstractSocket::errorOccurred, in, [in] { in->abort(); });
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                // The outgoing socket is the timer's context: if the client gives up during the
                // delay, the socket is deleted and the upstream connection is never opened.
                QTimer::singleShot(
                    delayMs, out, [out, upstream] { out->connectToHost(QHostAddress::LocalHost, upstream); });
            }
        });
        // Port 0 lets the system choose a free port, which url() then reads back. The address is
        // therefore usable only after a successful start.
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("wss://127.0.0.1:%1/newwss/").arg(server.serverPort()); }
    // Every opening refused for `ms` from now, as by a server away.
    void refuseFor(int ms)
    {
        // Counts from the moment of the call. A second call would start the period again with the
        // new length.
        awayMs = ms;
        away.start();
    }

    QTcpServer server;
    // Its validity also tells whether refuseFor was ever called; the reconnect test uses that to
    // start the refusal only once.
    QElapsedTimer away;
    int awayMs = 0;
};

// Builds a command as the cloud would pass it on. The envelope members are inserted after the data
// and win over data members of the same name. The defaults, server 3 and client c1, match the
// session that init opens.
QJsonObject command(const QString &channel, const QString &signal, const QJsonValue &venue,
                    const QJsonObject &data = {}, int server = 3, const QString &client = "c1")
{
    QJsonObject request = data;
    request.insert("channel", channel);
    request.insert("signal", signal);
    request.insert("client_id", client);
    request.insert("server", server);
    // An undefined venue leaves the member out altogether. Any other value keeps its JSON type, so
    // a test can send the venue as a number or as text.
    if (!venue.isUndefined())
        request.insert("stadium_id", venue);
    return request;
}

// The billing record 5 is the row inserted in initTestCase. Through it the announcement of the
// purchase finds the table's number and type. The goods are members named by position, not an
// array.
const QJsonObject kPurchase {
    { "billing_record_id", 5 },
    { "data", QJsonObject { { "0", QJsonObject { { "commodity_name", "可乐" }, { "number", 2 } } },
                            { "1", QJsonObject { { "commodity_name", "雪碧" }, { "number", 1 } } } } },
};

} // namespace

// Data-driven tests come in pairs, where the function ending in _data fills the rows. QVERIFY and
// QCOMPARE return from the function they stand in, so the helpers hand back a value and leave the
// checking to the test.
class WebsocketCTest : public QObject
{
    Q_OBJECT

private:
    TestCertificates certificates;
    std::unique_ptr<TestAppDir> appDir;
    // One table serves the clients made in the tests. They are given its address, so it has to
    // outlive them, which it does as a member.
    Remote::CommandTable table;
    // Written by answersTo. A test that reads an empty list of answers as "nothing was sent" has
    // to check this as well, because a missing probe answer also gives a short list.
    bool probeAnswered = false;
    // Numbers the probes, so that a late answer to an earlier probe can't be taken for the current
    // one.
    int probes = 0;

    QString cert(const QString &name) const { return certificates.path(name); }

    // The purchases' answers the cloud received, by client id (and message).
    static QStringList purchasesAnswered(const StandInCloud &cloud, bool withMessage)
    {
        // Keeps the order of arrival and any duplicates, so comparing the list checks both. With
        // messages an entry reads, for example, "c1:购买成功".
        QStringList answered;
        for (const QJsonObject &frame : cloud.frames)
            if (frame.value("signal") == "buyRecords")
                answered << frame.value("client_id").toString()
                        + (withMessage ? ":" + frame.value("message").toString() : QString());
        return answered;
    }

    // Connects the client to the stand-in and waits for its registration.
    bool connectTo(WebsocketC &client, StandInCloud &cloud)
    {
        // The address goes through the global because openConnection is called here without one.
        g_strWebSocketUrl = cloud.url();
        client.openConnection();
        // Being connected is not enough: waiting for a frame at the cloud makes sure the
        // registration is in the list before a test counts frames. On a second call with the same
        // cloud, the older frames already meet that half of the condition.
        return QTest::qWaitFor([&] { return client.isConnected() && !cloud.frames.isEmpty(); });
    }

    // The frames the cloud receives up to the answer of a probe sent after the request.
    QList<QJsonObject> answersTo(StandInCloud &cloud, const QString &frame)
    {
        // Remembers where the new frames begin, so that the registration and earlier answers are
        // left out.
        const int before = cloud.frames.size();
        cloud.send(frame);
        const QString probe = QStringLiteral("probe-%1").arg(++probes);
        // The probe names a channel that doesn't exist, which still brings back an envelope with
        // its client id. As it is sent after the frame under test, its answer marks the end of
        // that frame's answers. A test can thus prove silence without a fixed wait.
        cloud.send(command("probe", "probe", 7, {}, 2, probe));
        probeAnswered = QTest::qWaitFor([&] {
            return !cloud.frames.isEmpty() && cloud.frames.last().value("client_id") == probe;
        });
        QList<QJsonObject> answers = cloud.frames.mid(before);
        // The probe's own answer is cut off only if it came; otherwise the last frame belongs to
        // the request and stays.
        if (probeAnswered)
            answers.removeLast();
        return answers;
    }

private slots:
    void initTestCase()
    {
        // The certificates come first, because the configuration written below points to one of
        // them.
        QVERIFY(certificates.make());

        appDir = std::make_unique<TestAppDir>();
        QVERIFY(appDir->buildDatabase());
        // Makes the client trust the test authority. The server certificate is accepted through
        // it, and the rogue one must fail against it.
        appDir->setConfig("WEBSOCKET", "caFile", cert("ca.pem"));
        QSqlQuery q(g_dbLocal);
        // The three rows belong together: billing record 5 is on table number 3, whose type 2 has
        // the name 中式. The announcement test expects them joined as "中式-3".
        QVERIFY(q.exec("insert into poolTableType(id,name) values(2,'中式')"));
        QVERIFY(q.exec("insert into poolTable(id,number,pool_table_type_id) values(3,3,2)"));
        QVERIFY(q.exec("insert into billingRecord(id,number,poolNumber) values(5,3,3)"));

        // The routes come from the program's own table. The two calls after it give the poolTable
        // and commodity channels local bridges while the routes stay, which is why stopBillings is
        // still known as a command although BoardBridge has no such slot.
        RemoteCommands::fill(table);
        table.addChannel("poolTable", [] { return static_cast<QObject *>(new BoardBridge); });
        table.addChannel("commodity", [] { return static_cast<QObject *>(new SalesBridge); });
        Notify::install(NotifyManager::instance());
        // A display time this long keeps the notices from leaving the screen while a test counts
        // them.
        NotifyManager::instance()->setDisplayTime(600000);
    }

    void init()
    {
        // Runs before every test function and every data row. The venue is text here, while
        // commands may carry it as a number.
        g_strStadiumId = "7";
        g_strIsChain = "0";
        g_listChainVenue.clear();
        g_bHasRemoteClient = false;
        g_nAppTtsType = 1;
        g_nMiniProgramTtsType = 0;
        g_strWsClientId.clear();
        // The app's commands come from a staff account logged in from it (the owner's role).
        RemoteCaller::closeAllSessions();
        // The session is tied to client id c1, the default sender in command(). A test that sends
        // app commands under another id has to open a session for it.
        RemoteCaller::openSession("c1", RemoteCaller::Account { 1, 1, 0, true, {} });
    }

    void registersWithTheVenueId()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // The cloud gives the client this id. Answers carry it as exe_client_id.
        QCOMPARE(g_strWsClientId, QStringLiteral("ws-1"));
        // Comparing the whole list also proves that nothing but the registration was sent.
        QCOMPARE(cloud.frames, (QList<QJsonObject> { QJsonObject { { "stadium_id", "7" }, { "server", 1 } } }));
        // Pins the exact text: indented JSON with sorted keys and a line break at the end, the
        // venue as text and the server as a number.
        QCOMPARE(cloud.rawFrames.first(), QStringLiteral("{\n    \"server\": 1,\n    \"stadium_id\": \"7\"\n}\n"));
    }

    void aServerWithoutATrustedCertificateIsRefused()
    {
        // This server's certificate is not backed by the authority set in the configuration.
        // Otherwise it is started like the good one, so the certificate alone decides.
        StandInCloud rogue;
        QVERIFY(rogue.start(cert("rogue.pem"), cert("rogue.key")));
        WebsocketC client(&table);
        client.openConnection(rogue.url());
        QTRY_COMPARE(client.lastError(), QAbstractSocket::SslHandshakeFailedError);
        QVERIFY(!client.isConnected());
        // Not even the registration may reach a server whose handshake failed.
        QVERIFY(rogue.frames.isEmpty());
    }

    void commandsAndTheirAnswers_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QJsonArray>("expected"); // per answer frame, the members it must hold
        QTest::addColumn<QStringList>("absent");  // members no answer may hold

        auto text = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson()); };
        // The members common to the answers. The venue is text even when the command carried it as
        // a number.
        const QJsonObject envelope { { "stadium_id", "7" }, { "server", 1 }, { "exe_client_id", "ws-1" } };
        // Returns a copy of the first object with the members of the second added or replaced. The
        // argument is taken by value, so the shared envelope stays as it is.
        auto with = [&](QJsonObject o, const QJsonObject &more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        // The board push answers no terminal, so its client id is empty. The board member shows
        // that the content came from BoardBridge.
        const QJsonObject push = with(envelope, { { "channel", "poolTable" }, { "signal", "selectPoolTables" },
                                                  { "client_id", "" }, { "board", 1 } });

        // The venue is sent as the number 7 and must match the text "7" in the global. Two
        // expected entries mean two frames in this order, the answer first.
        QTest::newRow("purchase answered, then the board pushed")
            << text(command("commodity", "buyRecords", 7, kPurchase))
            << QJsonArray { with(envelope, { { "channel", "commodity" }, { "signal", "buyRecords" }, { "client_id", "c1" },
                                             { "status", 200 }, { "message", "购买成功" } }),
                            push }
            << QStringList { "pay_pwd", "password" };
        // Here the venue is sent as text, so both forms are covered. A single expected entry means
        // that no push may follow the refusal.
        QJsonObject failing = kPurchase;
        failing.insert("fail", true);
        QTest::newRow("failed purchase: no push")
            << text(command("commodity", "buyRecords", "7", failing))
            << QJsonArray { with(envelope, { { "status", 400 }, { "client_id", "c1" } }) } << QStringList {};
        QTest::newRow("registry answers first")
            << text(command("poolTable", "changeLibraryCodes", 7, { { "code", "A1" } }))
            << QJsonArray { with(envelope, { { "status", 200 }, { "code", "A1" }, { "signal", "changeLibraryCodes" } }) }
            << QStringList {};
        // The command has a route, but the bridge has no such slot. The terminal gets status 400
        // with a message and is not left without an answer.
        QTest::newRow("operation not built yet")
            << text(command("poolTable", "stopBillings", 7, { { "id", 12 } }))
            << QJsonArray { with(envelope, { { "status", 400 }, { "message", "该指令暂不可用" } }) } << QStringList {};
        QTest::newRow("dialog on the counter PC")
            << text(command("excel", "exportOrders", 7))
            << QJsonArray { with(envelope, { { "status", 400 }, { "message", "该操作只能在收银台电脑上进行" } }) }
            << QStringList {};
        // Who may send what: the mini-program reads no accounts, a terminal claiming to be the
        // page's relay is none, and the app's commands need a login from that terminal.
        QTest::newRow("accounts refused to the mini-program")
            << text(command("cashier", "showAdmins", 7, {}, 2, "m1"))
            << QJsonArray { with(envelope,
                   { { "channel", "cashier" }, { "signal", "showAdmins" }, { "client_id", "m1" },
                       { "status", 400 }, { "message", "您无此操作权限" } }) }
            << QStringList { "data" };
        // Server 10 is the value refusalsAndPageRelays uses for the page's own relay. Arriving in
        // a frame from the cloud, it gives no rights.
        QTest::newRow("the page's relay claimed over the wire")
            << text(command("cashier", "showAdmins", 7, {}, 10, "r1"))
            << QJsonArray { with(envelope,
                   { { "channel", "cashier" }, { "signal", "showAdmins" }, { "client_id", "r1" },
                       { "status", 400 }, { "message", "您无此操作权限" } }) }
            << QStringList { "data" };
        // The refusal must not echo the data of the request either, so the word code may not
        // appear anywhere in the answer.
        QTest::newRow("approval codes refused to the smart screen")
            << text(command("poolTable", "changeLibraryCodes", 7, { { "code", "9" } }, 4, "s1"))
            << QJsonArray { with(envelope,
                   { { "channel", "poolTable" }, { "signal", "changeLibraryCodes" }, { "client_id", "s1" },
                       { "status", 400 }, { "message", "您无此操作权限" } }) }
            << QStringList { "code" };
        // init opens a session for c1 only, so a9 is a terminal without a login. It is asked to
        // log in, which differs from the refusal for lack of rights above.
        QTest::newRow("app without a login")
            << text(command("cashier", "showAdmins", 7, {}, 3, "a9"))
            << QJsonArray { with(envelope,
                   { { "channel", "cashier" }, { "signal", "showAdmins" }, { "client_id", "a9" },
                       { "status", 400 }, { "message", "请先登录" } }) }
            << QStringList { "data" };
        // stopBilling is the name of the operation, while the command is stopBillings. Naming an
        // operation directly runs nothing, and the answer has no status.
        QTest::newRow("not a command: envelope only")
            << text(command("poolTable", "stopBilling", 7)) << QJsonArray { with(envelope, { { "client_id", "c1" } }) }
            << QStringList { "status" };
        QTest::newRow("not a channel: envelope only")
            << text(command("nothing", "x", 7)) << QJsonArray { envelope } << QStringList { "status" };
        // The channel, signal and data are valid here, so the venue is the only reason for the
        // silence.
        QTest::newRow("another venue") << text(command("commodity", "buyRecords", 8, kPurchase)) << QJsonArray {}
                                       << QStringList {};
        QTest::newRow("no venue") << text(command("commodity", "buyRecords", QJsonValue::Undefined, kPurchase))
                                  << QJsonArray {} << QStringList {};
        // The frame breaks off inside the object. It gets no answer, and the test body checks that
        // the connection survives it.
        QTest::newRow("malformed frame") << QStringLiteral("{\"channel\": \"commodity\", ") << QJsonArray {}
                                         << QStringList {};
        QTest::newRow("binary-looking text") << QStringLiteral("\x01\x02") << QJsonArray {} << QStringList {};
    }

    void commandsAndTheirAnswers()
    {
        QFETCH(QString, frame);
        QFETCH(QJsonArray, expected);
        QFETCH(QStringList, absent);
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));

        const QList<QJsonObject> answers = answersTo(cloud, frame);
        QVERIFY(probeAnswered);
        // Checked for every row, so a bad frame may not cost the client its connection.
        QVERIFY(client.isConnected());
        QCOMPARE(answers.size(), expected.size());
        for (int i = 0; i < answers.size(); ++i) {
            const QJsonObject want = expected.at(i).toObject();
            // Only the listed members are compared; an answer may hold more.
            for (auto it = want.begin(); it != want.end(); ++it)
                QCOMPARE(answers.at(i).value(it.key()), it.value());
            // Searches the text of the whole frame, so a forbidden name is found at any depth. It
            // would be found in a value too, so the words chosen must not occur there.
            for (const QString &key : absent)
                QVERIFY2(!QJsonDocument(answers.at(i)).toJson().contains(key.toUtf8()), qPrintable(key));
            // An answer without a status is the bare envelope: channel, signal, client_id,
            // stadium_id, server and exe_client_id. Six members mean that nothing of the request's
            // data was sent back.
            if (!answers.at(i).contains("status"))
                QCOMPARE(answers.at(i).size(), 6);
        }
    }

    void aBoardAskedForByACommandFollowsItsAnswer()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // Lets the bridge reach this client. The pointer is shared by the whole program and is
        // cleared again below.
        SalesBridge::boardClient() = &client;
        const int before = cloud.frames.size();
        cloud.send(QString::fromUtf8(QJsonDocument(command("commodity", "buyRecords", 7, { { "askBoard", true } })).toJson()));
        // Lists the frames since the command as "channel.signal" in order of arrival, worked out
        // anew at every call.
        const auto sent = [&] {
            QStringList frames;
            for (int i = before; i < cloud.frames.size(); ++i)
                frames << cloud.frames.at(i).value("channel").toString() + "." + cloud.frames.at(i).value("signal").toString();
            return frames;
        };
        QVERIFY(QTest::qWaitFor([&] { return sent().contains(QStringLiteral("poolTable.selectPoolTableCloud")); }));
        // Gives a second push the time to arrive; without the pause the count of 1 below could be
        // taken too early.
        QTest::qWait(100);
        SalesBridge::boardClient() = nullptr;
        // The answer went first; the board followed it, once.
        QCOMPARE(sent().value(0), QStringLiteral("commodity.buyRecords"));
        QCOMPARE(sent().count(QStringLiteral("poolTable.selectPoolTableCloud")), 1);
    }

    void anUnchangedBoardIsNotPushedAgain()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // Without terminals selectPoolTables is held back, as terminalsAreGoneOnlyAtCountZero
        // shows, and its count would stay at 0.
        g_bHasRemoteClient = true;
        // Counts over the whole life of the cloud, so the numbers expected below add up and don't
        // start again after the reconnect.
        const auto pushes = [&](const char *signal) {
            int n = 0;
            for (const QJsonObject &frame : cloud.frames)
                n += frame.value("signal").toString() == QLatin1String(signal);
            return n;
        };
        // Waits until the scheduled board has been dealt with, then a little longer so that a
        // frame can reach the cloud. The pause matters most where nothing should come.
        const auto push = [&] {
            client.scheduleTableBoard();
            QVERIFY(QTest::qWaitFor([&] { return !client.isTableBoardDue(); }));
            QTest::qWait(100);
        };
        push();
        QCOMPARE(pushes("selectPoolTableCloud"), 1);
        QCOMPARE(pushes("selectPoolTables"), 1);
        // The same content a second time: both counts stay at 1.
        push();
        QCOMPARE(pushes("selectPoolTableCloud"), 1);
        QCOMPARE(pushes("selectPoolTables"), 1);
        // Only the board that changed goes out again.
        ++BoardBridge::cloudFee();
        // Only the fee in selectPoolTableCloud has changed, so its count goes to 2 and the other
        // board stays at 1.
        push();
        QCOMPARE(pushes("selectPoolTableCloud"), 2);
        QCOMPARE(pushes("selectPoolTables"), 1);
        // A new connection is given the board again.
        client.closeConnection();
        // What was last sent counts for one connection only. After the reconnect both boards go
        // out although nothing changed, which gives 3 and 2.
        QVERIFY(connectTo(client, cloud));
        push();
        QCOMPARE(pushes("selectPoolTableCloud"), 3);
        QCOMPARE(pushes("selectPoolTables"), 2);
    }

    void aTerminalRequestIsAnnounced()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // The spies are in place before the command is sent, since they record only what is
        // emitted after they are made.
        QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
        QSignalSpy badge(&client, &WebsocketC::mespops);
        // The notices and messages are shared with other tests, so the checks compare with these
        // starting counts and not with fixed numbers.
        const int notices = NotifyManager::instance()->onScreen().size();
        const int unread = Database::selectCount("select count(*) as count from message where isRead = 0");

        answersTo(cloud, QString::fromUtf8(QJsonDocument(command("commodity", "buyRecords", 7, kPurchase)).toJson()));
        QTRY_COMPARE(spoken.size(), 1);
        // The sentence names the app because the command came with server 3, for which speech is
        // switched on in init.
        QCOMPARE(spoken.first().first().toString(), QStringLiteral("收到APP端的购买商品请求"));
        QCOMPARE(NotifyManager::instance()->onScreen().size(), notices + 1);
        QCOMPARE(badge.size(), 1);
        // The signal's first argument carries the number of unread messages, which must include
        // the new one already.
        QCOMPARE(badge.first().at(0).toJsonObject().value("mestotal").toInt(), unread + 1);
        // The highest id is the row just written, so this reads the announcement's own record.
        const QJsonObject row = Database::selectListOne("select * from message order by id desc limit 0,1");
        QCOMPARE(row.value("event").toString(), QStringLiteral("app端点单提醒"));
        QCOMPARE(row.value("eventType").toInt(), 3);
        QCOMPARE(row.value("poolNumber").toString(), QStringLiteral("中式-3"));
        // Every item is its name, an x, the number and two spaces, and the items are joined by a
        // semicolon. 2 of the first and 1 of the second give the text compared here.
        QCOMPARE(row.value("commodity").toString(), QStringLiteral("可乐 x 2  ;雪碧 x 1  "));
        // The second argument describes the stored message, so its id must be that of the row.
        QCOMPARE(badge.first().at(1).toJsonObject().value("id"), row.value("id"));

        // From the mini-program without its speech setting: shown, not spoken. It opened table 3's
        // session (a scan alone lets it read the table, not order for it).
        CustomerTables::noteAnswered(RemoteCaller::kMiniProgram, "c1", "serialPort", "switchLights",
            QJsonObject { { "id", 3 }, { "type", 1 } },
            QJsonObject { { "status", 200 }, { "billingId", 5 } });
        answersTo(cloud, QString::fromUtf8(QJsonDocument(command("commodity", "buyRecords", 7, kPurchase, 2)).toJson()));
        // The second announcement was counted as a message, while the number of spoken ones below
        // stays at 1.
        QCOMPARE(badge.size(), 2);
        QCOMPARE(spoken.size(), 1);
        // Adds up both lists, because the new notice may be waiting for room and not be on screen
        // yet.
        QCOMPARE(NotifyManager::instance()->waiting().size() + NotifyManager::instance()->onScreen().size(),
                 notices + 2);
    }

    // A login belongs to the door it was made on: one made through the page's relay is not the
    // login of a websocket command naming the relayed client id, which counts as a sender of no
    // kind; the websocket's own login of the same terminal is.
    void aLoginBelongsToItsDoor()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        g_bHasRemoteClient = true;
        // Drops the c1 session from init as well, so that the relayed login is the only one left.
        RemoteCaller::closeAllSessions();
        // The id under which the page's relay keeps the terminal c1. It differs from plain c1, and
        // the test relies on that.
        const QString relayed = RemoteCaller::relayedClientId("c1");
        RemoteCaller::openSession(relayed, RemoteCaller::Account { 1, 1, 0, true, {} });
        // Sends the same harmless query under a given client id and returns the first answer, or
        // an empty object if none came.
        const auto answer = [&](const QString &clientId) {
            const QList<QJsonObject> answers = answersTo(cloud,
                QString::fromUtf8(QJsonDocument(command("cashier", "roles", 7, {}, 3, clientId)).toJson()));
            return answers.isEmpty() ? QJsonObject() : answers.first();
        };
        const QJsonObject claimed = answer(relayed);
        QVERIFY(probeAnswered);
        QCOMPARE(claimed.value("status").toInt(), 400);
        // The relayed id has an open session, and still it is refused for lack of rights and not
        // asked to log in.
        QCOMPARE(claimed.value("message").toString(), QStringLiteral("您无此操作权限"));
        QCOMPARE(claimed.value("client_id").toString(), relayed);
        // Plain c1 is a proper sender without a login of its own at this point; the relayed
        // session doesn't count for it.
        QCOMPARE(answer("c1").value("message").toString(), QStringLiteral("请先登录"));
        RemoteCaller::openSession("c1", RemoteCaller::Account { 1, 1, 0, true, {} });
        // Closing the relayed session must leave the one just opened for c1 in place, which the
        // status 200 below shows.
        RemoteCaller::closeSession(relayed);
        QCOMPARE(answer("c1").value("status").toInt(), 200);
    }

    void terminalsAreGoneOnlyAtCountZero_data()
    {
        // A QJsonValue column can hold a number, a text or undefined, and undefined stands for a
        // frame without the count.
        QTest::addColumn<QJsonValue>("count");
        QTest::addColumn<bool>("present");
        QTest::newRow("0") << QJsonValue(0) << false;
        QTest::newRow("text 0") << QJsonValue("0") << false;
        QTest::newRow("2") << QJsonValue(2) << true;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
    }

    void terminalsAreGoneOnlyAtCountZero()
    {
        QFETCH(QJsonValue, count);
        QFETCH(bool, present);
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // Starts as true, so a row that expects true checks that the frame did not clear the flag.
        g_bHasRemoteClient = true;
        // A status frame has no channel or signal. It tells the client its new id, and the client
        // registers again for it.
        QJsonObject status { { "client_id", "ws-9" } };
        if (!count.isUndefined())
            status.insert("clientCount", count);
        cloud.send(status);
        QTRY_COMPARE(cloud.frames.size(), 2); // the registration for the new id
        QCOMPARE(g_bHasRemoteClient, present);
        // The app's login ends with the terminals, not before.
        QCOMPARE(RemoteCaller::session("c1").has_value(), present);
        // Without terminals only the board for them goes out.
        const bool pushed = !client.fsend("poolTable", "selectPoolTables", {}, 0, "", false).isEmpty();
        QCOMPARE(pushed, present);
        QVERIFY(!client.fsend("poolTable", "selectPoolTableCloud", {}, 0, "", false).isEmpty());
    }

    void refusalsAndPageRelays_data()
    {
        QTest::addColumn<QString>("venue");
        QTest::addColumn<bool>("terminals");
        QTest::addColumn<int>("server");
        QTest::addColumn<bool>("relay");
        QTest::addColumn<bool>("answered");
        // Neither a connection nor a page relay, so there is no way to deliver the command and the
        // result is empty.
        QTest::newRow("not connected") << "7" << true << 2 << false << false;
        // The relay is answered in this process, so it works although the client was never opened.
        QTest::newRow("page relay") << "7" << true << 10 << true << true;
        // The venue "0" counts as no venue, like the empty text in the next row.
        QTest::newRow("page relay, no venue") << "0" << true << 10 << true << false;
        QTest::newRow("empty venue") << "" << true << 10 << true << false;
    }

    void refusalsAndPageRelays()
    {
        QFETCH(QString, venue);
        QFETCH(bool, terminals);
        QFETCH(int, server);
        QFETCH(bool, relay);
        QFETCH(bool, answered);
        g_strStadiumId = venue;
        g_bHasRemoteClient = terminals;
        WebsocketC client(&table);
        QSignalSpy badge(&client, &WebsocketC::mespops);
        const int messages = Database::selectCount("select count(*) as count from message");
        // Runs the command and returns its answer directly; no event loop is needed in between.
        const QJsonObject reply = client.fsend("commodity", "buyRecords", kPurchase, server, "", relay);
        QCOMPARE(!reply.isEmpty(), answered);
        if (answered) {
            QCOMPARE(reply.value("status").toInt(), 200);
            QCOMPARE(reply.value("exe_client_id").toString(), g_strWsClientId);
            // The page's own relay is neither sent nor announced.
            QCOMPARE(client.pendingFrames(), 0);
            QCOMPARE(badge.size(), 0);
            QCOMPARE(Database::selectCount("select count(*) as count from message"), messages);
        }
    }

    void reconnectsAfterTheServerDropsAndKeepsRelays()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        cloud.drop();
        QTRY_VERIFY(!client.isConnected());
        // A loss the client didn't ask for must leave a reconnect planned.
        QVERIFY(client.isReconnectPending());

        const QJsonObject relay { { "channel", "stadium" }, { "signal", "getChainDatas" }, { "stadium_id", 8 }, { "server", 4 } };
        // Sent while there is no connection: the frame is kept, not lost and not refused.
        client.sendJson(relay);
        QCOMPARE(client.pendingFrames(), 1);

        // The cost pass's call: the lost connection is opened, closed once more and opened.
        QCOMPARE(WebsocketC::ensureConnected(&client), &client);
        // The kept frame arrives without being sent again by the test.
        QTRY_VERIFY(cloud.frames.contains(relay));
        QTRY_VERIFY(client.isConnected());
        QVERIFY(!client.isReconnectPending());
        QCOMPARE(client.pendingFrames(), 0);
        QVERIFY(cloud.sockets.size() >= 2);
        // The last registration must be a second one, at index 1 or later, and must stand before
        // the relay. A cloud that doesn't know the venue yet must not be given the kept frames
        // first.
        const int registration = cloud.frames.lastIndexOf(QJsonObject { { "stadium_id", "7" }, { "server", 1 } });
        QVERIFY(registration >= 1 && registration < cloud.frames.indexOf(relay));
        // The app's login outlives the reconnect of this link.
        QVERIFY(RemoteCaller::session("c1").has_value());

        // A connected client is left alone.
        const int sockets = cloud.sockets.size();
        // Called on a working connection, this must neither close nor reopen it. The number of
        // sockets at the cloud would show a new opening.
        WebsocketC::ensureConnected(&client);
        // An empty object names no venue and so gets no answer; the probe behind it proves that
        // the connection still carries frames.
        const QList<QJsonObject> answers = answersTo(cloud, QStringLiteral("{}"));
        QVERIFY(probeAnswered);
        QVERIFY(answers.isEmpty());
        QCOMPARE(cloud.sockets.size(), sockets);
    }

    void keptFramesAreBounded()
    {
        WebsocketC client(&table); // never connected
        // The two boards share channel and signal and differ only in their data, so the newer one
        // can take the older one's place.
        const QJsonObject board1 { { "channel", "poolTable" }, { "signal", "selectPoolTables" }, { "data", 1 } };
        const QJsonObject board2 { { "channel", "poolTable" }, { "signal", "selectPoolTables" }, { "data", 2 } };
        // The log goes to a file of its own place so that the line about the dropped frame can be
        // read back below.
        QVERIFY(ProcessLog::init(appDir->filePath("tavlog.txt")));
        client.sendJson(board1);
        // The oldest frame that isn't a board, so it is the first to be dropped. It alone carries
        // a client id and a number, which the log line must repeat.
        client.sendJson(QJsonObject { { "channel", "stadium" }, { "signal", "getChainDatas" }, { "n", 0 },
            { "client_id", "c9" }, { "request_key", "K-7" } });
        client.sendJson(board2);
        QCOMPARE(client.pendingFrames(), 2); // the newer board replaced the older one
        // Sends the frames 1 to kMaxPendingFrames + 49. With frame 0 and the newer board before
        // them that makes kMaxPendingFrames + 51, so 51 are dropped: frame 0, the board and the
        // frames 1 to 49.
        for (int i = 1; i < WebsocketC::kMaxPendingFrames + 50; ++i)
            client.sendJson(QJsonObject { { "channel", "stadium" }, { "signal", "getChainDatas" }, { "n", i } });
        QCOMPARE(client.pendingFrames(), WebsocketC::kMaxPendingFrames);
        // A frame dropped is said with its command, its terminal and its number.
        ProcessLog::flush();
        ProcessLog::shutdown();
        QFile log(appDir->filePath("tavlog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll())
                    .contains("the oldest kept frame is dropped: stadium getChainDatas for c9 number K-7"));

        // What is kept is the newest, in order.
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        QVERIFY(connectTo(client, cloud));
        // One registration and then the kept frames, so nothing is sent twice and nothing more is
        // lost.
        QTRY_COMPARE(cloud.frames.size(), 1 + WebsocketC::kMaxPendingFrames);
        // Index 0 is the registration, so index 1 is the oldest frame kept, number 50.
        QCOMPARE(cloud.frames.at(1).value("n").toInt(), 50);
        QCOMPARE(cloud.frames.last().value("n").toInt(), WebsocketC::kMaxPendingFrames + 49);
        QVERIFY(!cloud.frames.contains(board1) && !cloud.frames.contains(board2));
        client.closeConnection();
    }

    // Frames sent while the connection is down leave after the next registration in the order
    // they were sent, the newest board alone: those kept at once, and those the socket's thread
    // hands back because the connection ended there before this thread heard of it.
    void framesKeptWhileDownLeaveInOrder_data()
    {
        QTest::addColumn<bool>("endHeardOf");
        QTest::newRow("the end heard of: kept at once") << true;
        QTest::newRow("the end not heard of yet: handed back by the socket's thread") << false;
    }

    void framesKeptWhileDownLeaveInOrder()
    {
        QFETCH(bool, endHeardOf);
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        cloud.drop();
        if (endHeardOf)
            QTRY_VERIFY(!client.isConnected());
        else
            QThread::msleep(500); // the socket's thread sees the end; this one runs no event meanwhile
        const auto relay = [](int n) {
            return QJsonObject { { "channel", "stadium" }, { "signal", "getChainDatas" }, { "stadium_id", 8 },
                { "n", n } };
        };
        const auto board = [](int n) {
            return QJsonObject { { "channel", "poolTable" }, { "signal", "selectPoolTables" }, { "n", n } };
        };
        // Two boards among the relays: the newer must replace the older and leave from its own,
        // later place.
        client.sendJson(relay(1));
        client.sendJson(board(2));
        client.sendJson(relay(3));
        client.sendJson(board(4));
        // Running events here lets this thread hear of the end, if it hasn't yet, before the last
        // frame is sent.
        QTRY_VERIFY(!client.isConnected());
        // Kept at once, since the end is known by now. It must still come after the frames that
        // were handed back.
        client.sendJson(relay(5));
        // Five frames were sent and board 2 gave way to board 4, so four remain.
        QTRY_COMPARE(client.pendingFrames(), 4);

        const int from = cloud.frames.size();
        WebsocketC::ensureConnected(&client);
        const QList<QJsonObject> expected { relay(1), relay(3), board(4), relay(5) };
        QList<QJsonObject> kept;
        // The lambda runs again at every try and fills the list afresh. The registration has no
        // member n and is left out.
        QTRY_VERIFY([&] {
            kept.clear();
            for (const QJsonObject &frame : cloud.frames.mid(from))
                if (frame.contains("n"))
                    kept << frame;
            // Accepts more frames than expected, so that a surplus one shows up in the comparison
            // below and not as a timeout.
            return kept.size() >= expected.size();
        }());
        QCOMPARE(kept, expected);
        QCOMPARE(client.pendingFrames(), 0);
        client.closeConnection();
    }

    // A client that ends with frames still on the socket's thread ends that thread at once and
    // whole; what left before did so in order.
    void endsWithFramesInFlight()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        // Declared outside the block because the checks after it need the value when the client is
        // gone.
        int from = 0;
        {
            WebsocketC client(&table);
            QVERIFY(connectTo(client, cloud));
            from = cloud.frames.size();
            // About 4 MB in total, sent without running events in between, so that the client is
            // likely to end with frames still under way.
            for (int i = 0; i < 200; ++i)
                client.sendJson(QJsonObject { { "channel", "stadium" }, { "signal", "getChainDatas" },
                    { "n", i }, { "pad", QString(20000, QLatin1Char('x')) } });
        }
        QTest::qWait(300);
        // How many frames arrived is left open. Those that did must be 0, 1, 2 and so on, with no
        // gap and no change of order.
        for (int i = from; i < cloud.frames.size(); ++i)
            QCOMPARE(cloud.frames.at(i).value("n").toInt(), i - from);
    }

    void anOversizedMessageIsRefused()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // The padding alone is as long as the limit, and the JSON around it takes the frame over
        // it. The frame is otherwise a valid command for this venue and would be answered if it
        // were accepted.
        const QString big = QStringLiteral("{\"channel\":\"probe\",\"signal\":\"probe\",\"stadium_id\":7,\"pad\":\"%1\"}")
                                .arg(QString(int(WebsocketC::kMaxIncomingBytes), QLatin1Char('x')));
        const int before = cloud.frames.size();
        cloud.send(big);
        // The socket closes rather than gathering the message; no answer is sent.
        QTRY_VERIFY_WITH_TIMEOUT(!client.isConnected(), 20000);
        QCOMPARE(cloud.frames.size(), before);
    }

    void commandsAreAnsweredInTheOrderTheyCame()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // The second command arrives while the first one's operation waits.
        cloud.send(command("commodity", "buyRecords", 7, { { "wait", true } }, 3, "first"));
        QTimer::singleShot(100, &cloud, [&cloud] { cloud.send(command("commodity", "buyRecords", 7, {}, 3, "second")); });
        QStringList answered;
        // The assignment sits inside the condition, so the list holds the state of the last try
        // when the wait ends.
        QTRY_VERIFY_WITH_TIMEOUT((answered = purchasesAnswered(cloud, false)).size() == 2, 10000);
        QCOMPARE(answered, (QStringList { "first", "second" }));
        client.closeConnection();
    }

    // The connection is lost while commands wait their turn behind one that waits: each is
    // answered once, on the next connection.
    void repliesInFlightAtALostConnectionLeaveOnTheNext()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        const QStringList terminals { "c1", "c2", "c3", "c4", "c5" };
        // Every terminal needs a login; without one its purchase would be answered with a request
        // to log in.
        for (const QString &terminal : terminals)
            RemoteCaller::openSession(terminal, RemoteCaller::Account { 1, 1, 0, true, {} });
        cloud.send(command("commodity", "buyRecords", 7, { { "wait", true } }, 3, terminals.first()));
        for (const QString &terminal : terminals.mid(1))
            cloud.send(command("commodity", "buyRecords", 7, {}, 3, terminal));
        // 100 ms falls inside the first operation's wait of 300 ms, so the connection goes while
        // one command is running and four are queued.
        QTimer::singleShot(100, &cloud, [&cloud] { cloud.drop(); });
        QTRY_VERIFY(!client.isConnected());
        // All five answers are kept, those of the commands that ran after the loss included.
        QTRY_COMPARE_WITH_TIMEOUT(client.pendingFrames(), terminals.size(), 10000);
        // Makes sure that no answer slipped out before the drop, so what arrives later comes from
        // the kept frames.
        QVERIFY(purchasesAnswered(cloud, false).isEmpty());

        WebsocketC::ensureConnected(&client);
        QTRY_COMPARE_WITH_TIMEOUT(purchasesAnswered(cloud, false).size(), terminals.size(), 10000);
        // Leaves time for a duplicate to arrive, which would make the list longer than the
        // terminals.
        QTest::qWait(100);
        // The answers keep the order in which the commands came, even across the two connections.
        QCOMPARE(purchasesAnswered(cloud, false), terminals);
        // The first command was interrupted by the loss in the middle of its wait and still ends
        // in a normal success.
        QCOMPARE(purchasesAnswered(cloud, true).first(), QStringLiteral("c1:购买成功"));
        QCOMPARE(client.pendingFrames(), 0);
        // What ran inside the first one's wait was not offered its answer.
        QVERIFY(!SalesBridge::laterInsideAWait());
        client.closeConnection();
    }

    // A command that answers later (a terminal's login waiting on the cloud) holds neither the
    // other terminals' commands nor the page; the same terminal's next command follows its answer.
    void aLaterAnswerHoldsOnlyItsTerminal()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        WebsocketC client(&table);
        QVERIFY(connectTo(client, cloud));
        // c1 has its session from init; c2 needs its own for its purchase to go through.
        RemoteCaller::openSession("c2", RemoteCaller::Account { 1, 1, 0, true, {} });
        // Sent in the order c1, c1, c2, and only the first is answered later, after 300 ms.
        cloud.send(command("commodity", "buyRecords", 7, { { "later", true }, { "n", 1 } }, 3, "c1"));
        cloud.send(command("commodity", "buyRecords", 7, { { "n", 2 } }, 3, "c1"));
        cloud.send(command("commodity", "buyRecords", 7, { { "n", 3 } }, 3, "c2"));
        QStringList answered;
        QTRY_VERIFY_WITH_TIMEOUT((answered = purchasesAnswered(cloud, true)).size() == 3, 10000);
        // c2 overtakes both commands of c1. If the second command of c1 were not held back, its
        // answer would stand ahead of c2's, as it came earlier.
        QCOMPARE(answered, (QStringList { "c2:购买成功", "c1:购买成功", "c1:购买成功" }));
        client.closeConnection();
    }

    // The connection closes in the ways a loaded server closes it; the cost pass's calls (here
    // every 100 ms) bring it back, and frames sent meanwhile reach the cloud.
    void reconnectsOnScheduleWhateverTheClose_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("dropped") << "dropped";
        QTest::newRow("dropped, and the openings after it dropped at once") << "openings dropped";
        QTest::newRow("dropped, and the server away for a second") << "away";
        QTest::newRow("dropped, and the server slow to let an opening in") << "slow";
    }

    void reconnectsOnScheduleWhateverTheClose()
    {
        QFETCH(QString, way);
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        SlowDoor door;
        // The door needs the cloud's port, so the cloud is started first. At 700 ms an opening
        // takes longer than several calls of the 100 ms schedule. Those calls must leave a running
        // opening alone, because starting it over each time would keep it from finishing.
        QVERIFY(door.start(cloud.server.serverPort(), way == "slow" ? 700 : 0));
        WebsocketC client(&table);
        // The client is given the door's address and not the cloud's, so every opening passes
        // through the door.
        g_strWebSocketUrl = door.url();
        client.openConnection();
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected() && !cloud.frames.isEmpty(), 10000);

        // The first two openings after the drop are closed as soon as they are accepted, so the
        // third is the first that can last.
        int dropNext = way == "openings dropped" ? 2 : 0;
        // Connected only after the first registration, so the initial connection is not counted or
        // closed by this code.
        connect(&cloud.server, &QWebSocketServer::newConnection, &cloud, [&] {
            if (way == "openings dropped" && dropNext > 0) {
                --dropNext;
                cloud.sockets.last()->close(QWebSocketProtocol::CloseCodeGoingAway);
            }
            // An invalid timer means that the refusal hasn't started yet, so it is started once
            // and later connections don't prolong it.
            if (way == "away" && !door.away.isValid()) {
                // The opening after the drop gets in; the one the reconnect makes right after
                // it is refused, and so is every other for a second.
                door.refuseFor(1000);
            }
        });
        QTimer schedule;
        // The same call the program makes, only more often. It must do no harm while the client is
        // connected, opening or waiting to reconnect.
        connect(&schedule, &QTimer::timeout, &client, [&client] { WebsocketC::ensureConnected(&client); });
        schedule.start(100);
        // The number before the drop. Only a larger one afterwards proves that a new connection
        // was made and registered.
        const int registrations = cloud.frames.count(QJsonObject { { "stadium_id", "7" }, { "server", 1 } });
        cloud.drop();
        QTRY_VERIFY(!client.isConnected() || client.isReconnectPending());
        const QJsonObject relay { { "channel", "stadium" }, { "signal", "getChainDatas" },
            { "stadium_id", 8 }, { "way", way } };
        // Sent at an uncertain moment, connected or not; in either case it must reach the cloud.
        client.sendJson(relay);
        QTRY_VERIFY_WITH_TIMEOUT(cloud.frames.contains(relay), 20000);
        QVERIFY(cloud.frames.count(QJsonObject { { "stadium_id", "7" }, { "server", 1 } }) > registrations);
        QTRY_VERIFY(client.isConnected());
        // Stopped before the client is closed, since the next tick would open the connection
        // again.
        schedule.stop();
        client.closeConnection();
    }

    void aDeletedMemberReachesTheChainsVenues()
    {
        StandInCloud cloud;
        QVERIFY(cloud.start(cert("server.pem"), cert("server.key")));
        g_strWebSocketUrl = cloud.url();
        // Set after init has cleared both globals: the venue belongs to a chain with the venues 8
        // and 9.
        g_strIsChain = "1";
        g_listChainVenue = QStringList { "8", "9" };
        // The program-wide connection may still be opening towards an address an earlier test
        // left behind; it would wait out that opening's grace before trying this server.
        WebsocketC::instance()->closeConnection();
        // Works through the program-wide client and not one made by the test, so the address has
        // to stand in the global beforehand.
        QVERIFY(Database::syncDelMember(15));
        // Picks out the deletions by signal, as the registration is in the same list.
        const auto deletions = [&cloud] {
            QList<QJsonObject> found;
            for (const QJsonObject &frame : qAsConst(cloud.frames)) {
                if (frame.value("signal").toString() == QStringLiteral("syncDelMember"))
                    found.append(frame);
            }
            return found;
        };
        // One frame for each other venue of the chain, so two are expected.
        QTRY_COMPARE_WITH_TIMEOUT(deletions().size(), 2, 15000);
        QCOMPARE(cloud.frames.at(0), (QJsonObject { { "stadium_id", "7" }, { "server", 1 } }));
        for (int i = 0; i < 2; ++i) {
            const QJsonObject frame = deletions().at(i);
            QCOMPARE(frame.value("member_id").toInt(), 15);
            // The origin is this venue, while stadium_id below names the receiver: 8 first and
            // then 9, in the order of the list.
            QCOMPARE(frame.value("origin_stadium").toInt(), 7);
            QCOMPARE(frame.value("stadium_id").toInt(), i == 0 ? 8 : 9);
        }
        // The program-wide client outlives this test while the cloud ends with it, so it is closed
        // here and not left to look for a server that is gone.
        WebsocketC::instance()->closeConnection();
    }
};

// As in the other test files, the object matters only for its constructor, and static keeps the
// repeated name private to this one.
static RegisterTestClass<WebsocketCTest> registered;
#include "WebsocketCTest.moc"
