/*
 * Prices the table time, service and purchased goods of a record or order, with the card, discount
 * and coupon shares that fall on them. For table time, calculateTableFee takes the rule fee or the
 * set meal price, works out what the coupons take and then applies the discounts;
 * payTableFeeWithTimeCard runs it twice to see what a card saves. Goods get current unit prices
 * first and are then summed in two halves, card-payable and other. The coupon list is passed by
 * reference and records what coupons took, so pricing the same fee twice needs a copy of it.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/Billing.h"
#include "billing/pass/CouponCalls.h"
#include "billing/pass/DividedTimeBillingMgr.h"
#include "billing/pass/PassReads.h"
#include "billing/tables/TableCatalogue.h"
#include "db/PreparedStatements.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlError>
#include <QVariant>

namespace {

int intOf(const QJsonObject &record, const char *key)
{
    return static_cast<int>(RowValue::whole(record.value(QLatin1String(key))));
}

double numberOf(const QJsonObject &record, const char *key)
{
    return RowValue::number(record.value(QLatin1String(key)));
}

// The setting object keeps its row under the key "0"; without that key the lookup runs on an empty
// object.
int settingInt(const QJsonObject &setting, const char *key)
{
    return intOf(setting.value(QStringLiteral("0")).toObject(), key);
}

// A duration of s seconds with its minutes and hours, as the minutes coupon leaves it.
BillingDuration durationOfSeconds(int s)
{
    // For example, 5430 seconds give 90 minutes, which is 1 hour and 30 rest minutes; the odd 30
    // seconds stay only in seconds and window_seconds. The start is not set here, so a caller that
    // prices by time of day must fill it in.
    BillingDuration d;
    d.seconds = s;
    d.minutes = s / 60;
    d.hours = d.minutes / 60;
    d.rest_minutes = d.minutes - d.hours * 60;
    d.window_seconds = s;
    return d;
}

// The second after now, up to which the rules price a session. Every record of a pass asks at
// the same clock reading: the local moment and its text are made again only when the reading
// or the zone setting moves (the same moment `SystemClock::now().addSecs(1)` gives).
QString nextSecondText()
{
    struct Made
    {
        bool valid = false;
        qint64 msecs = 0;
        QByteArray zone;
        QString text;
    };
    // One copy per thread, so no lock is needed. The zone is part of the key because the same
    // millisecond reads as a different local text in another zone.
    thread_local Made made;
    const qint64 msecs = SystemClock::currentMSecsSinceEpoch();
    const QByteArray zone = qgetenv("TZ");
    if (!made.valid || made.msecs != msecs || made.zone != zone)
        made = Made { true, msecs, zone, TimeText::text(QDateTime::fromMSecsSinceEpoch(msecs + 1000)) };
    return made.text;
}

} // namespace

// Returns the fee before coupons and discounts, in cents, and the fee after both. The early
// returns come before any coupon is touched, so those records use up nothing. rules is changed in
// place when the card has a fixed member price, and the caller sees that change.
QPair<double, double> BillingMgr::calculateTableFee(const QJsonObject &record, BillingDuration duration,
    const BillingMemberCard &card, TableDiscount &discount, const QJsonObject &setting, QJsonObject &rules,
    double entire_discount_factor, int extra_seconds, QList<CouponDeduct> &coupons)
{
    const int id = intOf(record, "id");
    // A non-zero is_charging means the fee is not priced again: the stored amounts are returned,
    // whatever duration, card or coupons were passed in.
    if (intOf(record, "is_charging") != 0)
        return getStoredTableFee(id);

    const int settingId = intOf(record, "setting_id");
    const int setMeal = intOf(record, "set_meal_in_out");
    const int memberId = intOf(record, "member_id");
    if (setMeal >= 1 && intOf(record, "type") == 2 && numberOf(record, "original_price") <= 0) {
        qCDebug(passLog).noquote() << "套餐内转台免费: 套餐ID" << setMeal;
        qCDebug(passLog).noquote() << "=== 台费计算结束（免费） ===";
        return { 0, 0 };
    }
    // Returning before the rules are asked keeps a starting fare from being charged for time that
    // came to zero.
    if (intOf(record, "member_type") == 4 && duration.seconds == 0) {
        qCDebug(passLog).noquote() << "期限卡且计费时间为0，费用为0";
        qCDebug(passLog).noquote() << "=== 台费计算结束（免费） ===";
        return { 0, 0 };
    }
    const QJsonObject settingRow = setting.value(QStringLiteral("0")).toObject();
    const int memberCardDeduct = intOf(settingRow, "member_card_deduct");
    const int memberCardDiscount = intOf(settingRow, "member_card_discount");
    // This must precede the first use of baseFee, which holds rules by reference and so prices
    // with whatever they contain at the moment of the call.
    if (memberCardDeduct == 1 && card.level_id > 0)
        applyFixedMemberPrice(card.level_id, settingId, setting, rules);

    // Only the fee of the whole time stands as the seconds the record's fee covers; the prices of
    // a coupon's windows and of the time a coupon leaves write nothing.
    const auto baseFee = [&](const BillingDuration &d, bool storeSeconds = false) {
        // A set meal costs the same whatever duration is passed. So a coupon for minutes finds no
        // difference between the whole and the remaining time and takes nothing, while a coupon
        // for windows is offered the full meal price as soon as one second falls inside them.
        return setMeal > 0 ? getSetMealPrice(setMeal, memberId)
                           : calculateRuleFee(id, d, setting, rules, extra_seconds, storeSeconds);
    };
    const double base = baseFee(duration, true);

    const int tableId = intOf(record, "number");
    PassReads::Table table;
    bool found = false;
    // Within a pass the table comes from the rows already read, and a table missing there counts
    // as type 0. Only when the pass cannot answer is the catalogue asked.
    const int tableTypeId = m_passReads && m_passReads->table(tableId, &table, &found)
        ? (found ? table.type_id : 0)
        : TableCatalogue::typeIdOf(tableId);
    const QList<PauseRecord> pauses = loadPauseRecords(id, 0);
    // What the earlier coupons have left of the fee. Each later coupon is capped by it, so
    // together they never take more than base, and the order of the list decides which coupon gets
    // its share first.
    double remaining = base;
    double couponSum = 0;
    for (CouponDeduct &coupon : coupons) {
        if (!CouponCalls::checkCouponApplicable(1, tableTypeId, tableId, coupon))
            continue;
        const int deduct = coupon.conditions.value(1).deduct;
        double g = 0;
        if (deduct == 1) {
            // No time inside the coupon's windows: no charge arose there, not even a starting fare.
            const BillingDuration inside = windowDuration(duration, pauses, coupon.deductTimes);
            // The cap at work: with a base of 60 of which 45 is already taken, a coupon whose
            // windows cost 30 is offered min(30, 15) = 15.
            const double inWindows = inside.seconds > 0 ? baseFee(inside) : 0.0;
            g = CouponCalls::calcCouponDeduct(
                1, tableTypeId, tableId, std::min(inWindows, remaining), coupon);
        } else if (deduct == 2) {
            // This kind of coupon grants minutes, not money. Its worth is the price of the whole
            // time less the price of the time left: with 130 minutes and 30 granted, the rest is
            // 100 * 60 = 6000 seconds, or 1 hour 40 minutes. If the whole costs 65 and the rest
            // 50, the coupon takes 15.
            const double granted
                = CouponCalls::calcCouponDeduct(1, tableTypeId, tableId, duration.minutes, coupon);
            // The time left to pay starts when the session did: periods of the day are priced
            // by the hour they start in.
            BillingDuration rest = durationOfSeconds(static_cast<int>((duration.minutes - granted) * 60));
            rest.start = duration.start;
            g = std::min(base - baseFee(rest), remaining);
        }
        // A result of zero or less, which a price difference can give, is dropped, so a coupon
        // cannot raise the fee or be recorded as used for nothing.
        if (g > 0) {
            remaining -= g;
            couponSum += g;
            coupon.addAmount(CouponTable, g);
        }
    }

    // Only the returned original is rounded here; the discounts below start from the unrounded
    // base, with the coupon sum passed separately.
    const double original = Money::cents(base, Money::Rounding::Binary);
    const double rate = getCardFeeDiscount(FeeKind::TableFee, card);
    const double after = applyFeeDiscounts(base, duration.start, rate, discount, memberCardDiscount,
        intOf(record, "user_cloud_id"), entire_discount_factor, couponSum);
    return { original, after };
}

// The pair is in the order calculateTableFee returns: original price first, then the fee after
// discounts, which is the reverse of the columns in the query. A missing record or a failed read
// gives two zeros.
QPair<double, double> BillingMgr::getStoredTableFee(int record_id)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select site_use_fee,original_price from billingRecord where id = %1")
                    .arg(record_id))
        || !q.next())
        return { 0, 0 };
    return { q.value(1).toDouble(), q.value(0).toDouble() };
}

// An unknown meal or a failed read is logged and priced at 0, which the caller cannot tell from a
// meal that costs nothing.
double BillingMgr::getSetMealPrice(int set_meal_id, int member_id)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("SELECT price, member_card_discount FROM setMeal WHERE id = %1").arg(set_meal_id))
        || !q.next()) {
        qWarning().noquote() << "查询套餐信息失败:" << q.lastError().text();
        return 0;
    }
    const double price = q.value(0).toDouble();
    const int discount = q.value(1).toInt();
    qCDebug(passLog).noquote() << "套餐费用:" << Money::fixed(price) << "元，是否支持会员卡折扣:" << discount;
    if (member_id > 0 && discount == 0)
        qCDebug(passLog).noquote() << "套餐不支持会员折扣，会员折扣不生效";
    return price;
}

// Prices a duration by the table's rules. The end passed on is always the second after now, not
// the end of the session, so the start and the length in the duration are what set one call apart
// from another. storeSeconds selects the call that also stores the seconds the fee covers; pass
// true only for the whole time of a record.
double BillingMgr::calculateRuleFee(int record_id, const BillingDuration &duration,
    const QJsonObject &setting, const QJsonObject &rules, int extra_seconds, bool storeSeconds)
{
    const QString end = nextSecondText();
    QJsonObject sections;
    Bill::Billing billing;
    billing.writeThrough(m_passReads);
    const double fee = storeSeconds
        ? billing.site(setting, rules, duration.hours, duration.rest_minutes, duration.start, end,
            QString::number(record_id), duration.seconds, 0, sections, extra_seconds)
        : billing.sitePrice(setting, rules, duration.hours, duration.rest_minutes, duration.start, end,
            QString::number(record_id), duration.seconds, 0, sections, extra_seconds);
    qCDebug(passLog).noquote() << "正常计费结果: " << duration.hours << "小时" << duration.rest_minutes
                       << "分钟 = " << Money::fixed(fee, Money::kIntermediate) << "元";
    return fee;
}

// A set meal outranks a gift: its fixed price is returned without looking at the gift at all.
// Without either, the whole duration is priced by the rules.
double BillingMgr::calculateBaseTableFee(int record_id, int set_meal_id, int gift_flag, int gift_seconds,
    const BillingDuration &duration, const QJsonObject &setting, const QJsonObject &rules, int member_id,
    int extra_seconds)
{
    if (set_meal_id > 0)
        return getSetMealPrice(set_meal_id, member_id);
    if (gift_flag <= 0)
        return calculateRuleFee(record_id, duration, setting, rules, extra_seconds);
    return calculateRuleFeeAfterGift(record_id, gift_seconds, duration, setting, rules, extra_seconds);
}

// Free time is taken from the beginning of the session, so the start moves forward along with the
// shorter length. With 5400 seconds from 18:00 and a gift of 1800, 3600 seconds are priced from
// 18:30. Leaving the start in place would price the rest in the wrong period of the day.
double BillingMgr::calculateRuleFeeAfterGift(int record_id, int gift_seconds, const BillingDuration &duration,
    const QJsonObject &setting, const QJsonObject &rules, int extra_seconds)
{
    // A gift exactly as long as the session leaves 0 and is free, like a longer one.
    const int s = duration.seconds - gift_seconds;
    if (s < 1) {
        qCDebug(passLog).noquote() << "赠送时间已覆盖全部时长，费用为0";
        return 0;
    }
    // The copy keeps the other fields of the whole session. The four set below are the ones
    // calculateRuleFee reads, so they have to stay consistent with each other.
    BillingDuration rest = duration;
    rest.start = TimeText::parse(duration.start).addSecs(gift_seconds).toString(TimeText::kDateTime);
    rest.seconds = s;
    rest.hours = s / 3600;
    rest.rest_minutes = (s % 3600) / 60;
    qCDebug(passLog).noquote() << "赠送时间后开始计费: 赠送" << gift_seconds << "秒，实际计费" << s << "秒";
    return calculateRuleFee(record_id, rest, setting, rules, extra_seconds);
}

// Hands the span to the divided-time manager and copies its solution into the plan and the table
// fee. On an invalid time, an empty or reversed span, or a solution without segments, it only logs
// and returns, leaving both as the caller passed them; the caller gets no other sign of failure.
void BillingMgr::calculateDividedTimeFee(CardPaymentPlan &plan, FeeDeduction &table_fee, const QString &start,
    const QString &end, QList<BillingMemberCard> &cards, TableDiscount &discount, const QJsonObject &rules,
    const QJsonObject &setting, int billing_id, int setting_id, int kind, int table_type_id, int item_id,
    int reserved, double price_factor, QList<CouponDeduct> &coupons)
{
    qCDebug(passLog).noquote() << "调用分时段计费管理器...";
    const QDateTime from = TimeText::parse(start);
    // A session still open has an empty or all-zero end and is priced up to now.
    const QString endText = end.isEmpty() || end == QStringLiteral("0000-00-00 00:00:00")
        ? TimeText::text(SystemClock::now())
        : end;
    const QDateTime to = TimeText::parse(endText);
    if (!from.isValid() || !to.isValid()) {
        qCritical().noquote() << "分时段计费时间无效";
        return;
    }
    if (from >= to) {
        qCritical().noquote() << "分时段计费开始时间不能晚于或等于结束时间";
        return;
    }
    const DividedTimePaymentSolution solution
        = DividedTimeBillingMgr::instance().calculateBilling(from, to, cards, discount, rules, setting,
            billing_id, setting_id, kind, table_type_id, item_id, reserved, price_factor, coupons);
    if (solution.segments.isEmpty()) {
        qCritical().noquote() << "分时段计费失败，返回空结果";
        return;
    }
    // These assignments replace what was in the fee and the plan, they do not add to it. Any
    // amounts an earlier step put there are lost, including earlier payment details.
    table_fee.original_amount = solution.totalFullCost;
    table_fee.payable_amount = solution.totalActualCost;
    table_fee.card_paid_amount = solution.totalCardPaid;
    table_fee.remaining_amount = solution.remainingPayable;
    plan.card_deductible = 0;
    plan.remaining_payment = solution.cashPayment;
    plan.cards_used = solution.cardsUsed;
    plan.payment_details = solution.paymentDetails;
}

// Record and card are taken by value, so working out the deduction cannot change the caller's
// copies; the new balance is only reported in seconds_after.
PeriodCardDeduction BillingMgr::calculatePeriodCardDeduction(
    QJsonObject record, BillingMemberCard card, int now_seconds, QString reference_time)
{
    const TermCardInfo info = TermCard::calculateTermCardSeconds(record, card, now_seconds, reference_time);
    PeriodCardDeduction d;
    d.start = info.startText;
    d.billing_time = info.billingTimeText;
    d.deducted_seconds = info.deductedSeconds;
    d.total_seconds = info.totalSeconds;
    d.seconds_before = info.balanceBefore;
    d.seconds_after = info.balanceAfter;
    d.uses_time_card = info.usesCard;
    d.print();
    return d;
}

// Splits the table fee between a time card and what is left to pay. table_fee.original_amount must
// already hold the full fee, since the card's share is found by subtraction. The duration is a
// copy, so the shortened time does not reach the caller.
void BillingMgr::payTableFeeWithTimeCard(BillingMemberCard &card, FeeDeduction &table_fee,
    CardPaymentPlan &plan, const QJsonObject &record, int now_seconds, const QString &reference_time,
    TableDiscount &discount, const QJsonObject &setting, QJsonObject &rules, BillingDuration duration,
    double fee_factor, QList<CouponDeduct> &coupons)
{
    const int modeId = settingInt(setting, "mode_id");
    int covered = 0;
    // Only in these two modes does the card cover seconds. In the others covered stays 0 and the
    // duration is priced as passed in, so the card gives no more than its discount.
    if (modeId == 1 || modeId == 4) {
        const PeriodCardDeduction starts
            = calculatePeriodCardDeduction(record, card, now_seconds, reference_time);
        // The order matters: the deduction decides which time is left, and only that remaining
        // time is rounded.
        duration = calculateBillingDuration(record, starts, card);
        roundBillingDuration(record, duration);
        covered = starts.deducted_seconds;
    }
    qCDebug(passLog).noquote() << "计算得到时长:" << duration.seconds << "秒";
    double o = 0;
    double m = 0;
    // With no time left both prices stay 0, so the whole original amount counts as paid by the
    // card.
    if (duration.seconds >= 1) {
        // The fee before discounts carries no coupon: priced on a copy, the coupons are offered
        // the rest of the fee only once, with the card.
        const BillingMemberCard noCard;
        QList<CouponDeduct> unpriced = coupons;
        // The price without a card has to come first: the call with the card may write its fixed
        // member price into rules, which both calls share.
        o = calculateTableFee(
            record, duration, noCard, discount, setting, rules, fee_factor, covered, unpriced)
                .first;
        m = calculateTableFee(record, duration, card, discount, setting, rules, fee_factor, covered, coupons)
                .second;
    }
    qCDebug(passLog).noquote() << "剩余原始价格" << Money::fixed(o) << "剩余会员价格" << Money::fixed(m);
    // With an original of 100, a rest of 40 without the card and 32 with it, the card's time paid
    // 100 - 40 = 60, the payable amount is 60 + 32 = 92 and 32 remains.
    table_fee.remaining_amount = m;
    table_fee.card_paid_amount = table_fee.original_amount - o;
    table_fee.payable_amount = table_fee.original_amount - o + m;

    CardPaymentDetail detail;
    detail.card_id = card.id;
    detail.original_balance = card.balance;
    detail.discount_rate = getCardFeeDiscount(FeeKind::TableFee, card);
    // The deductible is the time paid plus the discount on the rest: in the same example 60 + 8 =
    // 68, which with the remaining 32 makes up the original 100. actual_cost leaves the discount
    // out and is 60.
    detail.deductible_amount = table_fee.card_paid_amount + (o - m);
    detail.actual_cost = table_fee.card_paid_amount;
    detail.remaining_balance = 0;
    detail.covered_seconds = covered;
    // Compared with a tolerance, so a trace left by floating-point arithmetic does not turn a
    // fully covered fee into a partial one.
    detail.fee_type = !Money::exceeds(m, 0, Money::Precision::TenthOfCent)
        ? QStringLiteral("table_fee")
        : QStringLiteral("table_fee_partial");
    plan.payment_details << detail;
    // The deductible adds to what the plan already holds, while the remaining payment is replaced.
    plan.card_deductible += (o - m) + table_fee.card_paid_amount;
    plan.remaining_payment = m;
}

// ---- Service fee and commodities ----

ServeFeeResult BillingMgr::calculateServeFee(const QJsonObject &record, BillingDuration,
    const BillingMemberCard &card, const QJsonObject &serve_cost_rows, int compute, int apply_discount)
{
    // With compute at 0 the caller gets this untouched result and no service time is priced.
    ServeFeeResult result;
    if (compute == 0)
        return result;
    Bill::Billing billing;
    const QJsonObject reply = billing.serve(serve_cost_rows, TimeText::text(SystemClock::now()),
        record.value(QStringLiteral("timer")).toString(), intOf(record, "serve_second"),
        intOf(record, "type"));
    result.serve_price = RowValue::number(reply.value(QStringLiteral("serve_price")));
    result.serve_second = static_cast<int>(RowValue::whole(reply.value(QStringLiteral("serve_second"))));
    result.discounted_serve_price = result.serve_price;
    // Only the discounted price takes the card's rate: 80 at a rate of 0.9 gives 72 while
    // serve_price stays 80. Without the discount both are equal.
    if (apply_discount > 0)
        result.discounted_serve_price *= getCardFeeDiscount(FeeKind::ServeFee, card);
    return result;
}

namespace {

// What one half of the purchases (card-payable or not) comes to: (at unit prices less coupons,
// at original prices). perUnit: each unit at its original price is offered to the coupons (a
// record's purchases); else each row's line amount at unit prices (an order's). Rows are taken
// in the order given: the coupons take their share in it.
class PurchaseSums
{
public:
    // Keeps a reference to the caller's coupons, so the list must outlive this object, and what
    // the coupons take here shows in the caller's list.
    PurchaseSums(bool perUnit, QList<CouponDeduct> &coupons)
        : m_perUnit(perUnit)
        , m_coupons(coupons)
    {
    }

    void add(int commodityId, int type, double unit, double org, int number)
    {
        m_original += number * org;
        m_amount += number * unit;
        if (m_perUnit) {
            // Each unit at its undiscounted price, but never more than it costs the customer: a
            // coupon worth more than the member price would take what nobody pays.
            const double offered = std::min(org, unit);
            // Three units at 8 with an original price of 10 add 30 to the original and 24 to the
            // amount, and the coupons are offered 8 three times. The other branch offers them the
            // line's 24 once.
            for (int i = 0; i < number; ++i)
                m_couponSum += CouponCalls::applyCouponsDeduct(5, type, commodityId, offered, m_coupons);
        } else {
            m_couponSum += CouponCalls::applyCouponsDeduct(5, type, commodityId, number * unit, m_coupons);
        }
    }

    // Coupons come off what the purchases cost at their unit prices (member or interior prices
    // included), never off the original prices.
    QPair<double, double> result() const { return { m_amount - m_couponSum, m_original }; }

private:
    bool m_perUnit;
    QList<CouponDeduct> &m_coupons;
    double m_amount = 0, m_original = 0, m_couponSum = 0;
};

// One half of the purchases (allowMember 1 or 0) of a record or order (`owner` in `column` of
// userBuyRecord), read from the file.
QPair<double, double> purchases(
    const char *column, qint64 owner, int allowMember, bool perUnit, QList<CouponDeduct> &coupons)
{
    // A column name cannot be bound as a value, so it is pasted into the text; it must be a fixed
    // name from the code, never input. The owner and the half are bound.
    const QString sql = QStringLiteral("SELECT ubr.commodity_id,c.type,ubr.unit_price, ubr.org_unit_price, "
                                       "ubr.number FROM userBuyRecord ubr JOIN commodity c ON c.id = "
                                       "ubr.commodity_id WHERE ubr.")
        + QLatin1String(column)
        + QStringLiteral(" = ? AND ubr.is_refund = 0 AND c.allow_mumber_card_pay = ? AND ubr.set_meal_in_out = 0")
        // A record's goods by buy time, as its purchase index lists them.
        + (qstrcmp(column, "billing_record_id") == 0 ? QStringLiteral(" ORDER BY ubr.buy_time, ubr.id") : QString());
    PreparedStatements::Prepared read(sql);
    QSqlQuery &q = read.query();
    // A failed read is logged and this half counts as zero, so the rest of the billing goes on
    // without these goods.
    if (!read.exec({ owner, allowMember })) {
        qWarning().noquote() << q.lastError().text() << sql;
        return { 0, 0 };
    }
    PurchaseSums sums(perUnit, coupons);
    while (q.next())
        sums.add(q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble(), q.value(3).toDouble(),
            q.value(4).toInt());
    return sums.result();
}

// The same from the rows the pass read for the record.
QPair<double, double> purchases(
    const QList<PassReads::Purchase> &rows, int allowMember, QList<CouponDeduct> &coupons)
{
    PurchaseSums sums(true, coupons);
    // hasCommodity stands in for the JOIN of the query above: a purchase whose commodity is gone
    // is left out in both ways.
    for (const PassReads::Purchase &p : rows)
        if (p.hasCommodity && p.allowMember == allowMember)
            sums.add(p.commodityId, p.commodityType, p.unitPrice, p.orgUnitPrice, static_cast<int>(p.number));
    return sums.result();
}

} // namespace

// Text that is not a whole number is logged and gives zero amounts. Otherwise the unit prices are
// brought up to date first, and only then are the two halves summed.
CommodityAmounts BillingMgr::calculateRecordCommodityAmounts(
    const QString &billing_record_id, bool has_cards, QList<CouponDeduct> &coupons)
{
    CommodityAmounts a;
    qint64 id = 0;
    if (!JsonRead::integer(billing_record_id, &id)) {
        qWarning().noquote() << "not a record id:" << billing_record_id;
        return a;
    }
    // Nothing bought: nothing to price, nothing for the coupons.
    if (m_passReads && m_passReads->hasNoPurchases(static_cast<int>(id)))
        return a;
    // The sums below read the unit prices as the record's cards make them now.
    updateCommodityUnitPrice(0, static_cast<int>(id), has_cards);
    // Fetched after the price update on purpose, so that the sums do not use rows taken before it.
    // A null pointer means the pass holds no rows for the record, and both halves are read from
    // the database instead.
    const QList<PassReads::Purchase> *kept = m_passReads ? m_passReads->purchases(static_cast<int>(id)) : nullptr;
    // The card-payable half goes first, so the coupons are offered those goods before the others;
    // swapping the two lines could shift which half a coupon reduces.
    const auto card = kept ? purchases(*kept, 1, coupons) : purchases("billing_record_id", id, 1, true, coupons);
    const auto other = kept ? purchases(*kept, 0, coupons) : purchases("billing_record_id", id, 0, true, coupons);
    a.card_payable_amount = card.first;
    a.card_payable_original = card.second;
    a.other_amount = other.first;
    a.other_original = other.second;
    return a;
}

// Sums the unit prices as they stand, without refreshing them, so a caller that needs current
// prices has to call updateCommodityUnitPrice beforehand, as calculateOrderCommodityFee does.
// Coupons are offered whole lines here, not single units.
CommodityAmounts BillingMgr::calculateOrderCommodityAmounts(int order_id, QList<CouponDeduct> &coupons)
{
    CommodityAmounts a;
    const auto card = purchases("order_id", order_id, 1, false, coupons);
    const auto other = purchases("order_id", order_id, 0, false, coupons);
    a.card_payable_amount = card.first;
    a.card_payable_original = card.second;
    a.other_amount = other.first;
    a.other_original = other.second;
    return a;
}

// Refreshes the unit prices, sums the goods less coupons, lets the cards act on both halves and
// then stores the result with the purchases. Without cards the loop does not run and the amounts
// less coupons are stored unchanged.
void BillingMgr::calculateOrderCommodityFee(
    int order_id, QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons)
{
    updateCommodityUnitPrice(order_id, 0, !cards.isEmpty());
    const CommodityAmounts a = calculateOrderCommodityAmounts(order_id, coupons);
    FeeDeduction card = FeeDeduction::of(a.card_payable_amount);
    card.original_amount = a.card_payable_original;
    FeeDeduction other = FeeDeduction::of(a.other_amount);
    other.original_amount = a.other_original;
    // Kind 3 is the commodity rate. A stored-value card pays the card-payable goods; the last card
    // gives its rate to what is left of them (unless it paid them) and to the other goods.
    CardPaymentPlan plan;
    // The cards work on the same fee one after another, so their order in the list matters. With
    // two cards, the first is handled with last false and only the second touches the other goods,
    // which therefore get one card's rate, not both. The plan is local: what leaves this loop is
    // the state of the two fees and the cards.
    for (int i = 0; i < cards.size(); ++i) {
        BillingMemberCard &c = cards[i];
        const bool last = i == cards.size() - 1;
        if (c.member_type == 1)
            payFeeFromCardBalance(c, card, plan, 1, last, 3);
        else
            applyCardDiscountToFee(c, card, plan, 1, last, 3);
        if (last)
            applyCardDiscountToFee(c, other, plan, 1, true, 3);
    }
    // The originals stored are the sums before coupons and cards, beside the payable amounts after
    // both.
    updateCommodityBuyRecordInfo(
        0, order_id, a.card_payable_original, a.other_original, card.payable_amount, other.payable_amount);
}

// Adds up buy_unit_price, not the unit_price the other sums use, and involves neither cards nor
// coupons; nothing is refreshed or written.
CommodityAmounts BillingMgr::calculateOrderCommodityTotals(int order_id)
{
    CommodityAmounts a;
    // Each half has its own query, so a failed one leaves its two amounts at 0 and the other half
    // still counts. A half without goods sums to NULL, which also reads as 0.
    for (int allow : { 1, 0 }) {
        QSqlQuery q(g_dbLocal);
        const QString sql = QStringLiteral(
            "SELECT SUM(ubr.buy_unit_price * ubr.number) as commodity_total_price, "
            "SUM(ubr.org_unit_price * ubr.number) as commodity_org_total_price FROM userBuyRecord "
            "ubr JOIN commodity c ON c.id = ubr.commodity_id WHERE ubr.order_id = %1 AND "
            "ubr.is_refund = 0 AND c.allow_mumber_card_pay = %2 AND ubr.set_meal_in_out = 0")
                                .arg(order_id)
                                .arg(allow);
        if (!q.exec(sql) || !q.next())
            continue;
        (allow == 1 ? a.card_payable_amount : a.other_amount) = q.value(0).toDouble();
        (allow == 1 ? a.card_payable_original : a.other_original) = q.value(1).toDouble();
    }
    return a;
}
