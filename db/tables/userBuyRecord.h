#pragma once

#include <QList>
#include <QString>

#include <functional>

// The goods lines of table `userBuyRecord` as the statements count them: a reversal takes a paid
// line back (it loses its paid mark, or is returned) and its stock rows go back to their batches;
// what it took back is kept in the local table `goodsReversal`, so the day and shift the line was
// paid keep it and the reversal's own show its negative.
namespace tables::userBuyRecord {

// Keeps, in `goodsReversal`, the paid and unreturned goods lines of order `orderId` as they stand,
// with the profit and cost of their units (the order's stock rows, shared by units among its lines
// of one commodity), whether their bill was bound to a member card, and each line's row as the
// shift's lists show it (`paid_row`), before the reversal at `time` takes them back. Called before
// the lines lose their marks and the stock rows are given back. A return of goods keeps the lines
// it gives back alone (`lineIds`), so the day and shift they were sold keep them.
bool keepReversal(qint64 orderId, const QString &time, const char *function, int line,
    const QList<qint64> &lineIds = {});

// A reversal's copy of a counter sale (the unpaid order it opens with the goods it took back)
// holds no units: the goods came back to the stock. Once the copy is made, its open lines are kept
// in the local table `reversalCopyLine` and the running count `repertory` their sale lowered is
// raised again by them. A customer's terminal's goods order that holds nothing is made so the same
// way: its units are taken only when it is paid.
bool releaseCopy(qint64 orderId, const char *function, int line);
// Before the open lines of order `orderId` are paid, changed or given back, those of a copy hold
// their units again as any open line does: the running count comes down by them and they leave
// `reversalCopyLine`. Nothing to do for an order without such lines.
bool holdAgain(qint64 orderId, const char *function, int line);
// The SQL condition on open lines (`userBuyRecord` named `alias`) that they hold their units in
// the stock: none of a copy's.
QString holdsUnits(const QString &alias = QStringLiteral("userBuyRecord"));

// "(select …) as <alias>" of the goods lines a period counts, with the columns `id`,
// `order_id`, `billing_record_id`, `area_id`, `commodity_id`, `commodity_name`, `specification`,
// `attribute`, `number`, `unit_price`, `org_unit_price`, `buy_unit_price`, `total_price`,
// `is_pay`, `is_refund`, `pay_time` (the moment the line counts at), `job_id`, `buy_time`, and `kept` (1 for
// a line read from what a reversal took back, whose `profit`, `cost` and `is_free` hold its own; 0 for a line
// as it stands, whose profit and cost are its stock rows'): the lines as they stand whose pay time `within`
// selects, each line a later reversal took back as it was paid, and the negative (number, price, profit,
// cost) of each line a reversal in the period took back. `alias` names the lines in the caller's statement.
QString soldIn(const std::function<QString(const QString &column)> &within,
    const QString &alias = QStringLiteral("userBuyRecord"));
// The same rows with only the ids, prices and units of the lines beside the times and the kept
// line's figures: for a reader that sums their money in one pass.
QString soldFiguresIn(const std::function<QString(const QString &column)> &within, const QString &alias);
// "select … as count" of the sales among `lines` (a `soldIn()` relation): each table bill and each
// counter order whose goods were sold once, less each a reversal among them took back (its lines
// negative; a return that left the order standing takes none back).
QString salesCount(const QString &lines);
// The same, named `sold`, for the shift `job` (0: the open shift): the lines stamped with it, `asStamped` its
// condition on them (" and is_pay = 1 …"), and the lines a reversal took back by the shift they
// were paid in and the shift of the reversal.
QString soldInShift(qint64 job, const QString &asStamped);
// "select <columns> from goodsReversal …" of the lines handed-over shift `job` was paid with that a
// reversal in a later shift took back: the shift lists them as they were paid.
QString keptInShift(qint64 job, const QString &columns);
// The condition that line `alias` of a `soldIn()` relation belongs to a bill bound to a member
// card: a line as it stands by its bill's bindings, a line a reversal took back by the bindings
// its bill had when paid (the card may be taken off the bill before it is paid again).
QString boundAsPaid(const QString &alias);

} // namespace tables::userBuyRecord
