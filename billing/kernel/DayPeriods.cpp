#include "billing/kernel/DayPeriods.h"

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Walks periods in order; a period that runs over midnight gives its evening and morning halves.
template <typename Period, typename Start, typename End, typename Emit>
void splitOvernight(const Period &period, Start startOf, End endOf, Emit take)
{
    if (startOf(period) < endOf(period)) {
        take(period, false, false);
        return;
    }
    take(period, true, false); // start_time .. 24
    take(period, false, true); // 0 .. end_time
}

} // namespace

QJsonObject DayPeriods::splitOvernightPeriods(const QJsonObject &periods)
{
    QJsonObject out;
    const QString startKey = QStringLiteral("start_time");
    const QString endKey = QStringLiteral("end_time");
    for (auto it = periods.constBegin(); it != periods.constEnd(); ++it)
        splitOvernight(
            it.value().toObject(), [&](const QJsonObject &p) { return RowValue::number(p.value(startKey)); },
            [&](const QJsonObject &p) { return RowValue::number(p.value(endKey)); },
            [&](QJsonObject p, bool toMidnight, bool fromMidnight) {
                if (toMidnight)
                    p.insert(endKey, 24);
                if (fromMidnight)
                    p.insert(startKey, 0);
                out.insert(QString::number(out.size()), p);
            });
    return out;
}

QList<ChargeRuleValues> DayPeriods::splitOvernightRules(const QList<ChargeRuleValues> &rules)
{
    QList<ChargeRuleValues> out;
    for (const ChargeRuleValues &rule : rules)
        splitOvernight(
            rule, [](const ChargeRuleValues &r) { return r.startTime; },
            [](const ChargeRuleValues &r) { return r.endTime; },
            [&](ChargeRuleValues r, bool toMidnight, bool fromMidnight) {
                if (toMidnight)
                    r.endTime = 24;
                if (fromMidnight)
                    r.startTime = 0;
                out << r;
            });
    return out;
}

QList<HourWindow> DayPeriods::splitCrossMidnightWindows(const QList<HourWindow> &windows)
{
    QList<HourWindow> out;
    for (const HourWindow &w : windows) {
        if (w.endHour < w.startHour) {
            out << HourWindow { w.startHour, 23, w.ruleId } << HourWindow { 0, w.endHour, w.ruleId };
        } else {
            out << w;
        }
    }
    return out;
}

QList<HourWindow> DayPeriods::ruleWindows(const QList<ChargeRuleValues> &rules)
{
    QList<HourWindow> windows;
    for (const ChargeRuleValues &rule : rules)
        windows << HourWindow { rule.startTime, rule.endTime == 0 ? 23 : rule.endTime - 1, rule.id };
    return splitCrossMidnightWindows(windows);
}

DaySegments DayPeriods::splitByDayAndPeriod(
    const QDateTime &start, const QDateTime &end, const QList<HourWindow> &windows)
{
    DaySegments days;
    if (!start.isValid() || !end.isValid())
        return days;
    QDateTime cursor = start;
    while (cursor < end) {
        const QDate day = cursor.date();
        const QDateTime nextMidnight(day.addDays(1), QTime(0, 0));
        QList<TimeSegment> pieces;
        for (const HourWindow &w : windows) {
            if (w.startHour < 0 || w.startHour > 23 || w.endHour < w.startHour)
                continue;
            const QDateTime windowStart(day, QTime(w.startHour, 0));
            const QDateTime windowEnd
                = w.endHour >= 23 ? nextMidnight : QDateTime(day, QTime(w.endHour + 1, 0));
            if (windowEnd <= cursor || windowStart >= end)
                continue;
            const QDateTime from = qMax(windowStart, cursor);
            const QDateTime to = qMin(windowEnd, end);
            const qint64 length = from.secsTo(to);
            TimeSegment s;
            s.start = from.toString(kTimeFormat);
            s.end = to.toString(kTimeFormat);
            s.hours = static_cast<int>(length / 3600);
            s.minutes = static_cast<int>(length % 3600 / 60);
            s.seconds = static_cast<int>(length % 60);
            s.startHour = w.startHour;
            s.endHour = qMin(w.endHour, 23) + 1;
            s.ruleId = w.ruleId;
            pieces << s;
        }
        days.insert(day.toString(QStringLiteral("yyyy-MM-dd")), pieces);
        cursor = nextMidnight;
    }
    return days;
}
