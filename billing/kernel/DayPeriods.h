#pragma once

#include "billing/kernel/ChargeValues.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// Periods of the day: the hour windows of charge rules, and a stretch of time cut into the
// pieces that fall into each window on each calendar day (local time).
//
// A window covers its hours whole: from startHour:00:00 up to, not including, (endHour + 1):00:00
// (the next midnight for endHour 23). So the pieces of a stretch over windows that meet add up
// to the stretch, with no second lost at a border or at midnight.

struct HourWindow
{
    int startHour = 0; // first hour, 0-23
    int endHour = 0; // last hour, inclusive
    qint64 ruleId = 0; // the charge rule the window was made from, 0 for none
};

struct TimeSegment
{
    QString start; // "yyyy-MM-dd hh:mm:ss"
    QString end; // the same; the next day's 00:00:00 for a piece that runs to midnight
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int startHour = 0; // the window's first hour
    int endHour = 0; // the window's last hour + 1 (24 for midnight)
    qint64 ruleId = 0; // the window's rule

    qint64 lengthSeconds() const { return hours * 3600LL + minutes * 60LL + seconds; }
};

// Pieces per day "yyyy-MM-dd", days ascending, each day's pieces in window order.
using DaySegments = QMap<QString, QList<TimeSegment>>;

namespace DayPeriods {

// Periods keyed "0", "1", … walked in key order (text order): a period whose "start_time" is not
// below its "end_time" becomes two, one ending at 24 and one starting at 0, each keeping the
// period's other keys. The result is numbered "0", "1", … in the order produced.
QJsonObject splitOvernightPeriods(const QJsonObject &periods);
// The same on rule values.
QList<ChargeRuleValues> splitOvernightRules(const QList<ChargeRuleValues> &rules);

// A window whose last hour lies below its first runs over midnight and becomes (first, 23) and
// (0, last); the others stay as they are, in order.
QList<HourWindow> splitCrossMidnightWindows(const QList<HourWindow> &windows);

// One window per rule, in rule order: (start_time, end_time - 1), or (start_time, 23) when
// end_time is 0, each carrying its rule's id; then split at midnight.
QList<HourWindow> ruleWindows(const QList<ChargeRuleValues> &rules);

// The stretch [start, end) cut by day and window. Every day from the start's to the one before
// the end's midnight has an entry, also one without a piece. Invalid times or an end not after
// the start give an empty map. A window whose last hour lies below its first gives no piece:
// such windows are split first (splitCrossMidnightWindows).
DaySegments splitByDayAndPeriod(
    const QDateTime &start, const QDateTime &end, const QList<HourWindow> &windows);

} // namespace DayPeriods
