#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QTime>

class MomentMemo;

// The billable time of a session: from its start (or the cash-billing start) to its end or the
// pricing moment, less its pauses and the seconds a time card covers, then rounded to whole
// minutes once the charge setting's starting time is reached. Texts are "yyyy-MM-dd hh:mm:ss"
// in local time.

struct BillingDuration
{
    QString start;
    QString end;
    int seconds = 0;
    int minutes = 0;
    int hours = 0;
    int rest_minutes = 0;
    int window_seconds = 0; // seconds inside daily time windows (windowDuration only)
};

// A closed pause of a session or an assistant booking (stopRecord).
struct PauseRecord
{
    int id = 0;
    QDateTime start;
    QDateTime end;
    int second = 0;
};

// The start and cash-billing start of a record, and what a time card covered of it.
struct PeriodCardDeduction
{
    QString start;
    QString billing_time;
    int deducted_seconds = 0;
    int total_seconds = 0;
    int seconds_before = 0;
    int seconds_after = 0;
    bool uses_time_card = false;

    // The block of debug lines an operator follows the time card's step by.
    void print() const;
};

// A daily window, from and to in the time of day.
using TimeWindow = QPair<QTime, QTime>;

namespace BillableTime {

// What a measurement reads of a record; the start and the pauses are those after the earlier
// tables of a moved session were taken in.
struct Span
{
    qint64 recordId = 0;
    int type = 0; // BillingRecordType
    QString timer;
    QString end; // the record's end, empty or "0000-00-00 00:00:00" while open
    QString start;
    qint64 pauseSeconds = 0;
    QString billingTime; // cash billing starts here; empty for the start
    QDateTime now;
    // The caller's memo of moment texts, when it keeps one: the same moments, converted once.
    MomentMemo *moments = nullptr;
};

// Seconds since the epoch of a text; -1 when it is no time.
qint64 epochSeconds(const QString &text);

// The pricing moment: now, or the end of a record that is neither in play nor paused and has
// a valid end.
QDateTime referenceTime(int type, const QString &end, const QDateTime &now);

// The cash seconds of a span up to now + 1 second (a record in play or paused) or its end.
// A time card of `cardSeconds` covers what it can; they are lowered by that. A paused record
// also loses the time since its timer.
BillingDuration measure(const Span &span, int &cardSeconds);
// The same up to the record's timer (a record in play or paused that has one), the card having
// covered `deductedSeconds` already. Not rounded.
BillingDuration measureAtTimer(const Span &span, int deductedSeconds);

// The closing lines of a measurement's log.
void logResult(const BillingDuration &duration);

// Whole minutes once the seconds reach the starting time (minutes): a rest over 30 seconds
// counts as a minute. Below the starting time the seconds stay exact.
void round(BillingDuration &duration, int startingTime);

// Seconds of [start, end) inside the daily windows, less the pauses within them. A window whose
// end lies before its start runs over midnight and counts on both sides of it.
int secondsInTimeWindows(const QDateTime &start, const QDateTime &end, const QList<PauseRecord> &pauses,
    const QList<TimeWindow> &windows);

// The duration's seconds inside the windows, rounded to whole minutes (a rest over 30 seconds
// counts as a minute).
BillingDuration windowDuration(
    const BillingDuration &duration, const QList<PauseRecord> &pauses, const QList<TimeWindow> &windows);

} // namespace BillableTime
