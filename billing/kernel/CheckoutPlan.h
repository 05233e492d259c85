#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

// The working records of a checkout and the arithmetic of its plan: which part of each fee kind
// the bound member cards pay (gift balance first), what the cashier's erase takes off, the
// venue's rounding, and what is left for money. Values in, values out: the checkout manager
// loads the cards and the bill, hands them here and turns the result into the page's figures.
//
// Amounts are doubles; an amount counts as present above 0.001. Fee kinds are always taken in
// the order table fee, commodities, service fee, assistants, super assistants, lease.

// A member card as checkout loads it, with its level's rates and switches per fee kind.
struct CheckoutCard
{
    qint32 id = 0;
    qint32 user_id = 0;
    qint32 type = 0; // 1 stored value, 2 times, 3 hours, 4 term, 5 table fee, 6 discount
    double balance = 0;
    double give_balance = 0;
    qint32 status = 0; // 1 active
    qint32 times = 0;
    bool isCloud = false;
    qint32 origin_stadium = 0;
    QString end_time; // "yyyy-MM-dd hh:mm:ss", empty for no end
    QString name;
    qint32 orderId = 0;
    qint32 billingId = 0;
    qint32 level_id = 0;
    qint32 hour = 0;
    qint32 second = 0;

    double play_discount = 1.0;
    double serve_discount = 1.0;
    double comm_discount = 1.0;
    double play_with_discount = 1.0;
    double rent_out_discount = 1.0;
    double zero_play_discount = 1.0;
    double zero_serve_discount = 1.0;
    double zero_comm_discount = 1.0;
    double zero_play_with_discount = 1.0;
    double zero_rent_out_discount = 1.0;

    qint32 play_status = 0;
    qint32 serve_status = 0;
    qint32 comm_status = 0;
    qint32 play_with_status = 0;
    qint32 rent_out_status = 0;
    qint32 zero_play_status = 0;
    qint32 zero_serve_status = 0;
    qint32 zero_comm_status = 0;
    qint32 zero_play_with_status = 0;
    qint32 zero_rent_out_status = 0;

    // True without an end time, else while `now` is before it.
    bool isDiscountCardValid(const QDateTime &now) const;
    // The same for any card's end time: the checkout and the running session's cost both stop a
    // discount card's discount at its end.
    static bool discountCardValid(const QString &endTime, const QDateTime &now);
    bool isUsable(const QDateTime &now) const;

    // The rate that counts for a fee kind: the level's rate while the card has money, its
    // "zero" rate once the balance is used up; 1 unless the matching switch is on.
    double tableDiscount() const;
    double serveDiscount() const;
    double commodityDiscount() const;
    double assistantDiscount() const;
    double leaseDiscount() const;
};

// One member bound to a bill (a memberBindingOrder row).
struct CheckoutBinding
{
    qint32 id = 0;
    qint32 member_id = 0;
    qint32 user_id = 0;
    qint32 member_type = 0;
    qint32 order_type = 0;
    qint32 origin_stadium = 0; // > 0: a card of another venue of the chain
    qint32 order_id = 0;
    qint32 billing_id = 0;
};

// One card's share in a plan.
struct CheckoutCardDetail
{
    qint32 billingId = 0;
    qint32 orderId = 0;
    qint32 member_id = 0;
    qint32 user_id = 0;
    double balance = 0;
    double give_balance = 0;
    double discount_rate = 0;
    double deductible = 0; // what the card covers at list price, with the savings counted
    double actual_cost = 0; // what the card is charged
    double card_pay = 0; // from the principal (units for times and hours cards)
    double give_card_pay = 0; // from the gift balance
    double remaining = 0;
    double giveRemaining = 0;
    double discount_cost = 0;
    qint32 deduct_second = 0;
    qint32 origin_stadium = 0;
    bool is_use = false;
    qint32 member_type = 0;
    QString card_name;
    double site_deducted = 0;
    double comm_deducted = 0;
    double serve_deducted = 0;
    double assistant_deducted = 0;
    double super_assistant_deducted = 0;
    double lease_deducted = 0;
};

// The six fee kinds' amounts before and after discounts.
struct FeeSum
{
    double original = 0;
    double actual = 0;
};

struct OrderFeeSums
{
    FeeSum table;
    FeeSum commodities; // original only
    FeeSum serve;
    FeeSum assistants; // timed assistants (number 0)
    FeeSum superAssistants; // booked by the hour (number > 0)
    FeeSum lease;
};

// What the result shows per fee kind, and the two totals.
struct CheckoutFeeSummary
{
    FeeSum table;
    FeeSum commodities;
    FeeSum serve;
    FeeSum assistants;
    FeeSum superAssistants;
    FeeSum lease;
    double originalTotal = 0;
    double payableTotal = 0;
};

// Which fee kinds a card may pay for this bill, and whether its member discount counts there.
struct CardPayRules
{
    int tableDeduct = 0;
    int tableDiscount = 0;
    int commodityDeduct = 1;
    int commodityDiscount = 1;
    int serviceDeduct = 1;
    int serviceDiscount = 1;
    int assistantDeduct = 1;
    int assistantDiscount = 1;
    int superAssistantDeduct = 0;
    int superAssistantDiscount = 1;
    int leaseDeduct = 1;
    int leaseDiscount = 1;
};

// The seven open amounts of a bill, in the order the plans take them.
struct FeeAmounts
{
    double table = 0;
    double buyFee = 0; // commodities member cards may pay
    double comm = 0; // the other commodities
    double serve = 0;
    double assistant = 0;
    double superAssistant = 0;
    double lease = 0;

    double total() const { return table + buyFee + comm + serve + assistant + superAssistant + lease; }
};

// The working context of one calculation.
struct CheckoutContext
{
    QString paySite = QStringLiteral("0.00");
    QString payComm = QStringLiteral("0.00");
    QString payServer = QStringLiteral("0.00");
    QString payAssistant = QStringLiteral("0.00");
    QString paySuperAssistant = QStringLiteral("0.00");
    QString payLease = QStringLiteral("0.00");
    QString eraseSite = QStringLiteral("0.00");
    QString eraseComm = QStringLiteral("0.00");
    QString eraseServer = QStringLiteral("0.00");
    QString eraseAssistant = QStringLiteral("0.00");
    QString eraseSuperAssistant = QStringLiteral("0.00");
    QString eraseLease = QStringLiteral("0.00");
    int only_site = 0;
    int isFree = 0;
    int balanceStatus = 0;
    double cardBalanceTotal = 0;
    // Paid by cards per fee kind: table, commodities, service, assistants, super assistants, lease.
    double cardDeducted[6] = {0, 0, 0, 0, 0, 0};
    double siteDue = 0;
    double commDue = 0;
    double buyFeeDue = 0;
    double commPartDue = 0;
    double serveDue = 0;
    double assistantDue = 0;
    double superAssistantDue = 0;
    double leaseDue = 0;
    int deductionSeconds = 0;
    double cardDeductible = 0;
    double cardActualCost = 0;
    double cardDiscount = 0;
    double eraseApplied = 0;
    double stillPay = 0;
    double orderReceivable = 0;
    double eraseOnCards = 0;
    QList<CheckoutCardDetail> cards;

    // Cards charged more than 0.001.
    int usedCardCount() const;
    // The amounts still open, as a plan offers them to the next card.
    FeeAmounts openAmounts() const;
};

// What a times, hours or term card uses of the table fee, as the caller has priced it.
struct TimeCardUse
{
    int deductSecond = 0;
    double covered = 0; // the part of the table fee the card's time covers
    double giveCardPay = 0; // units from the gift units
    double cardPay = 0; // units from the bought units
};

namespace CheckoutPlan {

// The largest erase of a bill of that price: min(price, limit).
double maxErase(double price, double eraseLimit);

// Spreads an erase (already capped) over the money due, then back over what the cards pay,
// principal first back to the card. Sets the six erase texts; eraseApplied is what was placed.
void applyErase(CheckoutContext &context, double erase);

// Spreads an erase over the money due only; answers the amount placed.
double applyEraseByFeeKind(CheckoutContext &context, double erase, double overpay);

// A bill no card pays: every fee kind is due by money, less the capped erase.
CheckoutContext planWithoutCards(const FeeAmounts &fees, double alreadyPaid, double erasePrice, int isFree,
    double eraseLimit);

// A card's detail before any plan: who holds it, its balances, kind, name and table-fee rate.
CheckoutCardDetail cardDetail(const CheckoutCard &card);

// Puts a card that covered or saved `value` into its partial plan: what is left on the card
// (`principal`, `gift`), its discount, and what it paid per fee kind.
void addUsedCard(CheckoutContext &partial, CheckoutCardDetail &detail, double value, double principal, double gift);

// The amounts left open as the context's dues per fee kind, and stillPay as their total.
void setOpen(CheckoutContext &context, const FeeAmounts &open);

// One fee kind taken from a card's gift balance first, then its principal.
void deductFromBalances(double &principal, double &gift, double &amount, double &openTotal, double discount,
    CheckoutCardDetail &detail, double &paidOfKind);

// A stored-value (1), table-fee (5) or discount (6) card offered the open amounts. The partial
// context holds at most one card detail and the amounts it leaves open.
CheckoutContext planBalanceCard(const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules,
    bool lastCard, bool &commoditySavingCounted);

// A times (2), hours (3) or term (4) card: `use` is what its time covers of the open table fee
// (none when the table fee is not open); every other saving its level grants is counted.
CheckoutContext planTimeCard(const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules,
    const TimeCardUse &use);

// Adds a card's partial plan into the plan over all cards (when it holds a card).
void mergeCard(CheckoutContext &result, const CheckoutContext &partial);

// The figures after the last card: dues per kind, the capped erase, what is receivable, the
// balance status and what is still to pay by money.
void finishCardPlan(CheckoutContext &result, const FeeAmounts &left, double billTotal, double alreadyPaid,
    double erasePrice, int isFree, double eraseLimit);

// The venue's rounding of what is to pay (or, when the cards cover the bill, of the receivable,
// charging an increase to the cards gift balance first). Answers rounded minus unrounded.
double applyRounding(CheckoutContext &context, int isFree, int roundNumbers);

} // namespace CheckoutPlan
