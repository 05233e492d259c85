#pragma once

#include <QString>

// Money is a double, as stored and as the page sends it. Every rounding of an amount, every
// fixed-decimal text and every "is it zero / are they equal" goes through here, with the way of
// rounding named by the caller, because the program rounds the same amount in several ways:
//
//   binary   the double as it is stored, rounded exactly: 1.005 is 1.00499999999999989…,
//            so it goes down to 1.00, and 2.675 to 2.67; the rare exact halves (0.125) go away
//            from zero. This is what formatting with fixed decimals and reading back gives.
//   scaled   round(amount × 10^d) / 10^d, the product's halves away from zero. The product is
//            itself rounded, so 2.675 × 100 is exactly 267.5 and gives 2.68, while 1.005 × 100
//            is 100.4999… and gives 1.00.
//   decimal  the shortest decimal text of the double, rounded as written, halves away from
//            zero: 1.005 gives 1.01, 2.675 gives 2.68. This is what decimal.js does on the page.
//
// A bad amount (NaN, an infinity) is never turned into a number: roundings hand it back as it
// is, comparisons say no, and fixed() gives no text and says so. Check with isValid() where an
// amount comes from arithmetic that can go wrong (a division by a count, say).
namespace Money {

// Decimals of an amount normalised to cents, and of an intermediate amount.
constexpr int kCents = 2;
constexpr int kIntermediate = 4;

bool isValid(double amount);

// ---- Text ----

// Fixed notation with `decimals` digits after the point, rounding the binary value:
// 12345.67 stays "12345.67" (never "12345.7" or an exponent), 1.005 gives "1.00". A zero never
// carries a sign: -0.001 gives "0.00". A bad amount gives an empty text and *ok false.
QString fixed(double amount, int decimals = kCents, bool *ok = nullptr);

// The short form of the views: at most six significant digits, the shortest way, in exponent form
// below 1e-4 or from 1e6 on: 12.5 gives "12.5", 30 gives "30", 1234567 gives "1.23457e+06".
QString shortText(double amount);

// Cents without the zeros a spoken or printed amount does not need: 30 gives "30", 28.5 gives
// "28.5", 12345.67 stays "12345.67" (never an exponent), 1.005 gives "1" (binary rounding as
// fixed()). A bad amount gives an empty text.
QString centsText(double amount);

// ---- Rounding to decimals ----

// Binary: the amount written with fixed decimals and read back. A negative amount that rounds to
// zero stays -0.0, which is equal to 0 and which fixed() writes without a sign.
double roundBinary(double amount, int decimals);
// Scaled: round(amount × 10^decimals) / 10^decimals, halves away from zero.
double roundScaled(double amount, int decimals);
// Decimal: the shortest decimal text of the amount rounded, halves away from zero.
double roundDecimal(double amount, int decimals);

// ---- Cents ----

// Which of the three roundings above brings an amount to cents, or Up: ceil(amount × 100) / 100
// on the double product, so 1.10 (× 100 is 110.00000000000001) goes up to 1.11.
enum class Rounding { Binary, Scaled, Decimal, Up };

// The amount normalised to cents, rounded the given way.
double cents(double amount, Rounding mode);
// The same as a whole number of cents, for sums and comparisons without a tolerance. A bad
// amount gives 0: check isValid() first where one can arrive.
qint64 wholeCents(double amount, Rounding mode);

// ---- Rounding to a whole unit of money ----

// The values are those of the venue's "roundNumbers" setting.
enum class RoundingMode {
    None = 0,
    Ceiling = 1, // the smallest whole number not below the amount
    Floor = 2, // the largest whole number not above it
    HalfAwayFromZero = 3, // the nearest whole number, 12.5 → 13, -12.5 → -13
};

// The venue's "roundNumbers" setting as a mode: 1, 2 and 3 as above, anything else None.
RoundingMode roundingModeFromSetting(int roundNumbers);

// The binary value brought to a whole unit by the mode; None leaves it as it is.
double roundWhole(double amount, RoundingMode mode);

// ---- Comparison ----

// Each precision has a tolerance below which a difference is no money:
//   Cents         half a cent (0.005): amounts normalised to cents.
//   TenthOfCent   0.001: the checkout's and the pass's "is there an amount at all" (a fee to
//                 pay, a discount, a card charge, an erase), on amounts not yet normalised.
//   Intermediate  1/10000: amounts with four decimals, and card balances ("has a balance").
// A bad amount is never alike or zero; NaN is neither positive nor negative.
enum class Precision { Cents, TenthOfCent, Intermediate };

// Alike: closer than the tolerance.
bool isZero(double amount, Precision precision);
bool equal(double a, double b, Precision precision);
// `a` is more than `b` and not alike: above it by at least the precision's tolerance.
bool exceeds(double a, double b, Precision precision);
// More than the tolerance above zero, or below it: an amount exactly at the tolerance is neither.
bool isPositive(double amount, Precision precision);
bool isNegative(double amount, Precision precision);

// An amount as typed in cents: valid and with at most two decimals (50.005 is not; 0.1 + 0.2 is).
bool hasAtMostTwoDecimals(double amount);

} // namespace Money
