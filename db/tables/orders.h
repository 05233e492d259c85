#pragma once

#include <QSqlRecord>
#include <QString>

#include <functional>
#include <optional>

// The statements on table `orders` that more than one part of the program makes. Column
// `status`: 0 unpaid or parked, 1 paid, 6 session running.
namespace tables::orders {

// A new table order (type 1) of a session starting at `at`, opened by the operator on duty; its
// id, nothing when it could not be written.
std::optional<qint64> insertTableOrder(
    const QString &at, const QString &tradeNo, const char *function, int line);

// Order `id` exists.
bool exists(qint64 id, const char *function);
// The status of goods order `id` (type 2); nothing when there is no such order.
std::optional<int> goodsOrderStatus(qint64 id, const char *function);

// The first order written under trade number `tradeNo`: a request that brings its own trade
// number is keyed by it, so a repeat finds the order it produced. `read` false when the read
// failed (the caller must not go on as if there were none).
struct ByTradeNo
{
    bool read = false;
    bool found = false;
    QSqlRecord row; // id, type, status, member_id, user_id, order_price, pay_price, erase_price, is_free,
                    // give (the gift of its card sale or refill record, 0 without one)
};
ByTradeNo byTradeNo(const QString &tradeNo, const char *function);

// Keeps, in the local table `freeBillReversal`, each paid table bill among `orderIds` (decimal ids
// joined by ",") that its income rows do not hold: a free bill with the amount it gave, a bill that
// took no money (or took it outside its checkout) with its price; before the reversal at `time`
// clears them, so the day and shift it was paid in keep counting it.
bool keepFreeReversal(const QString &orderIds, const QString &time, const char *function, int line);
// "(select price, sign)" of the free bills of shift `job` (0: the open shift): each paid one, each a
// later reversal took back (sign 1), and the negative of each its reversals took back (sign -1).
QString freeBillsOfShift(qint64 job);
// "select order_id, time, sign" of the table bills kept by `freeBillReversal` (free, or holding no
// income rows) reversed since they were paid, whose moments `within` selects ("x between 'a' and
// 'b'" of a time column): each paid (sign 1) at its pay time, each taken back (-1) at its
// reversal's. A bill still read through its income rows is left out. `kind` narrows them
// (" and is_free = 1": the free bills alone).
QString freeBillsReversed(
    const std::function<QString(const QString &column)> &within, const QString &kind = QString());
// Keeps, in the local table `orderReversal`, each paid order among `orderIds` (decimal ids joined
// by ",") as it was paid, before the reversal at `time` takes it back: the day it was paid keeps
// counting it, the reversal's day counts it negative.
bool keepReversal(const QString &orderIds, const QString &time, const char *function, int line);
// Keeps in `orderReversal` what the return of goods at `time` takes off paid order `orderId`, before
// it writes: the whole order as it stands when the return leaves nothing of it (`whole`), otherwise
// the price and payment it takes off (`partial` 1). The day sold keeps counting the order as it was
// paid, the return's day counts what was given back (and, for a whole order, one order less).
bool keepReturn(qint64 orderId, bool whole, double orderPrice, double payPrice, const QString &time,
    const char *function, int line);
// "(select …) as <alias>" of the orders a period counts, with the columns `id`, `type`, `status`,
// `member_id`, `order_price`, `pay_price`, `pay_time` and `sign`: the orders as they stand whose
// pay time `within` selects ("x between 'a' and 'b'" of a time column; a reversed one, status 5,
// and one a kept return gave back whole left out), each a later reversal took back as it was paid
// (status 1, sign 1), and each a reversal in the period took back (status 1, sign -1, its prices
// negated); a part given back by a return counts with sign 0 (its price and payment back on the
// day paid, negated on the return's). A table bill reversed
// without its order kept is read through its income rows, its money as its prices.
QString countedIn(const std::function<QString(const QString &column)> &within,
    const QString &alias = QStringLiteral("orders"));
// "select … as count" of the members among `orders` (a `countedIn()` relation), each once, less
// each member whose order a reversal among them took back.
QString members(const QString &orders);
// "select … as count" of the orders without a member among `orders`, a reversal's counting -1.
QString walkIns(const QString &orders);
// An SQL condition on an `orders` row (named `orders`): the order was paid, reversed since or not.
// The rows a reversal of such an order answers with its own (a card's refill rows) then count on
// the day paid and, negative, on the reversal's. `orders.id` must be read through an index.
QString paidOrKept();
// Which orders kept by `orderReversal` a reader takes: the card sales, refills and assistant bills,
// read through that record alone, or every kind (a table bill's and a counter sale's records of
// their own count them otherwise; a counter sale's hand erase is its record's `erase`).
enum class ReversedKinds { OwnRecords, Every };
// "(select order_id, type, member_id, price, erase, time, sign)" of the orders of `kinds` kept by
// `orderReversal` whose moments `within` selects: each paid (sign 1) at its pay time, each taken
// back (-1, its price and erase negated) at its reversal's. `erase` is 0 on a table bill.
QString ordersReversed(const std::function<QString(const QString &column)> &within,
    ReversedKinds kinds = ReversedKinds::OwnRecords);
// "select … as price" of the hand erase of the counter sales (type 2) paid in the period `within`
// selects: the sales as they stand (`asStanding` further bounds them: " and is_free = 0"), each a
// later reversal took back by the erase it kept, and the negative of each a reversal in the period
// took back (the reversal clears the order's erase).
QString counterSalesErase(
    const std::function<QString(const QString &column)> &within, const QString &asStanding = QString());
// "(select type, erase, sign)" of every order kept by `orderReversal` for shift `job` (0: the open
// shift): those paid in it and, negative, those its reversals took back; a part of an order a return
// gave back has sign 0 (the order stays counted where it was paid).
QString ordersReversedInShift(qint64 job);
// "(select pool_discount, member_discount, sign)" of the table and member discounts of shift `job`
// (0: the open shift): the orders it took as they stand, each a later reversal took back as it was
// paid in it, and the negative of each its reversals took back.
QString discountsOfShift(qint64 job);
// "select … as count" of the orders settled in the period `within` selects: the paid orders, a table
// bill, counter sale, card sale, refill or assistant bill a later reversal took back on the day it
// was paid, and one less on the reversal's day for each.
QString settledCount(const std::function<QString(const QString &column)> &within);
// "select … as count" of the part of settledCount that `orders`, `orderReversal` and the reversed
// payments' `income` rows do not hold (free bills reversed without income rows, counter sales
// returned), for a reader that counts those from its own reads of the period's rows.
QString settledByOtherRecords(const std::function<QString(const QString &column)> &within);

// The amount waived by hand on an order, as an SQL expression over its columns; `prefix` names the
// table in a join ("orders."). A gift is never a waiver: one-step refills (type 4) once kept their
// gift in erase_price, and their price always equals their payment, while a waiver on a refill
// lowers its payment below its price; a card sale (type 3) given away kept the plan's price there,
// and only such a sale has a price of 0.
QString handErase(const QString &prefix = QString());
// The same of one order's values.
double handErase(qint64 type, double orderPrice, double payPrice, double erasePrice);

// An SQL condition on a `billingRecord` row (named `bills`): its bill was given free. A free bill
// is given, not taken: no fee of it is takings.
QString freeBill(const QString &bills = QStringLiteral("billingRecord"));

// Whether an order of `type` in `status` waits for its payment: unpaid (0), a table's order whose
// session runs (6), or a table's order reversed (5), whose bill waits to be paid again. A reversed
// order of another kind gave its goods or services back, or to an order of their own.
bool payable(int status, int type);

// The order's session runs (again).
bool markRunning(qint64 id, const char *function, int line);
// The order awaits its payment again, changed at `now`.
bool markUnpaid(qint64 id, const QString &now, const char *function, int line);

// The goods orders parked at the counter (商品挂单: unpaid, made by the staff), as the board counts
// them.
int parkedGoodsCount();

} // namespace tables::orders
