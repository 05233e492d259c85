/*
 * Hands paused time to timePauseByDivided::add, the first argument telling which kind of record
 * the id belongs to; the two assistant methods fix it to 1. processTimePauseRecord passes
 * BookNothing for a failed lookup, while the other two leave add() to its default. The midnight
 * split is passed straight to DayPeriods.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "db/tables/timePauseByDivided.h"

#include <QDebug>
#include <QSqlError>

using tables::timePauseByDivided::OnLookupFailure;

void BillingMgr::processTimePauseByDividedRecord(
    int type, int billingRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour)
{
    tables::timePauseByDivided::add(type, billingRecordId, ruleId, seconds, date, startHour, endHour,
        "BillingMgr::processTimePauseByDividedRecord");
}

void BillingMgr::updateTimePauseByDividedForAssistant(
    int assistantRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour)
{
    // A failed booking is logged with the last error of g_dbLocal and goes no further, so the
    // caller is not told.
    if (!tables::timePauseByDivided::add(1, assistantRecordId, ruleId, seconds, date, startHour, endHour,
            "BillingMgr::updateTimePauseByDividedForAssistant"))
        qWarning().noquote() << "更新timePauseByDivided失败: " + g_dbLocal.lastError().text();
}

void BillingMgr::processTimePauseRecord(
    int assistantRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour)
{
    tables::timePauseByDivided::add(1, assistantRecordId, ruleId, seconds, date, startHour, endHour,
        "BillingMgr::processTimePauseRecord", OnLookupFailure::BookNothing);
}

QList<HourWindow> BillingMgr::splitCrossMidnightWindows(const QList<HourWindow> &windows) const
{
    return DayPeriods::splitCrossMidnightWindows(windows);
}
