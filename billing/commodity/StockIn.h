#pragma once

#include <QJsonObject>

// Stock-in: a new batch of one commodity in one area, at one unit cost. The batch row records
// the area's and the whole commodity's available counts after it, and the commodity's running
// total `repertory` is set to that total, which also mends any earlier drift. The remote
// terminals get the commodity list once the stock-in is stored.
//
// Runs inside the caller's transaction scope; an answer other than status 200 means the caller
// must roll back.
namespace StockIn {

// "id" the commodity, "number" the units (at least 1), "area_id", "cost_price" (the unit cost,
// kept exactly; 0 when absent) and "commodity_name" (written as given). The reply's "data"
// describes the new batch.
QJsonObject add(const QJsonObject &value);

} // namespace StockIn
