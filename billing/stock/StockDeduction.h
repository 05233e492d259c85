#pragma once

#include <QJsonObject>
#include <QList>
#include <QtGlobal>

// Settling a sale takes its units out of the stock batches of the area they were sold from,
// oldest batch first, and records every part taken with its profit in a `commodityProfit` row
// naming the batch. The commodity's running count `repertory` is not touched: the sale lowered
// it when the purchase line was recorded. Runs inside the caller's transaction.
namespace StockDeduction {

// Units of an item that the area's batches could not give.
struct Shortfall
{
    qint64 commodityId = 0;
    qint64 areaId = 0;
    qint64 missing = 0;
};

struct Outcome
{
    bool stored = true; // false: a batch or profit row was not written (an error row says which)
    QList<Shortfall> shortfalls;

    // The units all left their batches and every row is stored; anything else is for the
    // caller to roll back.
    bool ok() const { return stored && shortfalls.isEmpty(); }
};

// Items keyed "0", "1", … each with "commodity_id", "number", "buy_unit_price" and "area_id".
// `payPrice` is the amount paid for all items together, allotted to the parts at the items' own
// unit prices in item and batch order; once it is spent a part carries only its cost as a loss.
// `type` goes into every profit row: 1 a sale, 0 an exchange for points. `memberStatus` is
// accepted as the callers pass it and changes nothing.
Outcome commodityInventoryRecordSurplus(
    const QJsonObject &value, int order_id, int type, int memberStatus, double payPrice);

// The kinds of profit rows: a sale's rows name its order, an exchange's its exchange row, so
// the two share numbers and are told apart by kind.
constexpr int kExchange = 0;
constexpr int kSale = 1;

// Gives a settled order's units back to the batches they were taken from, as its profit rows
// of that kind name them, and removes those rows: the order is no longer a sale of the stock.
// False when a row could not be read or written (an error row says which) and the caller must
// roll back.
bool restoreOrder(qint64 orderId, int type = kSale);
// What k units at a unit price bring in, in cents, before the paid amount is allotted.
double revenue(qint64 units, double unitPrice);
// The profit of units of a batch: the revenue allotted to them less units × the batch's unit
// cost, to four decimals. A cost correction recomputes the rows with the same rule.
double profit(double allotted, qint64 units, double cost);

// The system's text for a shortfall ("库存不足" with the commodity's name).
QString shortfallMessage(const Outcome &outcome);
// The system's text for a sale of more units than the area's count gives ("数量不足" with the
// commodity's name).
QString notEnoughText(const QString &name);

// Units sold to open bills (running tables, parked orders) are reserved in their area: a move
// that would take them is refused with this added, naming the commodity and the units held
// (empty when none are).
QString heldText(const QString &name, qint64 units);

} // namespace StockDeduction
