#pragma once

#include <QJsonObject>

// The business overview of a report period: the money and counts of everything that happened in
// it (table fees, goods, assistants and lease, member cards, payments by channel, refunds,
// coupons and platform tickets, table use) and the totals derived from them. Only reads.
namespace BusinessOverview {

// {"status": 200, "message": "列表查询成功", "data": the period's window with every figure
// added, "sqlStartTime", "sqlEndTime"}. Money figures are texts with two decimals
// ("12345.67"); each figure keeps one form (text or number) whatever its value. Times that do
// not read as times: the period's 400 reply.
QJsonObject business(const QJsonObject &request);

} // namespace BusinessOverview
