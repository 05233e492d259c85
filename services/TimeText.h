#pragma once

#include <QDateTime>
#include <QLatin1String>
#include <QString>

// The text forms of moments and days as rows, statements, replies and the cloud store them. Each
// form is written here once. "hh" and "HH" give the same text while no AM/PM marker is in the
// form, so both spellings found in stored data read with these.
namespace TimeText {

// A moment, to the second: "2026-12-14 09:05:00".
constexpr QLatin1String kDateTime("yyyy-MM-dd hh:mm:ss");
// A day: "2026-12-14".
constexpr QLatin1String kDate("yyyy-MM-dd");
// A time of day, to the second or to the minute, and with milliseconds ("09:05:00.123").
constexpr QLatin1String kTimeOfDay("hh:mm:ss");
constexpr QLatin1String kHourMinute("hh:mm");
constexpr QLatin1String kTimeMsecs("hh:mm:ss.zzz");
// A moment with milliseconds, as the logs stamp their lines: "2026-12-14 09:05:00:123".
constexpr QLatin1String kLogStamp("yyyy-MM-dd hh:mm:ss:zzz");
// Moments and days as digits, for numbers and file names: "20261214090500123",
// "20261214090500", "20261214".
constexpr QLatin1String kDigitsMsecs("yyyyMMddhhmmsszzz");
constexpr QLatin1String kDigits("yyyyMMddhhmmss");
constexpr QLatin1String kDayDigits("yyyyMMdd");

// A moment in the kDateTime form, in local time; invalid when the text is not one.
QDateTime parse(const QString &text);
// A moment in the kDateTime form: what moment.toString(kDateTime) gives, written faster.
QString text(const QDateTime &moment);

} // namespace TimeText
