#pragma once

#include <QJsonObject>

// What the set meals of a session hold so far: each set meal of the session's records with the
// commodities, assistant services and leases taken under a set meal.
namespace SetMealContents {

QJsonObject of(qint64 billingId);

} // namespace SetMealContents
