/*
 * Applies member cards to one fee, a card per call. calculateFeeCardPayment picks one of four
 * ways, by whether a fixed member price exists and whether the card may pay or only discount. All
 * four work on the same FeeDeduction, so each card meets only the rest its predecessors left, and
 * the order of the cards matters. A paying card also lowers its in-memory balance, which in turn
 * decides the rate it gives afterwards. The rate on a rest that no balance pays is given for the
 * last card alone, otherwise several cards would discount the same money.
 */
#include "billing/kernel/CardPayment.h"
#include "billing/kernel/PassLog.h"

#include "billing/kernel/Money.h"

#include <QDebug>

#include <algorithm>

namespace {

// Must be taken before the balance is lowered, since it records the balance the card came with.
// Paying steps then overwrite remaining_balance; for a card that only discounts it stays equal to
// the original.
CardPaymentDetail detailOf(const BillingMemberCard &card, double rate)
{
    CardPaymentDetail detail;
    detail.card_id = card.id;
    detail.original_balance = card.balance;
    detail.remaining_balance = card.balance;
    detail.discount_rate = rate;
    return detail;
}

// Member price over rule price; a rule without a price leaves the fee as it is.
double memberRatio(const MemberPriceInfo &price)
{
    return price.rule_price > 0 ? price.member_price / price.rule_price : 1.0;
}

// The last card's rate on what is still to pay.
void discountRest(FeeDeduction &fee, double rate)
{
    // The payable amount goes first because it needs the rest before scaling. A rest of 50 at 0.8
    // lowers payable by 10 and leaves 40.
    fee.payable_amount -= (1 - rate) * fee.remaining_amount;
    fee.remaining_amount *= rate;
}

} // namespace

QString FeeKind::key(int kind, bool fullyCovered)
{
    static const char *const keys[]
        = { "table_fee", "serve_fee", "comm_fee", "assistant_fee", "lease_fee", "surper_assistant_fee" };
    // Kinds count from 1 and the table from 0, so this guard also protects the index below.
    if (kind < 1 || kind > 6)
        return {};
    const QString key = QLatin1String(keys[kind - 1]);
    return fullyCovered ? key : key + QStringLiteral("_partial");
}

FeeDeduction FeeDeduction::of(double amount)
{
    FeeDeduction fee;
    fee.original_amount = amount;
    fee.payable_amount = amount;
    fee.remaining_amount = amount;
    return fee;
}

double CardPayment::cardFeeDiscount(int kind, const BillingMemberCard &c)
{
    // The super assistant fee leaves here because the table below has only five rows.
    if (kind == FeeKind::SuperAssistantFee || kind < 1 || kind > 6 || c.is_virtual_card == 1)
        return 1.0;
    struct Rates
    {
        qint32 status;
        double rate;
        qint32 zeroStatus;
        double zeroRate;
    };
    // The rows must stay in the order of the FeeKind values 1 to 5, as the kind is the index.
    const Rates rates[] = {
        { c.play_status, c.play_discount, c.zero_play_status, c.zero_play_discount },
        { c.serve_status, c.serve_discount, c.zero_serve_status, c.zero_serve_discount },
        { c.comm_status, c.comm_discount, c.zero_comm_status, c.zero_comm_discount },
        { c.play_with_status, c.play_with_discount, c.zero_play_with_status, c.zero_play_with_discount },
        { c.rent_out_status, c.rent_out_discount, c.zero_rent_out_status, c.zero_rent_out_discount },
    };
    const Rates &r = rates[kind - 1];
    // The current balance picks the pair of switch and rate, so the same card can give another
    // rate once a fee has emptied it.
    if (Money::isPositive(c.balance, Money::Precision::Intermediate))
        return r.status != 0 ? r.rate : 1.0;
    return r.zeroStatus != 0 ? r.zeroRate : 1.0;
}

bool CardPayment::discountOnly(int kind, int memberType)
{
    if (kind == FeeKind::TableFee)
        return memberType != 1 && memberType != 5;
    return memberType != 1;
}

void CardPayment::calculateFeeCardPayment(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int applyDiscount, bool isLastCard, int kind,
    bool discountOnly)
{
    if (price.has_member_price) {
        if (discountOnly)
            applyCardDiscountToFeeAtMemberPrice(card, fee, price, plan, applyDiscount, isLastCard, kind);
        else
            payFeeFromCardBalanceAtMemberPrice(card, fee, price, plan, applyDiscount, isLastCard, kind);
    } else if (discountOnly) {
        applyCardDiscountToFee(card, fee, plan, applyDiscount, isLastCard, kind);
    } else {
        payFeeFromCardBalance(card, fee, plan, applyDiscount, isLastCard, kind);
    }
}

// At rate 0.8, a rest of 100 costs the card 80. With a balance of 200 it pays the 80, payable
// falls to 80 and nothing is left. With a balance of 40 it buys 40 / 0.8 = 50 of the fee: payable
// falls by 10 to 90 and a rest of 50 goes to the next card.
void CardPayment::payFeeFromCardBalance(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
    int applyDiscount, bool isLastCard, int kind)
{
    const double d = cardFeeDiscount(kind, card);
    qCDebug(passLog) << "cardDiscount:" << d;
    const double r = fee.remaining_amount;
    // A card that comes after the fee was paid has nothing to pay and nothing to report.
    if (!Money::isPositive(r, Money::Precision::TenthOfCent))
        return;
    const double b = card.balance;
    if (b > 0) {
        // Without applyDiscount the card pays the rest at full price, although the detail still
        // records its rate.
        const double due = applyDiscount != 0 ? r * d : r;
        const double buyingPower = applyDiscount != 0 ? b / d : b;
        fee.card_paid_amount += std::min(b, due);
        CardPaymentDetail detail = detailOf(card, d);
        if (b >= due) {
            // The card covers the whole rest of the fee: that rest is what it deducts, not the
            // balance's worth.
            detail.deductible_amount = r;
            detail.actual_cost = due;
            detail.remaining_balance = b - due;
            detail.fee_type = FeeKind::key(kind, true);
            plan.card_deductible += due;
            fee.payable_amount -= r - due;
            fee.remaining_amount = 0;
            card.balance -= due;
            plan.payment_details << detail;
            return;
        }
        detail.deductible_amount = buyingPower;
        detail.actual_cost = b;
        detail.remaining_balance = 0;
        detail.fee_type = FeeKind::key(kind, false);
        fee.payable_amount -= buyingPower - b;
        fee.remaining_amount -= buyingPower;
        // Has to precede the second cardFeeDiscount call, which chooses the zero-balance rate by
        // this value.
        card.balance = 0;
        if (applyDiscount != 0 && isLastCard) {
            // Without a balance now, the card's zero-balance rate reaches the rest.
            const double d2 = cardFeeDiscount(kind, card);
            // Continuing with a rest of 50 and a zero-balance rate of 0.9, the cut is 5: payable
            // goes from 90 to 85, which is the card's 40 plus the 45 still owed.
            const double cut = (1 - d2) * fee.remaining_amount;
            discountRest(fee, d2);
            detail.deductible_amount += cut;
            plan.card_deductible += cut;
        }
        // The list stores a copy, so the detail is appended only after the cut has been added to
        // it.
        plan.payment_details << detail;
        plan.card_deductible += buyingPower;
        return;
    }
    // Reached by a card without a balance. It can only give its zero-balance rate, and only as the
    // last card: a rest of 60 at 0.9 is cut by 6 to 54.
    if (applyDiscount == 0 || !isLastCard)
        return;
    const double cut = (1 - d) * r;
    fee.payable_amount -= cut;
    fee.remaining_amount = r * d;
    CardPaymentDetail detail = detailOf(card, d);
    detail.deductible_amount = cut;
    detail.fee_type = FeeKind::key(kind, false);
    plan.payment_details << detail;
    plan.card_deductible += cut;
}

// The member ratio and the card's rate multiply. With a ratio of 0.75, a rate of 0.8 and a rest of
// 100, the card owes 60. A balance of 30 is worth 30 / 0.8 / 0.75 = 50 of the fee, so payable
// falls by 20 to 80 and the rest is 50.
void CardPayment::payFeeFromCardBalanceAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int applyDiscount, bool isLastCard, int kind)
{
    const double q = memberRatio(price);
    const double d = cardFeeDiscount(kind, card);
    const double b = card.balance;
    const double r = fee.remaining_amount;
    double due = r * q;
    double buyingPower = b;
    if (applyDiscount != 0) {
        due *= d;
        buyingPower = b / d;
    }
    if (b > 0) {
        fee.card_paid_amount += std::min(b, due);
        CardPaymentDetail detail = detailOf(card, d);
        if (b >= due) {
            // Here the detail holds the money taken, not the part of the fee it covers as at the
            // rule price.
            detail.deductible_amount = due;
            detail.actual_cost = due;
            detail.remaining_balance = b - due;
            detail.fee_type = FeeKind::key(kind, true);
            plan.payment_details << detail;
            plan.card_deductible += due;
            fee.payable_amount -= r - due;
            fee.remaining_amount = 0;
            card.balance -= due;
            return;
        }
        detail.deductible_amount = b;
        detail.actual_cost = b;
        detail.remaining_balance = 0;
        detail.fee_type = FeeKind::key(kind, false);
        plan.payment_details << detail;
        plan.card_deductible += b;
        const double covered = buyingPower / q;
        fee.payable_amount -= covered - b;
        fee.remaining_amount -= covered;
        card.balance = 0;
    }
    // A card without a balance comes straight here. The rate is the one read at the start, not
    // read again after the balance was spent: the rest of 50 becomes 30 at 0.6 and payable 60,
    // matching 30 paid and 30 owed.
    if (applyDiscount != 0 && isLastCard)
        discountRest(fee, d * q);
}

// Leaves the balance alone, so the detail shows no deduction, and its key is the partial one
// because the fee is still to be paid. A rest of 80 at 0.9 lowers payable by 8 and leaves 72.
void CardPayment::applyCardDiscountToFee(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
    int applyDiscount, bool isLastCard, int kind)
{
    if (!isLastCard || applyDiscount == 0)
        return;
    const double d = cardFeeDiscount(kind, card);
    CardPaymentDetail detail = detailOf(card, d);
    detail.fee_type = FeeKind::key(kind, false);
    plan.payment_details << detail;
    const double r = fee.remaining_amount;
    fee.payable_amount -= (1 - d) * r;
    fee.remaining_amount = r * d;
}

void CardPayment::applyCardDiscountToFeeAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int applyDiscount, bool isLastCard, int kind)
{
    if (!isLastCard)
        return;
    // The member price holds for the last card even when applyDiscount is 0; only the card's own
    // rate is then skipped. With both, 100 becomes 75 at a ratio of 0.75, then 60 at a rate of
    // 0.8.
    discountRest(fee, memberRatio(price));
    applyCardDiscountToFee(card, fee, plan, applyDiscount, isLastCard, kind);
}
