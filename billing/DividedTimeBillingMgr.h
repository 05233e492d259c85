#pragma once

#include "billing/kernel/TimePauseByDivided.h"
#include "services/Singleton.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlQuery>

// Prices sessions of time-of-day charging segment by segment. One instance for the program.
class DividedTimeBillingMgr : public QObject, public Singleton<DividedTimeBillingMgr>
{
    Q_OBJECT
    friend class Singleton<DividedTimeBillingMgr>;

public:
    // ---- Paused seconds per day and window (timePauseByDivided) ----

    // The row a positioned query stands on; NULL columns read as 0.
    TimePauseByDivided buildPauseRecord(const QSqlQuery &query) const;
    // Every row of the record and type, deleted ones too, in window order.
    QList<TimePauseByDivided> getPauseRecordsByType(int billingRecordId, int type) const;
    // Rows of the record of any type whose window begins in [from, to), ends in (from, to] or
    // covers [from, to] whole, in window order.
    QList<TimePauseByDivided> getPauseRecordsByTimeRange(int billingRecordId, int from, int to) const;
    // The rows of several records, each record's in window order.
    QHash<int, QList<TimePauseByDivided>> getPauseRecordsBatch(const QList<int> &billingRecordIds) const;
    // Whether a live row of the record has t in its window.
    bool isTimeInPausePeriod(int billingRecordId, int t) const;

private:
    DividedTimeBillingMgr() = default;
};
