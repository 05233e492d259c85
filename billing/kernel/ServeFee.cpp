/*
 * Counts the seconds that fall in a daily service window and prices them. For a record in play,
 * serve adds the window time from mark to now to the seconds passed in; the price covers that
 * total, not just the added part.
 */
#include "billing/kernel/ServeFee.h"

#include "billing/kernel/BillingRecordType.h"
#include "billing/kernel/Money.h"

qint64 ServeFee::secondsInWindow(int startHour, int endHour, const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid() || from >= to)
        return 0;
    // A window that opens on the day before `from` may still be open at `from`.
    qint64 total = 0;
    // For a window from 22 to 2, 01:00 to 23:00 gives two hours: one from yesterday's window, one
    // from today's.
    for (QDate day = from.date().addDays(-1); day <= to.date(); day = day.addDays(1)) {
        const QDateTime midnight(day, QTime(0, 0));
        const QDateTime open = midnight.addSecs(startHour * 3600LL);
        // An end not after the start falls on the next day, so equal hours cover a whole day.
        const QDateTime close = endHour > startHour
            ? midnight.addSecs(endHour * 3600LL)
            : QDateTime(day.addDays(1), QTime(0, 0)).addSecs(endHour * 3600LL);
        const QDateTime a = qMax(open, from);
        const QDateTime b = qMin(close, to);
        if (a < b)
            total += a.secsTo(b);
    }
    return total;
}

ServeFee::Result ServeFee::serve(
    const ServeCostValues &cost, const QDateTime &now, const QDateTime &mark, qint64 seconds, int recordType)
{
    Result r;
    r.seconds = seconds;
    if (recordType == static_cast<int>(BillingRecordType::InPlay)) {
        r.added = secondsInWindow(cost.start, cost.end, mark, now);
        r.seconds += r.added;
    }
    if (r.seconds <= 0) {
        r.seconds = 0;
        return r;
    }

    double fee = 0;
    const qint64 s = r.seconds;
    if (cost.type == 1) {
        if (cost.min1 > 0)
            fee = (s / 60 / cost.min1) * cost.price;
        else
            r.notes << QStringLiteral("min_1 %1: no service fee blocks").arg(cost.min1);
    } else if (cost.type == 2) {
        // With price 60, min1 10, min2 40 and min3 30, 1:05 costs 60, 1:20 costs 90 and 1:45 costs
        // 120.
        const qint64 minutes = s / 60 % 60;
        fee = s / 3600 * cost.price;
        if (minutes >= cost.min2)
            fee += cost.price;
        else if (minutes >= cost.min1)
            fee += cost.price / 60 * cost.min3;
    }
    r.price = Money::cents(fee, Money::Rounding::Binary);
    return r;
}
