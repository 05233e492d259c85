#include "bridge/initialize/Initialize.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/rights/RolePermissions.h"
#include "bridge/cashier/Cashier.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/statement/Statement.h"
#include "db/Database.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "services/BusinessDay.h"
#include "services/SystemClock.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/PasswordAttempts.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/CloudDatabase.h"
#include "support/LocalSql.h"
#include "support/SlowCloudHttp.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <httplib.h>

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kSecret = QStringLiteral("s3cret-Owner");

int count(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// A command of the venue's app (client "app-1"), as the dispatcher runs it.
QJsonObject fromApp(const QString &channel, const QString &signal, const QJsonObject &data,
    const QString &clientId = QStringLiteral("app-1"))
{
    Remote::CommandTable table;
    RemoteCommands::fill(table);
    WebsocketC client(&table);
    g_bHasRemoteClient = true;
    return client.fsend(channel, signal, data, WebsocketC::App, clientId, true);
}

// A login sent by the venue's app (the only terminal that logs in).
QJsonObject remoteLogin(
    const QString &account, const QString &password, const QString &clientId = QStringLiteral("app-1"))
{
    return fromApp(QStringLiteral("initialize"), QStringLiteral("logins"),
        QJsonObject { { "0", account }, { "1", password }, { "2", 1 } }, clientId);
}

const QString kCashier = QStringLiteral("13900000009");
const QString kCashierSecret = QStringLiteral("c4shier-Secret");

// The checked urls of a login reply's permission list.
QStringList checkedUrls(const QJsonObject &reply)
{
    QStringList urls;
    const QJsonObject list = reply.value("permission").toObject();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject p = list.value(QString::number(i)).toObject();
        if (p.value("checked").toBool())
            urls << p.value("url").toString();
    }
    return urls;
}

void dropCloudConnection()
{
    g_dbCloud.close();
    g_dbCloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("mysql");
}

} // namespace

// Registration of a new venue against the stand-in cloud, staff login and the version check.
class InitializeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void registerRestartAndLogin();
    void loginRefused_data();
    void loginRefused();
    void aFileWithoutAccountsSaysWhy();
    void passwordGuessesLockTheAccount();
    void aRemoteLoginOnlyChecksTheAccount();
    void remoteGuessesLockOnlyTheirDoor();
    void guessesOverManyTerminalsLockTheAccount();
    void madeUpNamesLeaveTheAccountsCount();
    void theAccountsCountHoldsAcrossARestart_data();
    void theAccountsCountHoldsAcrossARestart();
    void aRelayedLoginHoldsNotThePage();
    void theAppWorksWithTheRightsOfItsLogin();
    void dayChangeLogin();
    void theMirrorHoldsEachRowOnce();
    void loginRightsFollowTheAccount_data();
    void loginRightsFollowTheAccount();
    void aChangedRoleAppliesAtTheNextLogin();
    void aVenueWhoseFirstRoleTookTheOwnersIdIsMended();
    void aMendThatFailsLetsOnlyTheOwnerIn_data();
    void aMendThatFailsLetsOnlyTheOwnerIn();
    void businessDayMaintenance_data();
    void businessDayMaintenance();
    void timerDayRowIsItsBusinessDay_data();
    void timerDayRowIsItsBusinessDay();
    void versionDetection_data();
    void versionDetection();
    void firstLoginStoresNothingOnFailure_data();
    void firstLoginStoresNothingOnFailure();
    void theOwnerTakesTheVenuesEraseLimit_data();
    void theOwnerTakesTheVenuesEraseLimit();

private:
    void pointAtCloud(TestAppDir &dir);
    void startUp();
    void startRegistered();
    // The program started again on the same file: what it kept in memory is gone, what it keeps
    // on file is read back as its start does.
    void restart();

    CloudDatabase m_cloud;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_service;
    std::unique_ptr<TestAppDir> m_dir;
};

void InitializeTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    QVERIFY(m_http.start());
    m_dir = std::make_unique<TestAppDir>();
    pointAtCloud(*m_dir);
}

void InitializeTest::cleanup()
{
    QCOMPARE(TransactionScope::depth("sqlite"), 0);
    SystemClock::release();
    PasswordAttempts::clear();
}

void InitializeTest::cleanupTestCase()
{
    dropCloudConnection();
    m_http.stop();
    m_dir.reset();
    m_cloud.stop();
}

void InitializeTest::pointAtCloud(TestAppDir &dir)
{
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_http.port());
    dir.setConfig("ENV_PRODUCTION", "host", "127.0.0.1");
    dir.setConfig("ENV_PRODUCTION", "port", m_cloud.port());
    dir.setConfig("ENV_PRODUCTION", "database", CloudDatabase::kDatabase);
    dir.setConfig("ENV_PRODUCTION", "name", CloudDatabase::kUser);
    dir.setConfig("ENV_PRODUCTION", "pwd", CloudDatabase::kPassword);
    dir.setConfig("ENV_PRODUCTION", "cloudScheme", "http"); // the plain stand-in on loopback
    dir.setConfig("ENV_PRODUCTION", "cloudHost", host);
    dir.setConfig("ENV_PRODUCTION", "firstLoginUrl", "http://" + host);
    dir.setConfig("UPDATE", "host", host);
    dir.setConfig("UPDATE", "testHost", host);
}

void InitializeTest::startUp()
{
    dropCloudConnection();
    g_strStadiumId.clear();
    Database::Initialize();
}

// Started on a registered venue, registering it first when no earlier function did.
void InitializeTest::startRegistered()
{
    startUp();
    if (g_strStadiumId.toLongLong() != 0)
        return;
    Initialize shell(nullptr, 1);
    QCOMPARE(shell.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    startUp();
    QVERIFY(g_strStadiumId.toLongLong() > 0);
}

void InitializeTest::restart()
{
    // The event loop has run between the commands: nothing waits to be written.
    QCoreApplication::processEvents();
    PasswordAttempts::clear();
    CustomerTables::clear();
    startUp();
    StartUp::readBackRemoteDoors();
}

void InitializeTest::registerRestartAndLogin()
{
    startUp();
    QCOMPARE(g_strStadiumId.toLongLong(), 0);
    QCOMPARE(count("select count(*) from stadium"), 0);

    Initialize shell(nullptr, 1);
    const QJsonObject registered = shell.login(kPhone, kSecret, 1);
    QCOMPARE(registered.value("status").toInt(), 200);
    QCOMPARE(registered.value("message").toString(), QStringLiteral("认证成功"));
    QVERIFY(StartUp::restartRequested());
    const QString venue = g_strStadiumId;
    QVERIFY(venue.toLongLong() > 0);
    QCOMPARE(count("select count(*) from stadium"), 1);
    QCOMPARE(count("select count(*) from admin where account = '" + kPhone + "'"), 1);
    // The seeds of the cloud schema are in, and everything is queued for the mirror.
    QVERIFY(count("select count(*) from payType") > 0);
    QCOMPARE(count("select count(*) from sql where value like 'insert into mirt_sync_stadium(%'"), 1);
    QVERIFY(count("select count(*) from sql where value like 'insert into mirt_sync_payType(%'") > 0);
    // Tables with several seed statements reach the mirror with each row once.
    for (const QString table : {"payType", "chargeMode", "memberCardType"}) {
        int copies = 0;
        QSqlQuery queued(g_dbLocal);
        QVERIFY(queued.exec("select value from sql where value like 'insert into mirt_sync_" + table + "(%'"));
        while (queued.next())
            copies += queued.value(0).toString().count(",'" + venue + "')");
        QVERIFY2(copies > 0, qPrintable(table));
        QCOMPARE(copies, count("select count(*) from " + table));
    }
    // A seeded table the cloud keeps no mirror of stays here: the cloud would refuse the batch.
    QVERIFY(count("select count(*) from setPoolTableAssitantsNums") > 0);
    QCOMPARE(count("select count(*) from sql where value like '%mirt_sync_setPoolTableAssitantsNums%'"), 0);

    // The program starts again and the owner logs in.
    startUp();
    QCOMPARE(g_strStadiumId, venue);
    // The configuration now knows this computer's venue, so a lost database is never taken for
    // a new installation.
    QCOMPARE(Ini::EasyIni(Ini::EasyIni::configPath(), 2).value("SURPLUS", "stadiumId").toString(), venue);
    const QJsonObject reply = shell.login(kPhone, kSecret, 1);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("登录成功"));
    QCOMPARE(reply.value("httpUrl").toString(), g_strCloudUrl);
    QCOMPARE(reply.value("path").toString(), g_strAppDirPath);
    QVERIFY(reply.contains("mpUrl"));
    QCOMPARE(reply.value("main_store_id").toInt(), 0);
    const QJsonObject admin = reply.value("admin").toObject().value("0").toObject();
    QCOMPARE(admin.value("account").toString(), kPhone);
    QVERIFY(!admin.contains("password"));
    QVERIFY(!reply.contains("rootPwd"));
    QVERIFY(!QJsonDocument(reply).toJson().contains(kSecret.toUtf8()));
    const QJsonObject stadium = reply.value("stadium").toObject().value("0").toObject();
    QCOMPARE(stadium.value("version").toString(), QStringLiteral("1.6.9002"));
    QCOMPARE(stadium.value("id").toVariant().toString(), venue);
    QCOMPARE(reply.value("permission").toObject().size(), count("select count(*) from permission"));
    QCOMPARE(g_strLoginAccount, kPhone);
    QCOMPARE(g_strAdminId, QStringLiteral("1"));
    QCOMPARE(g_strIsChain, QStringLiteral("0"));
    QCOMPARE(g_listChainVenue, QStringList{venue});
    QCOMPARE(Ini::EasyIni(shell.iniPath(), 2).value("LOGIN", "ID").toString(), kPhone);
    QCOMPARE(count("select count(*) from statement"), 1);
    // The login is recorded, and the record is queued for the mirror.
    QCOMPARE(count("select count(*) from adminLoginLog where status = 1 and admin_id = 1 and tel = '" + kPhone + "'"), 1);
    QCOMPARE(count("select count(*) from sql where value like 'insert into mirt_sync_adminLoginLog(%'"), 1);
    QCOMPARE(shell.checkRootPwd(kSecret).value("status").toInt(), 200);
    QCOMPARE(shell.checkRootPwd("nope").value("status").toInt(), 400);

    // The login screen's account list carries the accounts, never their passwords.
    const QJsonObject admins = shell.adminList();
    QCOMPARE(admins.value("status").toInt(), 200);
    QCOMPARE(admins.value("data").toObject().value("0").toObject().value("account").toString(), kPhone);
    QVERIFY(!QJsonDocument(admins).toJson().contains("password"));
    QVERIFY(!QJsonDocument(admins).toJson().contains(kSecret.toUtf8()));
}

void InitializeTest::loginRefused_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("message");

    QTest::newRow("wrong password") << kPhone << "wrong" << 1 << "密码错误";
    QTest::newRow("empty password") << kPhone << "" << 0 << "密码错误";
    QTest::newRow("unknown account") << "13999999999" << kSecret << 1 << "账号不存在";
    QTest::newRow("quote in account") << "x' or '1'='1" << "" << 1 << "账号不存在";
    QTest::newRow("re-login without password from the page") << kPhone << "" << 2 << "登录方式无效";
}

void InitializeTest::loginRefused()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(int, login);
    QFETCH(QString, message);
    startRegistered();
    g_strLoginAccount = "before";
    g_strLastLoginAccount = "before-last";
    g_strAdminId = "77";
    g_strIsChain = "2";
    g_strOperatorName = "someone";
    const int stadiumRows = count("select count(*) from stadium");

    Initialize page(nullptr, 0);
    const QJsonObject reply = page.login(account, password, login);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(g_strLoginAccount, QStringLiteral("before"));
    QCOMPARE(g_strLastLoginAccount, QStringLiteral("before-last"));
    QCOMPARE(g_strAdminId, QStringLiteral("77"));
    QCOMPARE(g_strIsChain, QStringLiteral("2"));
    QCOMPARE(g_strOperatorName, QStringLiteral("someone"));
    QCOMPARE(count("select count(*) from stadium"), stadiumRows);
    QVERIFY(!reply.contains("admin"));
}

// A venue's file with its tables but no account table: the login screen's list and the login
// both say why no one can get in (the list once showed one account named "undefined").
void InitializeTest::aFileWithoutAccountsSaysWhy()
{
    startRegistered();
    QSqlQuery q(g_dbLocal);
    // Set aside rather than dropped: the next tests start on the same file.
    QVERIFY(q.exec("alter table admin rename to admin_aside"));
    const auto back = qScopeGuard([] { QSqlQuery(g_dbLocal).exec("alter table admin_aside rename to admin"); });
    const QString why
        = QStringLiteral("本地数据库缺少账号表（admin），无法登录：请恢复数据库备份或联系服务商");
    Initialize page(nullptr, 0);
    const QJsonObject admins = page.adminList();
    QCOMPARE(admins.value("status").toInt(), 400);
    QCOMPARE(admins.value("message").toString(), why);
    QVERIFY(!admins.contains("data"));
    const QJsonObject reply = page.login(kPhone, kSecret, 1);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), why);
    QCOMPARE(remoteLogin(kPhone, kSecret).value("message").toString(), QStringLiteral("账号或密码错误"));
}

void InitializeTest::passwordGuessesLockTheAccount()
{
    startRegistered();
    SystemClock::pin(QDateTime(QDate(2030, 5, 10), QTime(12, 0)));
    Initialize page(nullptr, 0);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200); // refusals of earlier tests forgotten
    for (int i = 0; i < 5; ++i)
        QCOMPARE(page.login(kPhone, "guess" + QString::number(i), 1).value("message").toString(), QStringLiteral("密码错误"));

    // Locked for five minutes at every entry, even with the right password.
    const QString locked = QStringLiteral("密码错误次数过多，请5分钟后再试");
    QCOMPARE(page.login(kPhone, kSecret, 1).value("message").toString(), locked);
    QCOMPARE(remoteLogin(kPhone, kSecret).value("message").toString(), locked);
    SystemClock::advance(299 * 1000);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("message").toString(), locked);
    SystemClock::advance(2 * 1000);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    // A success starts the count again.
    for (int i = 0; i < 4; ++i)
        page.login(kPhone, "guess", 1);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    SystemClock::release();
}

void InitializeTest::aRemoteLoginOnlyChecksTheAccount()
{
    startRegistered();
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("insert into admin (id, account, password, name, role_id, status, type) "
                   "values (2, 'cashier2', 'pw2', '收银二', 1, 1, 1)"));
    Initialize shell(nullptr, 1);
    QCOMPARE(shell.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    const QString operatorName = g_strOperatorName;

    // Another terminal cannot tell an unknown account from a wrong password.
    const QJsonObject unknown = remoteLogin("13999999999", "x");
    const QJsonObject wrong = remoteLogin("cashier2", "x");
    QCOMPARE(unknown.value("status").toInt(), 400);
    QCOMPARE(unknown.value("message").toString(), QStringLiteral("账号或密码错误"));
    QCOMPARE(wrong.value("message").toString(), unknown.value("message").toString());

    // A good remote login answers, and the counter stays logged in as it was.
    const QJsonObject good = remoteLogin("cashier2", "pw2");
    QCOMPARE(good.value("status").toInt(), 200);
    QVERIFY(!QJsonDocument(good).toJson().contains("pw2"));
    QCOMPARE(g_strLoginAccount, kPhone);
    QCOMPARE(g_strLastLoginAccount, kPhone);
    QCOMPARE(g_strAdminId, QStringLiteral("1"));
    QCOMPARE(g_strOperatorName, operatorName);
    QCOMPARE(Ini::EasyIni(shell.iniPath(), 2).value("LOGIN", "ID").toString(), kPhone);
}

void InitializeTest::remoteGuessesLockOnlyTheirDoor()
{
    startRegistered();
    SystemClock::pin(QDateTime(QDate(2030, 6, 10), QTime(12, 0)));
    // Each guess waits for the account's wait to end (the guesses of every remote door count).
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(remoteLogin(kPhone, "guess" + QString::number(i)).value("message").toString(),
            QStringLiteral("账号或密码错误"));
        SystemClock::advance(4 * 1000);
    }
    QCOMPARE(remoteLogin(kPhone, kSecret).value("message").toString(),
        QStringLiteral("密码错误次数过多，请5分钟后再试"));
    // The owner still logs in at the counter, and at another app terminal.
    Initialize page(nullptr, 0);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    QCOMPARE(remoteLogin(kPhone, kSecret, "app-2").value("status").toInt(), 200);
    SystemClock::advance(301 * 1000);
    QCOMPARE(remoteLogin(kPhone, kSecret).value("status").toInt(), 200);

    // Guesses spread over accounts are slowed at their terminal: after ten, even a right
    // password waits there, while other terminals log in.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(
            remoteLogin(QString("1390000%1").arg(1000 + i), "guess", "app-3").value("message").toString(),
            QStringLiteral("账号或密码错误"));
    QCOMPARE(remoteLogin(kPhone, kSecret, "app-3").value("message").toString(),
        QStringLiteral("密码错误次数过多，请5分钟后再试"));
    QCOMPARE(remoteLogin(kPhone, kSecret, "app-4").value("status").toInt(), 200);
    SystemClock::advance(301 * 1000);
    QCOMPARE(remoteLogin(kPhone, kSecret, "app-3").value("status").toInt(), 200);
    SystemClock::release();
}

// A relayed request names its own terminal id: guesses spread over as many ids as there are
// guesses wait longer and longer, then lock the account for every remote door, never for the
// counter's own login.
void InitializeTest::guessesOverManyTerminalsLockTheAccount()
{
    startRegistered();
    SystemClock::pin(QDateTime(QDate(2030, 7, 10), QTime(12, 0)));
    const QString wrong = QStringLiteral("账号或密码错误");
    const QString slowed = PasswordAttempts::slowedMessage();
    const QString locked = QStringLiteral("密码错误次数过多，远程登录已锁定，请1小时后再试");
    const auto terminal = [](int i) {
        // Over the websocket and through the page's relay by turns.
        const QString id = QStringLiteral("claimed-%1").arg(i);
        return i % 2 ? RemoteCaller::relayedClientId(id) : id;
    };

    // Right after the third wrong password even the right one waits.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(remoteLogin(kPhone, "guess", terminal(i)).value("message").toString(), wrong);
    QCOMPARE(remoteLogin(kPhone, kSecret, terminal(100)).value("message").toString(), slowed);

    // Thirty guesses from thirty terminals, each sent as soon as the account lets it.
    int waited = 0;
    QStringList answers;
    for (int i = 3; i < 30; ++i) {
        QString answer;
        while ((answer = remoteLogin(kPhone, "guess", terminal(i)).value("message").toString()) == slowed) {
            SystemClock::advance(1000);
            ++waited;
        }
        answers << answer;
    }
    QCOMPARE(waited, 1 + 2 + 4 + 8 + 16 + 32 + 64);
    const int counted = PasswordAttempts::kAccountRefusals - 3;
    QCOMPARE(answers.size(), 27);
    QCOMPARE(answers.mid(0, counted).count(wrong), counted);
    QCOMPARE(answers.mid(counted).count(locked), 27 - counted);

    // Locked for the remote doors, the right password included, from a terminal never seen.
    QCOMPARE(remoteLogin(kPhone, kSecret, terminal(200)).value("message").toString(), locked);
    QCOMPARE(remoteLogin(kPhone, kSecret, terminal(201)).value("message").toString(), locked);
    // The counter's own login is not a remote door.
    Initialize page(nullptr, 0);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    // The lock ends after its hour.
    SystemClock::advance(qint64(PasswordAttempts::kAccountLockSeconds) * 1000);
    QCOMPARE(remoteLogin(kPhone, kSecret, terminal(202)).value("status").toInt(), 200);
}

// More made-up accounts from new terminal ids than the table of counts keeps, sent once the
// account's last wait ran out: the account's own count stays, and its tenth wrong guess locks it.
// A login the page relays from the app waits for the cloud off the cashier's thread: the relay's
// call returns at once, the page's next call is answered while the cloud still holds its answer
// (not inside the login's wait), and the login's reply follows under the number the page was
// given. A wrong password needs no cloud and is answered at once, as before.
void InitializeTest::aRelayedLoginHoldsNotThePage()
{
    startRegistered();
    RemoteCommands::fill(Remote::CommandTable::instance());
    g_bHasRemoteClient = true;
    SlowCloudHttp cloud(-1);
    const quint16 port = cloud.start();
    QVERIFY(port != 0);
    const QString cloudUrl = std::exchange(g_strCloudUrl, QStringLiteral("http://127.0.0.1:%1/").arg(port));
    const auto restore = qScopeGuard([&] { g_strCloudUrl = cloudUrl; });
    const auto relayed = [](const QString &password) {
        return QJsonObject { { "method", "initialize,logins" },
            { "body", QJsonObject { { "0", kPhone }, { "1", password }, { "2", 1 } } },
            { "extra", QJsonObject { { "room", g_strStadiumId }, { "server", 3 }, { "id", "app-r" } } } };
    };

    PoolTable relay;
    QStringList order;
    QJsonObject later;
    connect(&relay, &PoolTable::relayAnswered, this, [&](const QJsonObject &reply) {
        order << "login answered";
        later = reply;
    });
    const QJsonObject wrong = relay.syncData(relayed("x"));
    QCOMPARE(wrong.value("message").toString(), QStringLiteral("账号或密码错误"));
    QCOMPARE(cloud.asked(), 0);

    // The page's next call comes on the next turn of the loop; the cloud answers only after it.
    QTimer::singleShot(0, this, [&] {
        order << (Initialize::instance().adminList().value("status").toInt() == 200 ? "page answered"
                                                                                    : "page refused");
        cloud.release();
    });
    const QJsonObject now = relay.syncData(relayed(kSecret));
    order << "relay returned";
    QTRY_VERIFY(order.contains("page answered"));
    // The relay's call was over before the page's call ran: nothing of the login held the thread.
    QCOMPARE(order, (QStringList { "relay returned", "page answered" }));
    QTRY_VERIFY_WITH_TIMEOUT(!later.isEmpty(), 10000);
    QCOMPARE(order, (QStringList { "relay returned", "page answered", "login answered" }));
    QCOMPARE(cloud.asked(), 1);
    QVERIFY(now.value("answerLater").toInt() > 0);
    QCOMPARE(later.value("answerOf"), now.value("answerLater"));
    QCOMPARE(later.value("status").toInt(), 200);
    QCOMPARE(later.value("message").toString(), QStringLiteral("登录成功"));
    QCOMPARE(later.value("client_id").toString(), RemoteCaller::relayedClientId("app-r"));
    QVERIFY(!QJsonDocument(later).toJson().contains(kSecret.toUtf8()));
    QVERIFY(RemoteCaller::session(RemoteCaller::relayedClientId("app-r")).has_value());
    RemoteCaller::closeAllSessions();
}

void InitializeTest::madeUpNamesLeaveTheAccountsCount()
{
    startRegistered();
    SystemClock::pin(QDateTime(QDate(2030, 8, 10), QTime(12, 0)));
    const QString wrong = QStringLiteral("账号或密码错误");
    const QString slowed = PasswordAttempts::slowedMessage();
    const QString locked = QStringLiteral("密码错误次数过多，远程登录已锁定，请1小时后再试");
    for (int i = 0; i < PasswordAttempts::kAccountRefusals - 1; ++i) {
        QString answer;
        while (
            (answer = remoteLogin(kPhone, "guess", QStringLiteral("t-%1").arg(i)).value("message").toString())
            == slowed)
            SystemClock::advance(1000);
        QCOMPARE(answer, wrong);
    }
    SystemClock::advance(qint64(PasswordAttempts::kLongestWait) * 1000);

    Remote::CommandTable table;
    RemoteCommands::fill(table);
    WebsocketC client(&table);
    g_bHasRemoteClient = true;
    for (int i = 0; i <= PasswordAttempts::kMaxKept; ++i) {
        const QJsonObject made { { "0", QStringLiteral("made-up-%1").arg(i) }, { "1", "x" }, { "2", 1 } };
        const QJsonObject reply = client.fsend(
            "initialize", "logins", made, WebsocketC::App, QStringLiteral("new-%1").arg(i), true);
        if (reply.value("message").toString() != wrong)
            QFAIL(qPrintable(QStringLiteral("made-up name %1: ").arg(i) + reply.value("message").toString()));
    }

    QCOMPARE(remoteLogin(kPhone, "guess", "t-last").value("message").toString(), wrong);
    QCOMPARE(remoteLogin(kPhone, kSecret, "t-right").value("message").toString(), locked);
    // A made-up name's own terminal still counts for itself: ten guesses there lock it.
    for (int i = 0; i < PasswordAttempts::kMaxTerminalRefusals; ++i)
        remoteLogin(QStringLiteral("made-up-again-%1").arg(i), "x", "one-terminal");
    QCOMPARE(remoteLogin(kPhone, kSecret, "one-terminal").value("message").toString(),
        QStringLiteral("密码错误次数过多，请5分钟后再试"));
}

void InitializeTest::theAccountsCountHoldsAcrossARestart_data()
{
    QTest::addColumn<int>("before"); // wrong remote guesses before the restart
    QTest::addColumn<int>("idleSeconds"); // time between the last guess and the restart
    QTest::addColumn<int>("after"); // wrong remote guesses after it
    QTest::addColumn<bool>("locked"); // the right password is then refused as locked
    const int limit = PasswordAttempts::kAccountRefusals;
    const int hour = PasswordAttempts::kAccountLockSeconds;
    QTest::newRow("restart after the first guess") << 1 << 0 << limit - 1 << true;
    QTest::newRow("restart in the waits") << limit - 1 << 0 << 1 << true;
    QTest::newRow("restart while locked") << limit << 0 << 0 << true;
    QTest::newRow("restart twice, the lock hour almost over") << limit << hour - 60 << 0 << true;
    QTest::newRow("restart once the lock hour is over") << limit << hour + 1 << 0 << false;
}

// The program started again between wrong remote guesses at an account: the account still locks
// at its tenth wrong guess, a lock stays for its hour, and a count whose hour is over is gone
// from the file at the start.
void InitializeTest::theAccountsCountHoldsAcrossARestart()
{
    QFETCH(int, before);
    QFETCH(int, idleSeconds);
    QFETCH(int, after);
    QFETCH(bool, locked);
    startRegistered();
    QVERIFY(LocalSql::run("delete from passwordRefusal")); // counts of earlier cases
    PasswordAttempts::clear();
    SystemClock::pin(QDateTime(QDate(2030, 9, 10), QTime(12, 0)));
    const QString wrong = QStringLiteral("账号或密码错误");
    const QString slowed = PasswordAttempts::slowedMessage();
    const QString lockedText = QStringLiteral("密码错误次数过多，远程登录已锁定，请1小时后再试");
    int guess = 0;
    const auto guesses = [&](int n) {
        for (int i = 0; i < n; ++i, ++guess) {
            QString answer;
            // Each from a terminal of its own: only the account's own count holds them.
            while ((answer = remoteLogin(kPhone, "guess", QStringLiteral("r-%1").arg(guess))
                                 .value("message")
                                 .toString())
                == slowed)
                SystemClock::advance(1000);
            QCOMPARE(answer, wrong);
        }
    };
    guesses(before);
    if (QTest::currentTestFailed())
        return;
    if (idleSeconds > PasswordAttempts::kAccountLockSeconds) {
        SystemClock::advance(qint64(idleSeconds) * 1000);
        restart();
        QCOMPARE(LocalSql::column("select count(*) from passwordRefusal"), QStringList { "0" });
    } else if (idleSeconds > 0) {
        restart();
        SystemClock::advance(qint64(idleSeconds) * 1000);
        restart();
    } else {
        restart();
    }
    guesses(after);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject right = remoteLogin(kPhone, kSecret, "r-right");
    if (locked)
        QCOMPARE(right.value("message").toString(), lockedText);
    else
        QCOMPARE(right.value("status").toInt(), 200);
}

void InitializeTest::theAppWorksWithTheRightsOfItsLogin()
{
    startRegistered();
    RemoteCaller::closeAllSessions();
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("insert or ignore into permission (id, channel, url, name, type) values "
                   "(1, 'page', 'trade', '营业', 1), (58, 'page', 'setUp', '设置', 1)"));
    QVERIFY(q.exec("insert into role (id, name) values (3, '服务员')"));
    QVERIFY(q.exec("insert into adminPermission (type, permission_id, r_u_id) "
                   "select 1, id, 3 from permission where url = 'trade'"));
    QVERIFY(q.exec("insert into admin (id, account, password, name, role_id, status, type, eraseMaxLimit) "
                   "values (3, 'waiter3', 'pw3', '服务三', 3, 1, 1, 5)"));
    // The refusal names the right the login lacks.
    const QString noRight = QStringLiteral("您无此操作权限：需要“设置”权限，请联系管理员开通");
    const auto prices = [] { return fromApp("charge", "chargeUpdates", QJsonObject { { "id", 999 } }); };
    const auto discounts = [] { return fromApp("poolTable", "todayEntireDiscounts", QJsonObject()); };

    QCOMPARE(discounts().value("message").toString(), QStringLiteral("请先登录"));
    QCOMPARE(remoteLogin("waiter3", "pw3").value("status").toInt(), 200);
    QCOMPARE(discounts().value("message").toString(), QStringLiteral("查询成功"));
    QCOMPARE(prices().value("message").toString(), noRight);

    // A grant made while the app is logged in waits for its next login.
    QVERIFY(q.exec("insert into adminPermission (type, permission_id, r_u_id) "
                   "select 1, id, 3 from permission where url = 'setUp'"));
    QCOMPARE(prices().value("message").toString(), noRight);
    QCOMPARE(remoteLogin("waiter3", "pw3").value("status").toInt(), 200);
    QVERIFY(prices().value("message").toString() != noRight);

    // A refused login ends the terminal's session; so does the cloud's word that the terminals
    // are gone, but not a reconnect of this program's own link.
    QCOMPARE(remoteLogin("waiter3", "wrong").value("status").toInt(), 400);
    QCOMPARE(discounts().value("message").toString(), QStringLiteral("请先登录"));
    QCOMPARE(remoteLogin("waiter3", "pw3").value("status").toInt(), 200);
    WebsocketC::instance()->onConnecionClosed();
    QCOMPARE(discounts().value("message").toString(), QStringLiteral("查询成功"));
    WebsocketC::instance()->onTextMessageReceived(QStringLiteral(R"({"clientCount":0})"));
    QCOMPARE(discounts().value("message").toString(), QStringLiteral("请先登录"));
    // The counter's login is not the app's.
    QCOMPARE(g_strAdminId, QStringLiteral("1"));
}

void InitializeTest::dayChangeLogin()
{
    startRegistered();
    g_strLoginAccount = kPhone;
    const int logins = count("select count(*) from adminLoginLog");
    const QJsonObject reply = Initialize::instance().dayChangeLogin();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(g_strAdminId, QStringLiteral("1"));
    // The day change keeps the cashier logged in; it is no login of its own.
    QCOMPARE(count("select count(*) from adminLoginLog"), logins);
}

// Registration, a day's work and restarts, each followed by the upload: every mirror table of the
// cloud holds each row of the venue once.
void InitializeTest::theMirrorHoldsEachRowOnce()
{
    const auto upload = [] {
        Stadium stadium;
        for (int i = 0; i < 200 && count("select count(*) from sql") > 0; ++i)
            stadium.CloudSql();
        QCOMPARE(count("select count(*) from sql"), 0);
    };
    startRegistered();
    upload();
    QCOMPARE(Initialize(nullptr, 0).login(kPhone, kSecret, 1).value("status").toInt(), 200);
    Cashier cashier;
    QCOMPARE(
        cashier.createRole(QJsonObject { { "name", "夜班" }, { "permission", QJsonObject { { "0", 1 } } } })
            .value("status")
            .toInt(),
        200);
    upload();
    // A day of money: counter sales paid in cash and by a card, goods given back, the shift
    // handed over.
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    QVERIFY(LocalSql::runAll({ "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values "
                               "(5,'可乐',10,20,1),(6,'薯片',5,20,0)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,20,20,4),(9,6,1,20,20,2)",
        "insert into userMember (id,user_id,type,balance,integral,status,name) values "
        "(1,11,1,50,0,1,'张三')" }));
    const QString colas
        = R"("0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10})";
    const QString chips
        = R"("1":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":1,"unit_price":5})";
    const QJsonObject cashSale = Commodity().buyRecord(QJsonDocument::fromJson(
        QString(R"({"is_pay":1,"data":{%1,%2},"pay":{"0":{"money":25,"type":3}},"erase_price":0})")
            .arg(colas, chips)
            .toUtf8())
                                                           .object());
    QCOMPARE(cashSale.value("status").toInt(), 200);
    QCOMPARE(
        Commodity()
            .buyRecord(QJsonDocument::fromJson(
                QString(R"({"is_pay":1,"data":{%1},"pay":{},"erase_price":0,"member_id":1,"user_id":11})")
                    .arg(colas)
                    .toUtf8())
                           .object())
            .value("status")
            .toInt(),
        200);
    QCOMPARE(Orders()
                 .commoditySalesReturn(
                     QJsonObject { { "order_id", cashSale.value("order_id") }, { "commodity_id", 6 },
                         { "pay", QJsonObject { { "0", QJsonObject { { "money", 5 }, { "type", 3 } } } } } })
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(JobLogging()
                 .handover(QJsonObject { { "current", "店长" }, { "accept", "夜班" },
                     { "hand_in_money", "20" }, { "be_extant_money", 0 }, { "remark", "" }, { "print", 0 } })
                 .value("status")
                 .toInt(),
        200);
    upload();
    startUp();
    upload();
    startUp();
    upload();
    QCOMPARE(count("select count(*) from error where value like '云端拒绝同步%'"), 0);

    QStringList doubled;
    int checked = 0;
    {
        QSqlDatabase cloud = m_cloud.open("mirror-once");
        const QStringList tables = g_dbLocal.tables(QSql::Tables);
        for (const QString &table : tables) {
            if (!SyncQueue::isMirrored(table) || g_dbLocal.record(table).indexOf("id") < 0)
                continue;
            QSqlQuery q(cloud);
            if (!q.exec("select count(*), count(distinct id) from `mirt_sync_" + table
                    + "` where stadium_id = " + g_strStadiumId)
                || !q.next())
                continue;
            ++checked;
            if (q.value(0).toInt() != q.value(1).toInt())
                doubled << table + ": " + q.value(0).toString() + " rows, " + q.value(1).toString() + " ids";
        }
        QSqlQuery settings(cloud);
        QVERIFY(
            settings.exec("select count(*) from mirt_sync_stadiumSeting where stadium_id = " + g_strStadiumId)
            && settings.next());
        QCOMPARE(settings.value(0).toInt(), count("select count(*) from stadiumSeting"));
        // The day's money reached the mirror.
        for (const char *table :
            { "orders", "payRecord", "userBuyRecord", "memberCardUseRecord", "jobLogging" }) {
            QSqlQuery rows(cloud);
            QVERIFY(rows.exec(QString("select count(*) from mirt_sync_%1 where stadium_id = %2")
                                  .arg(table, g_strStadiumId))
                && rows.next());
            QVERIFY2(rows.value(0).toInt() > 0, table);
        }
    }
    QSqlDatabase::removeDatabase("mirror-once");
    QVERIFY(checked > 50);
    QCOMPARE(doubled, QStringList());
}

// A registered venue with a catalogue, a role of four pages and a cashier account holding it.
// The role is made after the registration, as a new venue's owner makes it.
static qint64 seedCashierRole()
{
    // The owner sets the venue up at the counter.
    Initialize(nullptr, 0).login(kPhone, kSecret, 1);
    QSqlQuery q(g_dbLocal);
    q.exec("insert or ignore into permissionType (id,name) values (1,'页面'),(2,'操作')");
    q.exec("insert or ignore into permission (id,channel,url,name,type) values (1,'page','trade','营业',1),"
           "(2,'page','pooltableorder','桌台挂单',1),(3,'page','commodityorder','商品挂单',1),"
           "(4,'page','assistantorder','助教挂单',1),(16,'page','applyRecord','审批记录',1),"
           "(58,'page','setUp','设置',1),(101,'page','erasePrice','抹零',2),"
           "(102,'page','unlimitedDiscounts','不限折扣',2)");
    Cashier cashier;
    cashier.createRole(QJsonObject { { "name", "收银员" },
        { "permission", QJsonObject { { "0", 1 }, { "1", 2 }, { "2", 3 }, { "3", 4 } } } });
    const qint64 role = count("select id from role where name = '收银员'");
    cashier.createAdmin(QJsonObject { { "account", kCashier }, { "password", kCashierSecret },
        { "repPassword", kCashierSecret }, { "name", "小王" }, { "role_id", role } });
    return role;
}

void InitializeTest::loginRightsFollowTheAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("ownGrants");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<bool>("administrator");

    const QStringList pages { "trade", "pooltableorder", "commodityorder", "assistantorder" };
    QTest::newRow("the owner holds every permission")
        << kPhone << kSecret << QJsonObject()
        << (pages + QStringList { "applyRecord", "setUp", "erasePrice", "unlimitedDiscounts" }) << true;
    QTest::newRow("a cashier holds his role's four pages")
        << kCashier << kCashierSecret << QJsonObject() << pages << false;
    QTest::newRow("and what was granted to his account")
        << kCashier << kCashierSecret << QJsonObject { { "0", 101 } }
        << (pages + QStringList { "erasePrice" }) << false;
}

void InitializeTest::loginRightsFollowTheAccount()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QJsonObject, ownGrants);
    QFETCH(QStringList, held);
    QFETCH(bool, administrator);
    startRegistered();
    const qint64 role = seedCashierRole();
    // The owner's role is a row of its own; the venue's first role takes another id.
    QCOMPARE(count("select count(*) from role where id = 1 and name = '超级管理员'"), 1);
    QVERIFY(role > 1);
    QCOMPARE(count("select role_id from admin where id = 1"), 1);
    const qint64 cashierId = count("select id from admin where account = '" + kCashier + "'");
    Cashier().updateAdminPermission(QJsonObject { { "id", cashierId }, { "permission", ownGrants } });

    Initialize page(nullptr, 0);
    const QJsonObject reply = page.login(account, password, 1);
    QCOMPARE(reply.value("status").toInt(), 200);
    QStringList checked = checkedUrls(reply);
    checked.sort();
    QStringList expected = held;
    expected.sort();
    QCOMPARE(checked, expected);
    QCOMPARE(RolePermissions::operatorIsAdministrator(), administrator);
    QCOMPARE(g_bUnlimitedDiscount, administrator);
    for (const QString url : { "trade", "setUp", "applyRecord", "erasePrice", "unlimitedDiscounts" })
        QCOMPARE(RolePermissions::operatorHolds(url), held.contains(url));
    // The owner's row reads his role in the account list.
    const QJsonObject owner = Cashier().showAdmin({}).value("data").toObject().value("0").toObject();
    QCOMPARE(owner.value("role_name").toString(), QStringLiteral("超级管理员"));
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    Cashier().updateAdminPermission(QJsonObject { { "id", cashierId }, { "permission", QJsonObject() } });
}

void InitializeTest::aChangedRoleAppliesAtTheNextLogin()
{
    startRegistered();
    const qint64 role = seedCashierRole();
    Initialize page(nullptr, 0);
    QCOMPARE(page.login(kCashier, kCashierSecret, 1).value("status").toInt(), 200);
    QVERIFY(RolePermissions::operatorHolds("trade"));

    // Narrowed to one page (by the owner, from the app): the role editor shows just that one, the
    // logged-in cashier keeps what he logged in with until he logs in again.
    Cashier cashier;
    QCOMPARE(remoteLogin(kPhone, kSecret).value("status").toInt(), 200);
    QCOMPARE(fromApp("cashier", "updateRoles",
                 QJsonObject { { "id", role }, { "permission", QJsonObject { { "0", 2 } } } })
                 .value("status")
                 .toInt(),
        200);
    QStringList ticked;
    const QJsonObject groups = cashier.showRole(role).value("data").toObject();
    for (const QJsonValue &group : groups)
        for (const QJsonValue &p : group.toObject().value("permission").toObject())
            if (p.toObject().value("checked").toBool())
                ticked << p.toObject().value("url").toString();
    QCOMPARE(ticked, QStringList { "pooltableorder" });
    QVERIFY(RolePermissions::operatorHolds("trade"));

    const QJsonObject again = page.login(kCashier, kCashierSecret, 1);
    QCOMPARE(checkedUrls(again), QStringList { "pooltableorder" });
    QVERIFY(!RolePermissions::operatorHolds("trade"));
    QVERIFY(RolePermissions::operatorHolds("pooltableorder"));
    // The owner still holds everything.
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    QVERIFY(RolePermissions::operatorHolds("trade"));
    QCOMPARE(cashier
                 .updateRole(QJsonObject { { "id", role },
                     { "permission", QJsonObject { { "0", 1 }, { "1", 2 }, { "2", 3 }, { "3", 4 } } } })
                 .value("status")
                 .toInt(),
        200);
}

// As venues registered before stand: the first role the owner made took id 1 beside the full set
// stored for him, so its cashiers logged in as administrators.
static bool giveTheOwnersIdTo(qint64 role)
{
    QSqlQuery q(g_dbLocal);
    for (const QString &sql : { QStringLiteral("delete from role where id = 1"),
             "update role set id = 1 where id = " + QString::number(role),
             "update adminPermission set r_u_id = 1 where type = 1 and r_u_id = " + QString::number(role),
             "update admin set role_id = 1 where account = '" + kCashier + "'" })
        if (!q.exec(sql))
            return false;
    return true;
}

void InitializeTest::aVenueWhoseFirstRoleTookTheOwnersIdIsMended()
{
    startRegistered();
    const qint64 role = seedCashierRole();
    QVERIFY(giveTheOwnersIdTo(role));

    Initialize page(nullptr, 0);
    const QJsonObject reply = page.login(kCashier, kCashierSecret, 1);
    QCOMPARE(reply.value("status").toInt(), 200);
    QStringList checked = checkedUrls(reply);
    checked.sort();
    QCOMPARE(checked, (QStringList { "assistantorder", "commodityorder", "pooltableorder", "trade" }));
    QVERIFY(!RolePermissions::operatorIsAdministrator());
    QVERIFY(!g_bUnlimitedDiscount);
    const qint64 moved = count("select id from role where name = '收银员'");
    QVERIFY(moved > 1);
    QCOMPARE(count("select role_id from admin where account = '" + kCashier + "'"), moved);
    QCOMPARE(count("select count(*) from role where id = 1 and name = '超级管理员'"), 1);
    QCOMPARE(count("select role_id from admin where id = 1"), 1);
    QVERIFY(count("select count(*) from sql where value like '%mirt_sync_role%'") > 0);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    QVERIFY(RolePermissions::operatorIsAdministrator());
}

// The same venue, with the mend refused part-way (the accounts cannot be moved): none of it
// stays, the cashier is not let in on the role he shares with the owner, and the owner is.
void InitializeTest::aMendThatFailsLetsOnlyTheOwnerIn_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("the owner") << kPhone << kSecret << 200 << "登录成功";
    QTest::newRow("the cashier") << kCashier << kCashierSecret << 400 << "登录失败，请重试";
}

void InitializeTest::aMendThatFailsLetsOnlyTheOwnerIn()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, message);
    startRegistered();
    const qint64 role = seedCashierRole();
    QVERIFY(giveTheOwnersIdTo(role));
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("create temp trigger refuseRoleMove before update of role_id on admin "
                   "begin select raise(abort, 'refused'); end"));
    const auto roles = [] {
        return LocalSql::column("select id || ':' || name from role order by id")
            + LocalSql::column("select type || ':' || permission_id || ':' || r_u_id from adminPermission "
                               "order by type, r_u_id, permission_id")
            + LocalSql::column("select count(*) from sql where value like '%mirt_sync_role%' "
                               "or value like '%mirt_sync_adminPermission%' or value like '%update admin %'");
    };
    const QStringList before = roles();
    g_strRoleId.clear();

    Initialize page(nullptr, 0);
    const QJsonObject reply = page.login(account, password, 1);
    QVERIFY(q.exec("drop trigger refuseRoleMove"));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(roles(), before);
    QCOMPARE(RolePermissions::operatorIsAdministrator(), status == 200);
    if (status == 200)
        QCOMPARE(checkedUrls(reply).size(), count("select count(*) from permission"));
    // Mended at the next login.
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    QCOMPARE(count("select count(*) from role where id = 1 and name = '超级管理员'"), 1);
}

void InitializeTest::businessDayMaintenance_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("businessDate");

    QTest::newRow("before opening: yesterday") << "2030-05-10 09:30:00" << "2030-05-09";
    QTest::newRow("at opening: today") << "2030-05-10 10:00:00" << "2030-05-10";
}

void InitializeTest::businessDayMaintenance()
{
    QFETCH(QString, now);
    QFETCH(QString, businessDate);
    startRegistered();
    g_strOpenTime = "10";
    SystemClock::pin(QDateTime::fromString(now, "yyyy-MM-dd hh:mm:ss"));
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("delete from statement"));
    QVERIFY(q.exec("delete from userMember"));
    QVERIFY(q.exec("delete from billingRecord"));
    QVERIFY(q.exec("delete from memberBindingOrder"));
    // A term card that ended yesterday, bound to an open session; and a valid one bound to a
    // session that started before today.
    QVERIFY(q.exec("insert into userMember (id, type, status, end_time) values (1, 4, 1, '2030-05-09 23:59:59')"));
    QVERIFY(q.exec("insert into userMember (id, type, status, end_time) values (2, 4, 1, '2030-06-30 23:59:59')"));
    QVERIFY(q.exec("insert into billingRecord (id, type, order_id, start, member_id, member_type) values "
                   "(1, 0, 501, '2030-05-10 08:00:00', 1, 4), (2, 0, 502, '2030-05-09 20:00:00', 2, 4), "
                   "(3, 0, 503, '2030-05-10 00:30:00', 2, 4)"));
    QVERIFY(q.exec("insert into memberBindingOrder (id, order_id, member_id) values (1, 501, 1), (2, 502, 2), (3, 503, 2)"));

    Initialize page(nullptr, 0);
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    QCOMPARE(count("select count(*) from statement where date = '" + businessDate + "'"), 1);
    QCOMPARE(count("select count(*) from statement"), 1);
    QCOMPARE(count("select status from userMember where id = 1"), 0);
    QCOMPARE(count("select status from userMember where id = 2"), 1);
    QCOMPARE(count("select member_id from billingRecord where id = 1"), 0);
    QCOMPARE(count("select member_id from billingRecord where id = 2"), 0);
    QCOMPARE(count("select member_id from billingRecord where id = 3"), 2);
    QCOMPARE(count("select group_concat(id) from memberBindingOrder"), 3);

    // A second login of the same business day does no maintenance again.
    QVERIFY(q.exec("update billingRecord set member_id = 1 where id = 1"));
    QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
    QCOMPARE(count("select count(*) from statement"), 1);
    QCOMPARE(count("select member_id from billingRecord where id = 1"), 1);
}

void InitializeTest::timerDayRowIsItsBusinessDay_data()
{
    QTest::addColumn<QString>("closeTime");
    QTest::newRow("open 10 to 02") << "02";
    QTest::newRow("open 10 to 22") << "22";
}

// The sync timer's refresh of the newest day row reads its business day as every statement does:
// from the opening hour to the next opening (the night after a 02:00 close included; nothing of
// the next date's day for a venue closing at 22:00). The row then equals the day's own statement.
void InitializeTest::timerDayRowIsItsBusinessDay()
{
    QFETCH(QString, closeTime);
    startRegistered();
    g_strOpenTime = "10";
    g_strCloseTime = closeTime;
    g_bCloseNextDay = BusinessDay::closesNextDay(10, closeTime.toInt());
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    // Cash paid on each side of the business day of 14 December, one order each: 1 before it,
    // 2 + 4 + 8 + 16 within it (the last just before the next opening), 32 and 64 after it.
    QStringList rows { "delete from statement", "delete from orders", "delete from payRecord",
        "update stadium set openTime = '10', closeTime = '" + closeTime + "'",
        "insert into statement (id, date) values (1, '2026-12-13'), (2, '2026-12-14')" };
    const QStringList paid { "2026-12-14 09:59:59", "2026-12-14 10:00:00", "2026-12-14 23:00:00",
        "2026-12-15 03:00:00", "2026-12-15 09:59:59", "2026-12-15 10:00:00", "2026-12-15 20:00:00" };
    for (int i = 0; i < paid.size(); ++i)
        rows << QString("insert into orders (id, type, status, is_free, pay_price, pay_time) values "
                        "(%1, 1, 1, 0, %2, '%3')")
                    .arg(i + 1)
                    .arg(1 << i)
                    .arg(paid.at(i))
             << QString("insert into payRecord (billing_record_id, type, pay_type, status, money, date) "
                        "values (%1, 1, 3, 0, %2, '%3')")
                    .arg(i + 1)
                    .arg(1 << i)
                    .arg(paid.at(i));
    QVERIFY(LocalSql::runAll(rows));

    QVERIFY(Initialize(nullptr, 0).CloudSql(0));
    const QString row = "select poolOrderNumber || '|' || cashPay from statement where id = 2";
    QCOMPARE(LocalSql::column(row), QStringList { "4|30.0" });
    const QJsonObject day = Statement()
                                .business(QJsonObject { { "type", 0 }, { "startTime", "2026-12-14" },
                                    { "endTime", "2026-12-14" } })
                                .value("data")
                                .toObject();
    QCOMPARE(day.value("cashPay").toVariant().toDouble(), 30.0);
    // The older row is left as it was.
    QCOMPARE(
        LocalSql::column("select coalesce(cashPay, 0) from statement where id = 1"), QStringList { "0" });
}

void InitializeTest::versionDetection_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("serverUsed");
    QTest::addColumn<QString>("settingsFile");
    QTest::addColumn<QString>("message");

    QTest::newRow("venue not registered") << false << 0 << "" << "请先注册场馆";
    QTest::newRow("production") << true << 0 << "/setting.ini" << "版本检测成功";
    QTest::newRow("test environment") << true << 1 << "/settingTest.ini" << "版本检测成功";
}

void InitializeTest::versionDetection()
{
    QFETCH(bool, registered);
    QFETCH(int, serverUsed);
    QFETCH(QString, settingsFile);
    QFETCH(QString, message);
    startRegistered();
    QFile::remove(m_dir->filePath("setting.ini"));
    QFile::remove(m_dir->filePath("settingTest.ini"));
    const QString venue = g_strStadiumId;
    if (!registered)
        g_strStadiumId = "0";
    g_nServerUsed = serverUsed;
    m_service->setLatestVersion(g_nAppVersion, false);

    Initialize page(nullptr, 0);
    QSignalSpy upTitle(&page, &Initialize::upTitle);
    const QJsonObject reply = page.versionDetection();
    g_strStadiumId = venue;
    g_nServerUsed = 0;
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(upTitle.count(), registered ? 1 : 0);
    if (!registered) {
        QVERIFY(!QFile::exists(m_dir->filePath("setting.ini")));
        return;
    }
    QSettings settings(m_dir->path() + settingsFile, QSettings::IniFormat);
    QCOMPARE(settings.value("upgrade/url").toString(),
             QStringLiteral("http://127.0.0.1:%1/api/version_update?version_type=qt&stadium_id=%2")
                 .arg(m_http.port())
                 .arg(venue));
}

void InitializeTest::firstLoginStoresNothingOnFailure_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("cloudStatement"); // an extra type-2 row of the cloud schema
    QTest::addColumn<int>("status");

    QTest::newRow("service refuses the password") << "wrong" << "" << 401;
    QTest::newRow("cloud statement of another shape") << kSecret << "DELETE FROM admin" << 400;
    QTest::newRow("cloud statement failing locally") << kSecret << "INSERT INTO admin (nosuch) VALUES (1)" << 400;
}

void InitializeTest::firstLoginStoresNothingOnFailure()
{
    QFETCH(QString, password);
    QFETCH(QString, cloudStatement);
    QFETCH(int, status);
    // The owner is known to the service.
    QCOMPARE(m_service->firstLogin(kPhone, kSecret).value("status").toInt(), 200);
    QSqlDatabase cloud = m_cloud.open("schema-edit");
    QSqlQuery edit(cloud);
    QVERIFY(edit.exec("delete from mirt_sync_alone_cloud_tables where id = 999999"));
    if (!cloudStatement.isEmpty()) {
        edit.prepare("insert into mirt_sync_alone_cloud_tables (id, type, parent_id, `key`, value) values (999999, 2, 0, 'admin', ?)");
        edit.addBindValue(cloudStatement);
        QVERIFY(edit.exec());
    }

    {
        TestAppDir fresh;
        pointAtCloud(fresh);
        startUp();
        QCOMPARE(g_strStadiumId.toLongLong(), 0);
        Initialize page(nullptr, 0);
        const QJsonObject reply = page.login(kPhone, password, 1);
        QVERIFY2(reply.value("status").toInt() == status, QJsonDocument(reply).toJson().constData());
        QCOMPARE(g_strStadiumId.toLongLong(), 0);
        QCOMPARE(count("select count(*) from stadium"), 0);
        QCOMPARE(count("select count(*) from admin"), 0);
        QCOMPARE(count("select count(*) from payType"), 0);
        QCOMPARE(count("select count(*) from sql"), 0);
        dropCloudConnection();
    }
    QVERIFY(edit.exec("delete from mirt_sync_alone_cloud_tables where id = 999999"));
    cloud.close();
    edit = QSqlQuery();
    cloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("schema-edit");
}

void InitializeTest::theOwnerTakesTheVenuesEraseLimit_data()
{
    QTest::addColumn<QJsonValue>("venueLimit"); // as the registration's answer names the venue's
    QTest::addColumn<QString>("ownerLimit"); // the owner's row once registered, and his login's

    QTest::newRow("the venue names 5.00") << QJsonValue(5) << "5.00";
    QTest::newRow("named as text") << QJsonValue("12.5") << "12.50";
    QTest::newRow("the venue names none") << QJsonValue() << "0.00";
}

// A venue registered on a new computer: the owner's account takes the erase limit of the venue's
// row, as every account of an earlier version was given it, and his login waives up to it.
void InitializeTest::theOwnerTakesTheVenuesEraseLimit()
{
    QFETCH(QJsonValue, venueLimit);
    QFETCH(QString, ownerLimit);
    // The service answers as it does, with the venue's limit in its venue row.
    HttpStandIn registration;
    registration.post("/api/initialize/logins", [&](const httplib::Request &req, httplib::Response &res) {
        QJsonObject answer = m_service->firstLogin(QString::fromStdString(req.get_param_value("phone")),
            QString::fromStdString(req.get_param_value("password")));
        QJsonArray venues = answer.value("stadium").toArray();
        QJsonObject venue = venues.at(0).toObject();
        if (!venueLimit.isNull())
            venue.insert("eraseMaxLimit", venueLimit);
        venues.replace(0, venue);
        answer.insert("stadium", venues);
        res.set_content(QJsonDocument(answer).toJson().toStdString(), "application/json");
    });
    QVERIFY(registration.start());
    {
        TestAppDir fresh;
        pointAtCloud(fresh);
        fresh.setConfig("ENV_PRODUCTION", "firstLoginUrl",
            QStringLiteral("http://127.0.0.1:%1").arg(registration.port()));
        startUp();
        Initialize page(nullptr, 0);
        QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
        QCOMPARE(
            LocalSql::column("select printf('%.2f', eraseMaxLimit) from admin"), QStringList { ownerLimit });
        startUp();
        QCOMPARE(page.login(kPhone, kSecret, 1).value("status").toInt(), 200);
        QCOMPARE(QString::number(g_dEraseMaxLimit, 'f', 2), ownerLimit);
        dropCloudConnection();
    }
    registration.stop();
}

QTEST_MAIN(InitializeTest)
#include "InitializeTest.moc"
