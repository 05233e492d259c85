/*
 * Measures the time from construction to stop() or destruction and hands it to the performance
 * logger once. The flag m_stopped says whether the entry is still owed: stop() sets it, and a move
 * passes the duty to the target and marks the source as stopped.
 */
#include "services/TAVScopedTimer.h"

#include "services/TAVAsyncLogger.h"

#include <chrono>

namespace {
// Stands in for null texts; its static storage lets it be borrowed like the others.
const char kEmpty[] = "";

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TAVScopedTimer::TAVScopedTimer(const char *function, const char *file, int line, const char *message)
    : m_function(function ? function : kEmpty), m_file(file ? file : kEmpty),
      m_message(message ? message : kEmpty), m_line(line), m_start(monotonicNs())
{
}

TAVScopedTimer::~TAVScopedTimer()
{
    stop();
}

TAVScopedTimer::TAVScopedTimer(TAVScopedTimer &&other) noexcept
    : m_function(other.m_function), m_file(other.m_file), m_message(other.m_message), m_line(other.m_line),
      m_start(other.m_start), m_stopped(other.m_stopped)
{
    other.m_stopped = true;
}

TAVScopedTimer &TAVScopedTimer::operator=(TAVScopedTimer &&other) noexcept
{
    if (this == &other)
        return *this;
    // Log the measurement in progress first; overwriting the fields would lose its entry.
    stop();
    m_function = other.m_function;
    m_file = other.m_file;
    m_message = other.m_message;
    m_line = other.m_line;
    m_start = other.m_start;
    m_stopped = other.m_stopped;
    other.m_stopped = true;
    return *this;
}

void TAVScopedTimer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    TAVAsyncLogger::instance().logTiming(m_function, m_file, m_line, elapsedMs(), m_message);
}

double TAVScopedTimer::elapsedMs() const
{
    return static_cast<double>(elapsedNs()) / 1000000.0;
}

double TAVScopedTimer::elapsedUs() const
{
    return static_cast<double>(elapsedNs()) / 1000.0;
}

// Reads the clock anew on each call, so the value keeps growing after stop().
qint64 TAVScopedTimer::elapsedNs() const
{
    return monotonicNs() - m_start;
}
