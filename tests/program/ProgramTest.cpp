#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Starts the built program as the cashier's PC would, each run in its own application directory.
class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondInstanceEndsBeforeTouchingAnything();
    void killedInstanceDoesNotLockOutTheNext();
    void crashWritesADumpNamedByTheTime();

private:
    std::unique_ptr<QProcess> launch(const QString &appDir);
    bool waitUntilUp(QProcess &p, const QString &appDir);
    void releaseGuard();

    QTemporaryDir m_tmp; // private TMPDIR: the single-instance key of these runs is ours alone
};

void ProgramTest::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    qputenv("TMPDIR", m_tmp.path().toUtf8());
}

void ProgramTest::cleanupTestCase()
{
    releaseGuard();
}

void ProgramTest::releaseGuard()
{
    // A killed run leaves its segment behind; attaching and detaching removes it.
    QSharedMemory probe(QStringLiteral("SingleApp"));
    if (probe.attach())
        probe.detach();
}

std::unique_ptr<QProcess> ProgramTest::launch(const QString &appDir)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAV_APP_DIR", appDir);
    env.insert("TMPDIR", m_tmp.path());
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("TAV_NO_CRASH_NOTICE", "1");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(TAV_BINARY_DIR "/tav-billing"), QStringList());
    return p;
}

bool ProgramTest::waitUntilUp(QProcess &p, const QString &appDir)
{
    // The process log is opened once the shell is loading.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (QFile::exists(appDir + "/tavlog.txt"))
            return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForFinished(200);
    }
    return false;
}

void ProgramTest::secondInstanceEndsBeforeTouchingAnything()
{
    QTemporaryDir first, second;
    auto a = launch(first.path());
    QVERIFY2(waitUntilUp(*a, first.path()), a->readAll().constData());

    auto b = launch(second.path());
    QVERIFY(b->waitForFinished(30000));
    QCOMPARE(b->exitStatus(), QProcess::NormalExit);
    QCOMPARE(b->exitCode(), 255); // main returned -1
    QVERIFY2(QDir(second.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(),
             "the second instance wrote into its application directory");

    a->kill();
    a->waitForFinished();
    releaseGuard();
}

void ProgramTest::killedInstanceDoesNotLockOutTheNext()
{
    QTemporaryDir first, next;
    auto a = launch(first.path());
    QVERIFY(waitUntilUp(*a, first.path()));
    ::kill(a->processId(), SIGKILL);
    QVERIFY(a->waitForFinished(10000));

    auto b = launch(next.path());
    QVERIFY2(waitUntilUp(*b, next.path()), b->readAll().constData());
    QVERIFY(!b->waitForFinished(1000)); // still running
    b->kill();
    b->waitForFinished();
    releaseGuard();
}

void ProgramTest::crashWritesADumpNamedByTheTime()
{
    QTemporaryDir dir;
    auto a = launch(dir.path());
    QVERIFY(waitUntilUp(*a, dir.path()));
    ::kill(a->processId(), SIGSEGV);
    QVERIFY(a->waitForFinished(30000));
    QVERIFY2(a->exitStatus() == QProcess::CrashExit, qPrintable(QString::number(a->exitCode()) + a->readAll()));

    const QStringList dumps = QDir(dir.path()).entryList({"*.dmp"}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    QVERIFY2(QRegularExpression("^\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.dmp$").match(dumps.first()).hasMatch(),
             qPrintable(dumps.first()));
    QFile dump(dir.filePath(dumps.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QVERIFY(dump.readLine().startsWith("signal 11"));
    releaseGuard();
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
