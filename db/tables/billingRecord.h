#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>

#include <optional>

// The reads of table `billingRecord` that more than one part of the program makes.
namespace tables::billingRecord {

// Every column of record `id`; nothing when there is none (a failed read leaves an error row
// naming `function`).
std::optional<QSqlRecord> row(qint64 id, const char *function);
// The first record of order `orderId` still in play (types 0, 4, 5 and 7).
std::optional<QSqlRecord> inPlayOfOrder(qint64 orderId, const char *function);
// Record `id` when it is combined into another table's bill (type 3) and unpaid.
std::optional<QSqlRecord> unpaidCombined(qint64 id, const char *function);

// The orders of the bill record `id` belongs to: its own and those of the records merged or moved
// into it (Database::relatedBillingIds), each once; empty when there is no such record. A read that
// fails gives -1 among them.
QList<qint64> ordersOfBill(qint64 id);

// Whether record `id` is settled: paid by its checkout (is_pay 1) or closed (type 1). A settled
// bill takes no more money in advance.
bool settled(qint64 id);

// What the records `ids` (decimal ids joined by ",") still hold of the money paid on them, in
// cents: what they hold in advance or as paid (`already_pay_price`, which the counter's payouts
// and prepayment refunds lower) less what a terminal's prepayment refund of an earlier version gave
// back (tables::payRecord::givenBackByTerminal(), which left the record alone): held()'s `cents`,
// for what a payout may still give back, what a checkout counts as paid and the paid figure the
// bill's totals and the boards show.
qint64 heldCents(const QString &ids);

// What the records `ids` hold, in cents, told apart by what can give it back.
struct Held
{
    qint64 cents = 0; // all they hold: heldCents(), what the close counts as paid
    // Of it, what their payment lines hold (the bill's own lines, kind 1, less a terminal's
    // give-back), never above `cents`: what may go back by the channels that took it.
    qint64 lines = 0;
    // What the lines book beyond `cents` (an older file's records holding less than their lines),
    // left out of `lines`.
    qint64 beyond = 0;
    // The rest, which no payment line gives back: goods a card paid at the table (CommoditySale
    // raises `already_pay_price` by them) and money an older version kept without a line.
    qint64 apart() const { return cents - lines; }
};
// The one reader of what a bill holds (heldCents() is its `cents`).
Held held(const QString &ids);
// After a reversal booked the money it gives back: the records `group` hold what they held apart
// from their lines before it (`before`, read then) and what their lines still hold, all on record
// `bill` (the others none), so that the records merged into it count it once.
bool keepHeld(const QString &group, qint64 bill, const Held &before, const char *function, int line);
// The same of one record as an SQL value in whole cents, for reads of many records at once:
// `record` names the `billingRecord` row in the statement ("billingRecord" or its alias).
QString heldCentsOf(const QString &record);

// The read of every column of the records `ids` (decimal ids joined by ","); the caller adds
// its order.
QString rowsOf(const QString &ids);

// The read of every column of the unpaid records in play, paused or parked (types 0, 4, 7) on
// the tables `tables`, by id. The index on (number, type) is named: the planner's statistics
// average each key over years of closed bills and would have it read the history through.
QString unpaidOnTables(const QList<qint64> &tables);

// The card units (times or hours) a record's session takes; nothing when it cannot be read.
std::optional<int> memberTime(qint64 id);

// Keeps, in the local table `billingReversal`, the paid sessions among `billingIds` (decimal ids
// joined by ",") as they stand, before the reversal at `time` takes their paid mark and shift and
// prices them again: the shift they were paid in keeps counting them as they were.
bool keepReversal(const QString &billingIds, const QString &time, const char *function, int line);

// "(select …) as sessions" of the sessions of shift `job` (0: the open shift), with the
// columns a shift's figures read (`type`, `member_type`, `is_pay`, `site_use_fee`, `round_amount`,
// `serve_price`, `already_pay_price`, `job_id`, and `is_free` 1 for a bill given free): the
// sessions stamped with it as they stand, each a later reversal took back as it was paid, and the
// negative of each a reversal in the shift took back (its amounts negated).
QString paidInShift(qint64 job);

// `figure` (an expression over the columns a reversal keeps: `site_use_fee`, `round_amount`,
// `serve_price`, `price`, `buy_fee`, `comm`) of the session the statement names `billingRecord`, as
// the checkout that closed its play recorded it: as the first reversal after its end kept it, or as
// it stands. A reversal prices the session again and a later payment stores its own figures; a
// reversal kept before these columns were kept reads as it stands.
QString asCheckedOut(const QString &figure);

// The goods a return gave back from that checkout's lines before any reversal (a return lowers the
// session's goods figures as it stands): the sum of each line's price times `weight`, an
// expression over the line's commodity (`commodity`, null when gone). With `asOf` (an SQL moment,
// a period's end), of the payment that stood then: its lines paid by then and given back after it,
// before the first reversal since.
QString goodsGivenBack(const QString &weight, const QString &asOf = QString());

} // namespace tables::billingRecord
