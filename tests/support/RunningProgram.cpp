#include "support/RunningProgram.h"

#include "support/DevToolsPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>

#include <csignal>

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
    m_process.setProcessEnvironment(m_env);
    m_process.start(QStringLiteral(TAV_BINARY_DIR "/tav-billing"), QStringList());
    return m_process.waitForStarted();
}

void RunningProgram::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
    const qint64 left = restartedCopy();
    if (left > 0)
        ::kill(pid_t(left), SIGKILL);
    releaseGuard(m_tempDir);
}

qint64 RunningProgram::restartedCopy() const
{
    const QByteArray marker = "TAV_APP_DIR=" + m_appDir.toUtf8();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        if (pid.toLongLong() == m_process.processId())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(marker))
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/tav-billing"))
            && !hasEnded(pid.toLongLong()))
            return pid.toLongLong();
    }
    return 0;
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
