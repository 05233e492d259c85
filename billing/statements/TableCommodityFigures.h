#pragma once

#include <QJsonObject>

// Figures of the table sessions started in the request's own span ("startTime" to "endTime",
// compared with the session start as given, no business day) on a set of tables. Only reads.
// Reply "data": "nCostNum" commodity lines of the sessions, and as each operation states. A
// failed read: status 400 "查询失败".
namespace TableCommodityFigures {

// "type": a table's shown number, 0 for every table. "nUsedTotalPrice" the number of paid,
// unrefunded lines; "nTableFee" (named so on the page) their amount.
QJsonObject byNumberAndPrice(const QJsonObject &request);
// "type": a table's shown number, 0 for every table. "nUsedTotalTime" paused seconds,
// "nUsedTotalPrice" the amount of the paid, unrefunded lines, "nTableFee" table fee less rounding.
QJsonObject byTable(const QJsonObject &request);
// The same figures for the tables of one table type ("type"), or of every type (0).
QJsonObject byTableType(const QJsonObject &request);

} // namespace TableCommodityFigures
