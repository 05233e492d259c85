/*
 * Runs the configured time command in two ways: a timer launches it detached and never learns its
 * result, while a blocking call runs it as a child process and reports how it ended. The timer
 * uses the command stored by start(); the blocking call reads the configuration afresh, so it
 * works without start().
 */
#include "platform/ClockSync.h"

#include "app/state/EasyIni.h"
#include "services/ProcessLog.h"

#include <QProcess>

ClockSync &ClockSync::instance()
{
    static ClockSync sync;
    return sync;
}

void ClockSync::start()
{
    if (isRunning())
        return;
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    m_command = configuredCommand();
    if (m_command.isEmpty()) {
        QLOG_INFO() << "clock synchronisation: not configured";
        return;
    }
    // Missing or non-numeric text reads as 0 and so becomes 60, giving a timer period of 3600000
    // ms.
    int minutes = ini.value(QStringLiteral("CLOCK"), QStringLiteral("intervalMinutes")).toInt();
    if (minutes <= 0)
        minutes = 60;
    connect(&m_timer, &QTimer::timeout, this, &ClockSync::runOnce, Qt::UniqueConnection);
    m_timer.start(minutes * 60000);
    // The timer first fires after a full interval, so the first run is made here.
    runOnce();
}

QStringList ClockSync::configuredCommand()
{
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    // Double quotes keep an argument with blanks whole; an empty setting gives an empty list,
    // which callers take as not configured.
    return QProcess::splitCommand(ini.value(QStringLiteral("CLOCK"), QStringLiteral("syncCommand")).toString());
}

ClockSync::Outcome ClockSync::runAndWait(int timeoutMs)
{
    const QStringList command = configuredCommand();
    if (command.isEmpty()) {
        QLOG_WARN() << "clock synchronisation: not configured";
        return Outcome::NotRun;
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(command.first(), command.mid(1));
    if (!tool.waitForStarted(timeoutMs)) {
        QLOG_WARN() << "clock synchronisation: could not start" << command.first();
        return Outcome::NotRun;
    }
    // This wait gets the full timeoutMs again, whatever the start took.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        QLOG_WARN() << "clock synchronisation: the tool did not end in time";
        return Outcome::Failed;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        QLOG_WARN() << "clock synchronisation: the tool failed with exit code" << tool.exitCode();
        return Outcome::Failed;
    }
    return Outcome::Set;
}

void ClockSync::runOnce()
{
    // first() needs a non-empty list: start() returns before arming the timer otherwise.
    const QString program = m_command.first();
    if (!QProcess::startDetached(program, m_command.mid(1))) {
        QLOG_WARN() << "clock synchronisation: could not start" << program;
    }
}
