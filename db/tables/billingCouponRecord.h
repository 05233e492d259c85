#pragma once

#include "billing/kernel/CouponDeduct.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The coupons bound to a bill (table `billingCouponRecord` joined with `coupon`) as the pricing
// works on them, and the write-back of what each took.
namespace tables::billingCouponRecord {

// The coupons bound to the billing records `billingIds` (decimal ids joined by ","), or, when
// that is empty, to the commodity order `orderId`; in the order they were bound. A list that
// is not whole numbers only, an order id below 1 or a failed query: none.
QList<CouponDeduct> loadCouponDeducts(const QString &billingIds, int orderId);

// Writes the columns of the kinds the coupon's pricing owns (0.00 included, so a deduction that
// fell to nothing is cleared) and `realCostOfBill` as the sum of the seven columns afterwards.
// A write that fails leaves its error row and dooms the caller's transaction; false.
bool updateCouponDeduct(const CouponDeduct &coupon);
// The same for every coupon of the list, in list order; stops at the first failure.
bool updateCouponBatchDeduct(const QList<CouponDeduct> &coupons);

// What a line holds in the seven deduction columns (by kind, 1 to 7) and then `realCostOfBill`;
// empty for NULL.
using DeductColumns = std::array<std::optional<double>, 8>;
// The deduction columns of every line bound to the billing records, by line id; false when the
// query failed.
bool deductColumns(const QList<qint64> &billingIds, QHash<int, DeductColumns> *lines);
// Turns `row` into what updateCouponDeduct(coupon) leaves in it; true when a column changes, money
// compared as cents. A column that is or would be NULL counts as changed.
bool afterDeductUpdate(const CouponDeduct &coupon, DeductColumns *row);

// Keeps, in the local table `couponReversal`, what the reversal at `time` takes back from the
// paid lines of the billing records `billingIds` (decimal ids joined by ","), before it clears
// their pay time and amount: the day and shift they were paid keep counting them.
bool keepReversal(const QString &billingIds, const QString &time, const char *function, int line);

// "(select …)" of the coupon lines a period counts, with the columns of `billingCouponRecord` and
// `sign` and `payment` (see billCount()): the lines paid in it as they stand, each line a later
// reversal took back as it was paid, and the negative of each line a reversal in the period took
// back. `within` gives the condition on a time column ("x between 'a' and 'b'").
QString paidIn(const std::function<QString(const QString &column)> &within);
// The same for the shift `job` (0: the open shift, whose lines count once their bill is paid).
QString paidInShift(qint64 job);
// An SQL count over such lines of the bills they belong to: one for each payment, one less for each
// reversal.
QString billCount();
// " having …" of a group of such lines that holds anything: a coupon paid and given back in the
// same period nets to nothing.
QString holdsAny();

} // namespace tables::billingCouponRecord
