#pragma once

#include <QString>

// The statements on the composition tables `income` (money a paid order took, by fee kind) and
// `erase` (what its erase waived, by fee kind) that more than one part of the program makes. Each
// row is dated by its moment; a reversal adds negative rows on its own day and shift, so the day
// first paid keeps its figures.
namespace tables::income {

// Books the negatives of what order `orderId`'s income and erase rows still hold (their sums:
// an order paid, reversed and paid again holds one payment) at `time`, in the open shift.
// Nothing is written for an order whose rows net to zero.
bool bookReversal(qint64 orderId, const QString &time, const char *function, int line);

// "select … as price" of the rounding taken off the bills whose income rows the caller's condition
// on `income.time` (appended after "and ") selects: a reversal's row gives its bill's rounding back.
QString roundingSql();

// An SQL sum over the income rows counting a bill once: +1 where `column` took money, -1 where a
// reversal gave it back.
QString billCount(const QString &column);

} // namespace tables::income
