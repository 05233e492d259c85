/*
 * Passes card payments over to CardSeconds, which holds the arithmetic. The table fee variants
 * hand on only the seconds of the duration. The card is const and the balance a copy, so no call
 * here changes a card; the payment is only in the returned value.
 */
#include "billing/pass/BillingMgr.h"

CardFeePayment BillingMgr::calculateCardTableFeeOriginal(BillingDuration duration, int remaining_seconds,
    const BillingMemberCard &card, double balance, double total_original_price, bool allow_zero_payment)
{
    return CardSeconds::tableFeeOriginal(
        duration.seconds, remaining_seconds, card, balance, total_original_price, allow_zero_payment);
}

CardFeePayment BillingMgr::calculateCardTableFeeActual(BillingDuration duration, int remaining_seconds,
    const BillingMemberCard &card, double balance, double total_actual_price, double actual_price_per_second,
    bool allow_zero_payment, int apply_discount)
{
    return CardSeconds::tableFeeActual(duration.seconds, remaining_seconds, card, balance, total_actual_price,
        actual_price_per_second, allow_zero_payment, apply_discount);
}

// The fee is worked out first, because the card payment needs both the full and the discounted
// price.
CardFeePayment BillingMgr::calculateServeFeeCardPayment(const QJsonObject &record, BillingDuration duration,
    int remaining_seconds, const BillingMemberCard &card, double balance, const QJsonObject &serve_cost_rows,
    int compute, int apply_discount, bool allow_zero_payment)
{
    const ServeFeeResult fee
        = calculateServeFee(record, duration, card, serve_cost_rows, compute, apply_discount);
    return CardSeconds::serveFee(
        remaining_seconds, card, balance, fee.serve_price, fee.discounted_serve_price, allow_zero_payment);
}
