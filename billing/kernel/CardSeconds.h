#pragma once

#include "billing/kernel/BillingMemberCard.h"

#include <QString>

// One card paying the remaining seconds of a session: the table fee at original prices, at
// actual (already discounted) prices, or the service fee. How many seconds it covers, what it
// pays and what is left. Nothing is written; the card is not changed.

struct CardFeePayment
{
    double paid_amount = 0;
    int covered_seconds = 0;
    double covered_seconds_price = 0;
    double covered_original_amount = 0;
    double deducted_original_amount = 0;
    double covered_amount = 0;
    double discount_amount = 0;
    double remaining_balance = 0;
    bool fully_covered = false;
    QString fee_type;
};

namespace CardSeconds {

// No real card behind it: id 0 or flagged virtual.
bool isVirtual(const BillingMemberCard &card);

// The table fee at original prices: P for all T seconds, the card's play_discount on balance B.
CardFeePayment tableFeeOriginal(qint64 totalSeconds, int remainingSeconds, const BillingMemberCard &card,
    double balance, double totalOriginalPrice, bool allowZeroPayment);

// The table fee at actual prices: A for all T seconds, a per second; the card's table rate when
// applyDiscount is on.
CardFeePayment tableFeeActual(qint64 totalSeconds, int remainingSeconds, const BillingMemberCard &card,
    double balance, double totalActualPrice, double actualPricePerSecond, bool allowZeroPayment,
    int applyDiscount);

// The service fee (servePrice, and discountedServePrice after the card's rate).
CardFeePayment serveFee(int remainingSeconds, const BillingMemberCard &card, double balance,
    double servePrice, double discountedServePrice, bool allowZeroPayment);

} // namespace CardSeconds
