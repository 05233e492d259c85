/*
 * Runs the built program as separate processes and judges it from outside: by exit status, output
 * and the files in its application directory. Each test starts copies with launch and holds back
 * until waitUntilUp sees the log file, since only then does the copy own the single-instance
 * guard. The copies differ in application directory but are all given the path of m_tmp, which
 * initTestCase checks first.
 */
#include "support/RunningProgram.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include "support/BuildPaths.h"

// Starts the built program as the cashier's PC would, each run in its own application directory
// and all with one private single-instance key.
class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondInstanceEndsBeforeTouchingAnything();
    void killedInstanceDoesNotLockOutTheNext();
    void crashWritesADumpNamedByTheTime();

private:
    std::unique_ptr<RunningProgram> launch(const QString &appDir);
    static bool waitUntilUp(QProcess &p, const QString &appDir);

    QTemporaryDir m_tmp;
};

void ProgramTest::initTestCase()
{
    QVERIFY(m_tmp.isValid());
}

std::unique_ptr<RunningProgram> ProgramTest::launch(const QString &appDir)
{
    auto p = std::make_unique<RunningProgram>(appDir, m_tmp.path());
    // With both channels merged, readAll also returns what the program wrote to standard error.
    // The mode has to be set before the start to take effect.
    p->process().setProcessChannelMode(QProcess::MergedChannels);
    p->start();
    return p;
}

bool ProgramTest::waitUntilUp(QProcess &p, const QString &appDir)
{
    // The process log is opened once the copy holds the single-instance guard.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // The log is looked for before the state, so a copy that opened it and ended at once still
        // counts as up.
        if (QFile::exists(appDir + "/tavlog.txt"))
            return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        // Serves as a pause of up to 200 ms that ends early when the process does.
        p.waitForFinished(200);
    }
    return false;
}

void ProgramTest::secondInstanceEndsBeforeTouchingAnything()
{
    QTemporaryDir first, second;
    auto a = launch(first.path());
    QVERIFY2(waitUntilUp(a->process(), first.path()), a->process().readAll().constData());

    auto b = launch(second.path());
    QVERIFY(b->process().waitForFinished(30000));
    QCOMPARE(b->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(b->process().exitCode(), 255); // main returned -1
    QVERIFY2(QDir(second.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(),
             "the second instance wrote into its application directory");
    // It does not end silently: the terminal is told which copy runs.
    const QString said = QString::fromUtf8(b->process().readAll());
    QVERIFY2(said.contains(QStringLiteral("塔维计费系统已有一个副本在运行（进程 %1，%2）")
                               .arg(a->process().processId())
                               .arg(QFileInfo(BuildPaths::binary(QStringLiteral("tav-billing"))).canonicalFilePath())),
             qPrintable(said));
}

void ProgramTest::killedInstanceDoesNotLockOutTheNext()
{
    QTemporaryDir first, next;
    auto a = launch(first.path());
    QVERIFY(waitUntilUp(a->process(), first.path()));
    ::kill(a->process().processId(), SIGKILL);
    // Waiting also reaps the child, so its process id is gone before the next copy starts.
    QVERIFY(a->process().waitForFinished(10000));

    // The killed run's segment is still there: the next start must get past it by itself.
    auto b = launch(next.path());
    QVERIFY2(waitUntilUp(b->process(), next.path()), b->process().readAll().constData());
    QVERIFY(!b->process().waitForFinished(1000)); // still running
}

void ProgramTest::crashWritesADumpNamedByTheTime()
{
    QTemporaryDir dir;
    auto a = launch(dir.path());
    QVERIFY(waitUntilUp(a->process(), dir.path()));
    ::kill(a->process().processId(), SIGSEGV);
    QVERIFY(a->process().waitForFinished(30000));
    // The program has to die by the signal even though it writes a dump first; a handler ending in
    // a plain exit would give NormalExit.
    QVERIFY2(a->process().exitStatus() == QProcess::CrashExit,
             qPrintable(QString::number(a->process().exitCode()) + a->process().readAll()));

    const QStringList dumps = QDir(dir.path()).entryList({"*.dmp"}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    // Six fields from year to second, as in 2025_01_31_15_30_45.dmp.
    QVERIFY2(QRegularExpression("^\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.dmp$").match(dumps.first()).hasMatch(),
             qPrintable(dumps.first()));
    QFile dump(dir.filePath(dumps.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readLine().startsWith("signal 11"));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
