#include "support/DevToolsPage.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The real program shows the bundled page: login screen, frame after a login, logout.
// Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class PageProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginScreenShows();
    void loginShowsFrameAndLogsOut();

private:
    void shoot(const QString &name);

    QTemporaryDir m_appDir;
    QProcess m_program;
    DevToolsPage m_page;
};

void PageProgramTest::initTestCase()
{
    QVERIFY(m_appDir.isValid());
    const quint16 port = DevToolsPage::freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAV_APP_DIR", m_appDir.path());
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(port));
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.remove("QT_QPA_PLATFORM");
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(QStringLiteral(TAV_BINARY_DIR "/tav-billing"), QStringList());
    QVERIFY(m_program.waitForStarted());
    QVERIFY(m_page.attach(port, QStringLiteral("qrc:/pages/index.html")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.body.classList.contains('qt-mode')"
                                            " && !!document.querySelector('.login-page .login-submit')"),
                             60000));
}

void PageProgramTest::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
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
    QSKIP("needs Initialize::login, Initialize::adminList and Initialize::firstLogin and the stand-in cloud's "
          "login endpoints, which have not landed yet");
}

QTEST_MAIN(PageProgramTest)
#include "PageProgramTest.moc"
