#pragma once

#include "services/TAVLogEntry.h"
#include "services/TAVLoggerConfig.h"
#include "services/TAVLoggerStats.h"

#include <QFile>
#include <QTextStream>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Writer of the performance log: takes entries from its queue on a thread of its own and writes
// them in batches to dated, numbered files ("tav_perf_yyyyMMdd_NNN.log"), moving to a new file
// before one would pass the size limit and deleting the oldest files beyond the kept count.
class TAVWorker
{
public:
    explicit TAVWorker(const TAVLoggerConfig &config);
    ~TAVWorker();

    bool start();
    bool stop(); // returns the previous running state; not on the writer thread
    void enqueue(const TAVLogEntry &entry);
    int queueSize() const;
    TAVLoggerStats statistics() const;

    // The directory in use (the configured one, or the default or fallback chosen by start()).
    QString logDirectory() const { return m_config.logDirectory; }
    static QString fileNameFor(const QString &directory, const QDate &date, int index);

private:
    void run();
    bool rotationTest(const TAVLogEntry &entry, QString *line);
    void writeLine(const QString &line);
    int highestIndexToday() const;
    bool openLogFile();
    bool openPath(const QString &path);
    bool rotate();
    void deleteOldFiles();
    void finalFlush();
    void flushFile();
    void countEnd(const TAVLogEntry &entry);

    TAVLoggerConfig m_config;

    mutable std::mutex m_statsMutex;
    quint64 m_totalProcessed = 0;
    quint64 m_slowCount = 0;
    quint64 m_criticalCount = 0;
    quint64 m_deletedFiles = 0;

    mutable std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::deque<TAVLogEntry> m_queue;
    bool m_closed = false; // queue taken by the final flush; guarded by m_queueMutex
    bool m_asleep = false; // the writer waits on m_wake and no wake is on its way; guarded by m_queueMutex

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};

    // Used by the writer thread only, once started.
    QFile m_file;
    std::unique_ptr<QTextStream> m_stream;
    qint64 m_currentSize = 0;
    QString m_currentPath;

    std::thread m_thread;
};
