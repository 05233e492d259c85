#pragma once

#include "billing/kernel/DayPeriods.h"
#include "services/Singleton.h"

#include <QList>
#include <QObject>
#include <QString>

// The billing engine: prices the open billing records. One instance for the program.
class BillingMgr : public QObject, public Singleton<BillingMgr>
{
    Q_OBJECT
    friend class Singleton<BillingMgr>;

public:
    // ---- Paused seconds of time-of-day sessions per day and rule window ----
    // Each adds `seconds` to the row of its key (kind, record, rule, day, start hour, end hour)
    // or inserts it; a failed write leaves an error row.

    // Kind 0 (table session) or 1 (assistant booking).
    void processTimePauseByDividedRecord(int type, int billingRecordId, int ruleId, int seconds,
        const QString &date, int startHour, int endHour);
    // An assistant booking's row.
    void updateTimePauseByDividedForAssistant(
        int assistantRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour);
    // The same; books nothing when the rows of the booking cannot be read.
    void processTimePauseRecord(
        int assistantRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour);

    // Windows over midnight split into (first, 23) and (0, last).
    QList<HourWindow> splitCrossMidnightWindows(const QList<HourWindow> &windows) const;

private:
    BillingMgr() = default;
};
