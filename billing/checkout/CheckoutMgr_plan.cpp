/*
 * Works out how a bill's bound cards pay for it. Rules are read from the local database first,
 * then the cards are loaded and filtered, and each usable card is planned against the fees the
 * cards before it left open. Balance cards go straight to CheckoutPlan, while times, hour and term
 * cards first have their units or seconds turned into a covered part of the table fee. The partial
 * plans are merged into one result, which is closed only after the last card because erase and
 * earlier payments apply to the bill as a whole. The SQL here only reads.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/rights/RolePermissions.h"
#include "db/tables/billingRecord.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

// The card plan of a bill: the card-pay rules of its charge setting, set meal and assistant
// records, then each bound card in binding order takes what its kind may of what is open.

namespace {

CardPayRules defaultRules()
{
    CardPayRules rules;
    rules.superAssistantDeduct = g_nSuperAssistantDeduction;
    return rules;
}

// Units of a times or hours card: the gift units first, then the bought ones.
void takeUnits(const CheckoutCard &card, int units, TimeCardUse &use)
{
    // Only whole gift units count. With give_balance 2.5, times 5 and 4 units wanted, 2 come from
    // the gift and min(5, 2) = 2 from the bought ones. When both together are too few, the
    // shortfall is simply not taken.
    const int giftUnits = int(std::floor(card.give_balance));
    use.giveCardPay = std::min(giftUnits, units);
    if (giftUnits < units)
        use.cardPay = std::min(card.times, units - giftUnits);
}

} // namespace

// Falls back to the default rules when the query fails, no record outside a set meal is found, or
// the record has no charge. The ids are pasted into an IN list, so they must be a non-empty,
// comma-separated list of numbers.
CardPayRules CheckoutMgr::tableCardRules(QString billingIds)
{
    CardPayRules rules = defaultRules();
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
            "SELECT br.charge_id, br.setting_id, br.set_meal_in_out FROM billingRecord br WHERE "
            "br.id IN (%1) AND br.set_meal_in_out = 0 LIMIT 1")
                    .arg(billingIds))
        || !q.next())
        return rules;
    const qint64 chargeId = q.value(0).toLongLong();
    const qint64 settingId = q.value(1).toLongLong();
    if (q.value(2).toLongLong() != 0 || chargeId <= 0)
        return rules;
    // A record with a setting_id takes its rules from the chargeSetting_copy1 row of that id;
    // otherwise the chargeSetting row of its charge decides.
    const QString sql = settingId != 0
        ? QStringLiteral(
            "SELECT member_card_deduct, member_card_discount FROM chargeSetting_copy1 WHERE setting_id = %1")
              .arg(settingId)
        : QStringLiteral("SELECT member_card_deduct, member_card_discount FROM chargeSetting WHERE id = %1")
              .arg(chargeId);
    QSqlQuery s(g_dbLocal);
    // Cleared before the read, so a missing setting row means no deduction and a zero discount
    // value for the table, unlike the early returns above, which keep the defaults.
    rules.tableDeduct = 0;
    rules.tableDiscount = 0;
    if (s.exec(sql) && s.next()) {
        rules.tableDeduct = s.value(0).toInt();
        rules.tableDiscount = s.value(1).toInt();
    }
    qDebug() << "桌台配置 (set_meal_in_out=0): 抵扣=" << rules.tableDeduct << "折扣=" << rules.tableDiscount;
    return rules;
}

CardPayRules CheckoutMgr::setMealCardRules(QString billingIds)
{
    CardPayRules rules = defaultRules();
    QSqlQuery q(g_dbLocal);
    // The LEFT JOIN keeps a record whose set meal row is gone; its NULL columns then read as 0.
    // The defaults survive only when no record with a set meal is found or the query fails.
    if (q.exec(QStringLiteral(
            "SELECT sm.allow_mumber_card_pay, sm.member_card_discount FROM billingRecord br LEFT "
            "JOIN setMeal sm ON sm.id = br.set_meal_in_out WHERE br.id IN (%1) AND "
            "br.set_meal_in_out > 0 LIMIT 1")
                   .arg(billingIds))
        && q.next()) {
        rules.tableDeduct = q.value(0).toInt();
        rules.tableDiscount = q.value(1).toInt();
    }
    qDebug() << "发现套餐: 套餐抵扣=" << rules.tableDeduct << "套餐折扣=" << rules.tableDiscount;
    return rules;
}

void CheckoutMgr::applyAssistantCardRules(QString billingIds, CardPayRules &rules)
{
    // Super assistants are the records booked by the hour (number > 0), as everywhere else.
    QSqlQuery q(g_dbLocal);
    // An aggregate without GROUP BY yields one row even when nothing matches; the counts are then
    // NULL, read as 0, and no rule changes. MAX runs over assistants, super assistants and leases
    // together, so one charge setting that allows deduction allows it for all of them. With no
    // setting found, COALESCE gives 1 for both values.
    if (!q.exec(QStringLiteral(
            "SELECT   SUM(CASE WHEN ar.type = 0 AND ar.number = 0 AND ar.set_meal_in_out = 0 THEN 1 ELSE 0 "
            "END) "
            "as assistant_count,   SUM(CASE WHEN ar.type = 0 AND ar.number > 0 AND ar.set_meal_in_out = 0 "
            "THEN "
            "1 ELSE 0 END) as super_assistant_count,   SUM(CASE WHEN ar.type = 1 AND ar.set_meal_in_out = 0 "
            "THEN 1 ELSE 0 END) as lease_count,   COALESCE(MAX(cs.member_card_deduct), 1) as card_deduct,   "
            "COALESCE(MAX(cs.member_card_discount), 1) as card_discount FROM assistantRecord ar LEFT JOIN "
            "billingRecord br ON br.id = ar.billing_record_id LEFT JOIN chargeSetting cs ON cs.id = "
            "ar.charge_id WHERE ar.billing_record_id IN (%1)   AND ar.status IN (0,1,2,3)   AND "
            "ar.set_meal_in_out = 0")
                    .arg(billingIds))
        || !q.next())
        return;
    const int assistants = q.value(0).toInt();
    const int superAssistants = q.value(1).toInt();
    const int leases = q.value(2).toInt();
    const int deduct = q.value(3).toInt();
    const int discount = q.value(4).toInt();
    if (assistants > 0) {
        rules.assistantDeduct = deduct;
        rules.assistantDiscount = discount;
        qDebug() << "助教配置 (set_meal_in_out=0): count=" << assistants << "抵扣=" << deduct
                 << "折扣=" << discount;
    }
    if (superAssistants > 0) {
        // Both the global switch and the charge setting must allow it: a global 1 with a setting
        // of 0 gives 0. This replaces the value defaultRules() put there.
        rules.superAssistantDeduct = (g_nSuperAssistantDeduction != 0 && deduct != 0) ? 1 : 0;
        rules.superAssistantDiscount = discount;
        qDebug() << "事假费配置 (set_meal_in_out=0): count=" << superAssistants
                 << "抵扣=" << rules.superAssistantDeduct << "折扣=" << discount;
    }
    if (leases > 0) {
        rules.leaseDeduct = deduct;
        rules.leaseDiscount = discount;
        qDebug() << "租赁配置 (set_meal_in_out=0): count=" << leases << "抵扣=" << deduct
                 << "折扣=" << discount;
    }
}

CardPayRules CheckoutMgr::loadCardRules(QString billingIds, int setMealInOut)
{
    CardPayRules rules = defaultRules();
    if (billingIds.isEmpty())
        return rules;
    // Either branch replaces the whole rule set, so the assistant rules must be applied afterwards
    // or they would be lost.
    if (setMealInOut < 1) {
        rules = tableCardRules(billingIds);
        qDebug() << "使用桌台配置";
    } else {
        rules = setMealCardRules(billingIds);
    }
    applyAssistantCardRules(billingIds, rules);
    return rules;
}

// ---- Time cards ----

int CheckoutMgr::memberTime(QString billingId)
{
    // An id that is not a whole number names no record.
    qint64 id = 0;
    if (!JsonRead::integer(billingId, &id))
        return 0;
    return tables::billingRecord::memberTime(id).value_or(0);
}

// Billable seconds: start to end, less the stopped seconds. 10:00 to 12:00 with 600 stopped gives
// 7200 - 600 = 6600. The result can be zero or negative, so callers must check it before use.
int CheckoutMgr::playedSeconds(QString billingId)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select start,end,stop_billing_second from billingRecord where id = %1;")
                    .arg(billingId))
        || !q.next())
        return 0;
    const QDateTime start = TimeText::parse(q.value(0).toString());
    QDateTime end = TimeText::parse(q.value(1).toString());
    // A session without a readable end is still running and is measured up to now.
    if (!end.isValid())
        end = SystemClock::now();
    return int(start.secsTo(end) - q.value(2).toLongLong());
}

int CheckoutMgr::termCardSeconds(int memberId, int originStadium, bool isCloud)
{
    return memberCardNumber(QStringLiteral("second"), memberId, originStadium, isCloud);
}

// Shared by the three time card kinds, with card.type choosing the branch. With no table fee open,
// the card uses no units and covers nothing, but the plan is still built from the empty use.
CheckoutContext CheckoutMgr::planTimeCardOfKind(const CheckoutCard &card, const FeeAmounts &open,
    const CardPayRules &rules, double tablePrice, const QJsonObject &settingRows,
    const QJsonObject &chargeRules, int settingId)
{
    static const char *const kWords[] = { "处理次卡", "处理小时卡", "处理期限卡" };
    // The clamp keeps the index inside the three words whatever the type is.
    qDebug() << kWords[qBound(2, card.type, 4) - 2] << card.id << "折扣率:" << card.tableDiscount()
             << "是否云会员:" << card.isCloud;
    TimeCardUse use;
    if (Money::isPositive(open.table, Money::Precision::TenthOfCent)) {
        CheckoutCardDetail detail;
        detail.billingId = card.billingId;
        detail.member_id = card.id;
        detail.member_type = card.type;
        detail.origin_stadium = card.origin_stadium;
        const QString billingId = QString::number(card.billingId);
        if (card.type == 2) {
            const int uses = memberTime(billingId);
            // card.hour is counted in minutes here: 2 uses of a card with hour 60 make 2 * 60 * 60
            // = 7200 seconds.
            detail.deduct_second = uses * card.hour * 60;
            takeUnits(card, uses, use);
            // Capped at the open table fee, since a use can be worth more than what is left: a
            // cover of 50 with 30 open counts as 30.
            use.covered = std::min(
                cardTableFeeCovered(detail, settingRows, chargeRules, tablePrice, settingId), open.table);
        } else if (card.type == 3) {
            const int hours = memberTime(billingId);
            detail.deduct_second = hours * 3600;
            takeUnits(card, hours, use);
            use.covered = cardTableFeeCovered(detail, settingRows, chargeRules, tablePrice, settingId);
        } else {
            const int played = playedSeconds(billingId);
            const int held = termCardSeconds(card.id, card.origin_stadium, card.origin_stadium > 0);
            // A term card gives no more than it holds: 5400 seconds played with 3600 held deducts
            // 3600. If either is not positive, deduct_second keeps its initial value.
            if (played > 0 && held > 0)
                detail.deduct_second = std::min(played, held);
            use.covered = cardTableFeeCovered(detail, settingRows, chargeRules, tablePrice, settingId);
        }
        use.deductSecond = detail.deduct_second;
    }
    const CheckoutContext partial = CheckoutPlan::planTimeCard(card, open, rules, use);
    if (partial.cards.isEmpty())
        qDebug() << card.id << "没有产生折扣";
    else
        qDebug() << card.id << "总折扣:" << partial.cardDiscount << "实扣:" << 0 << "全部为优惠";
    return partial;
}

// This and the two methods below only forward. The kind is read from card.type, not from the
// method called, so a new rule for one kind belongs in planTimeCardOfKind.
CheckoutContext CheckoutMgr::planTimesCard(const CheckoutCard &card, const FeeAmounts &open,
    const CardPayRules &rules, double tablePrice, const QJsonObject &settingRows,
    const QJsonObject &chargeRules, int settingId)
{
    return planTimeCardOfKind(card, open, rules, tablePrice, settingRows, chargeRules, settingId);
}

CheckoutContext CheckoutMgr::planHourCard(const CheckoutCard &card, const FeeAmounts &open,
    const CardPayRules &rules, double tablePrice, const QJsonObject &settingRows,
    const QJsonObject &chargeRules, int settingId)
{
    return planTimeCardOfKind(card, open, rules, tablePrice, settingRows, chargeRules, settingId);
}

CheckoutContext CheckoutMgr::planTermCard(const CheckoutCard &card, const FeeAmounts &open,
    const CardPayRules &rules, double tablePrice, const QJsonObject &settingRows,
    const QJsonObject &chargeRules, int settingId)
{
    return planTimeCardOfKind(card, open, rules, tablePrice, settingRows, chargeRules, settingId);
}

// ---- The bound cards in turn ----

CheckoutContext CheckoutMgr::calculateCardPlan(const QList<CheckoutBinding> &bindings,
    const OrderFeeSums &sums, const FeeAmounts &fees, double alreadyPaid, double erasePrice, int setMealInOut,
    QString billingIds, const QJsonObject &settingRows, const QJsonObject &chargeRules, int settingId,
    int isFree)
{
    const CardPayRules rules = loadCardRules(billingIds, setMealInOut);

    QList<CheckoutCard> cards;
    for (const CheckoutBinding &b : bindings) {
        CheckoutCard card = loadCheckoutCard(b.member_id, b.origin_stadium > 0, b.origin_stadium);
        // The order and bill come from the binding, and must be set before planning: the time
        // cards look up their uses and played time by card.billingId.
        card.orderId = b.order_id;
        card.billingId = b.billing_id;
        // Cards that did not load or are not in status 1 are dropped here, before the loop, so
        // lastCard below refers to the last usable card and not the last binding.
        if (card.id != 0 && card.status == 1)
            cards.append(card);
        else
            qWarning() << "卡" << b.member_id << "无效或已停用";
    }
    const double total = fees.total();
    if (cards.isEmpty()) {
        // No card can pay: the bill is planned for money, with its erase and what was paid
        // before; the page still offers a top-up.
        qWarning() << "没有有效的会员卡";
        CheckoutContext context = CheckoutPlan::planWithoutCards(
            fees, alreadyPaid, erasePrice, isFree, RolePermissions::actingEraseLimit());
        context.balanceStatus = 0;
        return context;
    }

    qDebug() << "总应卡付金额:" << total;
    CheckoutContext result;
    // A working copy that shrinks from card to card, while total keeps the full amount for
    // finishCardPlan.
    FeeAmounts open = fees;
    // Declared outside the loop so that one flag serves the whole plan instead of starting afresh
    // with each card.
    bool commoditySavingCounted = false;
    for (int i = 0; i < cards.size(); ++i) {
        const CheckoutCard &card = cards.at(i);
        const bool lastCard = i == cards.size() - 1;
        CheckoutContext partial;
        switch (card.type) {
        case 1:
        case 5:
        case 6:
            partial = CheckoutPlan::planBalanceCard(card, open, rules, lastCard, commoditySavingCounted);
            break;
        case 2:
            // Time cards are given the table's original price as well as the open amounts, because
            // their cover is worked out from time and price.
            partial
                = planTimesCard(card, open, rules, sums.table.original, settingRows, chargeRules, settingId);
            break;
        case 3:
            partial
                = planHourCard(card, open, rules, sums.table.original, settingRows, chargeRules, settingId);
            break;
        case 4:
            partial
                = planTermCard(card, open, rules, sums.table.original, settingRows, chargeRules, settingId);
            break;
        // The continue belongs to the for loop: a card of another type skips the merge, and the
        // open amounts pass unchanged to the next card.
        default:
            continue;
        }
        CheckoutPlan::mergeCard(result, partial);
        // The next card sees only what this one left, so binding order decides who pays what. If
        // 100 is open and this plan leaves 40, the next card plans on 40.
        open = partial.openAmounts();
    }
    // Runs once, after the loop, because it needs both the full total and what the last card left
    // open.
    CheckoutPlan::finishCardPlan(
        result, open, total, alreadyPaid, erasePrice, isFree, RolePermissions::actingEraseLimit());
    return result;
}
