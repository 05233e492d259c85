#pragma once

#include <QJsonObject>

// Stock-out: units taken out of one batch the user names, outside any sale or transfer. The
// batch's `surplus` and the commodity's `repertory` drop by the same number and a movement row of
// kind stock-out (negative number, no cost, nothing left) is written in the batch's area. The
// remote terminals get the commodity list once it is stored.
//
// Runs inside the caller's transaction scope; an answer other than status 200 means the caller
// must roll back.
namespace StockOut {

// "id" the batch (`commodityInventoryRecord.id`), "number" the units (at least 1). Refused when
// the batch holds fewer, or when the commodity's available count in the batch's area (units
// sold to open bills count against it) would go below 0.
QJsonObject take(const QJsonObject &value);

} // namespace StockOut
