#include "billing/kernel/AssistantSplit.h"

#include "billing/kernel/Money.h"

AssistantSplit AssistantSplit::of(
    double money, int awardType, double awardValue, double awardTotal, bool inSetMeal)
{
    AssistantSplit split;
    if (inSetMeal)
        return split;
    double venue = 0;
    if (Money::isZero(money, Money::Precision::Cents))
        venue = 0;
    else if (awardType == 2 && !Money::isZero(awardTotal, Money::Precision::Intermediate))
        venue = awardValue / awardTotal * money;
    else if (awardType == 2)
        venue = awardValue;
    else if (awardType == 3)
        venue = awardValue / 100 * money;
    venue = Money::cents(venue, Money::Rounding::Binary);
    // A fixed amount above the money would leave the assistant owing the venue.
    if (money >= 0 && venue > money)
        venue = Money::cents(money, Money::Rounding::Binary);
    split.venue = venue;
    split.assistant = Money::cents(money - venue, Money::Rounding::Binary);
    return split;
}
