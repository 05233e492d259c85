#pragma once

#include <QJsonObject>

// The table-fee statement of a report period: fee and played time of every table, grouped by
// table type, and the period's table-fee totals. Only reads.
namespace TableFeeStatement {

// Request: the period keys, "descType" (1 sorts each type's tables by played time, anything else
// by fee), "typeId" and "poolId" (narrow to one type or one table; 0 or absent: all).
// Reply: {"status": 200, "message": "查询成功", "data": the table types, each with its tables
// under "data" (every column plus "site_use_fee" text and "duration" seconds), "site_use_fee",
// "duration", "couponPrice", "paySite", "eraseSite", "sqlStartTime", "sqlEndTime"}. A period that
// does not resolve or a statement that fails: status 400.
QJsonObject report(const QJsonObject &request);

} // namespace TableFeeStatement
