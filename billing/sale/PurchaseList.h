#pragma once

#include <QJsonObject>
#include <QtGlobal>

// The purchase lines of one billing record with their pay state, for the table's screen and the
// remote terminals. Read only.
namespace PurchaseList {

// "data" keyed "0", "1", … in line order, every value text: "id", "commodity_name", "number",
// "unit_price" and "total_price" (two decimals), "is_pay" ("已支付" / "未支付"), "buy_time".
// 400 "列表查询失败" when the read fails or the record has no line.
QJsonObject list(qint64 billingRecordId);
// The same lines alone ({} when there is none, and for record 0, whose lines are the counter's
// of every order); a failed read leaves an error row naming `function`.
QJsonObject lines(qint64 billingRecordId, const char *function);

} // namespace PurchaseList
