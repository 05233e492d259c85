#include "services/TAVAsyncLogger.h"

#include "services/SystemClock.h"
#include "services/TAVWorker.h"
#include "services/TimeText.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QThread>

#include <chrono>
#include <exception>
#include <mutex>

namespace {

struct TAVTimerInfo
{
    qint64 start = 0; // monotonic, ns
    QString functionName;
    QString file;
    qint32 line = 0;
    QString message;
};

// Running named timers of one thread.
struct TAVTimerRegistry
{
    std::mutex mutex;
    QHash<QByteArray, TAVTimerInfo> timers;
};

TAVTimerRegistry &threadRegistry()
{
    thread_local TAVTimerRegistry registry;
    return registry;
}

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

qint64 currentThreadNumber()
{
    return static_cast<qint64>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

} // namespace

TAVAsyncLogger &TAVAsyncLogger::instance()
{
    static TAVAsyncLogger logger;
    return logger;
}

TAVAsyncLogger::~TAVAsyncLogger()
{
    // The calling thread's timer registry may already be gone at process exit.
    if (m_initialized)
        shutdown(false);
    m_worker.reset();
}

bool TAVAsyncLogger::initialize(const TAVLoggerConfig &config)
{
    std::unique_lock<std::shared_mutex> lock(m_writerLock);
    if (m_initialized) {
        qWarning() << "[TAVLogger] Already initialized";
        return true;
    }
    try {
        auto worker = std::make_unique<TAVWorker>(config);
        if (!worker->start()) {
            qCritical() << "[TAVLogger] Failed to start worker thread";
            return false;
        }
        m_worker = std::move(worker);
        m_initialized = true;
        qInfo() << "[TAVLogger] Initialized successfully";
        return true;
    } catch (const std::exception &e) {
        qCritical().noquote() << "[TAVLogger] Initialization failed:" << e.what();
        m_worker.reset();
        return false;
    }
}

void TAVAsyncLogger::shutdown()
{
    shutdown(true);
}

void TAVAsyncLogger::shutdown(bool cleanTimers)
{
    std::unique_ptr<TAVWorker> worker;
    {
        std::unique_lock<std::shared_mutex> lock(m_writerLock);
        if (!m_initialized) {
            qWarning() << "[TAVLogger] Not initialized or already shutdown";
            return;
        }
        qInfo() << "[TAVLogger] Shutting down...";
        worker = std::move(m_worker);
        m_initialized = false;
    }
    if (cleanTimers)
        cleanupExpiredTimers(0);
    // Stopping writes every entry queued so far before the file is closed.
    if (worker)
        worker->stop();
    worker.reset();
    qInfo() << "[TAVLogger] Shutdown complete";
}

TAVLogEntry TAVAsyncLogger::makeEntry(TAVLogType type, const QString &function, const QString &file, int line,
                                      const QString &message) const
{
    TAVLogEntry entry;
    entry.type = type;
    entry.timestamp = SystemClock::now();
    entry.functionName = function;
    entry.file = file;
    entry.line = line;
    entry.threadId = currentThreadNumber();
    entry.message = message;
    return entry;
}

void TAVAsyncLogger::handOn(const TAVLogEntry &entry)
{
    {
        std::shared_lock<std::shared_mutex> lock(m_writerLock);
        if (m_worker) {
            m_worker->enqueue(entry);
            return;
        }
    }
    for (const QString &line : consoleLines(entry))
        qDebug().noquote() << line;
}

void TAVAsyncLogger::fallback(const char *tag, const QString &name, const QString &file, int line)
{
    qDebug() << tag << name << "at" << file << ":" << line;
}

void TAVAsyncLogger::logStart(const char *function, const char *file, int line, const char *message)
{
    if (!m_initialized) {
        fallback("[TAV-FALLBACK][START]", text(function), text(file), line);
        return;
    }
    handOn(makeEntry(TAVLogType::START, text(function), text(file), line, text(message)));
}

void TAVAsyncLogger::logStart(const char *function, const char *message)
{
    logStart(function, "", 0, message);
}

void TAVAsyncLogger::startTimer(const char *function, const char *file, int line, const char *message)
{
    if (!m_initialized) {
        fallback("[TAV-FALLBACK][START]", text(function), text(file), line);
        return;
    }
    const QString name = text(function);
    {
        TAVTimerRegistry &registry = threadRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        TAVTimerInfo info;
        info.start = monotonicNs();
        info.functionName = name;
        info.file = text(file);
        info.line = line;
        info.message = text(message);
        registry.timers.insert(name.toUtf8(), info);
    }
    handOn(makeEntry(TAVLogType::START, name, text(file), line, text(message)));
}

void TAVAsyncLogger::startTimer(const char *function)
{
    if (!m_initialized) {
        qDebug() << "[TAV-FALLBACK][START]" << text(function);
        return;
    }
    startTimer(function, "", 0, "");
}

void TAVAsyncLogger::endTimer(const char *function, const char *file, int line, const char *message)
{
    if (!m_initialized) {
        fallback("[TAV-FALLBACK][END]", text(function), text(file), line);
        return;
    }
    const QString name = text(function);
    QString entryFile = text(file);
    int entryLine = line;
    QString entryMessage = text(message);
    qint64 elapsed = 0;

    bool found = false;
    TAVTimerInfo info;
    {
        TAVTimerRegistry &registry = threadRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.timers.find(name.toUtf8());
        if (it != registry.timers.end()) {
            info = it.value();
            registry.timers.erase(it);
            found = true;
        }
    }
    if (found) {
        elapsed = (monotonicNs() - info.start) / 1000000;
        if (!info.file.isEmpty()) {
            entryFile = info.file;
            entryLine = info.line;
        }
        if (entryMessage.isEmpty() && !info.message.isEmpty())
            entryMessage = info.message;
    } else {
        qWarning() << "[TAVLogger] No start timer found for function:" << name;
    }
    TAVLogEntry entry = makeEntry(TAVLogType::END, name, entryFile, entryLine, entryMessage);
    entry.elapsedMs = elapsed;
    entry.level = levelFor(elapsed);
    handOn(entry);
}

void TAVAsyncLogger::endTimer(const char *function)
{
    if (!m_initialized) {
        qDebug() << "[TAV-FALLBACK][END]" << text(function);
        return;
    }
    const QString name = text(function);
    qint64 elapsed = 0;
    QString message;
    {
        TAVTimerRegistry &registry = threadRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.timers.find(name.toUtf8());
        if (it != registry.timers.end()) {
            elapsed = (monotonicNs() - it->start) / 1000000;
            message = it->message;
            registry.timers.erase(it);
        } else {
            elapsed = -1;
        }
    }
    if (elapsed < 0) {
        qWarning() << "[TAVLogger] No start timer found for function:" << name;
        elapsed = 0;
    }
    TAVLogEntry entry = makeEntry(TAVLogType::END, name, QString(), 0, message);
    entry.elapsedMs = elapsed;
    entry.level = levelFor(elapsed);
    handOn(entry);
}

void TAVAsyncLogger::logEnd(const char *function, const char *file, int line, qint64 elapsedMs,
                            const char *message)
{
    if (!m_initialized) {
        fallback("[TAV-FALLBACK][END]", text(function), text(file), line);
        return;
    }
    TAVLogEntry entry = makeEntry(TAVLogType::END, text(function), text(file), line, text(message));
    entry.elapsedMs = elapsedMs;
    entry.level = levelFor(elapsedMs);
    handOn(entry);
}

void TAVAsyncLogger::logEnd(const char *function, qint64 elapsedMs, const char *message)
{
    logEnd(function, "", 0, elapsedMs, message);
}

void TAVAsyncLogger::logTiming(const char *function, const char *file, int line, double elapsedMs,
                               const char *message)
{
    if (!m_initialized)
        return;
    TAVLogEntry entry = makeEntry(TAVLogType::END, text(function), text(file), line, text(message));
    entry.elapsedMs = static_cast<qint64>(elapsedMs);
    entry.level = levelFor(elapsedMs);
    handOn(entry);
}

void TAVAsyncLogger::message(TAVLogType type, const char *function, const char *tag, const QString &text,
                             const char *file, int line)
{
    const QString fileText = file ? QString::fromUtf8(file) : QString();
    if (!m_initialized) {
        fallback(tag, text, fileText, line);
        return;
    }
    handOn(makeEntry(type, QString::fromLatin1(function), fileText, line, text));
}

void TAVAsyncLogger::logInfoAt(const QString &text, const char *file, int line)
{
    message(TAVLogType::INFO, "TAVAsyncLogger::logInfoAt", "[TAV-FALLBACK][INFO]", text, file, line);
}

void TAVAsyncLogger::logWarningAt(const QString &text, const char *file, int line)
{
    message(TAVLogType::WARNING, "TAVAsyncLogger::logWarningAt", "[TAV-FALLBACK][WARNING]", text, file, line);
}

void TAVAsyncLogger::logErrorAt(const QString &text, const char *file, int line)
{
    message(TAVLogType::ERROR, "TAVAsyncLogger::logErrorAt", "[TAV-FALLBACK][ERROR]", text, file, line);
}

void TAVAsyncLogger::logInfo(const QString &text)
{
    logInfoAt(text, "", 0);
}

void TAVAsyncLogger::logWarning(const QString &text)
{
    logWarningAt(text, "", 0);
}

void TAVAsyncLogger::logError(const QString &text)
{
    logErrorAt(text, "", 0);
}

void TAVAsyncLogger::log(const TAVLogEntry &entry)
{
    handOn(entry);
}

void TAVAsyncLogger::setThresholds(qint32 normalMs, qint32 slowMs, qint32 criticalMs)
{
    m_normalMs = normalMs;
    m_slowMs = slowMs;
    m_criticalMs = criticalMs;
}

TAVPerfLevel TAVAsyncLogger::levelFor(qint64 ms) const
{
    return levelFor(static_cast<double>(ms));
}

TAVPerfLevel TAVAsyncLogger::levelFor(double ms) const
{
    if (ms >= m_criticalMs)
        return TAVPerfLevel::Critical;
    if (ms >= m_slowMs)
        return TAVPerfLevel::Slow;
    if (ms >= m_normalMs)
        return TAVPerfLevel::Normal;
    return TAVPerfLevel::Fast;
}

int TAVAsyncLogger::activeTimerCount() const
{
    TAVTimerRegistry &registry = threadRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.timers.size();
}

int TAVAsyncLogger::queueSize() const
{
    std::shared_lock<std::shared_mutex> lock(m_writerLock);
    return (m_initialized && m_worker) ? m_worker->queueSize() : 0;
}

TAVLoggerStats TAVAsyncLogger::statistics() const
{
    std::shared_lock<std::shared_mutex> lock(m_writerLock);
    return (m_initialized && m_worker) ? m_worker->statistics() : TAVLoggerStats{};
}

void TAVAsyncLogger::cleanupExpiredTimers(qint32 maxAgeMs)
{
    TAVTimerRegistry &registry = threadRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const qint64 now = monotonicNs();
    for (auto it = registry.timers.begin(); it != registry.timers.end();) {
        const qint64 age = (now - it->start) / 1000000;
        if (age > maxAgeMs) {
            qWarning().noquote() << "[TAVLogger] Auto-cleaning expired timer:" << it->functionName << "(" << age
                                 << "ms)";
            it = registry.timers.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList TAVAsyncLogger::consoleLines(const TAVLogEntry &entry)
{
    QStringList lines;
    const QString tid = QStringLiteral(" [TID:%1]").arg(entry.threadId);
    const QString where = (!entry.file.isEmpty() && entry.line > 0)
        ? QStringLiteral(" [%1:%2]").arg(QFileInfo(entry.file).fileName()).arg(entry.line)
        : QString();
    lines << QStringLiteral("[%1] [%2]%3 %4%5")
                 .arg(entry.timestamp.toString(TimeText::kTimeMsecs), TAVLogEntry::typeWord(entry.type), tid,
                     entry.functionName, where);
    if (!entry.message.isEmpty())
        lines << QStringLiteral("  Message: ") + entry.message;
    if (entry.type == TAVLogType::END && entry.elapsedMs > 0)
        lines << QStringLiteral("  Elapsed: %1 (Level: %2 )")
                     .arg(TAVLogEntry::durationText(entry.elapsedMs), TAVLogEntry::levelWord(entry.level));
    return lines;
}

void logJsonObject(const QJsonObject &object)
{
    qDebug().noquote() << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
