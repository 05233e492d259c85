#pragma once

#include "billing/kernel/TableDiscount.h"

#include <QJsonObject>
#include <QString>

// The discount step of a fee: coupons, the caller's whole-bill factor, the table's or its type's
// own discount or else the day's whole-bill entry, then the member card's rate and the chain
// store's VIP factor. Factors multiply in that order; only the final amount is rounded.
namespace FeeDiscounts {

// The venue's discount settings the step reads.
struct Settings
{
    // Whole-bill entries keyed by date "yyyy-MM-dd" or weekday "1" (Monday) … "7", each
    // {"id", "discount", "next_day"}.
    QJsonObject entireDiscounts;
    bool isChain = false;
    double vipDiscount = 1.0;
};

// The fee after discounts, rounded to cents; records the applied table or whole-bill discount
// in `discount`. A card rate below 0 is not applied; the card rate and the VIP factor only
// apply when the setting's member_card_discount is 1, the VIP factor only for a cloud user.
double applyFeeDiscounts(double fee, const QString &startTime, double cardRate, TableDiscount &discount,
    int memberCardDiscount, int userCloudId, double entireDiscountFactor, double couponSum,
    const Settings &settings);

// The day's whole-bill entry, the date's before the weekday's, when neither the table's nor
// its type's discount is on. Only an entry that discounts the whole day (next_day 1) is applied
// and recorded.
double applyEntireDiscount(
    double fee, const QString &startTime, TableDiscount &discount, const QJsonObject &entireDiscounts);

} // namespace FeeDiscounts
