#pragma once

#include <QString>

// The whole-bill discount a settled record received (table `billingEntireDiscountRecord`),
// written by the checkout and by the bridge's own operation inside the caller's transaction.
namespace tables::billingEntireDiscountRecord {

// One row for a settled record; nothing for an unknown record. False only when the row could
// not be written.
bool add(int discountType, const QString &billingId, const QString &entireDiscount, int entireId);

} // namespace tables::billingEntireDiscountRecord
