#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "db/Database.h"
#include "support/CloudDatabase.h"
#include "support/DevToolsPage.h"
#include "support/RunningProgram.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/CloudSeeder.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString kOwner = QStringLiteral("13800000002");
const QString kSecret = QStringLiteral("Page-0wner-pass");

// The page's login store, as JSON text.
const QString kLoginState = QStringLiteral(
    "JSON.stringify(document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.login)");

QString quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Types into a text field of the page the way a keyboard would reach v-model.
QString typeInto(const QString &selector, const QString &text)
{
    return QStringLiteral("(() => { const i = document.querySelector(%1); i.value = %2;"
                          " i.dispatchEvent(new Event('input', { bubbles: true })); return true })()")
        .arg(quoted(selector), quoted(text));
}

QString click(const QString &selector)
{
    return QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return false; e.click(); return true })()")
        .arg(quoted(selector));
}

} // namespace

// The real program shows the bundled page against the stand-in cloud: login screen, a refused
// and a good login, the frame with the sidebar the permissions allow, back to the login screen.
// Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class PageProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginScreenShows();
    void loginShowsFrameAndLogsOut();
    void drainUploadsQueue();

private:
    void shoot(const QString &name);
    bool registerVenue();

    CloudDatabase m_cloud;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_service;
    std::unique_ptr<TestAppDir> m_appDir;
    // The "page" permissions of the registered venue: url by id.
    QMap<int, QString> m_pagePermissions;
    int m_permissionCount = 0;
    QTemporaryDir m_tmp;
    std::unique_ptr<RunningProgram> m_program;
    DevToolsPage m_page;
};

// Registers a venue through the first-run login the way the program does it, then lets go of
// the local database so that the program has it to itself.
bool PageProgramTest::registerVenue()
{
    Database::Initialize();
    if (!g_dbLocal.isOpen())
        return false;
    const QJsonObject reply = Initialize(nullptr, 0).login(kOwner, kSecret, 1);
    if (reply.value("status").toInt() != 200) {
        qWarning() << "registration:" << reply.value("message").toString();
        return false;
    }
    QSqlQuery q(g_dbLocal);
    if (!q.exec("select id, channel, url from permission"))
        return false;
    while (q.next()) {
        ++m_permissionCount;
        if (q.value(1).toString().compare("page", Qt::CaseInsensitive) == 0)
            m_pagePermissions.insert(q.value(0).toInt(), q.value(2).toString());
    }
    g_dbCloud.close();
    g_dbCloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("mysql");
    m_appDir->closeDatabase();
    return m_permissionCount > 0;
}

void PageProgramTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    {
        QSqlDatabase cloud = m_cloud.open("catalogue");
        CloudSeeder seeder(SchemaDefinition::fromResources());
        QVERIFY2(seeder.seedPermissionCatalogue(cloud), qPrintable(seeder.errorText()));
        cloud.close();
    }
    QSqlDatabase::removeDatabase("catalogue");
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    QVERIFY(m_http.start());

    m_appDir = std::make_unique<TestAppDir>();
    QVERIFY(m_appDir->isValid());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_http.port());
    m_appDir->setConfig("ENV_PRODUCTION", "host", "127.0.0.1");
    m_appDir->setConfig("ENV_PRODUCTION", "port", m_cloud.port());
    m_appDir->setConfig("ENV_PRODUCTION", "database", CloudDatabase::kDatabase);
    m_appDir->setConfig("ENV_PRODUCTION", "name", CloudDatabase::kUser);
    m_appDir->setConfig("ENV_PRODUCTION", "pwd", CloudDatabase::kPassword);
    m_appDir->setConfig("ENV_PRODUCTION", "cloudScheme", "http"); // the plain stand-in on loopback
    m_appDir->setConfig("ENV_PRODUCTION", "cloudHost", host);
    m_appDir->setConfig("ENV_PRODUCTION", "firstLoginUrl", "http://" + host);
    m_appDir->setConfig("UPDATE", "host", host);
    m_appDir->setConfig("UPDATE", "testHost", host);
    QVERIFY(registerVenue());

    m_program = std::make_unique<RunningProgram>(m_appDir->path(), m_tmp.path());
    const quint16 port = m_program->enableDevTools();
    QVERIFY(m_program->start());
    QVERIFY(m_page.attach(port, QStringLiteral("qrc:/pages/index.html")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.body.classList.contains('qt-mode')"
                                            " && !!document.querySelector('.login-page .login-submit')"),
                             60000));
}

void PageProgramTest::cleanupTestCase()
{
    m_program.reset();
    m_http.stop();
    m_appDir.reset();
    m_cloud.stop();
}

void PageProgramTest::shoot(const QString &name)
{
    const QString dir = qEnvironmentVariable("TAV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Let the fonts and the transitions settle.
    QTest::qWait(3500);
    QVERIFY(m_page.screenshot(dir + '/' + name));
}

void PageProgramTest::loginScreenShows()
{
    QCOMPARE(m_page.evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("塔维计费系统"));
    QCOMPARE(m_page.evaluate(QStringLiteral("location.hash")).toString(), QStringLiteral("#/login"));
    // The page is laid out for 1920 px and scaled to the window.
    QVERIFY(m_page.evaluate(QStringLiteral("Math.abs(Number(document.body.style.zoom) - innerWidth / 1920) < 1e-6"))
                .toBool());
    // The libraries the page loads by name are there, qwebchannel.js among them.
    QVERIFY(m_page.evaluate(QStringLiteral("typeof QWebChannel === 'function' && typeof _ === 'function'"
                                           " && typeof echarts === 'object' && typeof Decimal === 'function'"))
                .toBool());
    shoot(QStringLiteral("login.png"));
}

void PageProgramTest::loginShowsFrameAndLogsOut()
{
    // The registered owner is preselected from the account list.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.login-account').textContent.includes(%1)")
                                 .arg(quoted(kOwner))));

    // A wrong password is refused with the native side's message and the screen stays.
    QVERIFY(m_page.evaluate(typeInto(".login-password input", "not-the-password")).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.ivu-message')"
                                            " && document.querySelector('.ivu-message').textContent.includes('密码错误')")));
    QCOMPARE(m_page.evaluate(QStringLiteral("location.hash")).toString(), QStringLiteral("#/login"));

    QVERIFY(m_page.evaluate(typeInto(".login-password input", kSecret)).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/home' && !!document.querySelector('.frame .sidebar')"),
                             60000));

    // The permissions came with the login: the owner holds every one of the venue's.
    const QJsonObject login = QJsonDocument::fromJson(m_page.evaluate(kLoginState).toString().toUtf8()).object();
    QVERIFY(login.value("loggedIn").toBool());
    const QJsonObject permission = login.value("permission").toObject();
    QCOMPARE(permission.size(), m_permissionCount);
    for (const QJsonValue &p : permission)
        QVERIFY(p.toObject().value("checked").toBool());
    // No password reached the page, neither typed nor answered.
    QVERIFY(!m_page.evaluate(kLoginState).toString().contains(kSecret));
    QVERIFY(!m_page.evaluate(kLoginState).toString().contains("password"));

    // The sidebar: the home entry and every built screen whose page permission the login holds.
    const QJsonArray routes = m_page
                                  .evaluate(QStringLiteral("document.querySelector('#app').__vue_app__.config"
                                                           ".globalProperties.$router.getRoutes().map((r) => r.name)"))
                                  .toArray();
    QSet<QString> expected{QStringLiteral("home")};
    for (const QString &url : qAsConst(m_pagePermissions))
        if (routes.contains(url))
            expected.insert(url);
    const QJsonArray shown = m_page
                                 .evaluate(QStringLiteral("[...document.querySelectorAll('.sidebar .sidebar-item')]"
                                                          ".map((e) => e.dataset.url)"))
                                 .toArray();
    QSet<QString> shownUrls;
    for (const QJsonValue &v : shown)
        shownUrls.insert(v.toString());
    QCOMPARE(shownUrls, expected);
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(m_page.evaluate(QStringLiteral("document.querySelector('.frame-header .operator').textContent.trim()"))
                .toString()
                .size()
            > 0);
    shoot(QStringLiteral("frame.png"));

    // Logging out through the account switch: back to the login screen with the account kept,
    // and the frame is closed until the next login.
    QVERIFY(m_page.evaluate(click(".frame-header .account")).toBool());
    QVERIFY(m_page.waitUntil(click(".menu-switch")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/login' && !!document.querySelector('.login-submit')")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.login-account').textContent.includes(%1)")
                                 .arg(quoted(kOwner))));
    QVERIFY(!QJsonDocument::fromJson(m_page.evaluate(kLoginState).toString().toUtf8()).object().value("loggedIn").toBool());
    QVERIFY(m_page.evaluate(QStringLiteral("location.hash = '#/home'; true")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/login'")));
}

void PageProgramTest::drainUploadsQueue()
{
    // The registration and the login queued statements for the cloud; the page's drain takes
    // them from the native queue, posts them with their hash and acknowledges them. The first
    // cycle runs 30 s after the page loaded, a later one when the login came after it.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->jsonUploads() > 0, 150000);
    const QStringList received = m_service->received();
    QVERIFY(!received.isEmpty());
    QVERIFY(std::any_of(received.begin(), received.end(),
                        [](const QString &sql) { return sql.contains("mirt_sync_stadium"); }));
}

QTEST_MAIN(PageProgramTest)
#include "PageProgramTest.moc"
