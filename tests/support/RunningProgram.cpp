#include "support/RunningProgram.h"

#include "support/DevToolsPage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include "support/BuildPaths.h"

void RunningProgram::Child::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

RunningProgram::RunningProgram(const QString &appDir, const QString &tempDir)
    : m_appDir(appDir), m_tempDir(tempDir), m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert("TAV_APP_DIR", appDir);
    m_env.insert("TMPDIR", tempDir);
    m_env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    m_env.insert("TAV_NO_CRASH_NOTICE", "1");
    // WebEngine needs the real (virtual) display, not the offscreen platform of unit tests.
    m_env.remove("QT_QPA_PLATFORM");
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

RunningProgram::~RunningProgram()
{
    stop();
}

quint16 RunningProgram::enableDevTools()
{
    const quint16 port = DevToolsPage::freePort();
    m_env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(port));
    return port;
}

bool RunningProgram::start()
{
    // A restart's copy is orphaned at once (double fork, own session); it is reparented to this
    // process instead of init and so stays in the test's process tree.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    m_process.setProcessEnvironment(m_env);
    m_process.start(BuildPaths::binary(QStringLiteral("tav-billing")), QStringList());
    return m_process.waitForStarted();
}

void RunningProgram::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    // A restart's copy may still be on its way out of the double fork when its parent was killed:
    // the scan goes on until it has found none twice.
    QList<qint64> killed;
    QDeadlineTimer deadline(10000);
    for (int quiet = 0; quiet < 2 && !deadline.hasExpired(); QThread::msleep(100)) {
        const QList<qint64> copies = restartedCopies();
        for (const qint64 pid : copies)
            ::kill(pid_t(pid), SIGKILL);
        killed += copies;
        quiet = copies.isEmpty() ? quiet + 1 : 0;
    }
    // The adopted ones are this process's children now: they are waited for, so that none is left
    // a zombie; for any other waitpid fails at once.
    for (const qint64 pid : qAsConst(killed))
        while (::waitpid(pid_t(pid), nullptr, WNOHANG) == 0 && !deadline.hasExpired())
            QThread::msleep(20);
    releaseGuard(m_tempDir);
}

qint64 RunningProgram::restartedCopy() const
{
    const QList<qint64> copies = restartedCopies();
    return copies.isEmpty() ? 0 : copies.first();
}

QList<qint64> RunningProgram::restartedCopies() const
{
    const QByteArray marker = "TAV_APP_DIR=" + m_appDir.toUtf8();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    QList<qint64> copies;
    for (const QString &pid : pids) {
        if (pid.toLongLong() == m_process.processId())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(marker))
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/tav-billing"))
            && !hasEnded(pid.toLongLong()))
            copies << pid.toLongLong();
    }
    return copies;
}

bool RunningProgram::hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

void RunningProgram::releaseGuard(const QString &tempDir)
{
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", tempDir.toUtf8());
    {
        QSharedMemory probe(QStringLiteral("SingleApp"));
        if (probe.attach())
            probe.detach();
    }
    qputenv("TMPDIR", old);
}
