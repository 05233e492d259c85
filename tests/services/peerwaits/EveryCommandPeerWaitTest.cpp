#include "support/TestClasses.h"

#include "app/BridgeTypes.h"
#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "services/HttpMgr.h"
#include "services/RelayPort.h"
#include "services/SharedJobPool.h"
#include "services/SystemClock.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/OpenedDialogs.h"
#include "support/RelayBoard.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include "pay/PayMgr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Every peer the program may call, in one: it takes each connection, reads what comes and never
// answers, so that any wait on it is a long one.
class HoldingPeer : public QObject
{
public:
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray read = socket->readAll();
                    // The request line of plain HTTP; a TLS handshake shows as a connection only.
                    if (read.startsWith("GET ") || read.startsWith("POST ") || read.startsWith("PUT "))
                        m_asked << QString::fromLatin1(read.left(read.indexOf(' ', read.indexOf(' ') + 1)));
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString http() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QString https() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    bool asked() const { return m_connections > 0; }
    // What the program asked since the last call: connections, and the plain requests' lines.
    QString takeAsked()
    {
        const QString asked
            = QStringLiteral("%1 connection(s) %2").arg(m_connections).arg(m_asked.join(", "));
        m_connections = 0;
        m_asked.clear();
        return asked;
    }

private:
    QTcpServer m_server;
    int m_connections = 0;
    QStringList m_asked;
};

// The page's own channel: the view's channel objects, whose request functions the page calls over
// the web channel (each asks the money gate first where it must, then calls its bridge object).
// A call gives its arguments as the page does (null where the page leaves one out) and the
// request's number; its reply comes on the function's signal with that number, or, answered
// later, first {"answerLater": n} and then the reply with "answerOf" n.
class PageChannel : public QObject
{
    Q_OBJECT

public:
    bool load()
    {
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/MainView.qml")));
        m_view.reset(component.create());
        if (!m_view)
            qWarning() << component.errorString();
        return m_view != nullptr;
    }
    void unload()
    {
        m_view.reset();
        m_engine.reset();
    }
    QObject *view() const { return m_view.get(); }

    // The page's operation of the channel that runs `slot`: its function, or null when the page
    // has none.
    const ShellChannels::Channel *channelOf(const QString &channel) const
    {
        for (const ShellChannels::Channel &c : ShellChannels::channels())
            if (c.id == channel)
                return &c;
        return nullptr;
    }
    bool reaches(const QString &channel, const QString &slot) const
    {
        const ShellChannels::Channel *c = channelOf(channel);
        if (!c)
            return false;
        for (const ShellChannels::Operation &op : ShellChannels::operations(*c))
            if (op.slot == slot)
                return true;
        return false;
    }

    // Calls the request function of `slot` with `args`; false when the view has no such function.
    // `turned` tells whether the event loop turned inside the call: a nested wait.
    bool call(const QString &channel, const QString &slot, QVariantList args, bool *turned)
    {
        const ShellChannels::Channel *c = channelOf(channel);
        QObject *object
            = m_view ? m_view->findChild<QObject *>(channel + QStringLiteral("Channel")) : nullptr;
        if (!c || !object)
            return false;
        int arguments = 0;
        for (const ShellChannels::Operation &op : ShellChannels::operations(*c))
            if (op.slot == slot)
                arguments = op.arguments;
        const QString function = ShellChannels::functionName(*c, slot);
        const QString signal = ShellChannels::signalName(*c, slot);
        const QJsonObject numbered
            = QJsonDocument::fromJson(object->property(ShellChannels::kNumberProperty).toString().toUtf8())
                  .object();
        while (args.size() < arguments)
            args << QVariant();
        args = args.mid(0, arguments);
        m_number = 0;
        if (numbered.contains(function)) {
            while (args.size() < numbered.value(function).toInt())
                args << QVariant();
            m_number = ++m_lastNumber;
            args << m_number;
        }
        m_replies.clear();
        if (!listen(object, signal))
            return false;
        const QMetaObject *meta = object->metaObject();
        int index = -1;
        for (int i = 0; i < meta->methodCount() && index < 0; ++i)
            if (meta->method(i).methodType() != QMetaMethod::Signal
                && QString::fromLatin1(meta->method(i).name()) == function
                && meta->method(i).parameterCount() == args.size())
                index = i;
        if (index < 0 || args.size() > 10)
            return false;
        QGenericArgument a[10];
        for (int i = 0; i < args.size(); ++i)
            a[i] = Q_ARG(QVariant, args[i]);
        // Set by the first turn of the event loop, inside the call when it waits in a nested loop.
        m_turned = false;
        QTimer::singleShot(0, this, [this] { m_turned = true; });
        const bool ok = meta->method(index).invoke(
            object, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        *turned = m_turned;
        return ok;
    }

    // The call's own reply; empty while there is none.
    QJsonObject reply() const
    {
        QJsonObject now;
        for (const auto &r : m_replies)
            if (m_number == 0 || r.second == m_number) {
                now = r.first;
                break;
            }
        if (!now.contains(QStringLiteral("answerLater")))
            return now;
        for (const auto &r : m_replies)
            if (r.first.value(QStringLiteral("answerOf")) == now.value(QStringLiteral("answerLater"))) {
                QJsonObject later = r.first;
                later.remove(QStringLiteral("answerOf"));
                return later;
            }
        return {};
    }

public slots:
    void take(const QVariant &response, const QVariant &request)
    {
        m_replies << qMakePair(asObject(response), plain(request).toInt());
    }
    void takeOne(const QVariant &response) { take(response, QVariant()); }

private:
    static QVariant plain(const QVariant &v)
    {
        return v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
    }
    // A reply as an object: an object as it is, a JSON text read, anything else under "value".
    static QJsonObject asObject(const QVariant &response)
    {
        const QVariant v = plain(response);
        if (v.userType() == qMetaTypeId<QJsonObject>())
            return v.toJsonObject();
        if (v.canConvert<QVariantMap>() && v.type() != QVariant::String)
            return QJsonObject::fromVariantMap(v.toMap());
        const QJsonDocument text = QJsonDocument::fromJson(v.toString().toUtf8());
        if (text.isObject())
            return text.object();
        return QJsonObject { { QStringLiteral("value"), QJsonValue::fromVariant(v) } };
    }
    bool listen(QObject *object, const QString &signal)
    {
        QObject::disconnect(m_listened);
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal || QString::fromLatin1(m.name()) != signal)
                continue;
            const char *slot = m.parameterCount() == 2 ? "take(QVariant,QVariant)" : "takeOne(QVariant)";
            m_listened
                = QObject::connect(object, m, this, metaObject()->method(metaObject()->indexOfSlot(slot)));
            return bool(m_listened);
        }
        return false;
    }

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_view;
    QMetaObject::Connection m_listened;
    QList<QPair<QJsonObject, int>> m_replies;
    int m_number = 0;
    int m_lastNumber = 1000;
    bool m_turned = false;
};

// The cashier's thread's longest time between two turns of its event loop while it runs: a wait
// without an event loop (a device's, a blocking read) shows as a long gap. A nested loop turns it
// too; nested waits are counted apart.
class LoopGaps : public QObject
{
public:
    LoopGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start(2);
    }
    qint64 stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Longer than any turn of the loop that serves a small command on a loaded machine, shorter than
// the relay board's half-second wait for an answer and every peer's time-out.
constexpr qint64 kLongestGapMs = 400;

const QString kTel = QStringLiteral("13800000001");
const QString kApp = QStringLiteral("app-1");
const QString kMini = QStringLiteral("mini-1");
const QString kScreen = QStringLiteral("screen-1"); // table 1's smart screen
const QString kProbe = QStringLiteral("probe-2"); // the second terminal

// The small fixture every command is given: table 1 with its running bill 7 (order 31) and its light
// on channel 1 of the relay board, member 1, a Meituan deal, the venue in a chain, two network light
// controllers. Written again before
// each command, so that one command's purge does not stop the next at its checks.
const QStringList kFixture {
    // Each row starts with no money in flight: a payment an earlier row left unanswered (the
    // payment service held) would keep the table's order at its door, as it should.
    "delete from paymentAsk",
    "delete from cloudPayOrder",
    "delete from online_pay_refund_record where status in (1, 2)",
    "delete from online_pay_order_record where status = 1",
    "insert or replace into stadium (id,name,isFranchisedOutle,is_chain,main_store_id,timeoutDate,poi_id) "
    "values (7,'星光台球',1,2,8,'2027-12-31','')",
    "insert or replace into poolTableType (id,name) values (1,'中式')",
    "insert or replace into poolTable (id,number,pool_table_type_id,status,use_type,equipmentId,comNumber,"
    "comChannel) values (1,1,1,1,1,'screen-1',1,1)",
    "insert or replace into orders (id,type,status) values (31,1,0)",
    "insert or replace into billingRecord (id,type,order_id,number,already_pay_price) values (7,0,31,1,0)",
    "insert or replace into user (id,name,tel,status,openid) values (1,'张三','13800000001',1,'wx-old')",
    "insert or replace into commodity (id,name,price,repertory) values (6,'巧粉',10,9)",
    "insert or replace into coupon (id,name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,"
    "minute) values (3,'两小时畅打',60,99999,1000,39.9,1,11,12,-1)",
    "insert or replace into sn (id,sn,count,device_type,device_serial) values (1,'R1',4,6,1),(3,'P1',0,7,3)",
    "insert or replace into userMemberLevel (id,name) values (2,'金卡')",
    "insert or replace into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) "
    "values (1,'储值100',1,100,100,20,0,0,0,2)",
    "insert or replace into userMember "
    "(id,user_id,card_id,level_id,type,name,status,balance,`key`,`value`,price,"
    "times,integral) values (11,1,1,2,1,'储值',1,50,100,20,100,0,1)",
};

// The data every command is given: the fixture's ids under the names the commands read them by.
QJsonObject sharedData()
{
    return QJsonObject { { "0", 1 }, { "1", "2026-12-01" }, { "2", "2026-12-31" }, { "3", 1 }, { "4", 0 },
        { "id", 1 }, { "pool_table_id", 1 }, { "table_id", 1 }, { "billing_record_id", 7 },
        { "billing_id", 7 }, { "order_id", 31 }, { "orders_id", 31 }, { "member_id", 1 }, { "user_id", 1 },
        { "tel", kTel }, { "phone", kTel }, { "telphone", kTel }, { "type", 0 }, { "code", "M1" },
        { "receipt_code", "M1" }, { "deal_id", 11 }, { "dealgroup_id", 12 }, { "page", 1 }, { "limit", 10 },
        { "start_time", "2026-12-01 00:00:00" }, { "end_time", "2026-12-31 23:59:59" },
        { "origin_stadium", 8 }, { "balance", "—" }, { "scene_rand", "scene-1" }, { "target_stadium_id", 8 },
        { "origin_stadium_id", 8 } };
}

// Commands that need data of their own to reach their peer, given in place of the shared data.
const QHash<QString, QJsonObject> &ownData()
{
    static const QHash<QString, QJsonObject> own {
        // The smart screen's own payments, confirmed with the payment service.
        { "billingRecord.payBalances",
            { { "id", 7 }, { "price", 20 }, { "type", 5 }, { "source", 1 }, { "order_id", "7700123" },
                { "transaction_id", 88001 } } },
        { "orders.payTheBills",
            { { "id", 31 }, { "type", 2 }, { "source", 1 }, { "order_id", 7700123 },
                { "transaction_id", 88001 },
                { "pay",
                    QJsonObject { { "0",
                        QJsonObject { { "type", 5 }, { "money", 10 }, { "is_online_pay", 1 } } } } } } },
        { "orders.onlinePays", { { "id", 31 }, { "type", 1 }, { "money", 10 } } },
        { "user.upUsers", { { "id", 1 }, { "openid", "" } } },
        // The network light controllers' check, as the settings page asks for it.
        { "serialPort.sendComValues", { { "value", "" }, { "type", 6 }, { "number", 0 } } },
        // Table 1's light switched on with member 1's card 11: the table's smart screen proves the
        // card before the frame goes to the relay board.
        { "serialPort.switchLights",
            [] {
                QJsonObject data = sharedData();
                data.insert("member_id", 11);
                return data;
            }() },
        // Table 1's light switched off by hand: a frame to the relay board.
        { "serialPort.onOffs", { { "pool_id", 1 }, { "type", 0 } } },
        // A refill of card 11 paid in cash: a chain's store sends its queued changes at once.
        { "memberCard.refillCards",
            { { "id", 11 }, { "type", 1 }, { "status", 1 }, { "balance", 100 }, { "presenter_balance", 0 },
                { "card_id", 0 },
                { "data",
                    QJsonObject { { "0",
                        QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } } } } },
        // Card 11, never used here, retired: the chain's venues hear of it once it is stored.
        { "memberCard.upUserMembers", { { "id", 11 }, { "status", 0 } } },
        { "wechat.wxQrCodes", { { "0", kTel } } },
        { "stadium.joinApplys", { { "type", 0 }, { "id", 3 } } },
        { "stadium.getSubbranchAllUserMembers",
            { { "is_chain", 2 }, { "main_store_id", 8 }, { "store_name", "总店" } } },
        { "orders.antiVerifyCouponPrepares", { { "code", "M1" }, { "table_id", 0 } } },
        { "orders.meituanverifyCoupons",
            { { "type", 0 }, { "receipt_code", "M1" }, { "id", 3 }, { "billing_id", 7 }, { "deal_id", 11 },
                { "dealgroup_id", 12 } } },
    };
    return own;
}

// Statements a command needs beyond the fixture to reach its peer, written after it.
const QHash<QString, QStringList> &ownSetup()
{
    static const QHash<QString, QStringList> own {
        // Customers' terminals switch only tables that allow scanning; the mini-program only the
        // session it opened (its tie on file, at both doors, read as at a start).
        { "serialPort.switchLights",
            { "update poolTable set is_scan_QR_codes = 1 where id = 1",
                QStringLiteral("insert or replace into customerTie (client_id,kind,owner_id,turn) values "
                               "('%1',1,7,1),('%2',1,7,2)")
                    .arg(kMini, RemoteCaller::relayedClientId(kMini)) } },
    };
    return own;
}

// Rows found waiting on a peer while served, left for later (each names the wait), by "<command>
// from <sender>" at every door or with the door. The test expects their wait; one that no longer
// waits fails here and leaves the list.
const QHash<QString, QString> &leftForLater()
{
    // The terminals' commands that ask a peer answer later; the same operations called by the
    // cashier's page still wait for their answer in a nested event loop (HttpMgr::WaitForReply) on
    // the cashier's thread, and every terminal waits behind them.
    static const QString cloud = QStringLiteral("the page's call waits for the cloud in a nested loop");
    static const QString meituan = QStringLiteral("the page's call waits for Meituan in a nested loop");
    static const QHash<QString, QString> left {
        { "initialize.logins from the counter",
            "the page's login waits for the cloud's first-run login in a nested loop" },
        { "initialize.versionDetections from the counter",
            "the page's call waits for the version host in a nested loop" },
        { "orders.antiVerifyCouponPrepares from the counter", meituan },
        { "orders.antiVerifyCouponPrepares from the counter, Douyin alone",
            "the page's call waits for Douyin in a nested loop" },
        { "orders.meituanverifyCoupons from the counter", meituan },
        { "stadium.franchisedOutletLists from the counter", cloud },
        { "stadium.getChainDatas from the counter", cloud },
        { "stadium.getSubbranchAllUserMembers from the counter", cloud },
        { "stadium.getSubbranchUserMembers from the counter", cloud },
        { "stadium.joinApplys from the counter", cloud },
        { "stadium.synchronizationDatas from the counter", cloud },
        { "user.getMemberSreachQRCodes from the counter", cloud },
        { "user.getMemberSreachTypes from the counter", cloud },
        { "user.upUsers from the counter", cloud },
        { "wechat.bindingStadiums from the counter", cloud },
        { "wechat.relieveWechats from the counter", cloud },
        { "wechat.wxQrCodes from the counter", cloud },
        { "wechat.wxScanCodes from the counter", cloud },
    };
    return left;
}

// The rows whose command asks a peer (its row of the program's command table) and that do not reach
// it with this fixture, by "<channel>.<signal> from <sender>" (both doors) or with the door, each
// with why. Every other row of such a command must reach its peer.
const QHash<QString, QString> &unreached()
{
    // Run with only the rows before it, each of these reaches the cloud; after the whole table the
    // requests earlier rows left with the held cloud still keep its connections.
    static const QString oneNotice = QStringLiteral(
        "one bind notice goes to the cloud at a time, behind the requests the held cloud still keeps");
    static const QHash<QString, QString> rows {
        { "user.userBindNotice from app through the page's relay", oneNotice },
        { "user.userBindNotice from mini-program", oneNotice },
        { "user.userBindNotice from smart screen", oneNotice },
        { "billingRecord.payBalances from app", "refused (您无此操作权限): the smart screen's own payment" },
        { "billingRecord.payBalances from the counter",
            "refused (您无此操作权限): the smart screen's own payment" },
        { "orders.payTheBills from app", "refused (您无此操作权限): the smart screen's own payment" },
        { "orders.payTheBills from the counter", "refused (您无此操作权限): the smart screen's own payment" },
        { "billingRecord.payBalances from smart screen",
            "asks the payment service on a connection the held service keeps busy (told 支付服务未响应 "
            "at its time-out, no new connection seen); paymentStartHoldsNobody proves the road" },
        // Reached when run alone and in a quiet full run; on a loaded machine the requests earlier
        // rows left with the held service may still keep its connection when this row asks.
        { "orders.payTheBills from smart screen",
            "asks the payment service on a connection the held service may still keep busy; "
            "paymentStartHoldsNobody proves the road" },
        { "memberCard.upUserMembers from app through the page's relay",
            "its change goes up with the chain's queued changes, behind the websocket row's upload that the "
            "held cloud still keeps" },
        { "memberCard.upUserMembers from the counter",
            "its change goes up with the chain's queued changes, behind the terminals' rows' upload that "
            "the held cloud still keeps" },
        { "poolTable.changeLibraryCodes from app through the page's relay",
            "finds the code the websocket row set: nothing to tell the approval service" },
        { "poolTable.changeLibraryCodes from the counter",
            "finds the code the websocket row set: nothing to tell the approval service" },
    };
    return rows;
}

// The ways a command comes in: a terminal's over the cloud's websocket or relayed by the page, and
// the cashier's own call through the page's channel.
enum Door { OverTheWebsocket, ThroughTheRelay, ThroughThePage };
const char *const kDoorNames[]
    = { "over the websocket", "through the page's relay", "through the page's channel" };

struct Sender
{
    const char *name;
    unsigned bits;
    int kind;
    QString client;
};

const Sender kSenders[] = {
    { "app", Remote::FromAppLoggedIn | Remote::FromAppAnyone, RemoteCaller::kApp, kApp },
    { "mini-program", Remote::FromMiniProgram, RemoteCaller::kMiniProgram, kMini },
    { "smart screen", Remote::FromSmartScreen, RemoteCaller::kSmartScreen, kScreen },
    { "venue", Remote::FromVenue, RemoteCaller::kVenue, QString() },
};

} // namespace

// Every command a terminal or another venue may send, sent by such a sender over each door (the
// websocket, and the page's relay), and once by the cashier's own page through its channel, while
// every peer the program may call holds its answer and the relay board never answers its frames: the
// cashier's thread never waits on a peer or a device while serving it (no nested wait, no long stop
// of its event loop), a second terminal's small read sent right after is answered within a second,
// and the command reaches the peer its row of the program's command table names.
// Before them, the payment client is started as start-up starts it, its service holding every answer.
class EveryCommandPeerWaitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paymentStartHoldsNobody();
    void noCommandWaitsOnAPeer_data();
    void noCommandWaitsOnAPeer();

private:
    // The relay board as the fixture has it, again after a command chose another controller.
    void keepRelayBoard();
    // The peers the program asked since the last call, by name.
    QStringList takeReached();
    int repliesTo(const QString &terminal, const QString &signalName) const;
    QJsonObject lastReply(const QString &terminal, const QString &signalName) const;

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::map<QString, std::unique_ptr<HoldingPeer>> m_peers;
    RelayBoard m_board;
    LoopGaps m_gaps;
    std::unique_ptr<TerminalDoors> m_doors;
    PageChannel m_page;
    // Per door: the rows sent, and those that reached the peer their command asks.
    QMap<QString, QPair<int, int>> m_covered;
    QMap<QString, int> m_waiting; // rows left for later, per door
    int m_getTimeout = 0;
    int m_timeout = 0;
    int m_mainStore = 0;
};

static RegisterTestClass<EveryCommandPeerWaitTest> registered;

void EveryCommandPeerWaitTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    StartUp::connectEngineHooks();
    RemoteCommands::fill(Remote::CommandTable::instance());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(19, 30)));
    g_strStadiumId = QStringLiteral("7");
    g_strStadiumName = QStringLiteral("星光台球");

    // Every peer held, each on its own port so that a row can name the one it reached: the cloud
    // (and WeChat and the chain through it), the payment and approval services, the version host,
    // Meituan and Douyin, the light controllers' management API.
    for (const char *name : { "cloud", "payment service", "approval service", "version host", "Meituan",
             "Douyin", "light controllers' API" }) {
        auto peer = std::make_unique<HoldingPeer>();
        QVERIFY(peer->start());
        m_peers[QString::fromUtf8(name)] = std::move(peer);
    }
    const HoldingPeer &cloud = *m_peers.at("cloud");
    ApiEndpoints::build(m_peers.at("payment service")->https().toStdString(),
        m_peers.at("approval service")->http().toStdString());
    WebPayUrl::rebase(m_peers.at("payment service")->https().toStdString());
    // The payment client, once made, points at the configured service.
    m_dir->setConfig("ENDPOINTS", "payUrl", m_peers.at("payment service")->https());
    m_dir->setConfig("ENDPOINTS", "payTestUrl", m_peers.at("payment service")->https());
    g_strCloudUrl = cloud.http() + QLatin1Char('/');
    g_strWebUrl = cloud.http();
    g_strMpUrl = cloud.http() + QLatin1Char('/');
    g_strFirstLoginUrl = cloud.http();
    m_dir->setConfig("UPDATE", "host", m_peers.at("version host")->hostPort());
    for (const char *platform : { "Meituan", "Douyin" }) {
        const QString url = m_peers.at(QString::fromUtf8(platform))->http();
        m_dir->setConfig(QString::fromUtf8(platform).toUpper(), "apiUrl", url);
        m_dir->setConfig(QString::fromUtf8(platform).toUpper(), "authUrl", url);
    }
    m_dir->setConfig("MEITUAN", "developerId", "1");
    m_dir->setConfig("MEITUAN", "signKey", "k");
    g_strMeituanToken = QStringLiteral("mt-token");
    m_dir->setConfig("MQTT", "host", "127.0.0.1");
    m_dir->setConfig("MQTT", "apiUrl", m_peers.at("light controllers' API")->http());
    // The venue's payment account, as an earlier run registered it (the key signs, the held
    // service never checks it).
    QFile key(m_certificates.path("server.key"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QVERIFY(LocalSql::run(QStringLiteral("insert into online_pay_bind_account (account_id, ras_public_key, "
                                         "ras_private_key, stadium_id, stadium_name, is_use, account_state) "
                                         "values ('10001', '', '%1', 7, '星光台球', 1, 1)")
                              .arg(QString::fromLatin1(key.readAll()))));
    // The relay board, answering no frame: every frame waits its half second for an answer.
    QVERIFY(m_board.start());
    m_board.configure(*m_dir);
    keepRelayBoard();
    g_strIsChain = QStringLiteral("2");
    m_mainStore = std::exchange(g_nMainStoreId, 8);
    g_listChainVenue = QStringList { "8" };
    g_bHasRemoteClient = true;
    // Short time-outs: a wait that still happens ends within the row.
    m_getTimeout = std::exchange(g_httpGetTimeoutMs, 3000);
    m_timeout = std::exchange(g_httpTimeoutMs, 3000);

    // The cashier's view with its bridge objects and the page's channel objects; the page itself
    // is not loaded (its calls are this test's). Made before the terminals' connection, which the
    // view's first element opens again.
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(shellview);
    registerBridgeTypes();
    g_strPageUrl = QStringLiteral("about:blank");
    QVERIFY(m_page.load());
    // The running cycle the view's first element starts (cost pass, statistics to the cloud, message
    // polls) stays still: its asks of the cloud would be taken for a row's.
    for (QTimer *timer :
        m_page.view()->findChild<QObject *>(QStringLiteral("initialize"))->findChildren<QTimer *>())
        timer->stop();

    m_doors = std::make_unique<TerminalDoors>();
    QVERIFY(m_doors->open(m_certificates));
}

void EveryCommandPeerWaitTest::cleanupTestCase()
{
    // The background requests the rows left to peers that never answer end as the program's exit
    // ends them, while their time-outs are still the rows' short ones: restored first, each queued
    // request would wait out the program's own time-out at the process's exit.
    // Past Qt Test's count of messages: printed apart.
    for (auto it = m_covered.cbegin(); it != m_covered.cend(); ++it)
        std::printf("covered %s: %d rows served without a wait, %d of them reaching their command's peer; "
                    "%d rows still waiting, left for later\n",
            qPrintable(it.key()), it.value().first, it.value().second, m_waiting.value(it.key()));
    std::fflush(stdout);
    QVERIFY(SharedJobPool::shutdown(30000));
    RemoteCaller::closeAllSessions();
    m_page.unload();
    m_doors.reset();
    g_httpGetTimeoutMs = m_getTimeout;
    g_httpTimeoutMs = m_timeout;
    g_strIsChain.clear();
    g_nMainStoreId = m_mainStore;
    g_listChainVenue.clear();
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(RelayPort::framesPending(), 0, 10000);
    RelayPort::close();
    m_board.stop();
    m_dir.reset();
    SystemClock::release();
}

void EveryCommandPeerWaitTest::keepRelayBoard()
{
    g_nComStatus = 1;
    g_bLightConfigured = true;
    if (g_nComType == 1 && g_strComPort == m_board.pcPort() && RelayPort::isOpen())
        return;
    m_board.configure(*m_dir);
    g_nComType = 1;
    g_nComNumber = 1;
    g_strComPort = m_board.pcPort();
    QVERIFY(RelayPort::open(m_board.pcPort()));
}

QStringList EveryCommandPeerWaitTest::takeReached()
{
    QStringList reached;
    for (auto &peer : m_peers) {
        if (peer.second->asked())
            reached << peer.first;
        peer.second->takeAsked();
    }
    if (!m_board.frames().isEmpty())
        reached << QStringLiteral("relay board");
    m_board.clear();
    return reached;
}

int EveryCommandPeerWaitTest::repliesTo(const QString &terminal, const QString &signalName) const
{
    int n = 0;
    for (const QJsonObject &frame : m_doors->framesTo(terminal))
        if (frame.value("signal").toString() == signalName)
            ++n;
    return n;
}

QJsonObject EveryCommandPeerWaitTest::lastReply(const QString &terminal, const QString &signalName) const
{
    QJsonObject last;
    for (const QJsonObject &frame : m_doors->framesTo(terminal))
        if (frame.value("signal").toString() == signalName)
            last = frame;
    return last;
}

// As at a start: the payment client is made and its account loaded while its service holds every
// answer (each ask ends at its 3 s time-out), and within the first seconds a staff app reverses a
// bill paid partly online and the table's smart screen reports a payment it took: both are answered
// (the service's silence said, nothing booked), and another terminal is answered within a second
// throughout.
void EveryCommandPeerWaitTest::paymentStartHoldsNobody()
{
    QVERIFY(LocalSql::runAll(kFixture
        + QStringList {
            "insert into billingRecord (id,type,order_id,site_use_fee,already_pay_price,is_pay) values "
            "(50,1,500,60,60,1)",
            "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
            "(500,1,1,60,60,'2026-12-14 14:00:00')",
            "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay) "
            "values "
            "(50,1,3,20,1,0,0),(50,1,5,40,1,0,1)",
            "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) "
            "values (70001,'P70001',500,8,40,0,0)",
        }));
    RemoteCaller::openSession(kApp, RemoteCaller::Account { 1, 1, 100, true, {} });
    g_lastSubmitStamp = 0;
    const QStringList ledger = LocalSql::column(
        "select group_concat(billing_record_id||':'||pay_type||':'||money, ' ') from payRecord");
    takeReached();

    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    m_gaps.start();
    StartUp::startPayment();
    // A turn of the loop inside the start-up step is a wait on the service in a nested loop, where a
    // terminal's command needing the half-made client would stop the program for good.
    QVERIFY2(!turned, "the payment set-up waited on its service in a nested event loop");

    const int regretBefore = repliesTo(kApp, QStringLiteral("regrets"));
    const int payBefore = repliesTo(kScreen, QStringLiteral("payBalances"));
    m_doors->send(QStringLiteral("orders"), QStringLiteral("regrets"),
        QJsonObject { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } }, RemoteCaller::kApp,
        kApp);
    m_doors->send(QStringLiteral("billingRecord"), QStringLiteral("payBalances"),
        ownData().value(QStringLiteral("billingRecord.payBalances")), RemoteCaller::kSmartScreen, kScreen);
    const auto bothAnswered = [&] {
        return repliesTo(kApp, QStringLiteral("regrets")) > regretBefore
            && repliesTo(kScreen, QStringLiteral("payBalances")) > payBefore;
    };
    QElapsedTimer since;
    since.start();
    qint64 slowestProbe = 0;
    // The reversal's refund waits for its service up to its own time-out (20 s).
    while (!bothAnswered() && since.elapsed() < 30000) {
        const int before = repliesTo(kProbe, QStringLiteral("poolTableTypeLists"));
        QElapsedTimer probe;
        probe.start();
        m_doors->send(QStringLiteral("poolTable"), QStringLiteral("poolTableTypeLists"), QJsonObject(),
            RemoteCaller::kMiniProgram, kProbe);
        const bool served = QTest::qWaitFor(
            [&] { return repliesTo(kProbe, QStringLiteral("poolTableTypeLists")) > before; }, 1000);
        slowestProbe = qMax(slowestProbe, probe.elapsed());
        QVERIFY2(served,
            qPrintable(QStringLiteral("another terminal not answered within a second, %1 ms "
                                      "after the start")
                           .arg(since.elapsed())));
        QTest::qWait(100);
    }
    QVERIFY2(bothAnswered(), "the reversal or the smart screen's payment was never answered");
    const qint64 gap = m_gaps.stop();
    qInfo() << "answered after" << since.elapsed() << "ms; slowest other terminal" << slowestProbe
            << "ms; longest stop" << gap << "ms";
    QVERIFY2(gap < kLongestGapMs, qPrintable(QStringLiteral("the loop stood still %1 ms").arg(gap)));
    QVERIFY(takeReached().contains(QStringLiteral("payment service")));

    // The service never answered: both were told so (the screen, that its payment is being
    // checked), and nothing was booked or given back.
    const QJsonObject regret = lastReply(kApp, QStringLiteral("regrets"));
    QCOMPARE(regret.value("status").toInt(), 400);
    QCOMPARE(regret.value("message").toString(), PayMgr::checkingText());
    const QJsonObject paid = lastReply(kScreen, QStringLiteral("payBalances"));
    QCOMPARE(paid.value("status").toInt(), 400);
    QCOMPARE(paid.value("message").toString(), PayMgr::smartScreenChecking());
    QCOMPARE(LocalSql::column(
                 "select group_concat(billing_record_id||':'||pay_type||':'||money, ' ') from payRecord"),
        ledger);
    QCOMPARE(
        LocalSql::column(
            "select status||':'||printf('%.2f', refund_amt) from online_pay_order_record where id = 70001"),
        QStringList { "8:0.00" });
}

void EveryCommandPeerWaitTest::noCommandWaitsOnAPeer_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QStringList>("setup"); // written after the fixture
    QTest::addColumn<int>("door"); // Door
    QTest::addColumn<QString>("peer"); // the peer it reaches; empty: none

    // Found from the program's own table: every command some remote sender is admitted to. Those
    // that open dialogs or purge data on the counter PC are refused to terminals anyway.
    const Remote::CommandTable &table = Remote::CommandTable::instance();
    QStringList channels = table.channelNames();
    channels.sort();
    int rows = 0;
    const auto addRow = [&](const QString &command, const QString &tag, Door door, int kind,
                            const QString &client, const QStringList &setup, const QString &asked) {
        const Remote::Route *route = table.route(command.section('.', 0, 0), command.section('.', 1));
        const QString doorName = QString::fromUtf8(kDoorNames[door]);
        const bool reaches
            = !unreached().contains(tag) && !unreached().contains(tag + QLatin1Char(' ') + doorName);
        const QString peer = !reaches ? QString()
            : !asked.isEmpty()        ? asked
            : route                   ? route->peer
                                      : QString();
        QTest::addRow("%s %s%s", qPrintable(tag), qPrintable(doorName),
            peer.isEmpty() ? "" : qPrintable(QStringLiteral(" reaching ") + peer))
            << command.section('.', 0, 0) << command.section('.', 1) << kind << client << setup << int(door)
            << peer;
        ++rows;
    };
    const auto add = [&](const QString &command, const char *senderName, int kind, const QString &client,
                         const QStringList &setup, const char *also = "", const QString &asked = QString()) {
        const QString tag = QStringLiteral("%1 from %2%3")
                                .arg(command, QString::fromUtf8(senderName), QString::fromUtf8(also));
        for (const Door door : { OverTheWebsocket, ThroughTheRelay })
            addRow(command, tag, door, kind, client, setup, asked);
    };
    // The cashier's own page calls the operation a command runs through its channel, once per
    // command whichever terminals may send it.
    QStringList notOnThePage;
    const auto addPage = [&](const QString &command, const QStringList &setup, const char *also = "",
                             const QString &asked = QString()) {
        const Remote::Route *route = table.route(command.section('.', 0, 0), command.section('.', 1));
        if (!m_page.reaches(command.section('.', 0, 0), route->operation)) {
            notOnThePage << command;
            return;
        }
        addRow(command, QStringLiteral("%1 from the counter%2").arg(command, QString::fromUtf8(also)),
            ThroughThePage, int(RemoteCaller::kApp), QString(), setup, asked);
    };
    for (const QString &channel : channels) {
        QStringList signalNames = table.channel(channel)->routes.keys();
        signalNames.sort();
        for (const QString &signal : signalNames) {
            const Remote::Route &route = *table.route(channel, signal);
            if (route.extras & Remote::CounterOnly)
                continue;
            for (const Sender &sender : kSenders)
                if (route.senders & sender.bits)
                    add(channel + QLatin1Char('.') + signal, sender.name, sender.kind, sender.client,
                        ownSetup().value(channel + QLatin1Char('.') + signal));
            if (route.senders != Remote::Nobody)
                addPage(channel + QLatin1Char('.') + signal,
                    ownSetup().value(channel + QLatin1Char('.') + signal));
        }
    }
    // The venue bound to Douyin alone: a voucher's lookup goes to Douyin (a use asks Meituan first,
    // and Douyin only once Meituan refused it: a held Meituan never does).
    add(QStringLiteral("orders.antiVerifyCouponPrepares"), "app", int(RemoteCaller::kApp), kApp,
        { "update stadium set timeoutDate = '2020-01-01', poi_id = 'poi-1' where id = 7" }, ", Douyin alone",
        QStringLiteral("Douyin"));
    addPage(QStringLiteral("orders.antiVerifyCouponPrepares"),
        { "update stadium set timeoutDate = '2020-01-01', poi_id = 'poi-1' where id = 7" }, ", Douyin alone",
        QStringLiteral("Douyin"));
    qInfo().noquote() << rows << "rows; commands the page has no operation for:" << notOnThePage.join(", ");
    QVERIFY(rows > 200);
}

void EveryCommandPeerWaitTest::noCommandWaitsOnAPeer()
{
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    QFETCH(int, kind);
    QFETCH(QString, client);
    QFETCH(QStringList, setup);
    QFETCH(int, door);
    QFETCH(QString, peer);
    const bool relayed = door == ThroughTheRelay;
    if (relayed && kind == RemoteCaller::kVenue)
        QSKIP("the page relays its terminals only: another venue's command comes over the websocket alone");
    QVERIFY(LocalSql::runAll(kFixture + setup));
    if (setup.join(' ').contains(QLatin1String("customerTie")))
        CustomerTables::load();
    // The venue's payment account as a start loads it from the file (an earlier row's purge or a
    // service's word may have let it go), so that a payment's row reaches the service.
    PayMgr::GetInstance().loadPayAccount();
    // The app's administrator, logged in afresh at both doors: a refused login or a password change
    // ends a session.
    RemoteCaller::openSession(kApp, RemoteCaller::Account { 1, 1, 100, true, {} });
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId(kApp), RemoteCaller::Account { 1, 1, 100, true, {} });
    // The clock stands still: the guard against double submissions would refuse every money
    // command after the first.
    g_lastSubmitStamp = 0;
    keepRelayBoard();

    const OpenedDialogs dialogs;

    const QString command = channel + QLatin1Char('.') + signal;
    const QJsonObject data = ownData().value(command, sharedData());

    takeReached();
    QStringList reached;
    bool held = false;
    QString what;
    // A loaded machine may stop any process for a moment: a row whose only fault is one long stop
    // of the loop is sent once more, and a command that truly blocks stops it again.
    for (int attempt = 0; attempt < 2 && !held; ++attempt) {
        int waitsBefore = HttpMgr::NestedWaitsWhileServing();
        const int heldBefore = repliesTo(client, signal);
        const int probeBefore = repliesTo(kProbe, QStringLiteral("poolTableTypeLists"));
        QElapsedTimer clock;
        clock.start();
        m_gaps.start();
        QJsonObject relayedNow;
        if (door == ThroughThePage) {
            const Remote::Route *route = Remote::CommandTable::instance().route(channel, signal);
            bool turned = false;
            QVERIFY2(m_page.call(
                         channel, route->operation, Remote::CommandTable::arguments(*route, data), &turned),
                "the page's channel has no function for the operation");
            // The page's call is made on the cashier's thread: a turn of the loop inside it is a
            // nested wait.
            if (turned)
                --waitsBefore;
        } else if (relayed) {
            relayedNow = m_doors->relay(channel + QLatin1Char(',') + signal, data, kind, client);
        } else {
            m_doors->send(channel, signal, data, kind, client);
        }
        m_doors->send(QStringLiteral("poolTable"), QStringLiteral("poolTableTypeLists"), QJsonObject(),
            RemoteCaller::kMiniProgram, kProbe);
        // Within a second, well before any peer's time-out (3000 ms): not held behind the command's
        // wait (a loaded machine answers it in tens of milliseconds).
        const bool probeServed = QTest::qWaitFor(
            [&] { return repliesTo(kProbe, QStringLiteral("poolTableTypeLists")) > probeBefore; }, 1000);
        const qint64 probeMs = clock.elapsed();
        const int waits = HttpMgr::NestedWaitsWhileServing() - waitsBefore;
        // The command's own reply (a later answer comes at its peer's time-out) before the next row.
        const auto reply = [&] {
            return door == ThroughThePage ? m_page.reply()
                : relayed                 ? m_doors->replyOf(relayedNow)
                                          : lastReply(client, signal);
        };
        (void)QTest::qWaitFor(
            [&] {
                return door == OverTheWebsocket ? repliesTo(client, signal) > heldBefore : !reply().isEmpty();
            },
            8000);
        const qint64 gap = m_gaps.stop();
        reached += takeReached();
        // A peer asked apart may be reached a moment after the reply.
        if (!peer.isEmpty() && !reached.contains(peer))
            (void)QTest::qWaitFor(
                [&] {
                    reached += takeReached();
                    return reached.contains(peer);
                },
                3000);
        qInfo().noquote() << "peers reached:" << reached.join(", ") << "| longest stop" << gap
                          << "ms | reply" << reply().value("status").toInt()
                          << reply().value("message").toString();

        held = waits == 0 && probeServed && gap < kLongestGapMs;
        what = QStringLiteral("%1 nested wait(s); the loop stood still %2 ms; the second terminal "
                              "answered %3 after %4 ms")
                   .arg(waits)
                   .arg(gap)
                   .arg(probeServed ? QStringLiteral("") : QStringLiteral("not"))
                   .arg(probeMs);
        if (waits != 0 || !probeServed)
            break;
    }
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    for (auto it = leftForLater().cbegin(); it != leftForLater().cend(); ++it)
        if (row.startsWith(it.key() + QLatin1Char(' '))) {
            ++m_waiting[QString::fromUtf8(kDoorNames[door])];
            QEXPECT_FAIL("", qPrintable(it.value()), Abort);
        }
    QVERIFY2(held, qPrintable(what));
    if (!peer.isEmpty())
        QVERIFY2(reached.contains(peer), qPrintable(QStringLiteral("reached: ") + reached.join(", ")));
    QPair<int, int> &covered = m_covered[QString::fromUtf8(kDoorNames[door])];
    ++covered.first;
    if (!peer.isEmpty())
        ++covered.second;
    QCOMPARE(dialogs.texts(), QStringList());
}

#include "EveryCommandPeerWaitTest.moc"
