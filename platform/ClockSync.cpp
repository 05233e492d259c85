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
    m_command = QProcess::splitCommand(ini.value(QStringLiteral("CLOCK"), QStringLiteral("syncCommand")).toString());
    if (m_command.isEmpty()) {
        QLOG_INFO() << "clock synchronisation: not configured";
        return;
    }
    int minutes = ini.value(QStringLiteral("CLOCK"), QStringLiteral("intervalMinutes")).toInt();
    if (minutes <= 0)
        minutes = 60;
    connect(&m_timer, &QTimer::timeout, this, &ClockSync::runOnce, Qt::UniqueConnection);
    m_timer.start(minutes * 60000);
    runOnce();
}

void ClockSync::runOnce()
{
    const QString program = m_command.first();
    if (!QProcess::startDetached(program, m_command.mid(1))) {
        QLOG_WARN() << "clock synchronisation: could not start" << program;
    }
}
