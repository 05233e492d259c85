#pragma once

#include <QString>

// Every way a length of time in whole seconds is written in the workbooks and reports, one
// function per format. Divisions truncate; a negative length is written as 0.
namespace DurationText {
// "90分钟": whole minutes (5430 s).
QString minutes(qint64 seconds);
// "62分钟5秒": minutes and the seconds left (3725 s).
QString minutesSeconds(qint64 seconds);
// "1.51": hours rounded to two decimals (5430 s).
QString hours(qint64 seconds);
// "1 天 1 小时 1 分钟 1 秒": every part, spaced (90061 s).
QString spacedDays(qint64 seconds);
// "1天1小时1分1秒", or without the days when there are none: "0小时5分0秒" (300 s).
QString clock(qint64 seconds);
// The same without the seconds: "1天1小时1分", "0小时59分" (3599 s).
QString clockMinutes(qint64 seconds);
// "%1天%2时%3分%4秒" with every part: "0天1时2分5秒" (3725 s); days are not wrapped, so 1000
// days read "1000天0时0分0秒".
QString dayClock(qint64 seconds);
// The same without the seconds: "1天0时0分" (86400 s), "0天1时0分" (3600 s).
QString dayClockMinutes(qint64 seconds);
} // namespace DurationText
