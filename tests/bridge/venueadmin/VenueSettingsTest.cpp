#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/stadium/Stadium.h"
#include "services/remote/RemoteCaller.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

QVariant scalar(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0) : QVariant();
}

QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// The venue's display and behaviour settings kept by the venue's bridge object.
class VenueSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void updateSettings_data();
    void updateSettings();
    void lightControllerType_data();
    void lightControllerType();
    void emptyLeaveLabelReadsAsDefault();
    void priceSwitches();
    void leaveFeeLabel();
    void manualRefreshEchoesRequest();
    void fullReuploadNeedsConsentAtCounter();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void VenueSettingsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    g_strStadiumId = QStringLiteral("10001");
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("insert into stadium (id, name, tel, linkMan) values (10001, 'venue', '13800000000', 'owner')"));
    QVERIFY(q.exec("insert into admin (id, account, password, name, role_id) values (1, 'owner', 'root-pw', 'owner', 1)"));
    RootConsent::clear();
}

void VenueSettingsTest::updateSettings_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("shown"); // isShowCommodityAll afterwards
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("errors");

    QTest::newRow("one switch") << QByteArray(R"({"id":1,"isShowCommodityAll":1})") << 200 << 1 << 1 << 0;
    QTest::newRow("texts and switches") << QByteArray(R"({"id":1,"isShowCommodityAll":1,"isShowAssistantUser":"0,1"})")
                                        << 200 << 1 << 1 << 0;
    // Without a row named every row would change.
    QTest::newRow("no id") << QByteArray(R"({"isShowCommodityAll":1})") << 400 << 0 << 0 << 1;
    QTest::newRow("column the table lacks") << QByteArray(R"({"id":1,"nope":1})") << 400 << 0 << 0 << 1;
    QTest::newRow("name that is no column")
        << QByteArray(R"({"id":1,"isShowCommodityAll = 1, id":2})") << 400 << 0 << 0 << 1;
    QTest::newRow("text for a switch") << QByteArray(R"({"id":1,"isShowCommodityAll":"1 or 1"})") << 400 << 0 << 0 << 1;
}

void VenueSettingsTest::updateSettings()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, shown);
    QFETCH(int, queued);
    QFETCH(int, errors);
    const int queueBefore = scalar("select count(*) from sql").toInt();
    Stadium stadium;
    const QJsonObject reply = stadium.updataStadiumSeting(object(request));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), status == 200 ? QStringLiteral("执行成功") : QStringLiteral("执行失败"));
    QCOMPARE(scalar("select isShowCommodityAll from stadiumSeting where id = 1").toInt(), shown);
    QCOMPARE(scalar("select count(*) from sql").toInt() - queueBefore, queued);
    QCOMPARE(scalar("select count(*) from error where function = 'Stadium::updataStadiumSeting'").toInt(), errors);
    if (status == 200)
        QVERIFY(scalar("select value from sql order by id desc limit 1").toString().contains("mirt_sync_stadiumSeting"));
}

void VenueSettingsTest::lightControllerType_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("typeBefore");
    QTest::addColumn<int>("typeAfter");

    QTest::newRow("network lights on") << QByteArray(R"({"id":1,"power_state":1})") << 3 << 6;
    QTest::newRow("off from network lights") << QByteArray(R"({"id":1,"power_state":0})") << 6 << 0;
    QTest::newRow("off from type 7") << QByteArray(R"({"id":1,"power_state":0})") << 7 << 0;
    QTest::newRow("off from a serial board") << QByteArray(R"({"id":1,"power_state":0})") << 3 << 3;
    QTest::newRow("not named") << QByteArray(R"({"id":1,"out_tip":1})") << 6 << 6;
}

void VenueSettingsTest::lightControllerType()
{
    QFETCH(QByteArray, request);
    QFETCH(int, typeBefore);
    QFETCH(int, typeAfter);
    g_strCloudUrl = QStringLiteral("http://127.0.0.1:9/"); // no controllers to fetch
    g_httpGetTimeoutMs = 500;
    g_nComType = typeBefore;
    m_dir->setConfig("CHOOSE_COM", "TYPE", typeBefore);
    Stadium stadium;
    QCOMPARE(stadium.updataStadiumSeting(object(request)).value("status").toInt(), 200);
    QCOMPARE(g_nComType, typeAfter);
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    QCOMPARE(ini.value("CHOOSE_COM", "TYPE").toInt(), typeAfter);
}

void VenueSettingsTest::emptyLeaveLabelReadsAsDefault()
{
    QSqlQuery(g_dbLocal).exec("update stadiumSeting set superAssistantMessage = '', out_tip = 1, "
                              "isShowAssistantUser = '0,1', notShowAssistantUser = '3'");
    g_strSuperAssistantMessage = QStringLiteral("x");
    g_nOutTip = 0;
    // Every Stadium made on the GUI thread reads the settings again.
    Stadium stadium;
    QCOMPARE(g_strSuperAssistantMessage, QStringLiteral("事假"));
    QCOMPARE(g_nOutTip, 1);
    QCOMPARE(g_strShowAssistantStatus, QStringLiteral("0,1"));
    QCOMPARE(g_strHideAssistantStatus, QStringLiteral("3"));
    const QJsonObject reply = stadium.stadiumSeting(QJsonObject());
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("superAssistantMessage").toString(), QString());
}

void VenueSettingsTest::priceSwitches()
{
    Stadium stadium;
    QJsonObject reply = stadium.commSetting(object(R"({"comm_interior":1,"comm_member":0})"));
    QCOMPARE(reply.value("msg").toString(), QStringLiteral("修改成功"));
    QCOMPARE(g_nCommInterior, 1);
    QCOMPARE(g_nCommMember, 0);
    QCOMPARE(scalar("select comm_interior || ',' || comm_member from stadium where id = 10001").toString(), QStringLiteral("1,0"));

    reply = stadium.commSetting(object(R"({"comm_interior":"0); delete from admin;--","comm_member":1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("msg").toString(), QStringLiteral("修改失败"));
    QCOMPARE(g_nCommMember, 0);
    QVERIFY(scalar("select count(*) from admin").toInt() > 0);
}

void VenueSettingsTest::leaveFeeLabel()
{
    Stadium stadium;
    QCOMPARE(stadium.messageExchange(object(R"({"message":""})")).value("message").toString(),
             QStringLiteral("设置失败，替换后的文字不能为空"));
    const QJsonObject reply = stadium.messageExchange(object(R"({"message":"病假'; drop table admin;"})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("superAssistantMessage").toString(), QStringLiteral("病假'; drop table admin;"));
    QCOMPARE(scalar("select superAssistantMessage from stadiumSeting").toString(), QStringLiteral("病假'; drop table admin;"));
    QCOMPARE(g_strSuperAssistantMessage, QStringLiteral("病假'; drop table admin;"));
}

void VenueSettingsTest::manualRefreshEchoesRequest()
{
    Stadium stadium;
    const QJsonObject reply = stadium.synchronizationData(object(R"({"a":1,"b":"x"})"));
    QCOMPARE(QJsonDocument(reply).toJson(QJsonDocument::Compact),
             QByteArray(R"({"a":1,"b":"x","message":"已同步","status":200})"));
}

void VenueSettingsTest::fullReuploadNeedsConsentAtCounter()
{
    auto flag = [] {
        Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
        return ini.value("SURPLUS", "renewSyncSqliteDataDeleteOnlineData").toInt();
    };
    Stadium stadium;
    QCOMPARE(stadium.renewSyncSqliteDataDeleteOnlineData({}).value("status").toInt(), 400);
    QCOMPARE(flag(), 0);

    // A wrong password grants nothing; a remote terminal cannot consent nor ask.
    QCOMPARE(Initialize::instance().checkRootPwd("nope").value("status").toInt(), 400);
    QCOMPARE(stadium.renewSyncSqliteDataDeleteOnlineData({}).value("status").toInt(), 400);
    const QString root = QStringLiteral("root-pw");
    {
        RemoteCaller::Serving app(RemoteCaller::kApp, QStringLiteral("c1"));
        QCOMPARE(Initialize::instance().checkRootPwd(root).value("status").toInt(), 200);
        QCOMPARE(stadium.renewSyncSqliteDataDeleteOnlineData({}).value("status").toInt(), 400);
    }
    QCOMPARE(stadium.renewSyncSqliteDataDeleteOnlineData({}).value("status").toInt(), 400);
    QCOMPARE(flag(), 0);

    // A cashier without the right is refused even after the owner's password.
    TestAppDir::logIn(2, 2, { "trade" });
    QCOMPARE(Initialize::instance().checkRootPwd(root).value("status").toInt(), 200);
    QCOMPARE(stadium.renewSyncSqliteDataDeleteOnlineData({}).value("message").toString(), QStringLiteral("您无此操作权限"));

    TestAppDir::logIn(1, 1);
    QCOMPARE(Initialize::instance().checkRootPwd(root).value("status").toInt(), 200);
    const QJsonObject reply = stadium.renewSyncSqliteDataDeleteOnlineData({});
    QCOMPARE(reply.value("message").toString(), QStringLiteral("系统重启后同步"));
    QCOMPARE(flag(), 1);
    // The consent is used up.
    QCOMPARE(stadium.renewSyncSqliteDataDeleteOnlineData({}).value("status").toInt(), 400);
}

static RegisterTestClass<VenueSettingsTest> registered;
#include "VenueSettingsTest.moc"
