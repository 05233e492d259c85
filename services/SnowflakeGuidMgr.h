#pragma once

#include "services/Singleton.h"

#include <QtGlobal>

#include <mutex>
#include <optional>
#include <stdexcept>

// 64-bit ids that grow with time: milliseconds since 2023-01-01 00:00 UTC, shifted past a
// data-centre number (1, two bits), a worker number (1, two bits) and a six-bit sequence within
// the millisecond. Used for payment nonces, online order numbers, stored service rows and
// approval ids.
class SnowflakeGuidMgr : public Singleton<SnowflakeGuidMgr>
{
    friend class Singleton<SnowflakeGuidMgr>;

public:
    // Thrown by nextId while the clock reads earlier than it did for the last id. Callers turn
    // it into a failure reply; nothing was handed out and the generator is unchanged.
    struct ClockMovedBackwards : std::runtime_error
    {
        ClockMovedBackwards()
            : std::runtime_error("Clock moved backwards. Refusing to generate id")
        {
        }
    };

    ~SnowflakeGuidMgr() override = default;

    // Never repeats within a run. A clock that stands still (a pinned clock) or the 65th id of
    // one millisecond borrows the next millisecond instead of spinning; a clock that went back
    // is refused until it reads the last id's time again.
    qint64 nextId();
    // The same without the exception: nothing while the clock is back. Every caller that answers
    // a request answers it with status 400 and kClockBackMessage then.
    std::optional<qint64> tryNextId();
    static const char *const kClockBackMessage;

    // Forgets the last id, as a new run starts (tests).
    void reset();

private:
    SnowflakeGuidMgr() = default;

    std::mutex m_mutex;
    qint64 m_lastMs = -1; // the millisecond (since the epoch) of the last id
    qint64 m_lastClockMs = -1; // what the clock read for the last id
    int m_sequence = 0;
};
