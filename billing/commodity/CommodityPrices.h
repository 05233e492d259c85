#pragma once

#include <QJsonObject>
#include <QString>

// Unit prices of the purchases of a table bill or an over-the-counter order: the list price, the
// member price or the staff ("员工价", interior) price of the commodity, as the venue's switches
// (g_nCommMember, g_nCommInterior) allow. Only open purchases are re-priced: those that came with
// a set meal and those refunded keep what they cost.
//
// Everything runs inside the caller's transaction scope; false or a reply other than status 200
// means the caller must roll back.
namespace CommodityPrices {

// Re-prices by the request (updateCommPirce): "id" is one billing record (with its related
// records when "type" is 0), a comma list of records, or with a non-zero "takeOut" an order,
// whose sums and `interior_id` ("interior") are written afresh; "member" non-zero takes member
// prices, else "interior" non-zero staff prices. Nothing happens while both switches are off.
// False when a write failed.
bool reprice(const QJsonObject &data);

// Switches the staff price on or off ("interior") for a table bill ("type" 0, "id" a record) or
// an over-the-counter order ("type" non-zero) and re-prices it (bindingInterior).
QJsonObject bindInterior(const QJsonObject &data);

// Writes an order's sums from its open purchases as they now stand: `pay_price` and
// `order_price` what a member card may pay for, `comm` the rest. A non-negative `interiorId` is
// written into `interior_id` with them. False when the write failed.
bool writeOrderSums(qint64 orderId, qint64 interiorId = -1);

} // namespace CommodityPrices
