#pragma once

#include <QtGlobal>

// Counters of the performance log writer.
struct TAVLoggerStats
{
    quint64 totalProcessed = 0;
    quint64 queueSize = 0;
    quint64 slowCount = 0;
    quint64 criticalCount = 0;
    quint64 deletedFiles = 0;
};
