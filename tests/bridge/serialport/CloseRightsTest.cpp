#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/serialport/ChargedVenue.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString value(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// Who sends the close.
enum Sender {
    Counter, // the page, the counter's account (role 2 with the rights given)
    MiniProgram, // kind 2
    SmartScreen, // kind 4
    AppWithoutLogin, // kind 3, no session
    App, // kind 3, logged in with the rights given
};

const QString kNoRight = QStringLiteral("您无此操作权限");
const QStringList kAllRights { "trade", "unlimitedDiscounts", "erasePrice", "pooltableorder" };

} // namespace

// Who may settle a bill, and with what money: table 1 has played one hour at 60.00 (12:00, the
// clock pinned), and its close is sent by the counter's page, the customers' terminals and the
// app, through the dispatcher as they send it. A refused close answers 400 and leaves every
// table as it was; an accepted one settles as the rights allow.
class CloseRightsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void refused_data();
    void refused();
    void settled_data();
    void settled();

private:
    QJsonObject send(int sender, const QStringList &rights, const QJsonObject &request);

    std::unique_ptr<TestAppDir> m_dir;
    Remote::CommandTable m_table;
    std::unique_ptr<WebsocketC> m_client;
    MySerialPort m_port { nullptr, 0 };
};

static RegisterTestClass<CloseRightsTest> registered;

void CloseRightsTest::initTestCase()
{
    QVERIFY(openChargedVenue(m_dir));
    // A manual whole-bill discount the venue lists for today: 8折.
    QVERIFY(LocalSql::run("insert into entireDiscount (id,type,time,discount,is_auto,next_day) values "
                          "(4,1,'2026-12-14',0.8,0,0)"));
    RemoteCommands::fill(m_table);
    m_client = std::make_unique<WebsocketC>(&m_table);
}

void CloseRightsTest::init()
{
    for (const char *name : { "poolTable", "billingRecord", "orders", "payRecord", "income", "erase", "sql",
             "stopRecord", "billingEntireDiscountRecord", "message" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(name)));
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,comNumber,"
        "comChannel,fee_time,is_free) values (1,1,1,1,1,1,1,1,'2026-12-14 11:00:00',0)",
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,"
        "user_id) values (1,0,1,1,1,101,'2026-12-14 11:00:00','2026-12-14 12:00:00','',1,0)",
        "insert into orders (id,type,status) values (101,1,0)",
    }));
    g_bLightConfigured = true;
    g_nComStatus = 0;
    g_bHasRemoteClient = true;
    g_nPayVoice = 0;
    g_strIsChain = QStringLiteral("0");
    // The counter's account is a cashier: erase limit 100, so that an app's own limit shows.
    TestAppDir::logIn(5, 2, {}, 100);
    RemoteCaller::closeAllSessions();
}

void CloseRightsTest::cleanupTestCase()
{
    RemoteCaller::closeAllSessions();
    m_client.reset();
    SystemClock::release();
    m_dir.reset();
}

QJsonObject CloseRightsTest::send(int sender, const QStringList &rights, const QJsonObject &request)
{
    switch (Sender(sender)) {
    case Counter:
        g_listOperatorPermissions = rights;
        return m_port.switchLight(request);
    case MiniProgram:
        return m_client->fsend("serialPort", "switchLights", request, RemoteCaller::kMiniProgram, "m1", true);
    case SmartScreen:
        return m_client->fsend("serialPort", "switchLights", request, RemoteCaller::kSmartScreen, "s1", true);
    case AppWithoutLogin:
        return m_client->fsend("serialPort", "switchLights", request, RemoteCaller::kApp, "a1", true);
    case App:
        // Its own erase limit is 5, whatever the counter's.
        RemoteCaller::openSession("a1", RemoteCaller::Account { 6, 3, 5, false, rights });
        return m_client->fsend("serialPort", "switchLights", request, RemoteCaller::kApp, "a1", true);
    }
    return QJsonObject();
}

void CloseRightsTest::refused_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    const QString free = R"({"id":1,"type":0,"is_free":1})";
    const QString discount = R"({"id":1,"type":0,"entire_discount":0.01,"entire_id":77,)"
                             R"("pay":{"0":{"type":3,"money":"0.60"}}})";
    const QString erase = R"({"id":1,"type":0,"erase_price":10,"pay":{"0":{"type":3,"money":"50.00"}}})";
    const QString park = R"({"id":1,"type":0,"credit":1})";
    const QString online
        = R"({"id":1,"type":0,"pay":{"0":{"type":5,"money":"60.00","is_online_pay":1,"online_id":99}}})";
    const struct
    {
        const char *name;
        QString request;
    } money[] = { { "free", free }, { "discount 0.01", discount }, { "erase", erase }, { "parked", park },
        { "claimed online payment", online } };
    for (const auto &m : money) {
        QTest::addRow("mini-program, %s", m.name)
            << int(MiniProgram) << QStringList() << m.request << kNoRight;
        QTest::addRow("smart screen, %s", m.name)
            << int(SmartScreen) << QStringList() << m.request << kNoRight;
        QTest::addRow("app without login, %s", m.name)
            << int(AppWithoutLogin) << QStringList() << m.request << QStringLiteral("请先登录");
    }
    // Customers' terminals also through the page's relay, marked with their kind.
    QTest::newRow("page relaying the smart screen, free")
        << int(Counter) << kAllRights << R"({"id":1,"type":0,"is_free":1,"server":4})" << kNoRight;
    // Logged in without the right each needs.
    QTest::newRow("app, free without unlimitedDiscounts")
        << int(App) << QStringList { "trade" } << free << kNoRight;
    QTest::newRow("app, discount without unlimitedDiscounts")
        << int(App) << QStringList { "trade" } << discount << kNoRight;
    QTest::newRow("app, erase without erasePrice")
        << int(App) << QStringList { "trade" } << erase << kNoRight;
    QTest::newRow("app, parked without pooltableorder")
        << int(App) << QStringList { "trade" } << park << kNoRight;
    // The app's own erase limit (5), never the counter's (100).
    QTest::newRow("app, erase beyond its own limit")
        << int(App) << kAllRights << erase << QStringLiteral("支付金额不足，仍需支付5.00元");
    // A cashier role without the discount right settles at 0.5 neither at the counter nor remotely,
    // nor below the listed 8折 it names.
    const QString half = R"({"id":1,"type":0,"entire_discount":0.5,"pay":{"0":{"type":3,"money":"30.00"}}})";
    QTest::newRow("counter cashier, 0.5") << int(Counter) << QStringList { "trade" } << half << kNoRight;
    QTest::newRow("app cashier, 0.5") << int(App) << QStringList { "trade" } << half << kNoRight;
    QTest::newRow("counter cashier, 0.5 naming the listed 8折")
        << int(Counter) << QStringList { "trade" }
        << R"({"id":1,"type":0,"entire_discount":0.5,"entire_id":4,"pay":{"0":{"type":3,"money":"30.00"}}})"
        << kNoRight;
    // Pay lines: amounts and pay types.
    const QString bad = QStringLiteral("参数错误，请刷新后重新结账");
    QTest::newRow("overpaid by WeChat")
        << int(Counter) << kAllRights << R"({"id":1,"type":0,"pay":{"0":{"type":1,"money":"70.00"}}})"
        << QStringLiteral("支付金额超出应付金额");
    QTest::newRow("1e308") << int(Counter) << kAllRights
                           << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":1e308}}})" << bad;
    QTest::newRow("negative line")
        << int(Counter) << kAllRights
        << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"80.00"},"1":{"type":3,"money":"-20.00"}}})"
        << bad;
    QTest::newRow("unknown pay type")
        << int(Counter) << kAllRights << R"({"id":1,"type":0,"pay":{"0":{"type":9,"money":"60.00"}}})" << bad;
    QTest::newRow("three decimals") << int(Counter) << kAllRights
                                    << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"60.005"}}})" << bad;
    // The erase is an amount like any other, at the counter and from the app: never read as none.
    for (const char *erased :
        { R"("NaN")", R"("Infinity")", R"("-Infinity")", R"("0x10")", "-12.3", "1e-9", "5.004" })
        for (const int door : { int(Counter), int(App) })
            QTest::addRow("%s, erase %s", door == int(Counter) ? "counter" : "app", erased)
                << door << kAllRights
                << QStringLiteral(
                       R"({"id":1,"type":0,"erase_price":%1,"pay":{"0":{"type":3,"money":"60.00"}}})")
                       .arg(QLatin1String(erased))
                << bad;
    QTest::newRow("aggregate line without its transaction")
        << int(Counter) << kAllRights << R"({"id":1,"type":0,"pay":{"0":{"type":5,"money":"60.00"}}})" << bad;
    // The fixed code's money is booked by hand: a line of it names no transaction of the service.
    QTest::newRow("fixed-code line claiming a transaction")
        << int(Counter) << kAllRights
        << R"({"id":1,"type":0,"pay":{"0":{"type":6,"money":"60.00","is_online_pay":1,"online_id":777}}})"
        << bad;
    QTest::newRow("app, fixed-code line claiming a transaction")
        << int(App) << kAllRights
        << R"({"id":1,"type":0,"pay":{"0":{"type":6,"money":"60.00","is_online_pay":1,"online_id":777}}})"
        << bad;
}

void CloseRightsTest::refused()
{
    QFETCH(int, sender);
    QFETCH(QStringList, rights);
    QFETCH(QString, request);
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(sender, rights, json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    QCOMPARE(LocalSql::dump(), before);
}

void CloseRightsTest::settled_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("bill"); // record type/paid; order status/paid/free; payment rows

    QTest::newRow("app with unlimitedDiscounts, free")
        << int(App) << kAllRights << R"({"id":1,"type":0,"is_free":1})"
        << "1/1; 1/0.00/1; ";
    QTest::newRow("app with erasePrice, erase within its limit")
        << int(App) << kAllRights
        << R"({"id":1,"type":0,"erase_price":5,"pay":{"0":{"type":3,"money":"55.00"}}})"
        << "1/1; 1/55.00/0; 3:55.00";
    QTest::newRow("app with pooltableorder, parked")
        << int(App) << kAllRights << R"({"id":1,"type":0,"credit":1})"
        << "5/0; 0/0.00/0; ";
    QTest::newRow("counter cashier, the listed 8折")
        << int(Counter) << QStringList { "trade" }
        << R"({"id":1,"type":0,"entire_discount":0.8,"entire_id":4,"pay":{"0":{"type":3,"money":"48.00"}}})"
        << "1/1; 1/48.00/0; 3:48.00";
    QTest::newRow("counter with unlimitedDiscounts, 0.5")
        << int(Counter) << kAllRights
        << R"({"id":1,"type":0,"entire_discount":0.5,"pay":{"0":{"type":3,"money":"30.00"}}})"
        << "1/1; 1/30.00/0; 3:30.00";
    // Cash beyond the bill is change: only what was due is booked.
    QTest::newRow("cash 100.00 for 60.00") << int(Counter) << QStringList { "trade" }
                                           << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"100.00"}}})"
                                           << "1/1; 1/60.00/0; 3:60.00";
    QTest::newRow("card 50.00 and cash 20.00 for 60.00")
        << int(Counter) << QStringList { "trade" }
        << R"({"id":1,"type":0,"pay":{"0":{"type":4,"money":"50.00"},"1":{"type":3,"money":"20.00"}}})"
        << "1/1; 1/60.00/0; 4:50.00,3:10.00";
}

void CloseRightsTest::settled()
{
    QFETCH(int, sender);
    QFETCH(QStringList, rights);
    QFETCH(QString, request);
    const QJsonObject reply = send(sender, rights, json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(value("select type || '/' || is_pay from billingRecord where id = 1") + "; "
            + value("select status || '/' || printf('%.2f', pay_price) || '/' || is_free from orders where "
                    "id = 101")
            + "; " + value("select pay_type || ':' || printf('%.2f', money) from payRecord order by id"),
        "bill");
}

#include "CloseRightsTest.moc"
