#pragma once

#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/FestivalPrice.h"
#include "billing/kernel/TimePauseByDivided.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// The charge-rule kernel: the table fee of a stretch of billable time under one charge setting
// and its rules, and the seconds that fee covers. Modes: 1 by the hour, 2 a package of hours,
// 3 periods of the day, 4 time-of-day sections, 5 per session; anything else prices at 0.
namespace ChargeKernel {

// The billable time as the caller worked it out; the kernel takes no pause off, but in
// time-of-day sections (mode 4 with several rules).
struct PlayedTime
{
    int hours = 0; // whole hours of the billable time
    int minutes = 0; // the remaining minutes, 0-59
    qint64 billableSeconds = 0; // the whole billable time
    qint64 extraSeconds = 0; // counted only in the starting-time test and the first-hour test
    QDateTime start; // periods of the day, sections
    QDateTime end; // sections
};

// What time-of-day sections read beside the rules.
struct SectionContext
{
    // The weekday and festival rows of the member's level (0 for guests), by rule id, in the
    // order the table gives them.
    QHash<qint64, QList<FestivalRow>> festivalRows;
    // The record's paused seconds per day and window.
    QList<TimePauseByDivided> pauses;
    int recordType = 0; // 0 table session, 1 assistant booking
};

struct SiteResult
{
    double fee = 0; // not rounded; at least 0 but for the starting fare and single-rule sections
    qint64 coveredSeconds = 0; // -1 when the cap replaced the fee
    bool writesSeconds = true; // false: the covered seconds stay as they are (no starting fare)
    bool hasSections = false; // sections below replace the caller's
    QJsonObject sections; // "0", "1", … in pricing order
    // Where a rule could not be applied as written (a zero divisor, a round of periods that
    // takes no time off), what was done instead, for the log.
    QStringList notes;
};

SiteResult site(const ChargeSettingValues &setting, const QList<ChargeRuleValues> &rules,
    const PlayedTime &played, const SectionContext &context = {});

// Used seconds of a section: whole minutes, a rest of more than 50 seconds counting as a minute.
qint64 sectionUsedSeconds(qint64 seconds);

} // namespace ChargeKernel
