#include "ShellTests.h"

#include "support/DevToolsPage.h"
#include "app/ShellChannels.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

// The real program: its page reaches the channel objects and its window closes through the shell.
class ShellProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageSeesEveryChannel_data();
    void pageSeesEveryChannel();
    void requestRepliesOnTheChannelSignal();
    void logoutsQuitsWhenNothingAsks();

private:
    QTemporaryDir m_appDir;
    QProcess m_program;
    DevToolsPage m_page;
};

void ShellProgramTest::initTestCase()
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

    // The view shows the bundled page that MySerialPort names; the test page sits beside it.
    QVERIFY(m_page.attach(port, QStringLiteral("qrc:/pages/index.html")));
    QVERIFY(m_page.navigate(QStringLiteral("qrc:/pages/test.html")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.href.endsWith('pages/test.html') && window.channelReady === true")));
}

void ShellProgramTest::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
}

void ShellProgramTest::pageSeesEveryChannel_data()
{
    QTest::addColumn<int>("index");
    const QList<ShellChannels::Channel> &list = ShellChannels::channels();
    for (int i = 0; i < list.size(); ++i)
        QTest::newRow(qPrintable(list[i].id)) << i;
}

void ShellProgramTest::pageSeesEveryChannel()
{
    QFETCH(int, index);
    const ShellChannels::Channel &channel = ShellChannels::channels().at(index);
    QString error;
    const QJsonObject seen =
        m_page
            .evaluate(QStringLiteral("(function (o) {"
                                     "  var r = {functions: [], signals: []};"
                                     "  if (!o) return null;"
                                     "  Object.keys(o).forEach(function (k) {"
                                     "    if (typeof o[k] === 'function') r.functions.push(k);"
                                     "    else if (o[k] && typeof o[k].connect === 'function') r.signals.push(k);"
                                     "  });"
                                     "  return r;"
                                     "})(window['%1'])")
                          .arg(channel.id),
                      &error)
            .toObject();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(!seen.isEmpty(), "the page has no such channel object");
    const QVariantList functions = seen.value("functions").toArray().toVariantList();
    const QVariantList signalNames = seen.value("signals").toArray().toVariantList();

    for (const ShellChannels::Operation &op : ShellChannels::operations(channel)) {
        QVERIFY2(functions.contains(ShellChannels::functionName(channel, op.slot)), qPrintable(op.slot));
        QVERIFY2(signalNames.contains(ShellChannels::signalName(channel, op.slot)), qPrintable(op.slot));
    }
    for (const QString &hidden : channel.hidden) {
        QVERIFY2(!functions.contains(hidden + "s"), qPrintable(hidden));
        QVERIFY2(!functions.contains(hidden), qPrintable(hidden));
    }
    // The channel objects carry no properties that would hand the page a native object.
    QVERIFY(!functions.contains("getQmlUrl"));
}

void ShellProgramTest::requestRepliesOnTheChannelSignal()
{
    // The page calls a channel function and takes the answer from the signal of the same name
    // less its "s", as the page's request layer does.
    QString error;
    const QJsonObject reply =
        m_page
            .evaluate(QStringLiteral("new Promise(function (resolve) {"
                                     "  var got = function (v) { poolTable.selectPoolTable.disconnect(got); resolve(v); };"
                                     "  poolTable.selectPoolTable.connect(got);"
                                     "  poolTable.sendRefreshTablePool({status: 200, message: '查询成功', data: {'0': {id: 5}}});"
                                     "})"),
                      &error)
            .toObject();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("id").toInt(), 5);
}

void ShellProgramTest::logoutsQuitsWhenNothingAsks()
{
    // Until CloseExe can ask the cashier, a logout from the page ends the program normally.
    m_page.evaluate(QStringLiteral("setTimeout(function () { initialize.logouts(); }, 0); true"));
    QVERIFY(m_program.waitForFinished(30000));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
}

int runShellProgramTest(int argc, char **argv)
{
    ShellProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShellProgramTest.moc"
