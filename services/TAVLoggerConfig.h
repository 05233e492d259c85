#pragma once

#include <QString>

// Settings of the performance logger; every field acts in the writer thread.
struct TAVLoggerConfig
{
    bool enableFileOutput = true;
    QString logDirectory; // empty: "logs" in the application directory
    qint64 maxFileSize = 31457280; // 0 or less: no rotation
    qint32 slowThresholdMs = 100;
    qint32 criticalThresholdMs = 1000;
    qint32 maxLogFiles = 10; // 0 or less: no clean-up
};
