/*
 * Prices assistant and lease bookings one at a time. processAssistantRecordCost loads the row,
 * books a running pause, works out the charged duration, advances the countdown, prices the time
 * and lets coupons and then cards pay, before it writes the result. Coupons and cards come in by
 * reference and are shared between bookings, so what one booking takes from a coupon is already
 * recorded when the next one is priced. Ending a booking or reminding of it waits until the cost
 * is written.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/CouponCalls.h"
#include "billing/kernel/Money.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Coupon item kinds of the bookings.
constexpr int kCouponAssistant = 2;
constexpr int kCouponLease = 4;

// Setting rows are keyed by row number, so the single setting sits under "0". Going through
// QVariant also converts numbers held as text, which QJsonValue::toInt would turn into 0; a
// missing key gives 0 as well.
int settingInt(const QJsonObject &settingRows, const char *key)
{
    return settingRows.value(QStringLiteral("0")).toObject().value(QLatin1String(key)).toVariant().toInt();
}

// Lets bookings use the window calculation written for BillingDuration. The minutes beyond full
// hours are called rest_minutes there and minutes_in_hour here; a field added to either type must
// be copied in both directions.
BillingDuration asBillingDuration(const AssistantDuration &d)
{
    BillingDuration b;
    b.start = d.start;
    b.end = d.end;
    b.seconds = d.seconds;
    b.minutes = d.minutes;
    b.hours = d.hours;
    b.rest_minutes = d.minutes_in_hour;
    return b;
}

AssistantDuration asAssistantDuration(const BillingDuration &b)
{
    AssistantDuration d;
    d.start = b.start;
    d.end = b.end;
    d.seconds = b.seconds;
    d.minutes = b.minutes;
    d.hours = b.hours;
    d.minutes_in_hour = b.rest_minutes;
    return d;
}

} // namespace

// A billingId of 0 or less collects across all billing records. Bookings with a number above 0 are
// left out here, though the pricing below can handle them. A failed query is logged and gives the
// same empty list as finding nothing.
QList<int> BillingMgr::collectAssistantRecordIds(int billingId)
{
    QString sql = QStringLiteral(
        "select assistantRecord.id from assistantRecord join billingRecord on billingRecord.id = "
        "assistantRecord.billing_record_id left join userMember on userMember.id = billingRecord.member_id "
        "where assistantRecord.status in (0,2,3) and assistantRecord.set_meal_in_out = 0 and "
        "assistantRecord.billing_record_id > 0 and assistantRecord.number = 0 ");
    if (billingId > 0)
        sql += QStringLiteral(" and billingRecord.id = %1").arg(billingId);
    sql += QStringLiteral(" order by assistantRecord.id");
    qCDebug(passLog).noquote() << "收集助教记录ID，billing_id:" << billingId << "SQL:" << sql.left(100) + "...";

    QList<int> ids;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        qWarning().noquote() << "收集助教记录ID失败: " + q.lastError().text();
        return ids;
    }
    while (q.next())
        ids << q.value(0).toInt();
    qCDebug(passLog).noquote() << "收集到" << ids.size() << "个助教记录";
    return ids;
}

// Callers recognise a failed load by an id that is not positive. The inner join on billingRecord
// means a booking without its billing row is not found, while the left joins let one without a
// member through with member and level 0. Only the first row is read if an order has several
// bindings.
AssistantRecordInfo BillingMgr::loadAssistantRecord(int id)
{
    AssistantRecordInfo info;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral(
        "select ar.*, mbo.member_id as member, um.level_id, mbo.order_type from assistantRecord ar join "
        "billingRecord br on br.id = ar.billing_record_id left join memberBindingOrder mbo on mbo.order_id = "
        "br.order_id left join userMember um on um.id = mbo.member_id where ar.id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "查询助教记录失败，ID: " << id << q.lastError().text();
        return info;
    }
    const auto whole = [&q](const char *column) { return q.value(QLatin1String(column)).toInt(); };
    const auto text = [&q](const char *column) { return q.value(QLatin1String(column)).toString(); };
    info.id = whole("id");
    info.type = whole("type");
    info.billing_record_id = whole("billing_record_id");
    info.charge_id = whole("charge_id");
    info.setting_id = whole("setting_id");
    info.assistant_user_id = whole("assistant_user_id");
    info.assistant_level_id = whole("assistant_level_id");
    info.assistant_user_name = text("assistant_user_name");
    info.start_time = text("start_time");
    info.timer = text("timer");
    // A booking that was never counted has no timer yet; its pause and countdown are then measured
    // from its start.
    if (info.timer.isEmpty())
        info.timer = info.start_time;
    info.stop_billing_second = whole("stop_billing_second");
    info.way = whole("way");
    info.way_second = whole("way_second");
    info.way_type = whole("way_type");
    info.status = whole("status");
    info.member = whole("member");
    info.level_id = whole("level_id");
    info.set_meal_in_out = whole("set_meal_in_out");
    info.order_type = whole("order_type");
    info.origin_stadium = whole("origin_stadium");
    info.number = whole("number");
    info.end_time = text("end_time");
    return info;
}

// Books the pause since the timer and returns those seconds. The loaded info still holds the old
// stop_billing_second, so the caller must pass the result on as pausedNow or this stretch would be
// charged.
int BillingMgr::accumulateAssistantPause(const AssistantRecordInfo &info, const QString &now)
{
    // Charged by time of day, only the paused seconds inside a rule's window count, each window's
    // share booked to its pause row.
    const int paused = getChargeModeId(info.charge_id, info.setting_id) == 4
        ? accumulateAssistantPauseByDivided(info, info.timer, now)
        : std::max(0, secondsBetween(info.timer, now));
    // The timer moves in the same statement that adds the seconds, so the next pass adds only what
    // follows. A timer of 10:00:00 and a now of 10:00:05 add 5 and leave the timer at 10:00:05.
    const Write::Statement sql { QStringLiteral("update assistantRecord set timer = ?, stop_billing_second = "
                                                "stop_billing_second + ? where id = ?"),
        { now, paused, info.id } };
    if (!Write::run(sql, Mirror::None, "BillingMgr::accumulateAssistantPause", __LINE__))
        qWarning().noquote() << "更新助教暂停时间失败: " + sql.text;
    return paused;
}

// Charged time is the span from start to end less all pauses, never below 0. A stored end_time
// takes precedence over now for that span, so a booking that already ended stops growing.
AssistantDuration BillingMgr::calculateAssistantDuration(
    const AssistantRecordInfo &info, const QString &now, int pausedNow)
{
    const QString end = info.end_time.isEmpty() ? now : info.end_time;
    AssistantDuration d;
    d.seconds = std::max(0, secondsBetween(info.start_time, end) - (info.stop_billing_second + pausedNow));
    const int startingMinutes = getStartingTime(info.charge_id, info.setting_id);
    d.minutes = d.seconds / 60;
    // From the starting time on, the duration is rounded to whole minutes, and more than 30
    // seconds count as one more. With 10 starting minutes, 630 seconds become 10 minutes (600) and
    // 631 become 11 (660). Below it the seconds stay exact and the minutes are cut off: 599
    // seconds are 9 minutes.
    if (d.seconds >= startingMinutes * 60) {
        if (d.seconds % 60 > 30)
            d.minutes += 1;
        d.seconds = d.minutes * 60;
    }
    // 125 minutes split into 2 hours and 5 minutes.
    d.hours = d.minutes / 60;
    d.minutes_in_hour = d.minutes - 60 * d.hours;
    d.start = info.start_time;
    d.end = now;
    return d;
}

// Both ways take the same inputs and are rounded to cents. The trial prices worked out for coupons
// pass false and go through sitePrice, so they stay apart from the pricing of the booking itself.
double BillingMgr::calculateAssistantFee(const AssistantRecordInfo &info, const AssistantDuration &duration,
    const QJsonObject &settingRows, const QJsonObject &rules, bool storeSeconds)
{
    QJsonObject sections;
    Bill::Billing billing;
    const double fee = storeSeconds
        ? billing.site(settingRows, rules, duration.hours, duration.minutes_in_hour, duration.start,
              duration.end, QString::number(info.id), duration.seconds, 1, sections, 0)
        : billing.sitePrice(settingRows, rules, duration.hours, duration.minutes_in_hour, duration.start,
            duration.end, QString::number(info.id), duration.seconds, 1, sections, 0);
    return Money::cents(fee, Money::Rounding::Binary);
}

// Cuts the duration down to the part inside the given time windows, with the pauses taken into
// account. The lists are copies, so the caller's pauses and coupon windows stay as they were for
// the next coupon.
AssistantDuration BillingMgr::assistantWindowDuration(
    const AssistantDuration &duration, QList<PauseRecord> pauses, QList<QPair<QTime, QTime>> windows)
{
    return asAssistantDuration(windowDuration(asBillingDuration(duration), pauses, windows));
}

// Returns false only when the booking cannot be loaded; a failed cost write still returns true,
// but then neither the end nor the reminder is carried out.
bool BillingMgr::processAssistantRecordCost(int assistantRecordId, QList<BillingMemberCard> &cards,
    QList<CouponDeduct> &coupons, PricingFor pricingFor)
{
    const AssistantRecordInfo info = loadAssistantRecord(assistantRecordId);
    if (info.id <= 0)
        return false;

    // One moment serves the pause, the duration, the countdown and the stored timer. Reading the
    // clock again in between would leave seconds uncounted or count them twice.
    const QString now = SystemClock::now().addSecs(1).toString(TimeText::kDateTime);
    // Must come before the duration, which needs the seconds booked here. Only status 3 has a
    // pause to book.
    const int pausedNow = info.status == 3 ? accumulateAssistantPause(info, now) : 0;
    AssistantDuration duration = calculateAssistantDuration(info, now, pausedNow);

    // A timed booking counts down; one ended by its countdown is priced up to the countdown's end.
    const AssistantCountdown countdown = updateAssistantCountdown(info, duration, now);
    // Only a booking finished by its countdown gets the countdown's end; one merely paused by it
    // keeps its own end_time.
    const QString pricedEnd = countdown.ended && info.way_type == 2 ? countdown.end : info.end_time;

    const QPair<QJsonObject, QJsonObject> charge = getChargeSettingAndRules(info.charge_id, info.setting_id);
    const QJsonObject rules = charge.first;
    const QJsonObject settingRows = charge.second;
    const QJsonObject setting = settingRows.value(QStringLiteral("0")).toObject();
    const int memberCardDeduct = settingInt(settingRows, "member_card_deduct");

    const double fee = calculateAssistantFee(info, duration, settingRows, rules);
    FeeDeduction line = FeeDeduction::of(fee);
    CardPaymentPlan plan;

    // The kinds decide which coupons fit and how the payment is labelled. A non-zero type is a
    // lease and wins over number; a number above 0 gets coupon kind 0, which skips the coupon step
    // of the flat pricing.
    int feeKind = FeeKind::AssistantFee;
    int couponKind = kCouponAssistant;
    if (info.type != 0) {
        feeKind = FeeKind::LeaseFee;
        couponKind = kCouponLease;
    } else if (info.number > 0) {
        feeKind = FeeKind::SuperAssistantFee;
        couponKind = 0;
    }

    if (setting.contains(QStringLiteral("mode_id")) && settingInt(settingRows, "mode_id") == 4) {
        // Time-of-day sections: the segment manager prices the booking and lets coupons and
        // cards pay it segment by segment.
        TableDiscount noDiscount;
        QJsonObject rulesCopy = rules;
        calculateDividedTimeFee(plan, line, info.start_time, pricedEnd, cards, noDiscount, rulesCopy,
            settingRows, info.id, info.setting_id, info.type == 1 ? 2 : 1, info.assistant_level_id,
            info.assistant_user_id, 0, 1.0, coupons);
    } else {
        // Coupons go first, so the cards below are only asked for what the coupons left.
        if (couponKind != 0) {
            const QList<PauseRecord> pauses = loadPauseRecords(info.id, 1);
            // Caps every share, so the shares together cannot exceed the fee: with a fee of 100
            // and a first share of 70, a second coupon worth 50 gives 30.
            double left = fee;
            double used = 0;
            for (CouponDeduct &coupon : coupons) {
                if (!CouponCalls::checkCouponApplicable(
                        couponKind, info.assistant_level_id, info.assistant_user_id, coupon))
                    continue;
                const int deduct = coupon.conditions.value(couponKind).deduct;
                double share = 0;
                // Deduct 1 works on money: the booking is priced again for just the time within
                // the coupon's windows, and the coupon is applied to that price or to what is
                // left, whichever is lower.
                if (deduct == 1) {
                    const AssistantDuration restricted
                        = assistantWindowDuration(duration, pauses, coupon.deductTimes);
                    share = CouponCalls::calcCouponDeduct(couponKind, info.assistant_level_id,
                        info.assistant_user_id,
                        std::min(calculateAssistantFee(info, restricted, settingRows, rules, false), left), coupon);
                } else if (deduct == 2) {
                    // Deduct 2 works on minutes. The coupon is worth the full fee less the price
                    // of the minutes it does not cover, so its value follows the charge rules
                    // rather than a flat rate per minute.
                    const double covered = CouponCalls::calcCouponDeduct(couponKind, info.assistant_level_id,
                        info.assistant_user_id, duration.minutes, coupon);
                    AssistantDuration reduced;
                    reduced.seconds = static_cast<int>((duration.minutes - covered) * 60);
                    // Adding 30 rounds to the nearest minute, since covered may be a fraction: 90
                    // minutes less 30.5 are 3570 seconds, which give 60 minutes, or 1 hour and 0
                    // minutes.
                    reduced.minutes = (reduced.seconds + 30) / 60;
                    reduced.hours = reduced.minutes / 60;
                    reduced.minutes_in_hour = reduced.minutes - 60 * reduced.hours;
                    reduced.start = duration.start;
                    reduced.end = duration.end;
                    share = std::min(fee - calculateAssistantFee(info, reduced, settingRows, rules, false), left);
                }
                // A share of 0 or less is dropped, so a coupon that brings nothing is not marked
                // as used and cannot raise the fee.
                if (share > 0) {
                    used += share;
                    left -= share;
                    coupon.addAmount(couponKind, share);
                }
            }
            // Both amounts are set: the cards draw on what remains, and the payable amount is what
            // gets written. The original amount keeps the fee before coupons.
            line.payable_amount = line.remaining_amount = std::max(0.0, fee - used);
        }

        if (!cards.isEmpty()) {
            // Super bookings follow a global switch for card discounts, the others the
            // member_card_deduct of their own setting.
            const int applyDiscount
                = feeKind == FeeKind::SuperAssistantFee ? g_nSuperAssistantDeduction : memberCardDeduct;
            // Cards are tried in list order on the same fee line and plan. Member type 1 pays from
            // its balance, other types only bring a discount, and a member price for the card's
            // level selects the variant of either. The price is looked up per card because levels
            // differ.
            for (int i = 0; i < cards.size(); ++i) {
                BillingMemberCard &card = cards[i];
                const bool isLast = i == cards.size() - 1;
                const MemberPriceInfo price
                    = getMemberPriceInfo(card.level_id, info.setting_id, settingRows, rules);
                if (price.has_member_price) {
                    if (card.member_type == 1)
                        payFeeFromCardBalanceAtMemberPrice(
                            card, line, price, plan, applyDiscount, isLast, feeKind);
                    else
                        applyCardDiscountToFeeAtMemberPrice(
                            card, line, price, plan, applyDiscount, isLast, feeKind);
                } else if (card.member_type == 1) {
                    payFeeFromCardBalance(card, line, plan, applyDiscount, isLast, feeKind);
                } else {
                    applyCardDiscountToFee(card, line, plan, applyDiscount, isLast, feeKind);
                }
            }
        }
    }

    // The countdown is counted to now (also when the booking was priced only to its end).
    const bool written = updateAssistantRecordCost(
        info.id, line.payable_amount, line.original_amount, countdown.fragment, now);
    // Paused or ended once its money up to the end is written, so the end splits that money.
    if (countdown.ended && written && pricingFor == PricingFor::Pass)
        handleAssistantCountdownEnd(info, countdown.end);
    // Waits for a successful write, as the end does. A booking without a billing record has no
    // table to name.
    if (written && countdown.remind)
        remindAssistantCountdown(info.id,
            info.billing_record_id > 0 ? getPoolNumber(info.billing_record_id) : QString(),
            info.assistant_user_name, countdown.left);
    return true;
}
