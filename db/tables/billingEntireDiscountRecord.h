#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The whole-bill discount a settled record received (table `billingEntireDiscountRecord`),
// written by the checkout and by the bridge's own operation inside the caller's transaction.
namespace tables::billingEntireDiscountRecord {

// One row for a settled record; nothing for an unknown record. False only when the row could
// not be written.
bool add(int discountType, const QString &billingId, const QString &entireDiscount, int entireId);

// The whole-bill discount the cashier gave (typed, or from the venue's list; not an automatic one)
// when each of these bills, not paid now, was paid before: a reversal takes the payment back and
// leaves that checkout's rows, and the bill is priced again at its checkout. The newest rate per
// bill; bills given none are left out (as all are when the read failed).
QHash<qint64, double> givenBefore(const QList<qint64> &billingIds, const char *function);

} // namespace tables::billingEntireDiscountRecord
