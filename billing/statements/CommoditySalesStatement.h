#pragma once

#include <QJsonObject>

// The commodity sales of a report period: the paid, unrefunded sale lines with how they were
// paid, their area, order, type, profit and cost; the rankings by quantity and by amount; the
// totals. Only reads. A period that does not resolve or a statement that fails: status 400.
namespace CommoditySalesStatement {

// Request: the period keys, "page", "number" (length of the rankings, all when absent),
// "payType" (0 every line, 5 by a member card of this venue, else by that pay type), "name"
// (part of the commodity's name) and "area_id". Reply: "total", "data", "commidityNumberDesc",
// "commidityPriceDesc", "count", "total_price", "profit", "payComm", "eraseComm".
QJsonObject report(const QJsonObject &request);

// The lines sold to table sessions: paid, unrefunded lines with "payType" and "typeName", the
// totals and both rankings (every commodity). Request: the period keys, "page", "payType".
QJsonObject tableReport(const QJsonObject &request);

// Per commodity area, its commodities of the period ranked by quantity ("descType" 1) or by
// amount, and the quantity and amount over every area. "typeId" keeps one area.
QJsonObject areaReport(const QJsonObject &request);

} // namespace CommoditySalesStatement
