/*
 * Checks that the engine can run and writes pricing results to the log. The check corrects one
 * global, the VIP discount, and fails only on a table that cannot be read. The two print methods
 * change nothing: one sums up an order, the other lists what each card in the payment plan paid.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"

#include <QDebug>
#include <QSqlQuery>

// A missing stadium name only warns. Tables are tried in order, and the first that fails ends the
// check, so the log names just that one.
bool BillingMgr::validateConfiguration()
{
    if (g_strStadiumName.isEmpty())
        qWarning().noquote() << "警告：场馆名称未设置";
    // Written as a negated range so that NaN, which fails every comparison, is replaced too. 8.5
    // passes, while 0 or 12 becomes 1.0.
    if (!(g_dVipDiscount > 0 && g_dVipDiscount <= 10)) {
        qWarning().noquote() << "警告：VIP折扣设置无效，使用默认值1.0";
        g_dVipDiscount = 1.0;
    }
    // An empty table passes: only a table that cannot be read stops the engine.
    for (const char *table : { "billingRecord", "userMember", "poolTable", "chargeSetting", "chargeRule",
             "userBuyRecord", "memberBindingOrder", "poolTableType" }) {
        QSqlQuery query(g_dbLocal);
        if (!query.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QLatin1String(table)))) {
            qCritical().noquote() << "错误：缺少必要的表:" << table;
            return false;
        }
    }
    return true;
}

// Compares amounts to the cent, so that the tiny remainders of floating-point sums do not ask for
// a payment. Neither hint appears when nothing remains but the cards cover less than the total.
void BillingMgr::printFinalBillingSummary(
    const QString &order_id, double total_price, const CardPaymentPlan &plan, int available_cards)
{
    qCDebug(passLog).noquote() << "=== 最终计费结果 ===";
    qCDebug(passLog).noquote() << QStringLiteral("订单ID: %1").arg(order_id);
    qCDebug(passLog).noquote() << QStringLiteral("订单总价: %1元").arg(Money::fixed(total_price));
    qCDebug(passLog).noquote() << QStringLiteral("可用卡数: %1张").arg(available_cards);
    qCDebug(passLog).noquote() << QStringLiteral("实际使用: %1张").arg(plan.cards_used);
    qCDebug(passLog).noquote() << QStringLiteral("会员卡可抵扣: %1元").arg(Money::fixed(plan.card_deductible));
    qCDebug(passLog).noquote() << QStringLiteral("仍需支付: %1元").arg(Money::fixed(plan.remaining_payment));
    if (plan.remaining_payment > 0 && !Money::isZero(plan.remaining_payment, Money::Precision::Cents))
        qCDebug(passLog).noquote() << "提示: 请通知客户支付剩余金额";
    else if (total_price < plan.card_deductible
        || Money::equal(total_price, plan.card_deductible, Money::Precision::Cents))
        qCDebug(passLog).noquote() << "提示: 会员卡已全额支付";
    qCDebug(passLog).noquote() << "=====================";
}

// The balances shown as original are read from cards, so the list must still hold those from
// before the payment.
void BillingMgr::printPaymentPlanDetails(const CardPaymentPlan &plan, const QList<BillingMemberCard> &cards)
{
    qCDebug(passLog).noquote() << "=== 详细扣款方案 ===";
    double originalSum = 0;
    double remainingSum = 0;
    for (const CardPaymentDetail &d : plan.payment_details) {
        // A card id not found in the list is shown with a balance of 0.
        double balance = 0;
        for (const BillingMemberCard &card : cards)
            if (card.id == d.card_id) {
                balance = card.balance;
                break;
            }
        qCDebug(passLog).noquote() << QStringLiteral("卡ID:%1: 原余额=%2 本次抵扣=%3 实扣=%4 剩余余额=%5 折扣=%6")
                                  .arg(d.card_id)
                                  .arg(Money::fixed(balance), Money::fixed(d.deductible_amount),
                                      Money::fixed(d.actual_cost), Money::fixed(d.remaining_balance),
                                      Money::fixed(d.discount_rate));
        // The sums run over the payment details, so cards the plan did not use are not in the
        // totals.
        originalSum += balance;
        remainingSum += d.remaining_balance;
    }
    qCDebug(passLog).noquote() << "=== 统计信息 ===";
    qCDebug(passLog).noquote() << QStringLiteral("总原余额: %1元").arg(Money::fixed(originalSum));
    qCDebug(passLog).noquote() << QStringLiteral("总剩余余额: %1元").arg(Money::fixed(remainingSum));
    qCDebug(passLog).noquote() << QStringLiteral("余额减少: %1元").arg(Money::fixed(originalSum - remainingSum));
    qCDebug(passLog).noquote() << QStringLiteral("总可抵扣: %1元").arg(Money::fixed(plan.card_deductible));
    qCDebug(passLog).noquote() << QStringLiteral("使用卡数: %1张").arg(plan.cards_used);
    qCDebug(passLog).noquote() << QStringLiteral("仍需支付: %1元").arg(Money::fixed(plan.remaining_payment));
}
