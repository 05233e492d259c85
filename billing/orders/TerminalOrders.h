#pragma once

// Customers' terminals' own goods orders of no session (tied to them in customerTie, kind 2).
namespace TerminalOrders {

// Lets go of the terminals' unpaid goods orders whose hold is over (the count of holds already
// leaves them out): unpaid after CustomerTables::kHoldMinutes, or whose terminal's table session has
// been paid (or is gone). Each is cancelled as the cashier cancels a parked order (no desktop
// notice), each in a transaction of its own; one a payment by code is under way or taken for stays.
// An unpaid order whose lines still take their units from the staff's stock (as an earlier version
// made a holding one) takes them no longer and holds them against the other terminals only.
// Ties to orders gone, cancelled, or paid more than the hold time ago are forgotten. Nothing is
// done while a transaction is open: the caller's work would be mixed with it. GUI thread only.
void releaseLapsed();

} // namespace TerminalOrders
