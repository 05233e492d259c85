#pragma once

#include <QDebug>
#include <QString>

// The process log: "tavlog.txt" in the application directory, rotated by size, plus the debug
// output. Lines written before init() reach no destination.
class ProcessLog
{
public:
    enum Level { Trace, Debug, Info, Warn, Error, Fatal };

    static constexpr qint64 kMaxFileSize = 10485760;
    static constexpr int kMaxOldFiles = 5;

    static bool init(const QString &filePath);
    static void shutdown();
    static void setLevel(Level level);
    static bool enabled(Level level);
    static void write(Level level, const QString &text);
    // The line into the file alone, not the debug output: bulk text such as the schema statements
    // of every start, which would flood the terminal.
    static void writeToFile(Level level, const QString &text);
    static void flush();
    // The text as one log line: line breaks, NUL and other control characters written as
    // escapes, so what a caller passes cannot end the line or forge the next one.
    static QString oneLine(const QString &text);
};

// One line of the process log: collects what is streamed into it and writes it when destroyed.
class ProcessLogLine
{
public:
    explicit ProcessLogLine(ProcessLog::Level level) : m_level(level), m_stream(&m_text)
    {
        m_stream.noquote().nospace();
    }
    ~ProcessLogLine() { ProcessLog::write(m_level, m_text); }
    QDebug &stream() { return m_stream; }

private:
    ProcessLog::Level m_level;
    QString m_text;
    QDebug m_stream;
};

#define PLOG_AT(level) \
    if (!ProcessLog::enabled(level)) {} else ProcessLogLine(level).stream()
#define QLOG_TRACE() PLOG_AT(ProcessLog::Trace)
#define QLOG_DEBUG() PLOG_AT(ProcessLog::Debug)
#define QLOG_INFO() PLOG_AT(ProcessLog::Info)
#define QLOG_WARN() PLOG_AT(ProcessLog::Warn)
#define QLOG_ERROR() PLOG_AT(ProcessLog::Error)
#define QLOG_FATAL() PLOG_AT(ProcessLog::Fatal)
