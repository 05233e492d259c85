#pragma once

#include <QJsonObject>

// The owner's two money journals of a period, each carrying the other's figures: the paid orders
// broken down by fee kind, and the payment entries one by one with the period's sums by kind.
// The key "runningTab" marks the inner call, which never calls the other back. Both read only.
namespace OrderStatement {

// The paid orders of the period ("timeType", "between"), paged by "page", with the totals of
// all of them and the running tab's figures.
QJsonObject journal(QJsonObject value);

// The payment entries of the period ("type", "startTime", "endTime"), paged by "page",
// optionally of one "payType", with the period's sums and the journal's order figures.
QJsonObject runningTab(QJsonObject request);

} // namespace OrderStatement
