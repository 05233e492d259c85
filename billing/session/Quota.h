#pragma once

#include <QJsonObject>
#include <QString>

// The quota of a table session (the most its bill may cost, with the action once it gets there).
// It runs inside the caller's transaction.
namespace Quota {

// Sets ("is_quota" non-zero: "quota_pirce", "way_type") or clears the quota of record "id";
// a quota lives on one record of the bill, so the bill's other records are cleared first.
QJsonObject set(const QJsonObject &data);

// Whether `price` may be added to the bill of record `id`: when the bill has a quota that the
// addition reaches, the cashier is asked on this PC ("确定" goes ahead); otherwise yes. The bill's
// figures are calculated afresh for it, inside the caller's transaction.
bool confirmAddition(int id, double price);

// The two halves of confirmAddition, for an operation that asks before its transaction: whether
// the addition reaches the bill's quota (the figures are calculated in a savepoint that is undone,
// so nothing stays written), and the question itself ("确定" answers true).
bool reachesQuota(int id, double price);
bool askAddition();

} // namespace Quota
