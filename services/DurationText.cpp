#include "services/DurationText.h"

#include <algorithm>

namespace {

struct Parts
{
    qint64 days, hours, minutes, seconds;
};

Parts split(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    return { s / 86400, s / 3600 % 24, s / 60 % 60, s % 60 };
}

} // namespace

QString DurationText::minutes(qint64 seconds)
{
    return QStringLiteral("%1分钟").arg(std::max<qint64>(seconds, 0) / 60);
}

QString DurationText::minutesSeconds(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1分钟%2秒").arg(s / 60).arg(s % 60);
}

QString DurationText::hours(qint64 seconds)
{
    return QString::number(double(std::max<qint64>(seconds, 0)) / 3600.0, 'f', 2);
}

QString DurationText::spacedDays(qint64 seconds)
{
    const Parts p = split(seconds);
    return QStringLiteral("%1 天 %2 小时 %3 分钟 %4 秒")
        .arg(p.days)
        .arg(p.hours)
        .arg(p.minutes)
        .arg(p.seconds);
}

QString DurationText::clock(qint64 seconds)
{
    const Parts p = split(seconds);
    const QString rest = QStringLiteral("%1小时%2分%3秒").arg(p.hours).arg(p.minutes).arg(p.seconds);
    return p.days != 0 ? QStringLiteral("%1天").arg(p.days) + rest : rest;
}

QString DurationText::clockMinutes(qint64 seconds)
{
    const Parts p = split(seconds);
    const QString rest = QStringLiteral("%1小时%2分").arg(p.hours).arg(p.minutes);
    return p.days != 0 ? QStringLiteral("%1天").arg(p.days) + rest : rest;
}

QString DurationText::dayClock(qint64 seconds)
{
    const Parts p = split(seconds);
    return QStringLiteral("%1天%2时%3分%4秒").arg(p.days).arg(p.hours).arg(p.minutes).arg(p.seconds);
}

QString DurationText::dayClockMinutes(qint64 seconds)
{
    const Parts p = split(seconds);
    return QStringLiteral("%1天%2时%3分").arg(p.days).arg(p.hours).arg(p.minutes);
}
