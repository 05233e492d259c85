#pragma once

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <cstring>

// The open shift: the rows of the tables a handover stamps with its `jobLogging` id. Until then
// they carry 0 and the next handover counts them.
namespace tables::jobLogging {

struct Stamp
{
    const char *table;
    const char *column;
    const char *rows; // which rows of the open shift a handover takes: unpaid ones stay open
};

// In stamping order.
constexpr Stamp kStamps[] = {
    { "payRecord", "job_id", "" }, // a handover also bounds these by the last payment it counted
    { "userBuyRecord", "job_id", " and is_pay = 1" },
    { "billingRecord", "job_id", " and is_pay = 1" },
    { "memberCardUseRecord", "job_id", "" },
    { "memberCardUseRecordCloud", "job_id", "" },
    { "orders", "job_id", " and status = 1" },
    // A coupon is counted with its bill's payment: one on a bill still running stays open.
    { "billingCouponRecord", "job_id", " and billing_pay_time > ''" },
    { "assistantRecord", "job_id", " and status = 1" },
    { "commodityAllot", "job_id", "" },
    { "commodityInventoryRecord", "job_id", "" },
    { "income", "job", "" },
    // A coupon line's reversal: its own shift, and the shift of a payment it took back from the
    // open shift.
    { "couponReversal", "job", "" },
    { "couponReversal", "paid_job", "" },
    // A free bill's reversal, the same way.
    { "freeBillReversal", "job", "" },
    { "freeBillReversal", "paid_job", "" },
    // A goods line's reversal, the same way.
    { "goodsReversal", "job", "" },
    { "goodsReversal", "paid_job", "" },
    // An assistant record's reversal: the shift it was paid in (its own column) and the reversal's.
    { "assistantReversal", "job_id", "" },
    { "assistantReversal", "job", "" },
    // A session's reversal: the shift it was paid in (its own column) and the reversal's.
    { "billingReversal", "job_id", "" },
    { "billingReversal", "job", "" },
    // A card sale's, refill's or assistant bill's reversal, as a free bill's.
    { "orderReversal", "job", "" },
    { "orderReversal", "paid_job", "" },
};

// The condition on `table`'s rows that the next handover counts; empty for a table it does not
// stamp.
inline QString openShift(const char *table)
{
    for (const Stamp &stamp : kStamps)
        if (std::strcmp(stamp.table, table) == 0)
            return QLatin1String(stamp.column) + QStringLiteral(" = 0") + QLatin1String(stamp.rows);
    return {};
}

// The report stored with handover `job` (`jobLoggingReport`); empty when none was stored.
QJsonObject storedReport(qint64 job);

} // namespace tables::jobLogging
