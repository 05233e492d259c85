/*
 * Callers append entries to a queue, and one writer thread takes them out in batches, formats
 * them, writes them to the current file and counts them. start() settles the directory and
 * launches the thread; stop() raises a flag, wakes the thread and joins it, and the thread empties
 * the queue before it ends. The queue and the counters have a mutex each, so reading statistics
 * does not wait for disk writes. The file, its stream and the running size have no lock because
 * only the writer thread touches them.
 */
#include "services/TAVWorker.h"

#include "app/state/AppPaths.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Both the most lines taken per round and the queue length that wakes a sleeping writer early.
// With 120 lines waiting, the rounds take 50, 50 and 20.
constexpr int kBatchSize = 50;
constexpr auto kIdleWait = std::chrono::milliseconds(100);

const char kHeader[] = "========================================\nTAV Performance Log\nStarted: %1\n"
                       "========================================\n\n";

} // namespace

TAVWorker::TAVWorker(const TAVLoggerConfig &config) : m_config(config) {}

// The thread must be joined before m_thread is destroyed; destroying a joinable std::thread ends
// the program.
TAVWorker::~TAVWorker()
{
    if (m_running)
        stop();
}

// Index 7 on 14 December 2026 gives "tav_perf_20261214_007.log"; highestIndexToday() relies on
// this form. The texts are filled in by a single arg() call, so a "%1" inside the directory name
// stays as it is.
QString TAVWorker::fileNameFor(const QString &directory, const QDate &date, int index)
{
    return QStringLiteral("%1/tav_perf_%2_%3.log")
        .arg(directory, date.toString(TimeText::kDayDigits),
            QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')));
}

bool TAVWorker::start()
{
    if (m_running)
        return true;

    if (m_config.enableFileOutput) {
        if (m_config.logDirectory.isEmpty())
            m_config.logDirectory = AppPaths::applicationDirectory() + QStringLiteral("/logs");
        if (!QDir(m_config.logDirectory).exists() && !QDir().mkpath(m_config.logDirectory)) {
            qWarning() << "[TAVWorker] Failed to create log directory:" << m_config.logDirectory;
            m_config.logDirectory = QDir::tempPath() + QStringLiteral("/tav_logs");
            if (!QDir(m_config.logDirectory).exists() && !QDir().mkpath(m_config.logDirectory)) {
                qCritical() << "[TAVWorker] Cannot create any log directory!";
                return false;
            }
            qInfo() << "[TAVWorker] Using fallback log directory:" << m_config.logDirectory;
        }
    }

    {
        // Reopens the queue that the final flush of an earlier run closed.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_closed = false;
    }
    // Both flags are set before the thread exists: a stop request left from an earlier run would
    // make the new writer leave its loop at once.
    m_running = true;
    m_stopRequested = false;
    try {
        m_thread = std::thread(&TAVWorker::run, this);
    } catch (const std::system_error &e) {
        qCritical().noquote() << "[TAVWorker] Failed to start worker thread:" << e.what();
        // Without a thread nobody would empty the queue, so enqueue() must go back to refusing
        // entries.
        m_running = false;
        return false;
    }
    return true;
}

bool TAVWorker::stop()
{
    if (!m_running)
        return false;
    {
        // The flag is atomic, yet it is set under the mutex: the writer tests it under the same
        // mutex just before waiting, so the notification cannot fall between the test and the
        // wait.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    qDebug() << "[TAVWorker] Worker thread stopped";
    // Cleared only after the join, so entries that arrive before the final flush are still
    // accepted and written.
    m_running = false;
    return true;
}

void TAVWorker::enqueue(const TAVLogEntry &entry)
{
    bool wake = false;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // After the final flush took the queue, a line would sit there unwritten.
        if (m_running && !m_closed) {
            m_queue.push_back(entry);
            // The writer looks at the queue by itself every kIdleWait and takes every line queued
            // meanwhile; it is woken early, once, only for a full batch. Waking it for each line
            // (several per page call) cost the logging thread, the cashier's, a system call and
            // often its processor to the writer.
            wake = m_asleep && m_queue.size() >= size_t(kBatchSize);
            if (wake)
                m_asleep = false;
            queued = true;
        }
    }
    // Notified after the mutex is released, so the woken writer does not block on it straight
    // away.
    if (wake)
        m_wake.notify_one();
    if (!queued)
        qWarning() << "[TAVWorker] Cannot enqueue log, worker not running";
}

int TAVWorker::queueSize() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return static_cast<int>(m_queue.size());
}

// Takes the statistics mutex first, then the queue mutex. No other method holds both; one that
// needs to must keep this order to avoid a deadlock. A batch already taken from the queue but not
// yet finished shows in neither queueSize nor totalProcessed.
TAVLoggerStats TAVWorker::statistics() const
{
    std::lock_guard<std::mutex> statsLock(m_statsMutex);
    TAVLoggerStats stats;
    stats.totalProcessed = m_totalProcessed;
    stats.slowCount = m_slowCount;
    stats.criticalCount = m_criticalCount;
    stats.deletedFiles = m_deletedFiles;
    std::lock_guard<std::mutex> queueLock(m_queueMutex);
    stats.queueSize = m_queue.size();
    return stats;
}

void TAVWorker::run()
{
    if (m_config.enableFileOutput) {
        // A failure here does not end the thread; rotationTest() tries to open the file again for
        // each entry.
        if (!openLogFile())
            qWarning() << "[TAVWorker] Failed to open log file, logging to console only";
        // Runs after the file is opened, so a newly created file counts towards the limit.
        if (m_config.maxLogFiles > 0)
            deleteOldFiles();
    }

    while (!m_stopRequested) {
        std::deque<TAVLogEntry> batch;
        {
            // Entries are moved out under the lock and written after it is released, so callers do
            // not wait for formatting or the disk.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            const int n = std::min<int>(kBatchSize, static_cast<int>(m_queue.size()));
            for (int i = 0; i < n; ++i) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        if (batch.empty()) {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // Checked again under this lock: an entry may have arrived since the batch was taken,
            // and its caller sent no wake because m_asleep was still false.
            if (m_queue.empty() && !m_stopRequested) {
                m_asleep = true;
                // Needs no predicate: after a wake, a timeout or a spurious return the loop simply
                // looks at the queue again.
                m_wake.wait_for(lock, kIdleWait);
                m_asleep = false;
            }
            continue;
        }
        for (const TAVLogEntry &entry : batch) {
            if (m_config.enableFileOutput) {
                QString line;
                if (rotationTest(entry, &line))
                    writeLine(line);
                else
                    qWarning() << "[TAVWorker] File output unavailable, skip file write";
            }
            // Counted even when file output is off or the line could not be written.
            countEnd(entry);
        }
        flushFile();
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_totalProcessed += batch.size();
    }

    finalFlush();

    if (m_file.isOpen()) {
        flushFile();
        // The stream writes through m_file, so it goes before the file is closed.
        m_stream.reset();
        m_file.close();
        qDebug() << "[TAVWorker] Log file closed:" << m_currentPath;
    }
    qDebug() << "[TAVWorker] Worker thread exiting";
}

// Only END entries carry a measured time to grade. The critical limit is tested first, so each
// entry counts once: with the default limits 1500 ms is critical, 250 ms is slow and 99 ms is
// neither.
void TAVWorker::countEnd(const TAVLogEntry &entry)
{
    if (entry.type != TAVLogType::END)
        return;
    std::lock_guard<std::mutex> lock(m_statsMutex);
    if (entry.elapsedMs >= m_config.criticalThresholdMs)
        ++m_criticalCount;
    else if (entry.elapsedMs >= m_config.slowThresholdMs)
        ++m_slowCount;
}

// Formats the entry and makes sure a file with room for it is open; on false the caller must not
// write. With a limit of 1000 bytes and 960 used, a line of 40 bytes including its break still
// fits, while one of 41 rotates. The new file is not tested again, so a line longer than the limit
// is written whole.
bool TAVWorker::rotationTest(const TAVLogEntry &entry, QString *line)
{
    if (!m_file.isOpen() && !openLogFile())
        return false;
    *line = entry.fileLine();
    // Counted in UTF-8 bytes, as the file stores it, plus one for the line break; writeLine() adds
    // the same figure.
    const qint64 length = line->toUtf8().size() + 1;
    // The running count includes what still sits in the stream's buffer; the file's own size
    // does not, and trusting it alone lets a file grow past the limit within a batch.
    m_currentSize = std::max(m_currentSize, m_file.size());
    if (m_config.maxFileSize > 0 && m_currentSize + length > m_config.maxFileSize)
        return rotate();
    return true;
}

void TAVWorker::writeLine(const QString &line)
{
    if (!m_file.isOpen() || !m_stream)
        return;
    *m_stream << line << '\n';
    m_currentSize += line.toUtf8().size() + 1;
}

void TAVWorker::flushFile()
{
    if (!m_file.isOpen())
        return;
    // The stream's buffer empties into the file's, so it has to be flushed first.
    if (m_stream)
        m_stream->flush();
    m_file.flush();
}

int TAVWorker::highestIndexToday() const
{
    const QString today = SystemClock::today().toString(TimeText::kDayDigits);
    // The wildcard below also lets through names such as "tav_perf_20261214_old.log"; the pattern
    // accepts exactly three digits. The result is -1 when no file matches.
    const QRegularExpression pattern(QStringLiteral("^tav_perf_%1_(\\d{3})\\.log$").arg(today));
    const QStringList names = QDir(m_config.logDirectory)
                                  .entryList({QStringLiteral("tav_perf_%1_*.log").arg(today)}, QDir::Files);
    int highest = -1;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    return highest;
}

bool TAVWorker::openLogFile()
{
    const int highest = highestIndexToday();
    int index = 0;
    if (highest >= 0) {
        const QFileInfo info(fileNameFor(m_config.logDirectory, SystemClock::today(), highest));
        // Goes on with today's last file while it has room, so a restart does not begin a new one.
        // If the highest index is 4, this gives 4 while that file is below the limit and 5 once it
        // is full.
        index = (info.exists() && (m_config.maxFileSize <= 0 || info.size() < m_config.maxFileSize))
            ? highest
            : highest + 1;
    }
    if (!openPath(fileNameFor(m_config.logDirectory, SystemClock::today(), index))) {
        qWarning() << "[TAVWorker] Failed to open log file:" << m_currentPath << "Error:" << m_file.errorString();
        return false;
    }
    qDebug() << "[TAVWorker] Log file opened:" << m_currentPath << "size:" << m_currentSize;
    return true;
}

bool TAVWorker::openPath(const QString &path)
{
    m_currentPath = path;
    // The old stream points to m_file, which is about to change its name; callers come here with
    // the file closed.
    m_stream.reset();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    m_stream = std::make_unique<QTextStream>(&m_file);
    m_stream->setCodec("UTF-8");
    // The file is opened for appending, so earlier content counts towards the limit, and only an
    // empty file gets the header.
    m_currentSize = m_file.size();
    if (m_currentSize == 0) {
        *m_stream << QString::fromLatin1(kHeader).arg(SystemClock::now().toString(TimeText::kDateTime));
        // Flushed so that size() includes the header.
        flushFile();
        m_currentSize = m_file.size();
    }
    return true;
}

bool TAVWorker::rotate()
{
    if (m_file.isOpen()) {
        flushFile();
        m_stream.reset();
        m_file.close();
    }
    const int highest = highestIndexToday();
    // After midnight there may be no file for the new date yet, and numbering starts again at 0.
    const int index = highest < 0 ? 0 : highest + 1;
    if (!openPath(fileNameFor(m_config.logDirectory, SystemClock::today(), index))) {
        qCritical() << "[TAVWorker] Failed to open rotated log file:" << m_currentPath
                    << "Error:" << m_file.errorString();
        // The file stays closed, so the next entry goes through openLogFile() again.
        return false;
    }
    qDebug() << "[TAVWorker] Switched to new log file:" << m_currentPath;
    if (m_config.maxLogFiles > 0)
        deleteOldFiles();
    return true;
}

void TAVWorker::deleteOldFiles()
{
    if (!m_config.enableFileOutput || m_config.maxLogFiles <= 0)
        return;
    QFileInfoList files = QDir(m_config.logDirectory).entryInfoList({QStringLiteral("tav_perf_*.log")}, QDir::Files);
    // Newest first, with the name settling equal times, so the files to delete are at the end:
    // with 12 files and a limit of 10, positions 10 and 11 go. The count covers files of all
    // dates.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        if (ta != tb)
            return ta > tb;
        return a.fileName() < b.fileName();
    });
    for (int i = m_config.maxLogFiles; i < files.size(); ++i) {
        const QFileInfo &info = files.at(i);
        if (QFile::remove(info.absoluteFilePath())) {
            qDebug() << "[TAVWorker] Deleted old log file:" << info.fileName();
            std::lock_guard<std::mutex> lock(m_statsMutex);
            ++m_deletedFiles;
        } else {
            qWarning() << "[TAVWorker] Failed to delete old log file:" << info.absoluteFilePath();
        }
    }
}

void TAVWorker::finalFlush()
{
    std::deque<TAVLogEntry> rest;
    {
        // Taking the entries and closing the queue under one lock leaves no gap: an entry is
        // either in rest or refused by enqueue().
        std::lock_guard<std::mutex> lock(m_queueMutex);
        rest.swap(m_queue);
        m_closed = true;
    }
    if (rest.empty())
        return;
    qDebug() << QStringLiteral("[TAVWorker] Flushing %1 remaining logs").arg(rest.size());
    for (const TAVLogEntry &entry : rest) {
        if (m_config.enableFileOutput) {
            QString line;
            if (rotationTest(entry, &line))
                writeLine(line);
            else
                qWarning() << "[TAVWorker] File output unavailable during final flush";
        }
        countEnd(entry);
    }
    flushFile();
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_totalProcessed += rest.size();
}
