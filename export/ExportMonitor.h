#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

// Keeps count of the exports handed to the job pool and carries their progress to the GUI
// thread. Made on the GUI thread on first use; jobs call it from the pool's threads.
class ExportMonitor : public QObject
{
    Q_OBJECT

public:
    static ExportMonitor &instance();

    // How long the program's exit waits for exports still writing.
    static constexpr int kExitWaitMs = 10000;
    // The cashier's warning before closing while exports are pending; empty when none is.
    QString closingWarning() const;

    // A new export: its number, counted as pending until end().
    int begin();
    void end();
    // Exports queued or running.
    int pending() const;
    // Waits until no export is pending or the time is up; true when none is.
    bool waitForIdle(int msecs);

    // Sends {"id", "operation", "fileName", "filePath", "written", "total", "state", "message"}
    // with "state" "writing", "saved" or "failed".
    void report(const QJsonObject &progress);

signals:
    void exportProgress(QJsonObject progress);

private:
    ExportMonitor() = default;

    mutable QMutex m_mutex;
    QWaitCondition m_idle;
    int m_pending = 0;
    int m_lastId = 0;
};
