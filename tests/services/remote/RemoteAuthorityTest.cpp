#include "support/TestClasses.h"

#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSet>
#include <QtTest>

#include <memory>

namespace {

// What a customer's terminal does, written out here on its own so that the table is checked
// against it: read its table and bill, open and close (the close's money checks are the
// checkout's), pay through the payment service and ask for service.
const QSet<QString> kCustomerCommands {
    "poolTable.selectPoolTables",
    "poolTable.selectPoolTableCloud",
    "poolTable.showPoolTables",
    "poolTable.poolTableChargeSettings",
    "poolTable.poolTableTypeLists",
    "poolTable.countDownss",
    "poolTable.addAssistants",
    "poolTable.tableInsiteSuperRests",
    "serialPort.switchLights",
    "commodity.commodityLists",
    "commodity.listTypes",
    "commodity.buyLists",
    "commodity.buyRecords",
    "billingRecord.billingRecordPayShows",
    "billingRecord.userBuyRecords",
    "billingRecord.endComputationals",
    "billingRecord.poolBillingFinishs",
    "billingRecord.payTypes",
    "billingRecord.singleAssistantPendings",
    "orders.calculateOrderPrices",
    "orders.onlinePays",
    "orders.getPayOrders",
    "charge.chargeLists",
    "charge.setMeals",
    "charge.assistantLists",
    "charge.assistantLevelLists",
    "user.userBindNotice",
    "initialize.countDownss",
};
// Sent with "server" 4 by the chain's other venues: they fetch the cloud's data again.
const QSet<QString> kChainRelays { "initialize.syncDelMember", "stadium.getChainDatas" };
// The table's smart screen asks the counter for a service, replaces and cancels its requests, and
// books the payments it took itself for its table (money in advance, its goods orders).
const QSet<QString> kScreenRequests { "orders.equipmentApplys", "orders.equipmentUpdataApplys",
    "orders.equipmentCancelApplys", "orders.equipmentApplyLists", "billingRecord.payBalances",
    "orders.payTheBills" };
// Staff commands any logged-in account may send: its own password, the screens' requests.
const QSet<QString> kAnyStaff { "cashier.updatePwds", "orders.equipmentApplyLists" };

enum Sender { MiniProgram, SmartScreen, AppWithoutLogin, AppWithoutRights, PageWithoutRights, Unknown };

// A request as the page hands the relay's request to the native side.
QJsonObject relayed(const QString &channel, const QString &signal, const QJsonObject &body, const QJsonObject &extra)
{
    return QJsonObject { { "method", channel + "," + signal }, { "body", body }, { "extra", extra } };
}

} // namespace

// The kinds × commands table: every command of the program's table, sent by each kind of
// sender that must be refused most of them. A refused command answers 400 with the system's
// text and leaves every table of the local database as it was.
class RemoteAuthorityTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_dir;
    Remote::CommandTable m_table;
    std::unique_ptr<WebsocketC> m_client;

    // The sender's kind and client id; an app without rights is logged in with none.
    static int kindOf(Sender sender, QString *client)
    {
        *client = "c1";
        switch (sender) {
        case MiniProgram:
            return RemoteCaller::kMiniProgram;
        case SmartScreen:
            return RemoteCaller::kSmartScreen;
        case AppWithoutLogin:
            return RemoteCaller::kApp;
        case AppWithoutRights:
            // The role's rights as its login read them: none.
            RemoteCaller::openSession(*client, RemoteCaller::Account { 5, 2, 0, false, {} });
            return RemoteCaller::kApp;
        case PageWithoutRights:
            client->clear();
            return RemoteCaller::kPageRelay;
        case Unknown:
            break;
        }
        return 7;
    }

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase());
        QVERIFY(LocalSql::runAll({
            "insert into poolTableType (id,name) values (1,'中式')",
            "insert into poolTable (id,number,pool_table_type_id,status,use_type) values (1,1,1,1,1)",
            "insert into billingRecord (id,type,number,poolNumber,order_id,start,timer) values "
            "(1,0,1,1,101,'2026-12-14 11:00:00','2026-12-14 12:00:00')",
            "insert into orders (id,type,status) values (101,1,0)",
            "insert into admin (id,account,password,name,role_id,eraseMaxLimit) values "
            "(5,'13800000005','pw5','小李',2,0)",
            "insert into role (id,name) values (2,'收银员')",
        }));
        RemoteCommands::fill(m_table);
        // The page's relay reaches the program's own dispatcher.
        RemoteCommands::fill(Remote::CommandTable::instance());
        m_client = std::make_unique<WebsocketC>(&m_table);
    }

    void init()
    {
        g_strStadiumId = "7";
        g_bHasRemoteClient = true;
        // At the counter: an account of a role without grants.
        g_strAdminId = "5";
        g_strRoleId = "2";
        g_listOperatorPermissions.clear();
        RemoteCaller::closeAllSessions();
    }

    void cleanupTestCase()
    {
        RemoteCaller::closeAllSessions();
        m_client.reset();
        m_dir.reset();
    }

    void everyCommandHasItsAuthority()
    {
        QCOMPARE(m_table.unknownAuthority(), QStringList());
        QStringList without;
        for (const QString &name : m_table.channelNames())
            for (const Remote::Route &route : m_table.channel(name)->routes)
                if (!route.authorised)
                    without << name + "." + route.signal;
        QCOMPARE(without, QStringList());
    }

    void kindsTimesCommands_data()
    {
        addKindsTimesCommands({ MiniProgram, SmartScreen, AppWithoutLogin, AppWithoutRights, PageWithoutRights,
            Unknown });
    }

    void addKindsTimesCommands(const QList<Sender> &only)
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("admitted");
        const struct
        {
            Sender sender;
            const char *name;
        } senders[] = { { MiniProgram, "mini-program" }, { SmartScreen, "smart screen" },
            { AppWithoutLogin, "app without login" }, { AppWithoutRights, "app, role without rights" },
            { PageWithoutRights, "page relay, role without rights" }, { Unknown, "kind 7" } };
        QStringList channels = m_table.channelNames();
        channels.sort();
        for (const auto &s : senders)
            for (const QString &channel : channels) {
                if (!only.contains(s.sender))
                    continue;
                QStringList signalNames = m_table.channel(channel)->routes.keys();
                signalNames.sort();
                for (const QString &signal : signalNames) {
                    const QString command = channel + "." + signal;
                    bool admitted = false;
                    switch (s.sender) {
                    case MiniProgram:
                        admitted = kCustomerCommands.contains(command);
                        break;
                    case SmartScreen:
                        admitted = kCustomerCommands.contains(command) || kChainRelays.contains(command)
                            || kScreenRequests.contains(command);
                        break;
                    case AppWithoutLogin:
                        admitted = command == "initialize.logins";
                        break;
                    case AppWithoutRights:
                        admitted = kCustomerCommands.contains(command) || kAnyStaff.contains(command)
                            || command == "initialize.logins";
                        break;
                    case PageWithoutRights:
                        admitted = kCustomerCommands.contains(command) || kAnyStaff.contains(command);
                        break;
                    case Unknown:
                        break;
                    }
                    QTest::addRow("%s: %s", s.name, qPrintable(command))
                        << int(s.sender) << channel << signal << admitted;
                }
            }
    }

    void kindsTimesCommands()
    {
        QFETCH(int, sender);
        QFETCH(QString, channel);
        QFETCH(QString, signal);
        QFETCH(bool, admitted);

        QString client;
        const int kind = kindOf(Sender(sender), &client);
        const Remote::Route *route = m_table.route(channel, signal);
        QVERIFY(route);
        QCOMPARE(!Remote::CommandTable::refusal(*route, kind, client).has_value(), admitted);
        if (admitted)
            return; // what an admitted command does is its operation's own tests' business

        const QString before = LocalSql::dump();
        const QJsonObject reply = m_client->fsend(channel, signal,
            QJsonObject { { "id", 1 }, { "0", 1 }, { "is_free", 1 }, { "price", 100 } }, kind, client, true);
        QCOMPARE(reply.value("status").toInt(), 400);
        QVERIFY(QStringList({ "您无此操作权限", "请先登录" }).contains(reply.value("message").toString()));
        QCOMPARE(reply.value("signal").toString(), signal);
        QCOMPARE(LocalSql::dump(), before);
    }

    // A login without the route's right is told which right it lacks and whom to ask; a terminal
    // that no right admits, and a right the catalogue does not name, get the plain refusal. The
    // reply keeps its status and shape, and nothing is written.
    void theRefusalNamesTheMissingRight_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("message");
        const QString settings = QStringLiteral("您无此操作权限：需要“设置”权限，请联系管理员开通");
        const QString plain = QStringLiteral("您无此操作权限");
        QTest::newRow("app logged in without the settings right") << int(AppWithoutRights) << "poolTable"
                                                                  << "updatePoolTables" << settings;
        QTest::newRow("page relay, the counter without it") << int(PageWithoutRights) << "poolTable"
                                                            << "updatePoolTables" << settings;
        QTest::newRow("a right the catalogue does not name") << int(AppWithoutRights) << "poolTable"
                                                             << "stopBillings" << plain;
        QTest::newRow("a customer's terminal") << int(MiniProgram) << "poolTable"
                                               << "updatePoolTables" << plain;
        QTest::newRow("an unknown kind") << int(Unknown) << "poolTable"
                                         << "updatePoolTables" << plain;
    }

    void theRefusalNamesTheMissingRight()
    {
        QFETCH(int, sender);
        QFETCH(QString, channel);
        QFETCH(QString, signal);
        QVERIFY(LocalSql::run("insert into permission (id,channel,url,name,type) values "
                              "(58,'page','setUp','设置',1),(158,'app','setUp','设置（手机）',1)"));
        QString client;
        const int kind = kindOf(Sender(sender), &client);
        const QString before = LocalSql::dump();
        const QJsonObject reply = m_client->fsend(
            channel, signal, QJsonObject { { "id", 1 }, { "discount", 0.01 } }, kind, client, true);
        const QString after = LocalSql::dump();
        QVERIFY(LocalSql::run("delete from permission"));
        QCOMPARE(reply.value("status").toInt(), 400);
        QTEST(reply.value("message").toString(), "message");
        QCOMPARE(reply.value("signal").toString(), signal);
        QCOMPARE(after, before);
    }

    // The page's relay runs another terminal's request as that terminal: each refusal of the table
    // above answers as the websocket's for the same sender, and nothing is written.
    void theRelayAnswersAsTheWebsocket_data()
    {
        addKindsTimesCommands({ MiniProgram, SmartScreen, AppWithoutLogin, AppWithoutRights });
    }

    void theRelayAnswersAsTheWebsocket()
    {
        QFETCH(int, sender);
        QFETCH(QString, channel);
        QFETCH(QString, signal);
        QFETCH(bool, admitted);
        if (admitted)
            return;
        const int kind = sender == MiniProgram ? RemoteCaller::kMiniProgram
            : sender == SmartScreen            ? RemoteCaller::kSmartScreen
                                               : RemoteCaller::kApp;
        if (sender == AppWithoutRights) {
            // Logged in through the relay, and as the same id over the websocket.
            RemoteCaller::openSession("c1", RemoteCaller::Account { 5, 2, 0, false, {} });
            RemoteCaller::openSession(RemoteCaller::relayedClientId("c1"), RemoteCaller::Account { 5, 2, 0, false, {} });
        }
        const QJsonObject data { { "id", 1 }, { "0", 1 }, { "is_free", 1 }, { "price", 100 } };
        const QString before = LocalSql::dump();
        const QJsonObject overWebsocket = m_client->fsend(channel, signal, data, kind, "c1", true);
        const QJsonObject overRelay = PoolTable().syncData(
            relayed(channel, signal, data, QJsonObject { { "room", "7" }, { "server", kind }, { "id", "c1" } }));
        QCOMPARE(overRelay.value("status").toInt(), 400);
        QCOMPARE(overRelay.value("status"), overWebsocket.value("status"));
        QCOMPARE(overRelay.value("message"), overWebsocket.value("message"));
        QCOMPARE(overRelay.value("signal").toString(), signal);
        QCOMPARE(LocalSql::dump(), before);
    }

    // A relayed request runs only as a terminal the relay names; the counter's account is never
    // lent to it, whatever the counter holds.
    void aRelayWithoutItsSenderIsRefused_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::newRow("no extra") << QJsonObject();
        QTest::newRow("a room alone") << QJsonObject { { "room", "7" } };
        QTest::newRow("the page's own kind") << QJsonObject { { "server", 10 } };
        QTest::newRow("the cloud's kind") << QJsonObject { { "server", 1 } };
        QTest::newRow("the program's pushes") << QJsonObject { { "server", 0 } };
        QTest::newRow("an unknown device") << QJsonObject { { "deviceType", "qt" } };
    }

    void aRelayWithoutItsSenderIsRefused()
    {
        QFETCH(QJsonObject, extra);
        TestAppDir::logIn(1, 1, { "vip", "trade", "setUp", "order" }, 100);
        const QString before = LocalSql::dump();
        // A card refill and a price list change, each of which the counter's account may make.
        for (const auto &command : { relayed("memberCard", "refillCards", QJsonObject { { "id", 1 }, { "price", 22 } }, extra),
                 relayed("charge", "chargeUpdates", QJsonObject { { "id", 1 }, { "price", 0.01 } }, extra) }) {
            const QJsonObject reply = PoolTable().syncData(command);
            QCOMPARE(reply.value("status").toInt(), 400);
            QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
        }
        QCOMPARE(LocalSql::dump(), before);
    }

    // What must be done at the counter stays there, for an administrator's app on the relay too.
    void theRelayOpensNothingOnTheCounterPc()
    {
        RemoteCaller::openSession(RemoteCaller::relayedClientId("a1"), RemoteCaller::Account { 1, 1, 0, true, {} });
        const QString before = LocalSql::dump();
        for (const auto &command : { std::make_pair("poolTable", "downLoadQRCodes"), std::make_pair("initialize", "openBrowsers") }) {
            const QJsonObject reply = PoolTable().syncData(relayed(command.first, command.second,
                QJsonObject { { "img", "" }, { "0", "http://127.0.0.1:9/" } },
                QJsonObject { { "deviceType", "app" }, { "id", "a1" } }));
            QCOMPARE(reply.value("status").toInt(), 400);
            QCOMPARE(reply.value("message").toString(), QStringLiteral("该操作只能在收银台电脑上进行"));
        }
        QCOMPARE(LocalSql::dump(), before);
    }

    // Purges, the full re-upload and what opens on the counter PC: an administrator's app and
    // the page's relay are told to do it at the counter, and nothing changes.
    void administrationOnlyAtTheCounter_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("kind");
        for (const auto &command : { std::make_pair("initialize", "clearDatas"),
                 std::make_pair("initialize", "clearDataByTimes"), std::make_pair("initialize", "openBrowsers"),
                 std::make_pair("initialize", "openSunLogins"),
                 std::make_pair("stadium", "renewSyncSqliteDataDeleteOnlineDatas") }) {
            QTest::addRow("app: %s", command.second) << command.first << command.second << RemoteCaller::kApp;
            QTest::addRow("cloud: %s", command.second) << command.first << command.second << RemoteCaller::kVenue;
        }
    }

    void administrationOnlyAtTheCounter()
    {
        QFETCH(QString, channel);
        QFETCH(QString, signal);
        QFETCH(int, kind);
        RemoteCaller::openSession("a1", RemoteCaller::Account { 1, 1, 0, true, {} });
        const QString before = LocalSql::dump();
        const QJsonObject reply = m_client->fsend(channel, signal,
            QJsonObject { { "mode0", QJsonObject { { "mode", 0 } } }, { "time", "2099-01-01" }, { "pool", 1 },
                { "0", "http://127.0.0.1:9/" } },
            kind, "a1", true);
        QCOMPARE(reply.value("status").toInt(), 400);
        QVERIFY2(QStringList({ "该操作只能在收银台电脑上进行", "您无此操作权限" }).contains(reply.value("message").toString()),
            qPrintable(reply.value("message").toString()));
        if (kind == RemoteCaller::kApp)
            QCOMPARE(reply.value("message").toString(), QStringLiteral("该操作只能在收银台电脑上进行"));
        QCOMPARE(LocalSql::dump(), before);
    }

    // A wire command claiming the page's relay kind is no relay: it gets what kind 0 gets.
    void theWireCannotClaimThePageRelay()
    {
        const Remote::Route *route = m_table.route("cashier", "showAdmins");
        QVERIFY(route);
        QVERIFY(Remote::CommandTable::refusal(*route, RemoteCaller::kPush, QString()).has_value());
        QVERIFY(Remote::CommandTable::refusal(
                    *m_table.route("poolTable", "selectPoolTableCloud"), RemoteCaller::kPush, QString())
            == std::nullopt);
    }

    // The page relays for the counter's account: a role holding the right is let through.
    void thePageRelayCarriesTheCounterRole_data()
    {
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("without setUp") << QStringList { "trade" } << false;
        QTest::newRow("with setUp") << QStringList { "trade", "setUp" } << true;
    }

    void thePageRelayCarriesTheCounterRole()
    {
        QFETCH(QStringList, rights);
        QFETCH(bool, admitted);
        g_listOperatorPermissions = rights;
        const Remote::Route *route = m_table.route("charge", "chargeUpdates");
        QVERIFY(route);
        QCOMPARE(!Remote::CommandTable::refusal(*route, RemoteCaller::kPageRelay, QString()).has_value(),
            admitted);
    }
};

static RegisterTestClass<RemoteAuthorityTest> registered;

#include "RemoteAuthorityTest.moc"
