#pragma once

#include <QJsonObject>

// Keeping the catalogue tidy: deleting a commodity nothing depends on any more, the display order
// the user arranged, and the lists of commodities off sale and running out.
//
// The writers run inside the caller's transaction scope; an answer other than status 200 means
// the caller must roll back.
namespace CommodityHousekeeping {

// Marks the commodity deleted (is_del 2); refused while purchases of it are unpaid (naming each
// table or counter sale and its time) or while its running count is above 0.
QJsonObject remove(qint64 id);
// {"0": {"id"}, "1": {"id"}, …}: each commodity's `sort` becomes its position.
QJsonObject sort(const QJsonObject &value);
// One page of the commodities off sale ("type" 0 for all), with type and unit names.
QJsonObject soldOut(const QJsonObject &value);
// Commodities on sale with a running count of 5 or less, lowest first; "number" rows (5 unless told).
QJsonObject runningOut(const QJsonObject &value);

} // namespace CommodityHousekeeping
