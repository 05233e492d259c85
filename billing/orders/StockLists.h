#pragma once

#include <QJsonObject>

// Read-only lists of the stock room. They write nothing and never refuse a request.
namespace StockLists {

// The paged journal of stock movements, newest first. Request: "page" ("size" is taken for
// "limit"), the period "timeType"/"startTime"/"endTime", "allot" the movement kind (1 transfer
// out, 2 transfer in, 3 stock-in, 4 stock-out, anything else the rows of kind 0), "type" the
// direction (not 0 incoming, 0 outgoing), "name" a commodity search (name or barcode containing
// it, or its id), "commodity_id" ignored; every other key is an equality filter on a column of
// the movement rows ("area_id"), a key that is no column gives an empty list. Each row also
// carries "type" (its commodity's type name) and "area" (its area's name).
QJsonObject movements(QJsonObject value);

// The stock batches of commodity "id" that still hold units, of every area.
QJsonObject batches(const QJsonObject &value);

// One commodity's journal, newest first: its paid sales (minus the units), its stock movements
// and its points exchanges (minus the units). Request: "id", "area_id" (only that area, when
// present), "type" (1 sales, 2 stock movements, 3 points exchanges, 0 or absent all), "startTime"
// and "endTime" (both present: lines between the two), "page" ("limit" only). "sub" is the units
// sold and exchanged (refunded lines left out), "add" the net of the stock movements when that is
// above 0; with an area, "add" also honours the type and time filter.
QJsonObject journal(const QJsonObject &value);

// The paid, unrefunded purchase lines, the latest paid first, each with its order under "order"
// completed as the order list shows it (an empty object when the order is gone). "page" reads
// "size" for "limit"; every other key is an equality filter on a purchase-line column. Prices
// stored as 0 are shown as what paid them, never written back.
QJsonObject sales(QJsonObject value);

// Points exchanges, newest first, each with its member card under "userMember" and that card's
// person under "user" (without the payment password); either is empty when missing. "page" reads
// "size" for "limit"; every other key is an equality filter on a column of the exchanges.
QJsonObject exchanges(QJsonObject value);

} // namespace StockLists
