/*
 * Runs the real program as a child process on a temporary application directory and steers its web
 * page through the DevTools port. Qt Test calls the private slots in the order they are declared,
 * and these tests depend on it, since they share one running program. The page's channel objects
 * are inspected and called first; then the page's renderer is crashed, and the copy started in the
 * program's place is the one the last test logs out of. m_restarted and m_restartedPage hand that
 * copy from one test to the next.
 */
#include "ShellTests.h"

#include "support/DevToolsPage.h"
#include "support/RunningProgram.h"
#include "app/ShellChannels.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>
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
    void crashedPageRestartsTheProgram();
    void logoutsQuitsAfterConfirmation();

private:
    // Holds the settings file and the db_backup folder. Declared before m_program, so it is
    // destroyed after it.
    QTemporaryDir m_appDir;
    QTemporaryDir m_tmp;
    std::unique_ptr<RunningProgram> m_program;
    DevToolsPage m_page;
    // Kept because the restarted copy is attached to on the same port as the first one.
    quint16 m_port = 0;
    qint64 m_restarted = 0; // the copy a restart started
    // While this is null the logout test skips itself, as the crash test ended before it got to a
    // restarted copy.
    std::unique_ptr<DevToolsPage> m_restartedPage;
};

void ShellProgramTest::initTestCase()
{
    QVERIFY(m_appDir.isValid());
    // Every peer of the program on loopback, where nothing answers.
    QDir(m_appDir.path()).mkpath("ini");
    {
        // The end of the block destroys the QSettings, which writes the values to disk before the
        // program starts.
        QSettings ini(m_appDir.filePath("ini/pelk.ini"), QSettings::IniFormat);
        ini.setValue("ENV_PRODUCTION/host", "127.0.0.1");
        ini.setValue("ENV_PRODUCTION/port", 1);
        ini.setValue("ENV_PRODUCTION/cloudHost", "127.0.0.1:1");
        ini.setValue("ENV_PRODUCTION/socket", "ws://127.0.0.1:1/");
    }
    m_program = std::make_unique<RunningProgram>(m_appDir.path(), m_tmp.path());
    const quint16 port = m_program->enableDevTools();
    m_port = port;
    // The confirmation of a close is answered as the cashier would.
    m_program->environment().insert("TAV_PROMPT_ANSWER", QStringLiteral("确定"));
    // The prompt's answer is set before this because a process receives its environment at launch;
    // a later insert would not reach it.
    QVERIFY(m_program->start());

    // The view shows the bundled page that MySerialPort names; the test page sits beside it.
    QVERIFY(m_page.attach(port, QStringLiteral("qrc:/pages/index.html")));
    QVERIFY(m_page.navigate(QStringLiteral("qrc:/pages/test.html")));
    // The address shows that the navigation took effect, so channelReady is then the new page's
    // own variable and not one left from index.html.
    QVERIFY(m_page.waitUntil(QStringLiteral("location.href.endsWith('pages/test.html') && window.channelReady === true")));
}

void ShellProgramTest::cleanupTestCase()
{
    m_program.reset();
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
    // Sorts the object's keys by shape: a function is callable, a value that has a connect
    // function is a signal. A missing object gives null, which toObject() turns into an empty
    // QJsonObject.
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
    // An existing channel returns both keys even when their lists are empty, so an empty object
    // can mean just a missing channel.
    QVERIFY2(!seen.isEmpty(), "the page has no such channel object");
    const QVariantList functions = seen.value("functions").toArray().toVariantList();
    const QVariantList signalNames = seen.value("signals").toArray().toVariantList();

    for (const ShellChannels::Operation &op : ShellChannels::operations(channel)) {
        QVERIFY2(functions.contains(ShellChannels::functionName(channel, op.slot)), qPrintable(op.slot));
        QVERIFY2(signalNames.contains(ShellChannels::signalName(channel, op.slot)), qPrintable(op.slot));
    }
    // For a hidden slot abc, neither abc nor abcs may be callable.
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
    // The handler is connected before the send, because the answer comes by signal and not as a
    // return value. It disconnects itself first, so a later signal does not reach it.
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

void ShellProgramTest::crashedPageRestartsTheProgram()
{
    m_page.crashRenderer();
    // The state is looked at first because waitForFinished() returns false for a process that has
    // already ended.
    QVERIFY(m_program->process().state() == QProcess::NotRunning || m_program->process().waitForFinished(60000));
    QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->process().exitCode(), 0);

    // Its backup thread was stopped, with its last copy, before the next copy started.
    QStringList closeCopies;
    QDirIterator copies(m_appDir.filePath("db_backup"), {"*_close_*"}, QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext())
        closeCopies << copies.next();
    QCOMPARE(closeCopies.size(), 1);

    m_restartedPage = std::make_unique<DevToolsPage>();
    QVERIFY(m_restartedPage->attach(m_port, QStringLiteral("qrc:/pages/index.html")));
    m_restarted = m_program->restartedCopy();
    QVERIFY(m_restarted > 0);
    QVERIFY(m_restarted != m_program->process().processId());
    QVERIFY(m_restartedPage->navigate(QStringLiteral("qrc:/pages/test.html")));
    QVERIFY(m_restartedPage->waitUntil(QStringLiteral("window.channelReady === true")));
}

// Starts the logout through setTimeout, so that evaluate() can return its true before the call
// ends the program it is talking to.
void ShellProgramTest::logoutsQuitsAfterConfirmation()
{
    if (!m_restartedPage)
        QSKIP("no running copy after the restart");
    QSettings before(m_appDir.filePath("ini/pelk.ini"), QSettings::IniFormat);
    before.setValue("LOGIN/ID", "13800000001");
    before.setValue("CHOOSE_COM/COM_STATUS", 1);
    // Writes the values out now; the other process reads the file while this object is still
    // alive.
    before.sync();

    // As the page's request layer calls it: the request's number after the (no) arguments.
    m_restartedPage->evaluate(QStringLiteral("setTimeout(function () { initialize.logouts(1); }, 0); true"));
    // This test did not start the copy itself, so it has no QProcess to wait on and polls every
    // 200 ms, for up to 60 s.
    QDeadlineTimer deadline(60000);
    while (!RunningProgram::hasEnded(m_restarted) && !deadline.hasExpired())
        QTest::qWait(200);
    QVERIFY(RunningProgram::hasEnded(m_restarted));

    QSettings after(m_appDir.filePath("ini/pelk.ini"), QSettings::IniFormat);
    // A key that was removed and one that was emptied both read as an empty string, so either
    // passes.
    QCOMPARE(after.value("LOGIN/ID").toString(), QString());
    QCOMPARE(after.value("LOGIN/NAME").toString(), QString());
    QCOMPARE(after.value("CHOOSE_COM/COM_STATUS").toInt(), 0);
}

int runShellProgramTest(int argc, char **argv)
{
    ShellProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShellProgramTest.moc"
