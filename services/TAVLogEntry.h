#pragma once

#include <QDateTime>
#include <QString>

enum class TAVLogType : qint32 { START = 0, END = 1, INFO = 2, ERROR = 3, WARNING = 4 };

enum class TAVPerfLevel : qint32 { Fast = 0, Normal = 1, Slow = 2, Critical = 3 };

// One line of the performance log, built on the caller's thread and copied to the writer.
struct TAVLogEntry
{
    TAVLogType type = TAVLogType::INFO;
    QDateTime timestamp;
    QString functionName;
    QString file;
    qint32 line = 0;
    qint64 threadId = 0;
    QString message;
    qint64 elapsedMs = 0;
    TAVPerfLevel level = TAVPerfLevel::Fast;

    static QString typeWord(TAVLogType type);     // console words: START … WARNING, else UNKNOWN
    static QString fileTypeWord(TAVLogType type); // file words: WARN for warnings
    static QString levelWord(TAVPerfLevel level);
    // "999 ms", "1.9 s", "1 m 30 s"
    static QString durationText(qint64 ms);
    // The line as the writer puts it into the file (without the line break).
    QString fileLine() const;
};
