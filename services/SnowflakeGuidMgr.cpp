#include "services/SnowflakeGuidMgr.h"

#include "services/SystemClock.h"

namespace {

constexpr qint64 kEpochMs = 1672531200000; // 2023-01-01 00:00:00 UTC
constexpr int kSequenceBits = 6;
constexpr int kSequenceMask = (1 << kSequenceBits) - 1;
constexpr qint64 kDataCentre = 1;
constexpr qint64 kWorker = 1;

} // namespace

qint64 SnowflakeGuidMgr::nextId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 clockMs = SystemClock::currentMSecsSinceEpoch();
    if (clockMs < m_lastClockMs)
        throw ClockMovedBackwards();
    m_lastClockMs = clockMs;
    qint64 ms = clockMs - kEpochMs;
    if (ms <= m_lastMs) {
        // Still within the last id's millisecond (or one borrowed after it).
        ms = m_lastMs;
        m_sequence = (m_sequence + 1) & kSequenceMask;
        // The millisecond's sequence is used up: borrow the next millisecond.
        if (m_sequence == 0)
            ++ms;
    } else {
        m_sequence = 0;
    }
    m_lastMs = ms;
    return (ms << 10) | (kDataCentre << 8) | (kWorker << 6) | m_sequence;
}

const char *const SnowflakeGuidMgr::kClockBackMessage = "系统时间被调早，暂时无法生成编号，请校准时间后重试";

std::optional<qint64> SnowflakeGuidMgr::tryNextId()
{
    try {
        return nextId();
    } catch (const ClockMovedBackwards &) {
        return std::nullopt;
    }
}

void SnowflakeGuidMgr::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastMs = -1;
    m_lastClockMs = -1;
    m_sequence = 0;
}
