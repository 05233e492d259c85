/*
 * Works on spans of time as plain values: it turns a pause row into a span, cuts pauses out of
 * periods, clips periods to a window and joins spans or rows. Spans that merely touch do not count
 * as overlapping. Nothing is kept between calls. Both joining functions hold one running item and
 * compare it with the next in the list, so order decides what can be joined.
 */
#include "billing/kernel/DividedPeriods.h"

#include <QtGlobal>

#include <algorithm>

namespace {

// Strictly less, so an empty span is as unusable as an invalid one; subtractPauses relies on this
// to drop zero-length pieces.
bool usable(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() && b.isValid() && a < b;
}

} // namespace

PausePeriod DividedPeriods::pauseRowToPeriod(const TimePauseByDivided &row, const QDateTime &base)
{
    PausePeriod period;
    if (!row.isValid())
        return period;
    period.start = base.addSecs(row.start);
    period.end = base.addSecs(row.end);
    period.type = row.type;
    period.id = row.id;
    return period;
}

// Each pause cuts the pieces left by the pauses before it, so pauses may overlap: 10:00-12:00 less
// 10:30-11:00 leaves 10:00-10:30 and 11:00-12:00. Without pauses the list comes back as it is,
// unusable periods included; otherwise those are dropped.
QList<TimePeriod> DividedPeriods::subtractPauses(
    const QList<TimePeriod> &periods, const QList<TimePeriod> &pauses)
{
    if (pauses.isEmpty())
        return periods;
    QList<TimePeriod> result;
    for (const TimePeriod &period : periods) {
        if (!usable(period.start, period.end))
            continue;
        QList<TimePeriod> pieces { period };
        for (const TimePeriod &pause : pauses) {
            if (!usable(pause.start, pause.end) || !(pause.start < period.end && period.start < pause.end))
                continue;
            QList<TimePeriod> next;
            for (const TimePeriod &piece : pieces) {
                if (!(pause.start < piece.end && piece.start < pause.end)) {
                    next << piece;
                    continue;
                }
                // The parts before and after the pause are tested separately; a pause covering the
                // whole piece leaves neither, and the piece disappears.
                if (usable(piece.start, pause.start))
                    next << TimePeriod { piece.start, pause.start, piece.kind, piece.label };
                if (usable(pause.end, piece.end))
                    next << TimePeriod { pause.end, piece.end, piece.kind, piece.label };
            }
            pieces = next;
        }
        result << pieces;
    }
    return result;
}

QList<TimePeriod> DividedPeriods::clipPeriods(
    const QList<TimePeriod> &periods, const QDateTime &from, const QDateTime &to)
{
    QList<TimePeriod> result;
    for (TimePeriod period : periods) {
        if (!usable(period.start, period.end) || !(period.start < to && from < period.end))
            continue;
        period.start = std::max(period.start, from);
        period.end = std::min(period.end, to);
        // If from lies after to, a long period can pass the overlap test and still clip to
        // nothing; this drops it.
        if (period.start < period.end)
            result << period;
    }
    std::stable_sort(result.begin(), result.end(),
        [](const TimePeriod &a, const TimePeriod &b) { return a.start < b.start; });
    return result;
}

// Needs the periods in time order, since a period is joined only when it starts exactly where the
// running one ends.
QList<PricedPeriod> DividedPeriods::mergeAdjacentPeriods(const QList<PricedPeriod> &periods)
{
    if (periods.size() < 2)
        return periods;
    QList<PricedPeriod> result;
    PricedPeriod current = periods.first();
    for (int i = 1; i < periods.size(); ++i) {
        const PricedPeriod &p = periods[i];
        if (p.start == current.end && qFuzzyCompare(p.price, current.price) && p.label == current.label) {
            current.end = p.end;
        } else {
            result << current;
            current = p;
        }
    }
    result << current;
    return result;
}

QList<TimePauseByDivided> DividedPeriods::mergeOverlappingPauseRows(QList<TimePauseByDivided> rows)
{
    if (rows.isEmpty())
        return rows;
    std::stable_sort(rows.begin(), rows.end(),
        [](const TimePauseByDivided &a, const TimePauseByDivided &b) { return a.start < b.start; });
    QList<TimePauseByDivided> result;
    TimePauseByDivided current = rows.first();
    for (int i = 1; i < rows.size(); ++i) {
        if (rows[i].overlaps(current)) {
            // Only the end grows, and never shrinks when the later row lies inside the running
            // one; the other fields stay those of the first row.
            current.end = std::max(current.end, rows[i].end);
        } else {
            result << current;
            current = rows[i];
        }
    }
    result << current;
    return result;
}
