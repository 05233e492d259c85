#include "billing/kernel/CheckoutRounding.h"

#include "billing/kernel/Money.h"

#include <cmath>

namespace {

// Setting 1 is a ceiling only when asked for one (type non-zero), setting 2 always a floor.
double wholeByType(double price, int type, int roundNumbers)
{
    if (!Money::isValid(price))
        return price;
    if (roundNumbers == 1)
        return type != 0 ? std::ceil(price) : std::floor(price);
    if (roundNumbers == 2)
        return std::floor(price);
    return price;
}

} // namespace

double CheckoutRounding::roundAmount(double amount, int roundNumbers)
{
    const double normalised = Money::roundBinary(amount, Money::kIntermediate);
    const double whole = Money::roundWhole(normalised, Money::roundingModeFromSetting(roundNumbers));
    return Money::cents(whole, Money::Rounding::Binary);
}

double CheckoutRounding::tableIntPrice(double price, int type, int roundNumbers)
{
    return Money::cents(wholeByType(price, type, roundNumbers), Money::Rounding::Binary);
}

double CheckoutRounding::recordIntPrice(double price, int type, int roundNumbers)
{
    const double normalised = Money::roundBinary(price, Money::kIntermediate);
    return Money::cents(wholeByType(normalised, type, roundNumbers), Money::Rounding::Binary);
}
