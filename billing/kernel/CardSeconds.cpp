/*
 * Works out how many of a session's remaining seconds one card can pay for, and for how much
 * money. There is one calculation for the table fee at its original price, one at its actual price
 * and one for the service fee. Each spreads the price evenly over the seconds, then settles on
 * nothing, a zero-balance card, full cover or partial cover. The card is read only and its balance
 * comes in separately, so a caller using several cards has to carry the remaining balance and
 * seconds forward itself.
 */
#include "billing/kernel/CardSeconds.h"

#include "billing/kernel/CardPayment.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Carries the balance over, so an early return reports it as untouched.
CardFeePayment emptyResult(double balance)
{
    CardFeePayment r;
    r.remaining_balance = balance;
    return r;
}

// For log texts only; the amounts in the results are not rounded by it.
QString two(double amount)
{
    return Money::fixed(amount, 2);
}

} // namespace

bool CardSeconds::isVirtual(const BillingMemberCard &card)
{
    // An id of 0 means no binding row stands behind the card. Any nonzero flag counts here, while
    // cardFeeDiscount tests for exactly 1.
    return card.id == 0 || card.is_virtual_card != 0;
}

// P is the original price of all T seconds, so s seconds cost s / T × P, and a balance B at
// discount d buys B / d of that price. With T 3600, P 60 and s 1800 the share is 30. At 0.8 a
// balance of 40 pays 24 and keeps 16; a balance of 12 buys 15, which is 900 seconds.
CardFeePayment CardSeconds::tableFeeOriginal(
    qint64 T, int s, const BillingMemberCard &card, double B, double P, bool allowZeroPayment)
{
    CardFeePayment r = emptyResult(B);
    const double d = card.play_discount;
    qCDebug(passLog).noquote() << QStringLiteral("  计算卡支付台费: 卡ID=%1, 余额=%2, 折扣=%3, 剩余秒数=%4")
                              .arg(card.id)
                              .arg(two(B), two(d))
                              .arg(s);
    // With no seconds left the fee counts as covered and the balance stays as it was.
    if (s <= 0) {
        r.fully_covered = true;
        return r;
    }
    const bool isVirtualCard = isVirtual(card);
    // An empty card still counts when its zero-balance switch is on and the caller allows it.
    // Virtual cards are left out because they have an outcome of their own.
    const bool zero = !Money::isPositive(B, Money::Precision::TenthOfCent) && card.zero_play_status > 0
        && allowZeroPayment && !isVirtualCard;
    if (!Money::isPositive(B, Money::Precision::TenthOfCent) && !zero && !isVirtualCard) {
        qCDebug(passLog).noquote() << "  卡余额不足，且不允许零支付";
        return r;
    }
    if (T <= 0)
        return r; // no duration to share the price over
    const double perSecond = P / T;
    const double p = double(s) / T * P;
    qCDebug(passLog).noquote() << QStringLiteral("  价格计算: 总原价%1元, 每秒原价%2元, 剩余%3秒原价%4元")
                              .arg(two(P), Money::fixed(perSecond, 4))
                              .arg(s)
                              .arg(two(p));
    if (isVirtualCard || zero) {
        // A virtual card is booked at the full original price without touching its balance. A
        // zero-balance card covers the same seconds for no money.
        r.paid_amount = isVirtualCard ? p : 0.0;
        r.covered_seconds = s;
        r.covered_seconds_price = r.covered_original_amount = r.deducted_original_amount = p;
        r.remaining_balance = isVirtualCard ? B : 0.0;
        r.fully_covered = true;
        r.fee_type = isVirtualCard ? QStringLiteral("table_fee_virtual") : QStringLiteral("table_fee_zero");
        return r;
    }
    const double c = B / d;
    qCDebug(passLog).noquote()
        << QStringLiteral("  卡支付能力: 折扣%1, 余额%2元可支付原价%3元").arg(two(d), two(B), two(c));
    if (!Money::exceeds(p, c, Money::Precision::TenthOfCent)) {
        // The comparison above works with a tolerance, so d × p may come out slightly above B; the
        // minimum keeps the remaining balance from going below zero.
        r.paid_amount = std::min(d * p, B);
        r.covered_seconds = s;
        r.covered_seconds_price = r.covered_original_amount = r.deducted_original_amount = p;
        r.remaining_balance = B - r.paid_amount;
        r.fully_covered = true;
        r.fee_type = QStringLiteral("table_fee_full");
        qCDebug(passLog).noquote()
            << QStringLiteral("  卡支付全部: 原价%1元 → 折扣后%2元").arg(two(p), two(r.paid_amount));
        return r;
    }
    r.paid_amount = c * d;
    // The fraction of a second is dropped, but a card that pays anything covers at least one
    // second and never more than s.
    const int n = std::max(1, std::min(s, static_cast<int>(c / p * s)));
    r.covered_seconds = n;
    // Priced from the whole seconds, so it can differ slightly from the original amount below,
    // which follows the money.
    r.covered_seconds_price = n * perSecond;
    r.covered_original_amount = r.deducted_original_amount = c;
    r.remaining_balance = B - r.paid_amount;
    r.fee_type = QStringLiteral("table_fee_partial");
    qCDebug(passLog).noquote() << QStringLiteral("  卡支付部分: 原价%1元 → 折扣后%2元, 覆盖%3秒")
                              .arg(two(c), two(r.paid_amount))
                              .arg(n);
    return r;
}

// A is the actual price of all T seconds and a the price of one, used to turn money back into
// seconds; the two have to agree. Unlike the original-price way, a zero-balance card here only
// discounts, and covered amounts include the discount.
CardFeePayment CardSeconds::tableFeeActual(qint64 T, int s, const BillingMemberCard &card, double B, double A,
    double a, bool allowZeroPayment, int applyDiscount)
{
    CardFeePayment r = emptyResult(B);
    qCDebug(passLog).noquote() << QStringLiteral("  计算卡支付台费(实际价格): 卡ID=%1, 余额=%2, 折扣=%3, 剩余秒数=%4")
                              .arg(card.id)
                              .arg(two(B), two(card.play_discount))
                              .arg(s);
    if (s <= 0) {
        r.fully_covered = true;
        qCDebug(passLog).noquote() << "  剩余秒数为0，无需支付";
        return r;
    }
    if (T <= 0)
        return r;
    const bool zero = !Money::isPositive(B, Money::Precision::TenthOfCent) && card.zero_play_status > 0
        && allowZeroPayment && !isVirtual(card);
    const double p = double(s) / T * A;
    qCDebug(passLog).noquote() << QStringLiteral("  价格计算: 实际总价%1元, 每秒实际价%2元, 剩余%3秒实际价%4元")
                              .arg(two(A), Money::fixed(a, 4))
                              .arg(s)
                              .arg(two(p));
    // The rate is chosen by card.balance, while the rest of this method works with B.
    const double rate = applyDiscount != 0 ? CardPayment::cardFeeDiscount(FeeKind::TableFee, card) : 1.0;
    if (zero) {
        r.paid_amount = 0;
        // The card covers the share its discount removes. For 3600 seconds costing 60 at 0.8 that
        // is 3600 - 2880 = 720 seconds and a discount of 12; the rest stays open, so fully_covered
        // is not set.
        r.covered_seconds = s - static_cast<int>(s * rate);
        r.discount_amount = p - rate * p;
        r.covered_amount = r.discount_amount;
        r.remaining_balance = 0;
        r.fee_type = QStringLiteral("table_fee_zero");
        qCDebug(passLog).noquote()
            << QStringLiteral("  零余额卡支付: 全额%1秒, 实际价格%2元, 支付0元").arg(s).arg(two(p));
        return r;
    }
    const double w = rate * p;
    // With p 60, rate 0.8 and B 50, the card pays 48, the discount is 12 and 2 stay on the card.
    if (!Money::exceeds(w, B, Money::Precision::TenthOfCent)) {
        r.paid_amount = w;
        r.covered_seconds = s;
        r.discount_amount = p - w;
        r.covered_amount = p;
        r.remaining_balance = B - w;
        r.fully_covered = true;
        r.fee_type = QStringLiteral("table_fee_full");
        qCDebug(passLog).noquote() << QStringLiteral("  卡支付全部: 实际价格%1元 → 卡折扣后%2元").arg(two(p), two(w));
        return r;
    }
    // Stands after the full-cover test, so a share that costs nothing is covered even by an empty
    // card. It also keeps a zero rate or price out of the divisions below.
    if (!Money::isPositive(B, Money::Precision::TenthOfCent) || rate <= 0 || a <= 0)
        return r;
    // For 120 seconds at 0.5 each and a rate of 0.8, a balance of 24 is worth 30 and covers 60
    // seconds.
    const double v = B / rate;
    const int n = std::max(1, std::min(s, static_cast<int>(v / a)));
    r.covered_seconds = n;
    r.paid_amount = B;
    r.discount_amount = v - B;
    r.remaining_balance = 0;
    r.fee_type = QStringLiteral("table_fee_partial");
    // The emptied card also discounts the rest, at the same rate. In that example the other 60
    // seconds add 12 covered seconds and 6 of discount, which makes 72 seconds and a discount of
    // 12.
    if (allowZeroPayment) {
        const int restSeconds = s - n;
        const double restPrice = p - v;
        r.covered_seconds = static_cast<int>((restSeconds - rate * restSeconds) + n);
        r.discount_amount += restPrice - restPrice * rate;
    }
    // Summed last so that it includes the discount on the rest: 12 + 24 = 36, the price of 72
    // seconds at 0.5.
    r.covered_amount = r.discount_amount + r.paid_amount;
    return r;
}

// Takes the service price both before and after the discount, so no rate is applied here. The
// discounted price decides what the balance must pay, the full one what is reported as deducted.
CardFeePayment CardSeconds::serveFee(int s, const BillingMemberCard &card, double B, double servePrice,
    double discountedServePrice, bool allowZeroPayment)
{
    CardFeePayment r = emptyResult(B);
    qCDebug(passLog).noquote() << QStringLiteral("\n--- 服务费支付计算 | 卡ID:%1 | 余额:%2 | 剩余:%3秒 ---")
                              .arg(card.id)
                              .arg(two(B))
                              .arg(s);
    if (s <= 0) {
        r.fully_covered = true;
        return r;
    }
    const bool isVirtualCard = isVirtual(card);
    const bool zero = !Money::isPositive(B, Money::Precision::TenthOfCent) && card.zero_serve_status > 0
        && allowZeroPayment;
    if (!Money::isPositive(B, Money::Precision::TenthOfCent) && !zero && !isVirtualCard) {
        qCDebug(passLog).noquote() << "卡不可用（无余额且不允许零余额）";
        return r;
    }
    // Full cover is assumed from here on; the partial case at the end has to overwrite these
    // fields.
    r.covered_seconds = s;
    r.deducted_original_amount = servePrice;
    r.fee_type = QStringLiteral("serve_fee");
    r.fully_covered = true;
    if (zero) {
        r.remaining_balance = 0;
        qCDebug(passLog).noquote() << "零余额卡覆盖全部时长";
        return r;
    }
    if (isVirtualCard) {
        r.paid_amount = servePrice;
        r.remaining_balance = 0;
        qCDebug(passLog).noquote() << "虚拟卡支付全部服务费:" << two(servePrice);
        return r;
    }
    if (!Money::exceeds(discountedServePrice, B, Money::Precision::Intermediate)) {
        r.paid_amount = discountedServePrice;
        r.remaining_balance = B - r.paid_amount;
        qCDebug(passLog).noquote() << "余额足够，完整支付服务费:" << two(r.paid_amount);
        return r;
    }
    const double perSecond = discountedServePrice / s;
    // For 1800 seconds at a discounted 18, a balance of 9 pays for 900. With a full price of 20,
    // the deducted original amount is then 10.
    const int n = std::max(1, std::min(s, static_cast<int>(std::floor(B / perSecond))));
    r.covered_seconds = n;
    r.deducted_original_amount = double(n) / s * servePrice;
    r.paid_amount = B;
    r.remaining_balance = 0;
    r.fully_covered = false;
    r.fee_type = QStringLiteral("serve_fee_partial");
    qCDebug(passLog).noquote() << QStringLiteral("部分支付：覆盖%1秒 | 原价=%2 | 实扣=%3")
                              .arg(n)
                              .arg(two(r.deducted_original_amount), two(r.paid_amount));
    return r;
}
