/*
 * Plans how much of an order's open fees a single card takes, for stored-value, table-fee,
 * discount and hour cards. The first two work on a copy of the open amounts, move money from the
 * card's principal to the fees its rules allow, and record it in a card detail. A discount card
 * spends nothing and only records savings. These three end in finish, which enters the card in a
 * partial context and sets what is still open for the next step. Hour cards instead change the
 * caller's detail and amount directly.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "billing/kernel/CheckoutPlan.h"
#include "billing/kernel/Money.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

// Older card plans by kind. The live plan over the bound cards takes every balance card through
// planBalanceCard (gift balance first); these stay part of the manager's interface.

namespace {

// The member's saving on an amount at a discount, when the flag lets it count.
double savingOn(bool counts, double amount, double discount)
{
    // Rates from 0.999 up count as no discount, and rates of 0 or less are refused because the
    // division below needs a positive one.
    if (!counts || !Money::isPositive(amount, Money::Precision::TenthOfCent) || discount >= 0.999
        || discount <= 0)
        return 0;
    // The amount is already reduced, so the list price is amount / discount: 80 at 0.8 comes from
    // 100 and saves 20.
    const double s = amount / discount - amount;
    return Money::isPositive(s, Money::Precision::TenthOfCent) ? s : 0;
}

// Adds the detail when the card covered or saved anything, and leaves the open amounts.
void finish(
    CheckoutContext &partial, CheckoutCardDetail &d, double value, double principal, const FeeAmounts &a)
{
    // A card without value is not listed, but the open amounts are set below in either case, so a
    // card that did nothing still passes on the whole bill. The gift balance goes in as loaded,
    // because the plans ending here spend none of it.
    if (Money::isPositive(value, Money::Precision::TenthOfCent))
        CheckoutPlan::addUsedCard(partial, d, value, principal, d.give_balance);
    CheckoutPlan::setOpen(partial, a);
}

// Takes up to `amount` (at the card's price, `discount`) from the principal.
void takeMoney(double &principal, double &amount, double discount, CheckoutCardDetail &d, double &paidOfKind)
{
    if (!Money::isPositive(principal, Money::Precision::TenthOfCent)
        || !Money::isPositive(amount, Money::Precision::TenthOfCent))
        return;
    // Principal and amount are both money at the card's price and fall by the same p. With
    // principal 50, amount 80 and discount 0.8, p is 50, the fee keeps 30 open and the principal
    // is empty.
    const double p = std::min(principal, amount);
    principal -= p;
    amount -= p;
    d.card_pay += p;
    d.actual_cost += p;
    // The deductible counts the list value that the money covered, so 50 paid at 0.8 adds 62.5,
    // while card_pay and actual_cost grow by 50. A discount of 0 or less counts one to one instead
    // of dividing.
    d.deductible += discount > 0 ? p / discount : p;
    paidOfKind += p;
}

} // namespace

CheckoutContext CheckoutMgr::planBalanceCard(const CheckoutCard &card, const FeeAmounts &open,
    const CardPayRules &rules, bool lastCard, bool &commoditySavingCounted)
{
    return CheckoutPlan::planBalanceCard(card, open, rules, lastCard, commoditySavingCounted);
}

// Principal, gift, amount, openTotal and paidOfKind are references handed through to CheckoutPlan,
// so the caller's own variables change.
void CheckoutMgr::deductFromBalances(double &principal, double &gift, double &amount, double &openTotal,
    double discount, CheckoutCardDetail &detail, double &paidOfKind)
{
    CheckoutPlan::deductFromBalances(principal, gift, amount, openTotal, discount, detail, paidOfKind);
}

CheckoutContext CheckoutMgr::planStoredValueCard(
    const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules, bool lastCard)
{
    qDebug() << "=== 处理储值卡支付 ===";
    qDebug() << "剩余应付:" << open.total() << "台费:" << open.table << "商品:" << open.buyFee + open.comm
             << "服务费:" << open.serve << "助教:" << open.assistant << "事假费:" << open.superAssistant
             << "租赁:" << open.lease;
    qDebug() << "处理储值卡" << card.id << "余额:" << card.balance;
    CheckoutContext partial;
    // The gift balance counts towards the total shown for the card, but this plan pays from
    // card.balance alone.
    partial.cardBalanceTotal = card.balance + card.give_balance;
    FeeAmounts a = open;
    CheckoutCardDetail d = CheckoutPlan::cardDetail(card);
    double principal = card.balance;
    double value = 0;
    // The order of these takes is a rule: table, lease, super assistant, service, bought goods,
    // assistant. When the principal runs out, the later kinds stay open. The comm part of the
    // goods is not touched at all and remains due.
    if (Money::isPositive(principal, Money::Precision::TenthOfCent)) {
        if (rules.tableDeduct)
            takeMoney(principal, a.table, card.tableDiscount(), d, d.site_deducted);
        if (rules.leaseDeduct)
            takeMoney(principal, a.lease, 1, d, d.lease_deducted);
        if (rules.superAssistantDeduct)
            takeMoney(principal, a.superAssistant, 1, d, d.super_assistant_deducted);
        if (rules.serviceDeduct)
            takeMoney(principal, a.serve, card.serveDiscount(), d, d.serve_deducted);
        // Commodities are counted at list price: the principal buys principal / d of them.
        const double cd = card.commodityDiscount();
        if (rules.commodityDeduct && Money::isPositive(principal, Money::Precision::TenthOfCent)
            && Money::isPositive(a.buyFee, Money::Precision::TenthOfCent) && cd > 0) {
            // Unlike in takeMoney, the open fee falls by list value and not by the money paid.
            // With principal 40, cd 0.8 and buyFee 100, listed is 50 and paid is 40: buyFee keeps
            // 50 open, deductible grows by 50 and comm_deducted by 40.
            const double listed = std::min(principal / cd, a.buyFee);
            const double paid = listed * cd;
            principal -= paid;
            a.buyFee -= listed;
            d.card_pay += paid;
            d.actual_cost += paid;
            d.deductible += listed;
            d.comm_deducted += paid;
        }
        if (rules.assistantDeduct)
            takeMoney(principal, a.assistant, 1, d, d.assistant_deducted);
        value = d.deductible;
    } else if (lastCard) {
        // A card with no principal can still bring its discount, but only as the last card, so
        // that several empty cards do not each claim the same saving. The open fees are not
        // reduced here: a table fee of 80 at 0.8 gives a value of 20 and stays 80.
        value = savingOn(rules.tableDiscount && rules.tableDeduct, a.table, card.tableDiscount())
            + savingOn(rules.serviceDiscount && rules.serviceDeduct, a.serve, card.serveDiscount());
        qDebug() << "余额不足或无可抵扣费用";
    }
    finish(partial, d, value, principal, a);
    qDebug() << "储值卡支付结果:"
             << "抵扣" << partial.cardDeductible << "实扣" << partial.cardActualCost << "剩余应付"
             << partial.stillPay;
    return partial;
}

CheckoutContext CheckoutMgr::planTableFeeCard(
    const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules, bool lastCard)
{
    qDebug() << "=== 处理台费卡支付 ===";
    qDebug() << "台费可抵扣:" << (rules.tableDeduct ? "是" : "否");
    CheckoutContext partial;
    partial.cardBalanceTotal = card.balance + card.give_balance;
    FeeAmounts a = open;
    CheckoutCardDetail d = CheckoutPlan::cardDetail(card);
    if (d.card_name.isEmpty())
        d.card_name = QStringLiteral("台费卡");
    // This card pays for table time only, so the other open fees pass through to finish unchanged.
    double principal = card.balance;
    if (!rules.tableDeduct)
        qDebug() << "台费卡不允许抵扣台费";
    else if (!Money::isPositive(a.table, Money::Precision::TenthOfCent))
        qDebug() << "没有剩余台费需要抵扣";
    else {
        takeMoney(principal, a.table, card.tableDiscount(), d, d.site_deducted);
        if (!Money::isPositive(a.table, Money::Precision::TenthOfCent))
            qDebug() << "台费已全部抵扣完毕";
    }
    // Savings are measured on what the take above has left open. With balance 40 and a table fee
    // of 80 at 0.8, the deductible is 50 and 40 stays open. As the last card it adds another 40 /
    // 0.8 - 40 = 10, before any saving on goods and service.
    double value = d.deductible;
    if (lastCard && rules.tableDiscount)
        value += savingOn(true, a.table, card.tableDiscount())
            + savingOn(true, a.buyFee + a.comm, card.commodityDiscount())
            + savingOn(true, a.serve, card.serveDiscount());
    finish(partial, d, value, principal, a);
    return partial;
}

CheckoutContext CheckoutMgr::planDiscountCard(
    const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules)
{
    qDebug() << "=== 处理折扣卡/折扣卡支付 ===";
    CheckoutContext partial;
    partial.cardBalanceTotal = card.balance + card.give_balance;
    CheckoutCardDetail d = CheckoutPlan::cardDetail(card);
    // A saving needs both the discount rule and the deduct rule of its fee kind. Table 90 at 0.9
    // and goods 40 at 0.8 give 10 + 10 = 20.
    const double value = savingOn(rules.tableDiscount && rules.tableDeduct, open.table, card.tableDiscount())
        + savingOn(rules.commodityDiscount && rules.commodityDeduct, open.buyFee + open.comm,
            card.commodityDiscount())
        + savingOn(rules.serviceDiscount && rules.serviceDeduct, open.serve, card.serveDiscount());
    qDebug() << card.id
             << (Money::isPositive(value, Money::Precision::TenthOfCent) ? "全部为优惠" : "没有产生折扣");
    // Open amounts and balance are handed on untouched, because this kind of card lowers prices
    // and pays nothing.
    finish(partial, d, value, card.balance, open);
    return partial;
}

double CheckoutMgr::deductHourCardHours(
    CheckoutCardDetail &detail, double giftHours, double boughtHours, double pricePerHour, double &amount)
{
    // A price of 0 or less would break the division into hours below, so nothing is changed and 0
    // is returned.
    if (pricePerHour <= 0 || !Money::isPositive(amount, Money::Precision::TenthOfCent))
        return 0;
    const auto use = [&](double hours, double &into, const QString &kind) {
        if (hours <= 0 || !Money::isPositive(amount, Money::Precision::TenthOfCent))
            return 0.0;
        const double covered = std::min(hours * pricePerHour, amount);
        // Hours are rounded to two decimals, the money is not. An amount of 10 at 30 per hour is
        // recorded as 0.33 hours, yet the amount still falls by the full 10.
        const double used = std::round(covered / pricePerHour * 100) / 100;
        into += used;
        amount -= covered;
        qDebug().noquote() << kind << ": 使用" << (kind == QLatin1String("(赠)") ? "赠送" : "购买") << used
                           << "小时, 抵扣" << covered;
        return covered;
    };
    // Gift hours go first and bought hours cover the rest. At 20 per hour, 1 gift hour and 2
    // bought hours against 50 cover 20 and then 30, which adds 1 to give_card_pay and 1.5 to
    // card_pay. Those two fields hold hours here, while actual_cost holds money.
    double covered = use(giftHours, detail.give_card_pay, QStringLiteral("(赠)"));
    if (Money::isPositive(amount, Money::Precision::TenthOfCent))
        qWarning() << "但小时卡余额不足（赠:" << giftHours << "购:" << boughtHours << "）";
    // No check is needed before this call: once the amount is used up, the lambda returns 0 and
    // records nothing.
    covered += use(boughtHours, detail.card_pay, QStringLiteral("(购)"));
    if (Money::isPositive(amount, Money::Precision::TenthOfCent))
        qWarning() << "但小时卡总余额不足";
    detail.actual_cost += covered;
    return covered;
}
