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
    qint64 ms = SystemClock::currentMSecsSinceEpoch() - kEpochMs;
    if (ms <= m_lastMs) {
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
