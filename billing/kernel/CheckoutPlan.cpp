/*
 * Shares a bill's fees between member cards, an erase and a rounding step. Each card is offered
 * the open amounts by planBalanceCard or planTimeCard, which return a partial context with the
 * card's detail and what it leaves open. openAmounts turns that into the offer for the next card,
 * and mergeCard sums the partials. finishCardPlan has to follow the merging because it erases
 * against the summed card charges. applyRounding comes after it, since it reads the receivable and
 * stillPay set there. planWithoutCards sets those two figures without any card step.
 */
#include "billing/kernel/CheckoutPlan.h"

#include "billing/kernel/CheckoutRounding.h"
#include "billing/kernel/Money.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Sums of doubles leave residue around zero, for example 0.3 - 0.1 - 0.2 gives about -2.8e-17.
// Anything nearer to zero than this is treated as such residue.
constexpr double kSnap = 0.000001;

double rate(int status, double discount)
{
    // Any non-zero status switches the discount on. With the status at 0 the stored discount is
    // ignored, whatever it holds.
    return status != 0 ? discount : 1.0;
}

double snapped(double amount)
{
    // Real negatives pass through: an overpaid bill at -5 stays -5, and just the residue becomes a
    // plain 0.
    return std::fabs(amount) < kSnap ? 0.0 : amount;
}

// The saving a member earns on an amount paid at discount d: a / d - a.
double saving(double amount, double discount)
{
    // The amount is the price after discount, so dividing by the rate restores the list price: 80
    // at 0.8 is 100 at list, a saving of 20.
    return amount / discount - amount;
}

// Counted when both of the kind's flags are on and the amount, the discount and the saving
// are each worth counting.
double savingIf(bool flags, double amount, double discount)
{
    // A rate of 0.999 or more counts as no discount, which covers the 1.0 that rate() answers for
    // a switched-off kind.
    if (!flags || !Money::isPositive(amount, Money::Precision::TenthOfCent) || discount >= 0.999)
        return 0;
    const double s = saving(amount, discount);
    return Money::isPositive(s, Money::Precision::TenthOfCent) ? s : 0;
}

// A time card's saving on an open amount: any amount above 0 at a discount below 1.
double timeCardSaving(bool flag, double amount, double discount)
{
    // These entry tests are looser than in savingIf, but the result must still pass 0.001: an
    // amount of 0.005 at 0.9 gets in, saves about 0.0006 and so counts as 0.
    if (!flag || amount <= 0 || discount >= 1)
        return 0;
    const double s = saving(amount, discount);
    return Money::isPositive(s, Money::Precision::TenthOfCent) ? s : 0;
}

// The six per-kind amounts of a detail and of the erase, in fee-kind order.
double *paidOfKind(CheckoutCardDetail &d, int kind)
{
    // The numbering must stay the same here, in dueOfKind, in eraseTextOfKind and in cardDeducted,
    // because applyErase uses one index for the first three. The default branch serves kind 5.
    switch (kind) {
    case 0:
        return &d.site_deducted;
    case 1:
        return &d.comm_deducted;
    case 2:
        return &d.serve_deducted;
    case 3:
        return &d.assistant_deducted;
    case 4:
        return &d.super_assistant_deducted;
    default:
        return &d.lease_deducted;
    }
}

// Kind 1 is the combined commDue. An erase therefore lowers commDue but not buyFeeDue and
// commPartDue, which openAmounts reads, so the offer to the next card has to be taken before any
// erase.
double *dueOfKind(CheckoutContext &c, int kind)
{
    switch (kind) {
    case 0:
        return &c.siteDue;
    case 1:
        return &c.commDue;
    case 2:
        return &c.serveDue;
    case 3:
        return &c.assistantDue;
    case 4:
        return &c.superAssistantDue;
    default:
        return &c.leaseDue;
    }
}

QString *eraseTextOfKind(CheckoutContext &c, int kind)
{
    switch (kind) {
    case 0:
        return &c.eraseSite;
    case 1:
        return &c.eraseComm;
    case 2:
        return &c.eraseServer;
    case 3:
        return &c.eraseAssistant;
    case 4:
        return &c.eraseSuperAssistant;
    default:
        return &c.eraseLease;
    }
}

} // namespace

// ---- Cards ----

bool CheckoutCard::isDiscountCardValid(const QDateTime &now) const
{
    return discountCardValid(end_time, now);
}

bool CheckoutCard::discountCardValid(const QString &endTime, const QDateTime &now)
{
    if (endTime.isEmpty())
        return true;
    // The comparison is strict, so a card is already over at the very second of its end time.
    return now < QDateTime::fromString(endTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool CheckoutCard::isUsable(const QDateTime &now) const
{
    // Only the principal is tested: a card with balance 0 and a gift balance of 50 is not usable.
    return isDiscountCardValid(now) && Money::isPositive(balance, Money::Precision::TenthOfCent)
        && status == 1;
}

double CheckoutCard::tableDiscount() const
{
    // The principal alone picks the rate set, so a card holding nothing but gift money gets the
    // zero rates. The plans work on copies of the balances and never change the card, so its rate
    // stays the same while it pays one kind after another.
    return balance > 0 ? rate(play_status, play_discount) : rate(zero_play_status, zero_play_discount);
}

double CheckoutCard::serveDiscount() const
{
    return balance > 0 ? rate(serve_status, serve_discount) : rate(zero_serve_status, zero_serve_discount);
}

double CheckoutCard::commodityDiscount() const
{
    return balance > 0 ? rate(comm_status, comm_discount) : rate(zero_comm_status, zero_comm_discount);
}

double CheckoutCard::assistantDiscount() const
{
    return balance > 0 ? rate(play_with_status, play_with_discount)
                       : rate(zero_play_with_status, zero_play_with_discount);
}

double CheckoutCard::leaseDiscount() const
{
    return balance > 0 ? rate(rent_out_status, rent_out_discount) : rate(zero_rent_out_status, zero_rent_out_discount);
}

int CheckoutContext::usedCardCount() const
{
    // Cards can be in the list for a saving alone, with nothing charged; those are not counted.
    return int(std::count_if(cards.begin(), cards.end(), [](const CheckoutCardDetail &d) {
        return Money::isPositive(d.actual_cost, Money::Precision::TenthOfCent);
    }));
}

// The reverse of setOpen. It reads the two commodity parts separately, because planBalanceCard
// lets a card pay buyFee but not comm.
FeeAmounts CheckoutContext::openAmounts() const
{
    FeeAmounts open;
    open.table = siteDue;
    open.buyFee = buyFeeDue;
    open.comm = commPartDue;
    open.serve = serveDue;
    open.assistant = assistantDue;
    open.superAssistant = superAssistantDue;
    open.lease = leaseDue;
    return open;
}

// ---- Erase ----

double CheckoutPlan::maxErase(double price, double eraseLimit)
{
    // With a negative limit the answer is negative too; cappedErase turns that into 0.
    return std::min(price, eraseLimit);
}

// Works in two passes: the money dues first, then what the cards pay. Take an erase of 30 with 20
// of table fee and 5 of commodities due, and a card that paid 50 of the table fee from principal.
// The dues take 25, the card gets 5 back, and the texts show 25 for the table fee and 5 for
// commodities.
void CheckoutPlan::applyErase(CheckoutContext &context, double erase)
{
    qDebug() << "抹零金额:" << erase;
    double sums[6] = {0, 0, 0, 0, 0, 0};
    double r = erase;
    for (int kind = 0; kind < 6 && r > 0; ++kind) {
        double &due = *dueOfKind(context, kind);
        if (due > 0) {
            const double t = std::min(r, due);
            due -= t;
            r -= t;
            sums[kind] += t;
        }
    }

    double onCards = 0;
    // The cards are touched only when the dues could not take the whole erase.
    if (Money::isPositive(r, Money::Precision::TenthOfCent)) {
        qDebug() << "抹零后各项卡扣金额:" << context.cardActualCost << "剩余未用抹零:" << r;
        // No more can be handed back than the cards are charged in total, which also keeps
        // cardActualCost from dropping below 0.
        double d = std::min(r, context.cardActualCost);
        for (CheckoutCardDetail &card : context.cards) {
            for (int kind = 0; kind < 6 && Money::isPositive(d, Money::Precision::TenthOfCent); ++kind) {
                double &paid = *paidOfKind(card, kind);
                // Time cards drop out here: planTimeCard leaves their per-kind amounts at 0,
                // though their covered table fee is part of cardActualCost.
                if (!Money::isPositive(paid, Money::Precision::TenthOfCent))
                    continue;
                const double e = std::min(d, paid);
                // eraseOnCards stays in the context for finishCardPlan, which needs it to work out
                // stillPay; onCards holds the same sum for this call's correction of the charge.
                context.eraseOnCards += e;
                onCards += e;
                paid -= e;
                card.actual_cost -= e;
                d -= e;
                sums[kind] += e;
                // q is the share returned to the principal, and the rest of e goes back to the
                // gift balance. With e at 8 and card_pay at 3, the principal gets 3 and the gift
                // balance 5.
                double q = 0;
                if (Money::isPositive(card.card_pay, Money::Precision::TenthOfCent)) {
                    q = std::min(card.card_pay, e);
                    card.card_pay -= q;
                    card.remaining += q;
                }
                if (Money::isPositive(card.give_card_pay, Money::Precision::TenthOfCent)
                    && Money::isPositive(e - q, Money::Precision::TenthOfCent)) {
                    card.give_card_pay -= e - q;
                    card.giveRemaining += e - q;
                }
            }
        }
        // Only what the cards took back comes off their charge; time cards take none.
        context.cardActualCost -= onCards;
    }

    // All six texts are rewritten, so a kind that got nothing shows a formatted 0 and not an
    // earlier value.
    for (int kind = 0; kind < 6; ++kind)
        *eraseTextOfKind(context, kind) = Money::fixed(sums[kind]);
    double placed = 0;
    for (double s : sums)
        placed += s;
    // This can be less than the erase asked for, when dues and cards together could not take it.
    // The callers subtract this figure, not the request.
    context.eraseApplied = placed;
}

// Unlike applyErase it leaves the cards alone, and kinds that receive nothing keep the text they
// had. With an erase of 10, dues of 6 and an overpay of -3, the dues take 6, the negative overpay
// absorbs 3, and 9 is answered.
double CheckoutPlan::applyEraseByFeeKind(CheckoutContext &context, double erase, double overpay)
{
    qDebug() << "开始应用抹零，金额:" << erase;
    double r = erase;
    for (int kind = 0; kind < 6 && r > 0; ++kind) {
        double &due = *dueOfKind(context, kind);
        // A negative due must be skipped: std::min would pick it and the subtraction would make
        // the remaining erase grow.
        if (due <= 0)
            continue;
        const double t = std::min(r, due);
        due -= t;
        *eraseTextOfKind(context, kind) = Money::fixed(t);
        r -= t;
    }
    // The part absorbed here counts as applied but appears in no fee kind's text.
    if (r > 0 && overpay < 0)
        r -= std::min(r, -overpay);
    const double applied = erase - r;
    context.eraseApplied = applied;
    qDebug() << "  实际抹零金额:" << applied << "剩余未用抹零:" << r;
    return applied;
}

// The erase a bill gets: what the cashier asked, within the limit, never for a free bill and
// never below 0.
static double cappedErase(double erasePrice, double price, int isFree, double eraseLimit)
{
    if (isFree != 0)
        return 0;
    // Asked 12 on a price of 10 with a limit of 5, the bill gets 5. The test below turns a
    // negative request into 0.
    const double erase = std::min(erasePrice, CheckoutPlan::maxErase(price, eraseLimit));
    return Money::isPositive(erase, Money::Precision::TenthOfCent) ? erase : 0;
}

CheckoutContext CheckoutPlan::planWithoutCards(
    const FeeAmounts &fees, double alreadyPaid, double erasePrice, int isFree, double eraseLimit)
{
    CheckoutContext c;
    // The same status finishCardPlan gives a plan whose card list is empty.
    c.balanceStatus = 1;
    const double total = fees.total();
    c.stillPay = total;
    c.siteDue = fees.table;
    // Only the combined figure is filled; buyFeeDue and commPartDue stay 0, so openAmounts does
    // not describe a context from here.
    c.commDue = fees.buyFee + fees.comm;
    c.serveDue = fees.serve;
    c.assistantDue = fees.assistant;
    c.superAssistantDue = fees.superAssistant;
    c.leaseDue = fees.lease;

    // The cap is taken from the full bill, not from what is left after alreadyPaid.
    const double erase = cappedErase(erasePrice, total, isFree, eraseLimit);
    if (erase > 0)
        applyErase(c, erase);
    // What is receivable and still to pay drop by the erase the bill really got.
    c.orderReceivable = total - c.eraseApplied;
    // With a total of 100, 30 already paid and an erase of 5, the receivable is 95 and 65 is still
    // to pay. The result goes below 0 when more was paid than is due.
    c.stillPay = total - alreadyPaid - c.eraseApplied;
    qDebug() << "非会员支付计算:" << "总应付:" << total << "仍需支付:" << c.stillPay;
    return c;
}

// ---- Card plans ----

CheckoutCardDetail CheckoutPlan::cardDetail(const CheckoutCard &card)
{
    // Only the identity and the opening balances are filled in; the charges and what remains stay
    // 0 until the card has been offered the fees.
    CheckoutCardDetail d;
    d.member_id = card.id;
    d.user_id = card.user_id;
    d.orderId = card.orderId;
    d.billingId = card.billingId;
    d.balance = card.balance;
    d.give_balance = card.give_balance;
    d.member_type = card.type;
    d.card_name = card.name;
    d.origin_stadium = card.origin_stadium;
    d.discount_rate = card.tableDiscount();
    return d;
}

// `value` is at list price and the charge is after discount, so a card that covered 100 and is
// charged 80 shows a discount of 20.
void CheckoutPlan::addUsedCard(
    CheckoutContext &partial, CheckoutCardDetail &d, double value, double principal, double gift)
{
    const double cost = d.actual_cost;
    d.remaining = principal;
    d.giveRemaining = gift;
    d.discount_cost = value - cost;
    d.is_use = true;
    // The list stores a copy, so every field of the detail has to be final before this line.
    partial.cards.append(d);
    partial.cardDeductible = value;
    partial.cardActualCost = cost;
    partial.cardDiscount = value - cost;
    // Assigned rather than added, because a partial holds a single card; mergeCard does the
    // summing.
    partial.cardDeducted[0] = d.site_deducted;
    partial.cardDeducted[1] = d.comm_deducted;
    partial.cardDeducted[2] = d.serve_deducted;
    partial.cardDeducted[3] = d.assistant_deducted;
    partial.cardDeducted[4] = d.super_assistant_deducted;
    partial.cardDeducted[5] = d.lease_deducted;
}

// Sets the two commodity parts together with their sum, so that both the erase and the next card's
// offer start from the same amounts.
void CheckoutPlan::setOpen(CheckoutContext &c, const FeeAmounts &open)
{
    c.siteDue = open.table;
    c.buyFeeDue = open.buyFee;
    c.commPartDue = open.comm;
    c.commDue = open.buyFee + open.comm;
    c.serveDue = open.serve;
    c.assistantDue = open.assistant;
    c.superAssistantDue = open.superAssistant;
    c.leaseDue = open.lease;
    c.stillPay = open.total();
}

// All balances and amounts are references, so what one fee kind uses up is gone for the next, and
// openTotal keeps step with the open amounts. With a gift balance of 30, a principal of 100 and an
// amount of 80 at 0.8, the gift pays 30 and the principal 50. The charge grows by 80, the
// deductible by 100, and 50 of principal is left.
void CheckoutPlan::deductFromBalances(double &principal, double &gift, double &amount, double &openTotal,
    double discount, CheckoutCardDetail &detail, double &paidOfKind)
{
    if (!Money::isPositive(amount, Money::Precision::TenthOfCent))
        return;
    double g = 0;
    double p = 0;
    if (Money::isPositive(gift, Money::Precision::TenthOfCent)) {
        g = std::min(amount, gift);
        detail.give_card_pay += g;
        gift -= g;
        amount -= g;
        openTotal -= g;
        qDebug() << "使用赠金:" << Money::fixed(g);
    }
    // `amount` has already dropped by the gift share, so the principal pays just the rest.
    if (Money::isPositive(principal, Money::Precision::TenthOfCent)
        && Money::isPositive(amount, Money::Precision::TenthOfCent)) {
        p = std::min(principal, amount);
        detail.card_pay += p;
        principal -= p;
        amount -= p;
        openTotal -= p;
        qDebug() << "使用本金:" << Money::fixed(p);
    }
    if (Money::isPositive(g + p, Money::Precision::TenthOfCent)) {
        detail.deductible += (g + p) / discount;
        detail.actual_cost += g + p;
        paidOfKind += g + p;
        detail.remaining = principal;
        detail.giveRemaining = gift;
    }
}

CheckoutContext CheckoutPlan::planBalanceCard(const CheckoutCard &card, const FeeAmounts &open,
    const CardPayRules &rules, bool lastCard, bool &commoditySavingCounted)
{
    CheckoutContext partial;
    // Counts in the end only if the card enters the plan, as mergeCard skips a partial without a
    // card. applyRounding later compares the merged total with the rounded receivable.
    partial.cardBalanceTotal = card.balance + card.give_balance;
    FeeAmounts a = open;
    double total = a.total();
    if (!Money::isPositive(total, Money::Precision::TenthOfCent))
        return partial;

    // Local copies, because the deductions below lower them while the card itself must keep its
    // loaded balances.
    double principal = card.balance;
    double gift = card.give_balance;
    CheckoutCardDetail d = cardDetail(card);

    // Type 1 may pay any fee kind the rules allow except comm; the other types that come here pay
    // the table fee alone. The order of the deductions decides which fees are covered when the
    // money runs short.
    const bool storedValue = card.type == 1;
    double value = 0;
    if (Money::isPositive(principal, Money::Precision::TenthOfCent)
        || Money::isPositive(gift, Money::Precision::TenthOfCent)) {
        if (rules.tableDeduct && Money::isPositive(a.table, Money::Precision::TenthOfCent))
            deductFromBalances(principal, gift, a.table, total, card.tableDiscount(), d, d.site_deducted);
        if (storedValue && rules.serviceDeduct && Money::isPositive(a.serve, Money::Precision::TenthOfCent))
            deductFromBalances(principal, gift, a.serve, total, card.serveDiscount(), d, d.serve_deducted);
        if (storedValue && rules.commodityDeduct
            && Money::isPositive(a.buyFee, Money::Precision::TenthOfCent))
            deductFromBalances(principal, gift, a.buyFee, total, card.commodityDiscount(), d, d.comm_deducted);
        // No card pays comm, so it is still fully open at each card and its saving would be added
        // again every time. The caller's flag lets it count once, for the first card that has
        // money, and is set even when the saving is 0.
        if (!commoditySavingCounted) {
            value += savingIf(rules.commodityDiscount && rules.commodityDeduct, a.comm, card.commodityDiscount());
            commoditySavingCounted = true;
        }
        if (storedValue && rules.assistantDeduct
            && Money::isPositive(a.assistant, Money::Precision::TenthOfCent))
            deductFromBalances(
                principal, gift, a.assistant, total, card.assistantDiscount(), d, d.assistant_deducted);
        if (storedValue && rules.leaseDeduct && Money::isPositive(a.lease, Money::Precision::TenthOfCent))
            deductFromBalances(principal, gift, a.lease, total, card.leaseDiscount(), d, d.lease_deducted);
        // Super assistants have no member rate, so 1.0 makes the deductible equal to the charge.
        if (storedValue && rules.superAssistantDeduct
            && Money::isPositive(a.superAssistant, Money::Precision::TenthOfCent))
            deductFromBalances(principal, gift, a.superAssistant, total, 1.0, d, d.super_assistant_deducted);
    }
    value += d.deductible;

    // The last card also counts the member savings on what nobody paid.
    if (lastCard && Money::isPositive(total, Money::Precision::TenthOfCent)) {
        // By now these amounts hold just what the card left open, so the savings do not overlap
        // with the deductible added above.
        value += savingIf(rules.tableDiscount && rules.tableDeduct, a.table, card.tableDiscount());
        value += savingIf(rules.serviceDiscount && rules.serviceDeduct, a.serve, card.serveDiscount());
        value += savingIf(rules.commodityDiscount && rules.commodityDeduct, a.buyFee, card.commodityDiscount());
        // Reached with the flag still off when no card so far, this one included, had any money.
        if (!commoditySavingCounted) {
            value += savingIf(rules.commodityDiscount && rules.commodityDeduct, a.comm, card.commodityDiscount());
            commoditySavingCounted = true;
        }
        value += savingIf(rules.assistantDiscount && rules.assistantDeduct, a.assistant, card.assistantDiscount());
        value += savingIf(rules.leaseDiscount && rules.leaseDeduct, a.lease, card.leaseDiscount());
    }

    // A card that neither covered nor saved anything stays out of the list, but its partial still
    // passes the open amounts on.
    if (Money::isPositive(value, Money::Precision::TenthOfCent))
        addUsedCard(partial, d, value, principal, gift);
    setOpen(partial, a);
    return partial;
}

// Works with two measures: card_pay and give_card_pay hold units of the card, while actual_cost
// holds money. For a table fee of 60 of which 40 is covered, the charge is 40 and 20 stays open;
// at a rate of 0.8 that 20 counts a saving of 5.
CheckoutContext CheckoutPlan::planTimeCard(
    const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules, const TimeCardUse &use)
{
    CheckoutContext partial;
    FeeAmounts a = open;
    CheckoutCardDetail d;
    d.billingId = card.billingId;
    d.member_id = card.id;
    d.balance = 0;
    d.discount_rate = card.tableDiscount();
    d.member_type = card.type;
    d.card_name = card.name;
    d.origin_stadium = card.origin_stadium;
    d.is_use = card.type != 4;

    double covered = 0;
    // With no table fee open the card uses no time, and what the caller priced in `use` is
    // ignored.
    if (Money::isPositive(a.table, Money::Precision::TenthOfCent)) {
        d.deduct_second = use.deductSecond;
        d.give_card_pay = use.giveCardPay;
        d.card_pay = use.cardPay;
        covered = use.covered;
        d.actual_cost = covered;
        a.table -= covered;
    }

    const double total = a.total();
    // Used seconds let the card in even when it covered the last open amount; without that test
    // its time would not be recorded.
    if (Money::isPositive(total, Money::Precision::TenthOfCent) || d.deduct_second > 0) {
        const double comm = card.commodityDiscount();
        // The deduct switches alone decide here, not the discount switches that planBalanceCard
        // also asks for. It runs after the covered part is taken off, so covered time earns no
        // saving.
        const double s = timeCardSaving(rules.tableDeduct, a.table, card.tableDiscount())
            + timeCardSaving(rules.serviceDeduct, a.serve, card.serveDiscount())
            + timeCardSaving(rules.commodityDeduct, a.buyFee, comm)
            + timeCardSaving(rules.commodityDeduct, a.comm, comm)
            + timeCardSaving(rules.assistantDeduct, a.assistant, card.assistantDiscount())
            + timeCardSaving(rules.leaseDeduct, a.lease, card.leaseDiscount());
        if (Money::isPositive(s, Money::Precision::TenthOfCent) || d.deduct_second > 0) {
            d.remaining = 0;
            d.discount_cost = s;
            d.deductible = s;
            d.is_use = true;
            partial.cards.append(d);
            // The deductible holds the savings alone; the covered table fee is found in
            // cardActualCost.
            partial.cardDeductible = s;
            partial.cardActualCost = covered;
            partial.cardDiscount = s;
            partial.deductionSeconds = d.deduct_second;
        }
    }
    setOpen(partial, a);
    return partial;
}

// Dues and stillPay are not merged, since each partial already starts from what the card before it
// left. finishCardPlan takes them from the amounts left at the end.
void CheckoutPlan::mergeCard(CheckoutContext &result, const CheckoutContext &partial)
{
    if (partial.cards.isEmpty())
        return;
    result.cardBalanceTotal += partial.cardBalanceTotal;
    result.cardDeductible += partial.cardDeductible;
    result.cardActualCost += partial.cardActualCost;
    result.cardDiscount += partial.cardDiscount;
    result.deductionSeconds += partial.deductionSeconds;
    for (int i = 0; i < 6; ++i)
        result.cardDeducted[i] += partial.cardDeducted[i];
    result.cards += partial.cards;
}

void CheckoutPlan::finishCardPlan(CheckoutContext &result, const FeeAmounts &left, double billTotal,
    double alreadyPaid, double erasePrice, int isFree, double eraseLimit)
{
    // stillPay is set last, from what is still open after the erase.
    setOpen(result, left);
    // Taken from `left`, which the erase does not change, so the formula for stillPay can subtract
    // the whole erase once.
    const double stillOpen = left.total();

    const double erase = cappedErase(erasePrice, billTotal, isFree, eraseLimit);
    if (erase > 0)
        applyErase(result, erase);
    // Receivable and still to pay drop by the erase the bill really got, never by more.
    result.orderReceivable = snapped(billTotal - result.eraseApplied);

    // The status ends at 0 only for a bill above 0.001 whose cards are all of type 1 or 5 with no
    // principal left. It has to be worked out after the erase, which may have put principal back
    // on a card.
    result.balanceStatus
        = (result.cards.isEmpty() || !Money::isPositive(billTotal, Money::Precision::TenthOfCent)) ? 1 : 0;
    for (const CheckoutCardDetail &card : result.cards) {
        if (card.member_type != 1 && card.member_type != 5) {
            result.balanceStatus = 1;
            break;
        }
        if (Money::isPositive(card.remaining, Money::Precision::TenthOfCent))
            result.balanceStatus = 1;
    }

    // eraseOnCards is added back because that part of the erase lowered the cards' charge, not the
    // money due. For a bill of 100 with 80 on cards and an erase of 30, the dues take 20 and the
    // cards get 10 back: 20 + 10 - 0 - 30 is 0, where leaving it out would give -10.
    result.stillPay = snapped(stillOpen + result.eraseOnCards - alreadyPaid - result.eraseApplied);
}

double CheckoutPlan::applyRounding(CheckoutContext &context, int isFree, int roundNumbers)
{
    if (isFree == 1 || roundNumbers == 0)
        return 0;
    // While money is still due, the rounding falls on stillPay and the cards keep their charges.
    // Mode 2 takes this path even when nothing is left to pay.
    if (Money::isPositive(context.stillPay, Money::Precision::TenthOfCent) || roundNumbers == 2) {
        const double unrounded = context.stillPay;
        const double rounded = CheckoutRounding::roundAmount(unrounded, roundNumbers);
        context.stillPay = rounded;
        return rounded - unrounded;
    }

    // The cards cover the bill: the receivable is rounded and the cards carry the difference.
    const double rounded = CheckoutRounding::roundAmount(context.orderReceivable, roundNumbers);
    // Without enough on the cards the plan stays unrounded. The total holds the balances as
    // loaded, before this bill's charges.
    if (!Money::exceeds(context.cardBalanceTotal, rounded, Money::Precision::TenthOfCent))
        return 0;
    // Signed: a receivable of 80.30 rounded to 80 gives 0.30 and lowers the charge, while rounded
    // to 81 it gives -0.70 and raises it. At most one of the two loops below then has work, since
    // shortfall and excess are opposites.
    const double difference = context.orderReceivable - rounded;
    context.cardActualCost -= difference;
    // Rounded down, the cards pay what the bill says: the difference is given back from what
    // they were to pay, last taken first (the principal before the gift balance, the last card
    // first). Times, hours and term cards pay in units and keep their charge.
    double shortfall = difference;
    for (int i = context.cards.size() - 1;
         i >= 0 && Money::isPositive(shortfall, Money::Precision::TenthOfCent); --i) {
        CheckoutCardDetail &card = context.cards[i];
        // Their card_pay holds units, so taking money off it would mix the two measures.
        if (card.member_type == 2 || card.member_type == 3 || card.member_type == 4)
            continue;
        for (auto [pay, left] : { std::pair<double *, double *> { &card.card_pay, &card.remaining },
                 std::pair<double *, double *> { &card.give_card_pay, &card.giveRemaining } }) {
            // A pocket gives back no more than it paid and the rest moves on: with 0.30 to return,
            // a principal share of 0.10 and a gift share of 5, the principal gets 0.10 and the
            // gift balance 0.20.
            const double t = std::min(shortfall, *pay);
            if (!Money::isPositive(t, Money::Precision::TenthOfCent))
                continue;
            *pay = Money::cents(*pay - t, Money::Rounding::Binary);
            *left = Money::cents(*left + t, Money::Rounding::Binary);
            card.actual_cost = Money::cents(card.actual_cost - t, Money::Rounding::Binary);
            shortfall -= t;
        }
    }
    double excess = rounded - context.orderReceivable;
    // An increase runs the other way, from the first card on and gift balance first. Time cards
    // need no test here, as both their remaining balances are 0.
    for (CheckoutCardDetail &card : context.cards) {
        if (!Money::isPositive(excess, Money::Precision::TenthOfCent))
            break;
        if (Money::isPositive(card.giveRemaining, Money::Precision::TenthOfCent)) {
            const double t = std::min(excess, card.giveRemaining);
            card.giveRemaining -= t;
            card.give_card_pay += t;
            excess -= t;
        }
        if (Money::isPositive(card.remaining, Money::Precision::TenthOfCent)
            && Money::isPositive(excess, Money::Precision::TenthOfCent)) {
            const double t = std::min(excess, card.remaining);
            card.remaining -= t;
            card.card_pay += t;
            excess -= t;
        }
    }
    // Rounded minus unrounded again, so negative when the bill was rounded down. orderReceivable
    // itself is left unrounded, and the caller learns the change from this answer.
    return -difference;
}
