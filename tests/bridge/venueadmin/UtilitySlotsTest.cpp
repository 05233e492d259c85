#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "bridge/initialize/Initialize.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// The counter PC's own helpers: what runs from outside and what opens on the desktop.
class UtilitySlotsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void statementTextIsNeverRun();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void helperMissing();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void UtilitySlotsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    QVERIFY(QSqlQuery(g_dbLocal).exec("insert into admin (id, account, password, name, role_id) values (1, 'o', 'root-pw', 'o', 1)"));
    RootConsent::clear();
}

void UtilitySlotsTest::statementTextIsNeverRun()
{
    QCOMPARE(Initialize::instance().executeSql("delete from admin"), QStringLiteral("false"));
    QCOMPARE(Initialize::instance().executeSql("select * from admin"), QStringLiteral("false"));
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select count(*) from admin") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void UtilitySlotsTest::onlyWebAddressesOpen_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("message");
    QTest::newRow("a local file") << "file:///etc/passwd" << true << "网址无效";
    QTest::newRow("a program's handler") << "ms-settings:network" << true << "网址无效";
    QTest::newRow("no host") << "http://" << true << "网址无效";
    QTest::newRow("without the owner's password") << "https://example.com/" << false << "请先验证超级管理员密码";
}

void UtilitySlotsTest::onlyWebAddressesOpen()
{
    QFETCH(QString, url);
    QFETCH(bool, consent);
    QFETCH(QString, message);
    if (consent)
        QCOMPARE(Initialize::instance().checkRootPwd("root-pw").value("status").toInt(), 200);
    const QJsonObject reply = Initialize::instance().openBrowser(url);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
}

void UtilitySlotsTest::helperMissing()
{
    QCOMPARE(Initialize::instance().openSunLogin().value("status").toInt(), 400);
    QCOMPARE(Initialize::instance().checkRootPwd("root-pw").value("status").toInt(), 200);
    QVERIFY(!QFileInfo::exists("tools/sunlogin_client_lite.exe"));
    const QJsonObject reply = Initialize::instance().openSunLogin();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("远程软件不存在"));
}

static RegisterTestClass<UtilitySlotsTest> registered;
#include "UtilitySlotsTest.moc"
