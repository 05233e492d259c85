#pragma once

// The venue's rounding of an amount to a whole unit of money ("roundNumbers": 1 ceiling,
// 2 floor, 3 nearest, anything else none). Three callers round in three slightly different ways,
// and each keeps its own so that a bill, a table's price and an order view agree with what the
// venue has always seen.
namespace CheckoutRounding {

// Checkout: the amount first brought to four decimals (noise below the fifth decimal dropped,
// 12.00004 is 12.0000), then rounded by the mode (halves away from zero), then to two decimals.
double roundAmount(double amount, int roundNumbers);

// A table's price: no four-decimal step; setting 1 rounds up for type non-zero and down for
// type 0, setting 2 down for either, any other setting (3 too) leaves it; then two decimals.
double tableIntPrice(double price, int type, int roundNumbers);

// An order view's price: as the table's, but the amount is first brought to four decimals.
double recordIntPrice(double price, int type, int roundNumbers);

} // namespace CheckoutRounding
