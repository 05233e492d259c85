#pragma once

#include <QString>

#include <functional>

// The statements on the composition tables `income` (money a paid order took, by fee kind) and
// `erase` (what its erase waived, by fee kind) that more than one part of the program makes. Each
// row is dated by its moment; a reversal adds negative rows on its own day and shift, so the day
// first paid keeps its figures.
namespace tables::income {

// Books the negatives of what order `orderId`'s income and erase rows still hold (their sums:
// an order paid, reversed and paid again holds one payment) at `time`, in the open shift, and the
// negative of the rounding its payments kept. Nothing is written for an order whose rows net to zero.
bool bookReversal(qint64 orderId, const QString &time, const char *function, int line);

// Keeps the rounding (`roundAmount`, as `billingRecord.round_amount`) the payment whose income row
// is `incomeId` took off, in the local table `incomeRounding`: the bill's own column keeps only the
// last payment's.
bool keepRounding(
    qint64 incomeId, qint64 orderId, const QString &time, double roundAmount, const char *function, int line);

// "select … as price" of the rounding taken off the bills whose income rows the caller's condition
// on `income.time` (appended after "where ") selects: each payment's own, a reversal's row giving
// it back. An income row written before the rounding was kept per payment reads its bill's.
QString roundingSql();
// The rounding of one income row as roundingSql sums it (`incomeRounding` left joined on it).
QString rowRounding();
// The part of it read from the bills (the rows without a rounding of their own), as a join: with
// the sum of `incomeRounding.round_amount` over the same rows (left joined), the same figure.
QString roundingBySessionsSql();

// The money income row `row` (a table name or alias) took, over its fee columns: negative for a
// reversal's row.
QString incomeRowSum(const QString &row = QStringLiteral("income"));

// The amount an `erase` row waived, over its fee columns.
QString eraseRowSum();

// An SQL condition on `orders` (named so in the statement): the order's hand erase is read from its
// `erase` rows, dated at each payment and reversal. A table bill whose rows net to nothing (paid
// through the order payment, which writes none, also after a reversal) is read from the order at
// its pay time.
QString erasedByRows();

// "select order_id, time, price" of every hand erase booked in the period `between`
// ("'from' and 'to'"): a table bill's `erase` rows (a reversal's negative), and every other
// order's hand erase at its pay time (a card sale, refill or assistant bill reversed since by its
// record in `orderReversal`, the reversal's negative on its day). `orderRows` further bounds the orders read
// by their pay time
// (" and status = 1"), empty for every order.
QString erasures(const QString &between, const QString &orderRows = QString());

// An SQL condition on `income` (named so in the statement): the row is a reversal's, or a later
// reversal negated it. A reversed bill's sessions lost their paid mark: a statement that reads paid
// sessions reads such a bill's through these rows, each with `incomeRowSign()`, so the bill stays
// on the day it was paid and its negative stands on the reversal's.
QString reversedPayment();

// An SQL factor of an `income` row: -1 for a reversal's row, 1 for a payment's.
QString incomeRowSign();

// `column` (an expression over a session's columns) of the session whose id is `session` as the
// reversal answering the payment or reversal at `time` kept it: the first reversal of the session
// at or after that moment. A reversal prices its bills again, and a later payment stores its own
// figures, so a reversed payment's day reads the fee as it was paid. Without such a record,
// `asItStands`.
QString keptSessionFigure(
    const QString &column, const QString &session, const QString &time, const QString &asItStands);

// "(select order_id, time, sign)" of the bills reversed since they were paid, each payment (sign 1)
// on its day and each reversal (-1) on its own, whose moments `within` selects ("x between 'a' and
// 'b'" of a time column): a table bill's through its income rows, a free bill's (which has none)
// through what its reversal kept. A statement that reads paid sessions reads such a bill's sessions
// through these rows.
QString reversedBills(const std::function<QString(const QString &column)> &within);

// An SQL sum over the income rows counting a bill once: +1 where `column` took money, -1 where a
// reversal gave it back.
QString billCount(const QString &column);

// An SQL sum counting money rows of any table (payment lines, card uses): +1 each, -1 for a row
// whose `amount` is below zero, the negative a reversal books on its own day and shift, so the
// day and shift paid keep their count and the reversal's show it taken back.
QString signedRowCount(const QString &amount);

} // namespace tables::income
