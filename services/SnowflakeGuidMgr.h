#pragma once

#include "services/Singleton.h"

#include <QtGlobal>

#include <mutex>

// 64-bit ids that grow with time: milliseconds since 2023-01-01 00:00 UTC, shifted past a
// data-centre number (1, two bits), a worker number (1, two bits) and a six-bit sequence within
// the millisecond. Used for payment nonces, online order numbers and approval ids.
class SnowflakeGuidMgr : public Singleton<SnowflakeGuidMgr>
{
    friend class Singleton<SnowflakeGuidMgr>;

public:
    ~SnowflakeGuidMgr() override = default;

    // Never repeats within a run: a clock that stands still or goes back (a pinned or corrected
    // clock) keeps counting from the last id's millisecond instead of giving an id twice.
    qint64 nextId();

private:
    SnowflakeGuidMgr() = default;

    std::mutex m_mutex;
    qint64 m_lastMs = -1;
    int m_sequence = 0;
};
