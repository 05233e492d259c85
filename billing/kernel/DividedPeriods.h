#pragma once

#include "billing/kernel/TimePauseByDivided.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Spans of time and the pause rows of time-of-day sessions: cutting periods by pauses, clipping
// and merging them. Values in, values out.

// A span of time.
struct TimePeriod
{
    QDateTime start;
    QDateTime end;
    qint32 kind = 0;
    QString label;
};

// A pause row as a span of time.
struct PausePeriod
{
    QDateTime start;
    QDateTime end;
    qint32 type = 0;
    qint32 id = 0;
};

// A span with its price.
struct PricedPeriod
{
    QDateTime start;
    QDateTime end;
    double price = 0;
    QString label;
};

namespace DividedPeriods {

// The row's seconds from base; invalid times and zero numbers for a row that is not valid.
PausePeriod pauseRowToPeriod(const TimePauseByDivided &row, const QDateTime &base);

// The periods less the pauses (only their times count): each piece keeps its kind and label.
QList<TimePeriod> subtractPauses(const QList<TimePeriod> &periods, const QList<TimePeriod> &pauses);

// The periods overlapping (from, to), clipped to [from, to], by start.
QList<TimePeriod> clipPeriods(const QList<TimePeriod> &periods, const QDateTime &from, const QDateTime &to);

// Neighbours that touch, at the same price and with the same label, joined.
QList<PricedPeriod> mergeAdjacentPeriods(const QList<PricedPeriod> &periods);

// Rows by start, overlapping rows joined into the first (its end the larger of both).
QList<TimePauseByDivided> mergeOverlappingPauseRows(QList<TimePauseByDivided> rows);

} // namespace DividedPeriods
