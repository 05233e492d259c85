/*
 * Counts exports under one mutex: begin() raises the count, end() lowers it and wakes
 * waitForIdle() at zero, so each begin() needs one end(). report() emits without taking the mutex.
 */
#include "export/ExportMonitor.h"

#include <QDeadlineTimer>

ExportMonitor &ExportMonitor::instance()
{
    static ExportMonitor *monitor = new ExportMonitor; // lives as long as the process
    return *monitor;
}

int ExportMonitor::begin()
{
    QMutexLocker lock(&m_mutex);
    ++m_pending;
    return ++m_lastId;
}

void ExportMonitor::end()
{
    QMutexLocker lock(&m_mutex);
    if (m_pending > 0 && --m_pending == 0)
        m_idle.wakeAll();
}

int ExportMonitor::pending() const
{
    QMutexLocker lock(&m_mutex);
    return m_pending;
}

bool ExportMonitor::waitForIdle(int msecs)
{
    QDeadlineTimer deadline(msecs);
    QMutexLocker lock(&m_mutex);
    while (m_pending > 0) {
        // The wait frees the mutex so end() can get in; on timeout the count is read once more,
        // since it may have reached zero meanwhile.
        if (!m_idle.wait(&m_mutex, deadline))
            return m_pending == 0;
    }
    return true;
}

void ExportMonitor::report(const QJsonObject &progress)
{
    emit exportProgress(progress);
}

QString ExportMonitor::closingWarning() const
{
    const int count = pending();
    if (count == 0)
        return {};
    return QStringLiteral("还有%1个报表正在导出，退出时最多等待%2秒，未写完的文件不会保存。")
        .arg(count)
        .arg(kExitWaitMs / 1000);
}
