#pragma once

#include <QJsonObject>
#include <QString>

// Re-prices given sessions at once instead of waiting for the next cost pass.
namespace CostRefresh {

// `ids` is a comma list of billing record ids. Each record found is re-priced by the billing
// engine and its whole row queued for the cloud mirror as it then stands; then the ended
// assistant bookings of those records are priced (AssistantCostPass). A list with anything
// but whole numbers in it re-prices nothing. Opens no transaction of its own. False when the
// engine could not store a record's pricing (the caller then rolls back).
bool refresh(const QString &ids);

// One running session (type 0) priced again now, on request of the page or a remote terminal:
// 200 "计费成功" once the pricing is stored; 400 "计费失败" when it was not, "球桌已暂停" when
// the record is not running. The pass opens and commits its own transaction.
QJsonObject countDown(qint64 billingId);

} // namespace CostRefresh
