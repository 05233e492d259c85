#pragma once

#include <QString>

// Prices the ended assistant and lease bookings (assistantRecord status 2, outside set meals,
// charged by time) of given billing records from their final start and end: the charge
// setting's rules at the member level's prices, the level's assistant or lease factor, the
// money written back to the booking and its charged sections kept for the table board
// (billingSectionRecord type 1, or 2 for a lease). Nothing here is queued for the cloud.
namespace AssistantCostPass {

// `billingIds`: a comma list of billing record ids; a list with anything but whole numbers in
// it prices nothing. One transaction (joining a caller's). Pricing twice gives the same result.
void run(const QString &billingIds);

} // namespace AssistantCostPass
