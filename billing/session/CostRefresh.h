#pragma once

#include <QString>

// Re-prices given sessions at once instead of waiting for the next cost pass.
namespace CostRefresh {

// `ids` is a comma list of billing record ids. Each record found is re-priced by the billing
// engine and its whole row queued for the cloud mirror as it then stands; then the ended
// assistant bookings of those records are priced (AssistantCostPass). A list with anything
// but whole numbers in it re-prices nothing. Opens no transaction of its own. False when the
// engine could not store a record's pricing (the caller then rolls back).
bool refresh(const QString &ids);

} // namespace CostRefresh
