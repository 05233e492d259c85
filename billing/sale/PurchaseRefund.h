#pragma once

#include <QJsonObject>
#include <QtGlobal>

#include <optional>

// Returns and additions on one purchase line (`userBuyRecord`) after the sale: a return takes
// units back ("退货"), an addition sells more of the same commodity on the same line. The line's
// quantity and total, the commodity's running count `repertory`, the table session's or the
// counter order's totals, the return journal `userBuyRecordLine` (returns of table purchases) and
// the line's unsettled commission lines move together. The session is re-priced once the change
// is stored.
//
// A line already paid is refused to the cashier and to the remote terminals: its units came out
// of the stock batches and its money is booked, so only the reversal of its order, which gives
// both back, may return it (returnForReversal).
//
// change() and returnForReversal() run inside the caller's transaction scope; a reply other than
// status 200 means the caller must roll back.
namespace PurchaseRefund {

// An addition that could bring a table session to its quota, for the question to the cashier,
// which is asked before any transaction opens: the session and the amount the addition charges.
// Nothing for a return, a counter line, a line not found, a paid line or a count below 1 (the
// change itself refuses those).
struct Addition
{
    qint64 billingRecordId = 0;
    double amount = 0;
};
std::optional<Addition> tableAddition(qint64 id, int number, int type);

struct Outcome
{
    QJsonObject reply;
    qint64 billingRecordId = 0;
    // The request reached the end where it is announced and the list pushed: a return that ran
    // (stored or not), or a line that was not found.
    bool announce = false;
};

// The cashier's or a remote terminal's request: `type` 0 returns `number` units, any other type
// adds them.
Outcome change(qint64 id, int number, int type);

// The reversal of a commodity order returns `number` units of one of its lines, paid or not. The
// reversal gives the units back to the stock batches itself and answers the line's commissions
// with negative rows, so they are left as they are. The commodity list is pushed after the
// reversal's commit.
QJsonObject returnForReversal(qint64 id, int number);

// After the caller's transaction ended: a request that reached the end is announced (server 2,
// 3, 4: "收到小程序端商品退货请求" …; nothing for the PC) and the commodity list is pushed.
void settle(const Outcome &outcome, int server, int type);
QString noticeText(int server, int type);

} // namespace PurchaseRefund
