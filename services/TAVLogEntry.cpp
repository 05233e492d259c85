#include "services/TAVLogEntry.h"

#include "services/ProcessLog.h"
#include "services/TimeText.h"

QString TAVLogEntry::typeWord(TAVLogType type)
{
    switch (type) {
    case TAVLogType::START: return QStringLiteral("START");
    case TAVLogType::END: return QStringLiteral("END");
    case TAVLogType::INFO: return QStringLiteral("INFO");
    case TAVLogType::ERROR: return QStringLiteral("ERROR");
    case TAVLogType::WARNING: return QStringLiteral("WARNING");
    }
    return QStringLiteral("UNKNOWN");
}

QString TAVLogEntry::fileTypeWord(TAVLogType type)
{
    if (type == TAVLogType::WARNING)
        return QStringLiteral("WARN");
    return typeWord(type);
}

QString TAVLogEntry::levelWord(TAVPerfLevel level)
{
    switch (level) {
    case TAVPerfLevel::Fast: return QStringLiteral("Fast");
    case TAVPerfLevel::Normal: return QStringLiteral("Normal");
    case TAVPerfLevel::Slow: return QStringLiteral("Slow");
    case TAVPerfLevel::Critical: return QStringLiteral("Critical");
    }
    return QStringLiteral("Unknown");
}

QString TAVLogEntry::durationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 60000)
        return QStringLiteral("%1.%2 s").arg(ms / 1000).arg((ms % 1000) / 100);
    return QStringLiteral("%1 m %2 s").arg(ms / 60000).arg((ms % 60000) / 1000);
}

QString TAVLogEntry::fileLine() const
{
    QString text = QStringLiteral("[%1] [%2] [TID:%3] %4")
                       .arg(timestamp.toString(TimeText::kTimeMsecs), fileTypeWord(type),
                           QString::number(threadId), ProcessLog::oneLine(functionName));
    if (!message.isEmpty())
        text += QStringLiteral(" - ") + ProcessLog::oneLine(message);
    if (type == TAVLogType::END && elapsedMs > 0)
        text += QStringLiteral(" [%1ms]").arg(elapsedMs) + QStringLiteral(" [%1]").arg(levelWord(level));
    return text;
}
