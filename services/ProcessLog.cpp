#include "services/ProcessLog.h"

#include "services/SystemClock.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::mutex g_logMutex;
std::shared_ptr<spdlog::logger> g_logger;
// The same file without the debug output.
std::shared_ptr<spdlog::logger> g_fileLogger;
std::atomic<int> g_level{ProcessLog::Trace};

const char *levelWord(ProcessLog::Level level)
{
    switch (level) {
    case ProcessLog::Trace: return "TRACE";
    case ProcessLog::Debug: return "DEBUG";
    case ProcessLog::Info: return "INFO ";
    case ProcessLog::Warn: return "WARN ";
    case ProcessLog::Error: return "ERROR";
    case ProcessLog::Fatal: return "FATAL";
    }
    return "INFO ";
}

} // namespace

bool ProcessLog::init(const QString &filePath)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    try {
        // Debug output first, then the file, as the log has always been set up.
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            filePath.toStdString(), static_cast<std::size_t>(kMaxFileSize), kMaxOldFiles);
        auto logger = std::make_shared<spdlog::logger>("tav", spdlog::sinks_init_list{console, file});
        logger->set_pattern("%v");
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);
        auto fileOnly = std::make_shared<spdlog::logger>("tav-file", file);
        fileOnly->set_pattern("%v");
        fileOnly->set_level(spdlog::level::trace);
        fileOnly->flush_on(spdlog::level::trace);
        g_logger = logger;
        g_fileLogger = fileOnly;
    } catch (const spdlog::spdlog_ex &) {
        g_logger.reset();
        g_fileLogger.reset();
    }
    return true;
}

void ProcessLog::shutdown()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logger)
        g_logger->flush();
    g_logger.reset();
    g_fileLogger.reset();
}

void ProcessLog::setLevel(Level level)
{
    g_level = level;
}

bool ProcessLog::enabled(Level level)
{
    return level >= g_level.load();
}

namespace {

QString logLine(ProcessLog::Level level, const QString &text)
{
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(levelWord(level)), SystemClock::now().toString("yyyy-MM-ddThh:mm:ss.zzz"),
             ProcessLog::oneLine(text));
}

} // namespace

void ProcessLog::write(Level level, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logger)
        g_logger->info(logLine(level, text).toStdString());
}

void ProcessLog::writeToFile(Level level, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_fileLogger && enabled(level))
        g_fileLogger->info(logLine(level, text).toStdString());
}

void ProcessLog::flush()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logger)
        g_logger->flush();
}

QString ProcessLog::oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x20 && u != 0x7f) || u == '\t') {
            out += c;
            continue;
        }
        switch (u) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case 0: out += QLatin1String("\\0"); break;
        default: out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}
