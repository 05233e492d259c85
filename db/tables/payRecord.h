#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The payment lines of table `payRecord`: every line the program books (a bill's payments, an
// order's, a prepayment, its payout and its refunds) is written here, with one rule for which
// lines are no lines at all and one for the status a line carries.
namespace tables::payRecord {

// Column `type` of a card refill's lines, which are settled as they are written.
constexpr int kCardRefill = 5;

struct Line
{
    double money = 0; // as stored: money given back is below zero
    qint64 payType = 0; // PayType
    // The owner: column `billing_record_id` holds the billing record, or the order for the
    // kinds paid by order (goods, assistant bills); `returnPayId` the prepayment line a refund
    // gives back.
    qint64 ownerId = 0;
    qint64 returnPayId = 0;
    int kind = 0; // column `type`
    bool refund = false; // money given back on purpose: settled at once
    bool isPay = false; // settled with its bill (a prepayment stays open until the checkout)
    // Columns `date` and `dateTime`; a line without a time leaves them empty.
    QString date;
    qint64 dateTime = 0;
    qint64 onlineId = 0;
    qint64 isOnlinePay = 0;
    qint64 userId = 0;
    qint64 source = 0;

    // Stamps the line with `at` in both columns.
    void stamp(const QDateTime &at);
};

// A line of no money or of no pay type books nothing: the page sends its empty pay entries so.
bool isNoLine(const Line &line);
// Column `status`: 1 (settled) for money given back — a refund, or any line below zero — and
// for a card refill; 0 otherwise.
int status(const Line &line);

// Inserts the line and queues its copy for the cloud. A write that fails leaves its error row,
// dooms the caller's transaction scope and answers false.
bool insert(const Line &line, const char *function, int sourceLine);

// The lines "0" to "3" of a pay object ({"money", "type", "online_id", "is_online_pay"} each),
// written in key order on the pattern of `base`; with `base.refund` each amount is stored
// negated. No-lines are skipped; a line of money of an unknown pay type is refused (false, nothing
// of it written). `*written` is the sum of the amounts, as given, of the lines
// written, when asked. Stops at a write that fails: false, and the caller's scope is doomed.
// `lines` reads more keys ("0" to lines − 1) where every line given must be booked.
bool insertPayLines(const QJsonObject &pay, const Line &base, const char *function, int sourceLine,
    double *written = nullptr, int lines = 4);

// What a request's pay lines may hold. Every line's money passes JsonRead::amount (never below
// zero: a refund's sign is the operation's); a line of money names a known pay type, and an
// online one (the aggregate service) only where the payment service itself confirmed it.
struct LineRules
{
    // Lines of the aggregate payment are allowed: the caller holds each to what the service
    // confirmed.
    bool online = false;
    bool typeZero = true; // a line of money with no pay type is read (and books nothing)
    // A cash line may be below zero: the change given back, out of the cash received.
    bool cashChange = false;
    // The venue's printed fixed code (聚合固码): money the cashier books by hand, as 微信 or
    // 支付宝 by hand, counted under its own channel. A refund's reader may keep it out.
    bool fixedCode = true;
};

// The cents the aggregate lines book of each transaction they name ("online_id", 0 for none).
using OnlineCents = std::map<qint64, qint64>;

// The line claims money of a transaction of the payment service ("is_online_pay" 1 or an
// "online_id"): the fixed code's money, booked by hand, never does.
bool namesTransaction(const QJsonObject &line);

// Reads the lines "0" to lines − 1 of a pay object (an absent or null pay is no lines). False
// for anything out of the rules; else `*paidCents` is the sum of the lines that book money, and
// `*online`, when asked, what the aggregate lines book of each transaction.
bool readPayLines(const QJsonValue &pay, const LineRules &rules, qint64 *paidCents, int lines = 4,
    OnlineCents *online = nullptr);

// Money above what is due is change, given back from the cash lines, which then keep only what
// was due; the change, or nothing when the excess is more than the cash (other money is never
// given back as change). `keys` are the pay object's line keys.
std::optional<double> bookCashChange(QJsonObject &pay, double due, const QStringList &keys);

// What a payment's lines book is what is due: its price less the erase and whatever else pays it
// (cards). Cash above that is change, given back out of the cash lines (bookCashChange), which
// `pay` then holds as booked; money short of it, or other money above it, is refused.
struct Due
{
    enum Outcome { Booked, Short, Over };
    Outcome outcome = Booked;
    qint64 changeCents = 0; // given back in cash, when booked
    qint64 shortCents = 0; // still to pay, when short
};
Due bookDue(QJsonObject &pay, qint64 dueCents, const QStringList &keys);

// An SQL condition on `payRecord` (named so in the statement): the line is money paid in advance
// (预付费), unsettled (`is_pay` 0). A bill's line a checkout took and a partial reversal since left
// waiting for the next checkout is none: it stays money paid by its channel in the shift and day it
// was paid (the reversal kept the bill's sessions in `billingReversal` after the line was written).
// With `end` (an SQL expression of a time: a closed day's or a handed-over shift's end), the line
// as it stood then: one waiting now, or one its bill's close settled after `end`
// (`prepaymentSettled`). Without it, as it stands.
QString prepayment(const QString &end = QString());

// An SQL condition on `payRecord` (named so in the statement): the line is money a terminal gave
// back of a bill's prepayment as an earlier version booked the staff app's refund (a line of kind
// 2 below zero without a time, on the channel the app named). It left the record's
// `already_pay_price` alone, so what the bill still holds is less it; being of no day, it counts
// in no day's takings and no shift's (a shift reads its lines less these). Today's refund is a
// dated payout of kind 1 (Prepayments::refundRow).
QString givenBackByTerminal();

} // namespace tables::payRecord
