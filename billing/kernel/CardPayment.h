#pragma once

#include "billing/kernel/BillingMemberCard.h"

#include <QList>
#include <QString>

// Paying one fee with the member cards bound to a session: each card in turn pays what it can
// of the fee from its balance, or only gives its discount. Amounts stay unrounded here; the cost
// pass rounds its totals. Only the in-memory cards change.

// The fee kinds, by the rate a card gives for each.
namespace FeeKind {
enum : int {
    TableFee = 1,
    ServeFee = 2,
    CommFee = 3,
    AssistantFee = 4,
    LeaseFee = 5,
    SuperAssistantFee = 6, // always at rate 1.0
};

// "table_fee", "serve_fee", …, or the "_partial" twin when the cards did not cover the fee;
// empty for a kind outside 1-6.
QString key(int kind, bool fullyCovered);
} // namespace FeeKind

// One card's share of one fee.
struct CardPaymentDetail
{
    int card_id = 0; // the binding row
    double original_balance = 0;
    double effective_balance = 0;
    double discount_rate = 1.0;
    double deductible_amount = 0; // what the step takes off the fee
    double actual_cost = 0; // what it takes from the card's balance
    double give_amount = 0;
    double remaining_balance = 0;
    QString fee_type;
    int covered_seconds = 0; // time cards
};

// The card payments of one record in one pricing.
struct CardPaymentPlan
{
    double card_deductible = 0;
    double remaining_payment = 0;
    int cards_used = 0;
    QList<CardPaymentDetail> payment_details;
};

// One fee while the cards are applied to it.
struct FeeDeduction
{
    double original_amount = 0; // before the cards
    double payable_amount = 0; // after the discounts so far: the cards' money plus what is left
    double card_paid_amount = 0;
    double remaining_amount = 0; // what no card has paid yet

    // A fee of `amount` before any card.
    static FeeDeduction of(double amount);
};

// A level's fixed member price for the record's first charge rule.
struct MemberPriceInfo
{
    double rule_price = 0;
    double member_price = 0;
    bool has_member_price = false;
};

namespace CardPayment {

// The rate a card gives a fee kind: its rate while it has a balance (above 0.0001) and the
// switch is on, its zero-balance rate when it has none and that switch is on, else 1.0. A
// virtual card and kind 6 give 1.0. Used as stored.
double cardFeeDiscount(int kind, const BillingMemberCard &card);

// Whether the cost pass lets a card only discount a fee rather than pay it from its balance:
// the table fee is paid by stored-value (1) and table-fee (5) cards, the other fees by
// stored-value cards only.
bool discountOnly(int kind, int memberType);

// One card on one fee by the four ways below: at a fixed member price or at the rule price,
// paying from the balance or only discounting.
void calculateFeeCardPayment(BillingMemberCard &card, FeeDeduction &fee, const MemberPriceInfo &price,
    CardPaymentPlan &plan, int applyDiscount, bool isLastCard, int kind, bool discountOnly);

// A stored-value card at the rule price: it pays the rest of the fee at its rate (R × d) from
// balance B, worth B / d of fee; the last card's zero-balance rate reaches what no balance paid.
void payFeeFromCardBalance(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
    int applyDiscount, bool isLastCard, int kind);
// The same at the member price: the rest of the fee scaled by member price / rule price.
void payFeeFromCardBalanceAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int applyDiscount, bool isLastCard, int kind);
// A card that only discounts: the last card's rate on the rest of the fee.
void applyCardDiscountToFee(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
    int applyDiscount, bool isLastCard, int kind);
void applyCardDiscountToFeeAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int applyDiscount, bool isLastCard, int kind);

} // namespace CardPayment
