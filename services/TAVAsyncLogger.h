#pragma once

#include "services/TAVLogEntry.h"
#include "services/TAVLoggerConfig.h"
#include "services/TAVLoggerStats.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <shared_mutex>

class TAVWorker;

// Front end of the performance logger: callers on any thread build an entry and hand a copy to
// the writer thread; without a writer they get lines on the debug output instead.
class TAVAsyncLogger
{
public:
    static TAVAsyncLogger &instance();
    ~TAVAsyncLogger();

    bool initialize(const TAVLoggerConfig &config);
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    void logStart(const char *function, const char *file, int line, const char *message);
    void logStart(const char *function, const char *message);
    void startTimer(const char *function, const char *file, int line, const char *message);
    void startTimer(const char *function);
    void endTimer(const char *function, const char *file, int line, const char *message);
    void endTimer(const char *function);
    void logEnd(const char *function, const char *file, int line, qint64 elapsedMs, const char *message);
    void logEnd(const char *function, qint64 elapsedMs, const char *message);
    void logTiming(const char *function, const char *file, int line, double elapsedMs, const char *message);

    void logInfoAt(const QString &message, const char *file, int line);
    void logWarningAt(const QString &message, const char *file, int line);
    void logErrorAt(const QString &message, const char *file, int line);
    void logInfo(const QString &message);
    void logWarning(const QString &message);
    void logError(const QString &message);
    void log(const TAVLogEntry &entry);

    void setThresholds(qint32 normalMs, qint32 slowMs, qint32 criticalMs);
    TAVPerfLevel levelFor(qint64 ms) const;
    TAVPerfLevel levelFor(double ms) const;
    int activeTimerCount() const;
    int queueSize() const;
    TAVLoggerStats statistics() const;
    void cleanupExpiredTimers(qint32 maxAgeMs = 30000);

    // The console form of an entry, as written when there is no writer (one to three messages).
    static QStringList consoleLines(const TAVLogEntry &entry);

private:
    TAVAsyncLogger() = default;
    TAVAsyncLogger(const TAVAsyncLogger &) = delete;
    TAVAsyncLogger &operator=(const TAVAsyncLogger &) = delete;

    TAVLogEntry makeEntry(TAVLogType type, const QString &function, const QString &file, int line,
                          const QString &message) const;
    void handOn(const TAVLogEntry &entry);
    void shutdown(bool cleanTimers);
    void fallback(const char *tag, const QString &text, const QString &file, int line);
    void message(TAVLogType type, const char *function, const char *tag, const QString &text,
                 const char *file, int line);

    // Guards the writer's existence: logging takes it shared, initialize and shutdown exclusive,
    // so a call on another thread never reaches a writer that is being destroyed.
    mutable std::shared_mutex m_writerLock;
    std::unique_ptr<TAVWorker> m_worker;
    std::atomic<bool> m_initialized{false};
    qint32 m_normalMs = 10;
    qint32 m_slowMs = 100;
    qint32 m_criticalMs = 1000;
};

// Writes the object to the debug output as indented JSON.
void logJsonObject(const QJsonObject &object);
