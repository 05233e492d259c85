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

} // namespace StockLists
