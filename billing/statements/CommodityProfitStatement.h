#pragma once

#include <QJsonObject>

// Per commodity, what was sold in a report period and the profit booked for those sales: a page
// of commodity rows with "sale", "price" (the profit) and how they were paid, and the rankings
// by quantity and by profit. Only reads.
namespace CommodityProfitStatement {

// Request: the period keys, "page", "payType" (0 every paid sale, 5 by a member card of this
// venue, else by that pay type) and "number" (length of the rankings, 20 when absent or 0).
// Reply: "total", "data", "commidityNumberDesc", "commidityPriceDesc". A period that does not
// resolve or a failed read: status 400.
QJsonObject report(const QJsonObject &request);

} // namespace CommodityProfitStatement
