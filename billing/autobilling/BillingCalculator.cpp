/*
 * Prices one table session: it measures the billed time, derives a site fee and a service fee,
 * discounts them and spreads the total over the member cards. buildContext copies the stored
 * record; the rules, the set meal and billingSeconds have to be put into the context separately,
 * and addCard supplies the cards, all before calculate runs. The context is working state, not
 * just input: the site fee step takes seconds off period cards and the service fee step stores the
 * undiscounted fee. A context that has been through calculate should therefore not be priced
 * again.
 */
#include "billing/autobilling/BillingCalculator.h"

#include "billing/kernel/Money.h"
#include "db/DaoFactory.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Null counts as missing, but a stored 0 does not: a rule with price_per_hour 0 stays free and
// does not fall back to the default.
double num(const QJsonObject &o, const char *key, double missing = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? missing : v.toVariant().toDouble();
}

bool flag(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toInt() != 0;
}

} // namespace

// The result is a factor on the fee, so 0.8 means 80 percent is paid. A card with no balance uses
// its zero-balance discount if that is switched on, and otherwise falls through to the ordinary
// one; with neither, the full price stands.
double MemberCardInfo::tableRate() const
{
    if (balance <= 0 && zero_play_status)
        return zero_play_discount;
    return play_status ? play_discount : 1.0;
}

double MemberCardInfo::serviceRate() const
{
    if (balance <= 0 && zero_serve_status)
        return zero_serve_discount;
    return serve_status ? serve_discount : 1.0;
}

BillingCalculator::BillingCalculator(QObject *parent)
    : QObject(parent)
{
}

// `now` is taken once and kept as text too, so all steps that measure up to the present use the
// same moment, however long the calculation takes.
BillingContext BillingCalculator::buildContext(const AutoBillingRecord &record) const
{
    BillingContext c;
    c.now = SystemClock::now();
    c.nowText = c.now.toString(TimeText::kDateTime);
    c.id = record.id;
    c.type = record.type;
    c.charge_id = record.charge_id;
    c.setting_id = record.setting_id;
    c.start = record.start;
    c.billing_time = record.billing_time;
    c.timer = record.timer;
    c.stop_billing_second = record.stop_billing_second;
    c.way_second = record.way_second;
    c.way_type = record.way_type;
    c.poolNumber = record.poolNumber;
    c.pool_table_type_id = record.pool_table_type_id;
    c.original_price = record.original_price;
    c.set_meal_in_out = record.set_meal_in_out;
    c.member_time = record.member_time;
    c.set_meal_second = record.set_meal_second;
    c.exchange_id = record.exchange_id;
    c.order_id = record.order_id;
    return c;
}

// billing_time replaces start as soon as it is set. For types 1 and 4 the span ends at the stored
// timer, so their time does not grow with the clock.
void BillingCalculator::spanOf(const BillingContext &c, QString &from, QString &to) const
{
    from = c.billing_time.isEmpty() ? c.start : c.billing_time;
    to = c.nowText;
    if ((c.type == 1 || c.type == 4) && !c.timer.isEmpty())
        to = c.timer;
}

int BillingCalculator::secondsBetween(const QString &from, const QString &to) const
{
    const QDateTime a = TimeText::parse(from);
    const QDateTime b = TimeText::parse(to);
    if (!a.isValid() || !b.isValid())
        return 0;
    // The distance has no sign: swapped times give the same positive number. A text that does not
    // parse gives 0 above, which callers cannot tell from equal times.
    return static_cast<int>(std::llabs(a.secsTo(b)));
}

// Starts from the span without pauses and lets each limit only lower it; the last line keeps long
// pauses from making it negative.
int BillingCalculator::calculateDuration(const BillingContext &c) const
{
    QString from, to;
    spanOf(c, from, to);
    int s = secondsBetween(from, to) - c.stop_billing_second;
    if (c.exchange_id > 0)
        s = std::max(s, 0);
    if (c.way_type > 0 && c.way_second > 0) {
        // Seconds still allowed since the timer: with way_second 3600 and a timer 600 seconds ago,
        // 3000 are left and a longer duration is cut to that. Once nothing is left the duration
        // becomes 0, for any way_type above 0.
        const int left = c.way_second - secondsBetween(c.timer, c.nowText);
        s = std::min(s, std::max(left, 0));
    }
    if (c.member_time > 0)
        s = std::min(s, c.member_time);
    return std::max(s, 0);
}

// Differs from the limit in calculateDuration once the time has run out: only way_type 1 and 2
// drop to 0 here, while other types keep their seconds.
void BillingCalculator::applyTimedEndLimit(const BillingContext &c, int &seconds) const
{
    if (c.way_type <= 0 || c.way_second <= 0)
        return;
    const int left = c.way_second - secondsBetween(c.timer, c.nowText);
    if (left > 0)
        seconds = std::min(seconds, left);
    else if (c.way_type == 1 || c.way_type == 2)
        seconds = 0;
}

void BillingCalculator::clampExchangeSeconds(const BillingContext &c, int &seconds) const
{
    if (c.exchange_id > 0)
        seconds = std::max(seconds, 0);
}

double BillingCalculator::hourlyPrice(const BillingContext &c) const
{
    return num(c.rule, "price_per_hour", 30);
}

// Lowers `seconds`, the cards and `fee` together, card by card in list order. With 5400 seconds
// and a card holding 3600, the card is emptied and 1800 seconds go on to the next one.
void BillingCalculator::applyPeriodCardSeconds(BillingContext &c, int &seconds, double &fee) const
{
    const double perHour = hourlyPrice(c);
    for (MemberCardInfo &card : c.cards) {
        if (card.type != 4 || card.second <= 0)
            continue;
        const int used = std::min(seconds, card.second);
        seconds -= used;
        card.second -= used;
        // isTimeCard tests this mark later, so only cards that went through this step can cover
        // part of the price in time.
        card.useTime = true;
        qDebug().noquote() << QStringLiteral("期限卡抵扣 ID:%1 member_id:%2 抵扣:%3秒")
                                  .arg(c.id)
                                  .arg(card.member_id)
                                  .arg(used);
        fee = std::max(fee - used * perHour / 3600.0, 0.0);
    }
}

// 125 seconds are 2 minutes and a remainder of 5, which adds a third minute only if it exceeds
// roundUpThreshold. The minimum comes last, so 10 minutes under a starting time of 30 count as 30.
int BillingCalculator::billableMinutes(int seconds, int startingMinutes) const
{
    int minutes = seconds / 60;
    if (seconds % 60 > roundUpThreshold)
        minutes += 1;
    if (startingMinutes > 0 && minutes < startingMinutes)
        minutes = startingMinutes;
    return minutes;
}

// Returns the fee before discounts, rounded to cents. It needs billingSeconds for the first two
// decisions but measures the span again for the rest.
double BillingCalculator::calculateSiteFee(BillingContext &c) const
{
    if (c.billingSeconds <= 0)
        return 0;
    double fee = 0;
    // A set meal that covers the billed time replaces time pricing altogether, so its period cards
    // are not touched.
    if (c.set_meal_in_out > 0 && !c.setMeal.isEmpty() && c.set_meal_second >= c.billingSeconds)
        return Money::cents(num(c.setMeal, "price"), Money::Rounding::Scaled);

    QString from, to;
    spanOf(c, from, to);
    int s = secondsBetween(from, to) - c.stop_billing_second;
    applyTimedEndLimit(c, s);
    clampExchangeSeconds(c, s);
    if (c.member_time > 0) {
        if (s <= 0)
            return Money::cents(fee, Money::Rounding::Scaled);
        applyPeriodCardSeconds(c, s, fee);
    }
    // Also reached when period cards have covered all the time: no seconds are left, so no fee is
    // due.
    if (s <= 0)
        return Money::cents(fee, Money::Rounding::Scaled);

    const int startingMinutes = static_cast<int>(num(c.rule, "starting_time"));
    const int minutes = billableMinutes(s, startingMinutes);
    // The segments cover the whole span: pauses, the timed end and card seconds only decide
    // whether a fee is due and how many minutes count.
    for (const BillingRuleSegment &segment : splitByRules(from, to, c.rules))
        fee += segment.seconds * segment.price_per_hour / secondsPerHour;
    // A starting price replaces the segment sum. With a starting price of 20 for 30 minutes and 60
    // per hour, 75 minutes cost 20 + 45 * 60 / 60 = 65, and 25 minutes cost 20.
    if (startingMinutes > 0 && !c.rules.isEmpty()) {
        const QJsonObject first = c.rules.first().toObject();
        const double startingPrice = num(first, "starting_price");
        const int startingTime = static_cast<int>(num(first, "starting_time"));
        if (startingTime <= 0 || startingPrice <= 0)
            fee = 0;
        else
            fee = startingPrice
                + (minutes > startingTime ? (minutes - startingTime) * num(first, "price_per_hour") / 60.0
                                          : 0.0);
    }
    return Money::cents(fee, Money::Rounding::Scaled);
}

// Charged by the second without minute rounding or a starting minimum: 5400 seconds at 10 per hour
// give 15. originServeFee is written only when a fee is due, and keeps the amount that
// applyDiscounts later lowers.
double BillingCalculator::calculateServiceFee(BillingContext &c) const
{
    const double rate = num(c.rule, "service_fee_per_hour");
    if (c.billingSeconds <= 0 || rate <= 0)
        return 0;
    const double fee = c.billingSeconds * rate / secondsPerHour;
    c.originServeFee = fee;
    return fee;
}

// Returns the base price and passes the overtime separately. `extra` is written only when the
// starting time is exceeded, so the caller must set it to 0 beforehand.
double BillingCalculator::calculateStartingFee(const QJsonObject &rule, int minutes, double &extra) const
{
    const double price = num(rule, "starting_price");
    const int time = static_cast<int>(num(rule, "starting_time"));
    if (time <= 0 || price <= 0)
        return 0;
    if (time < minutes)
        extra = (minutes - time) * num(rule, "price_per_hour") / 60.0;
    return price;
}

bool BillingCalculator::isHourInRule(int hour, const QJsonObject &rule) const
{
    const int s = static_cast<int>(num(rule, "start_hour"));
    const int e = static_cast<int>(num(rule, "end_hour"));
    // A start after the end means the rule runs past midnight: from 22 to 6, the hours 23 and 3
    // match and 6 does not. Equal hours match nothing, as the end is exclusive.
    if (s > e)
        return hour >= s || hour < e;
    return s <= hour && hour < e;
}

// The first matching rule wins, so the order of overlapping rules matters. An hour that no rule
// covers takes the first rule's price, as in splitByRules.
double BillingCalculator::pricePerHourAt(int hour, const QJsonArray &rules) const
{
    if (rules.isEmpty())
        return 0;
    for (const QJsonValue &r : rules)
        if (isHourInRule(hour, r.toObject()))
            return num(r.toObject(), "price_per_hour");
    return num(rules.first().toObject(), "price_per_hour");
}

// Cuts the span into pieces of at most one hour, each at one price. From 17:30 to 19:10 with rules
// 8 to 18 at 30 and 18 to 24 at 40, it yields 1800 seconds at 30, then 3600 and 600 seconds at 40.
// Neighbours with the same price are not merged.
QList<BillingRuleSegment> BillingCalculator::splitByRules(
    const QString &start, const QString &end, const QJsonArray &rules) const
{
    QList<BillingRuleSegment> segments;
    const QDateTime from = TimeText::parse(start);
    const QDateTime to = TimeText::parse(end);
    if (rules.isEmpty() || !from.isValid() || !to.isValid() || from >= to)
        return segments;
    QDateTime cur = from;
    while (cur < to) {
        const int hour = cur.time().hour();
        QJsonObject matched;
        bool found = false;
        for (const QJsonValue &r : rules)
            if (isHourInRule(hour, r.toObject())) {
                matched = r.toObject();
                found = true;
                break;
            }
        const QJsonObject priced = found ? matched : rules.first().toObject();
        QDateTime next = cur.addSecs(secondsPerHour);
        if (found) {
            const int endHour = static_cast<int>(num(matched, "end_hour"));
            // QTime accepts hours 0 to 23 only, so an end of 24 is left out. The `hour < endHour`
            // test matters for rules past midnight: at 23 with an end of 6, six o'clock on the
            // same date lies behind `cur`, and stepping back to it would keep the loop from
            // ending.
            if (endHour >= 0 && endHour <= 23 && hour < endHour)
                next = std::min(next, QDateTime(cur.date(), QTime(endHour, 0)));
        }
        next = std::min(next, to);
        const int seconds = static_cast<int>(cur.secsTo(next));
        if (seconds > 0)
            segments << BillingRuleSegment { cur.toString(TimeText::kDateTime),
                next.toString(TimeText::kDateTime), seconds, num(priced, "price_per_hour"),
                priced.value(QStringLiteral("rule_name")).toString() };
        cur = next;
    }
    return segments;
}

double BillingCalculator::tableFeeRate(const BillingContext &c) const
{
    double rate = 1.0;
    for (const MemberCardInfo &card : c.cards)
        rate = std::min(rate, card.tableRate());
    if (c.extraTableRate1On)
        rate *= c.extraTableRate1;
    if (c.extraTableRate2On)
        rate *= c.extraTableRate2;
    return rate * c.overallRate;
}

// Changes both fees in place; the return value repeats the table fee only. The service fee takes
// the best card rate and overallRate, but not the two extra table rates.
double BillingCalculator::applyDiscounts(const BillingContext &c, double &tableFee, double &serviceFee) const
{
    double serviceRate = 1.0;
    for (const MemberCardInfo &card : c.cards)
        serviceRate = std::min(serviceRate, card.serviceRate());
    tableFee *= tableFeeRate(c);
    serviceFee *= serviceRate * c.overallRate;
    return tableFee;
}

// Leaves `price` as it was when the meal does not cover the billed time, so the caller has to pass
// in the price that should stand in that case.
void BillingCalculator::setMealPrice(const BillingContext &c, double &price) const
{
    if (c.set_meal_in_out > 0 && !c.setMeal.isEmpty() && c.set_meal_second > 0
        && c.set_meal_second >= c.billingSeconds)
        price = num(c.setMeal, "price");
}

int BillingCalculator::pausedSeconds(const BillingContext &c) const
{
    return c.stop_billing_second;
}

// Hours are not folded into days and may need more than two digits: 3725 gives "01:02:05" and
// 360000 gives "100:00:00".
QString BillingCalculator::formatDuration(int seconds) const
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int BillingCalculator::timeToSeconds(const QString &text) const
{
    const QTime t = QTime::fromString(text, TimeText::kTimeOfDay);
    // Unreadable text gives 0, the same as midnight.
    return t.isValid() ? t.hour() * 3600 + t.minute() * 60 + t.second() : 0;
}

BillingResult BillingCalculator::calculate(BillingContext &c) const
{
    BillingResult r;
    try {
        qDebug().noquote()
            << QStringLiteral("开始计费计算 ID:%1 类型:%2 球桌:%3").arg(c.id).arg(c.type).arg(c.poolNumber);
        r.duration = calculateDuration(c);
        r.stop_billing_second = c.stop_billing_second;
        // The site fee has to be worked out before the cards are allocated, because it deducts
        // period card seconds and marks the cards that allocate relies on.
        double site = calculateSiteFee(c);
        double service = calculateServiceFee(c);
        r.origin_serve_price = c.originServeFee;
        applyDiscounts(c, site, service);
        r.site_use_fee = Money::cents(site, Money::Rounding::Scaled);
        r.serve_price = Money::cents(service, Money::Rounding::Scaled);
        // Summed from the rounded fees, so the total matches the two amounts shown beside it. The
        // extra amounts are added after the discounts and are not reduced by them.
        r.total_price = Money::cents(
            r.serve_price + r.site_use_fee + c.extraAmount1 + c.extraAmount2, Money::Rounding::Scaled);
        if (!c.cards.isEmpty()) {
            allocate(c, r);
            r.use_multi_card = c.cards.size() > 1;
        }
        r.id = c.id;
        r.original_price = c.original_price;
        r.serve_second = r.duration;
        r.timer = SystemClock::now().toString(TimeText::kDateTime);
        r.billing_time = c.billing_time;
        r.overallRate = c.overallRate;
        double paid = 0;
        for (const CardAllocation &a : r.cardPayments)
            paid += a.actual_payment;
        r.total_paid_by_cards = Money::cents(paid, Money::Rounding::Scaled);
        r.remaining_cash_amount
            = Money::cents(r.total_price - r.total_paid_by_cards, Money::Rounding::Scaled);
        qDebug().noquote() << QStringLiteral("计费计算完成 ID:%1 总价:%2 场地费:%3 服务费:%4 时长:%5秒")
                                  .arg(c.id)
                                  .arg(r.total_price)
                                  .arg(r.site_use_fee)
                                  .arg(r.serve_price)
                                  .arg(r.duration);
    } catch (const std::exception &e) {
        qCritical() << "计费计算异常 ID:" << c.id << "错误:" << e.what();
        // After an exception the caller still gets a result, with its prices at 0; fields filled
        // before the failure, such as the duration, keep their values.
        r.total_price = 0;
        r.site_use_fee = 0;
        r.serve_price = 0;
    }
    return r;
}

// ---- Cards ----

void BillingCalculator::addCard(BillingContext &context, MemberCardInfo card) const
{
    // The discounts must be loaded before the card is appended, as the list holds its own copy and
    // would not see later changes.
    loadCardDiscounts(card);
    context.cards << card;
}

void BillingCalculator::loadCardDiscounts(MemberCardInfo &card) const
{
    if (card.member_id <= 0)
        return;
    try {
        const auto members = DaoFactory::instance()->getDao(
            card.isCloud ? QStringLiteral("userMemberCloud") : QStringLiteral("userMember"));
        // Read afresh: a balance is never taken from a cache.
        const QJsonObject member = members->findOne(QStringLiteral("id = ?"), { card.member_id });
        // Without a member row the card keeps the balance, seconds and level the caller gave it,
        // and the level is still looked up from that.
        if (!member.isEmpty()) {
            card.balance = num(member, "balance");
            card.second = static_cast<int>(num(member, "second"));
            card.type = static_cast<int>(num(member, "type"));
            card.level_id = static_cast<int>(num(member, "level_id"));
        }
        if (card.level_id <= 0)
            return;
        const auto levels = DaoFactory::instance()->getDao(
            card.isCloud ? QStringLiteral("userMemberLevelCloud") : QStringLiteral("userMemberLevel"));
        // A cloud level is looked up by stadium and id together when the stadium is known,
        // otherwise by id alone.
        const QJsonObject level = card.isCloud && card.stadium_id > 0
            ? levels->findOne(QStringLiteral("stadium_id = ? AND id = ?"), { card.stadium_id, card.level_id })
            : levels->findOne(QStringLiteral("id = ?"), { card.level_id });
        if (level.isEmpty())
            return;
        card.play_status = flag(level, "play_status");
        card.serve_status = flag(level, "serve_status");
        card.comm_status = flag(level, "comm_status");
        card.zero_play_status = flag(level, "zero_play_status");
        card.zero_serve_status = flag(level, "zero_serve_status");
        card.zero_comm_status = flag(level, "zero_comm_status");
        card.play_discount = num(level, "play_discount");
        card.serve_discount = num(level, "serve_discount");
        card.comm_discount = num(level, "comm_discount");
        card.zero_play_discount = num(level, "zero_play_discount");
        card.zero_serve_discount = num(level, "zero_serve_discount");
        card.zero_comm_discount = num(level, "zero_comm_discount");
    } catch (const std::exception &e) {
        // The failure stops here, so addCard still appends the card with whatever had been read up
        // to that point.
        qCritical() << "加载会员折扣信息异常，member_id:" << card.member_id << "错误:" << e.what();
    }
}

// Describes the payment but takes nothing from the card. The recorded discount is information
// only, as the allocated amount comes from a total already discounted. secondsAfter is left for
// the allocation methods to set.
CardAllocation BillingCalculator::entryFor(const MemberCardInfo &card, double allocated) const
{
    CardAllocation a;
    a.member_id = card.member_id;
    a.balanceBefore = card.balance;
    a.secondsBefore = card.second;
    a.discount_applied = card.tableRate();
    a.allocated_amount = allocated;
    if (card.payFromBalance) {
        // A share above the balance is paid only up to it: 50 allocated to a card with 30 pays 30
        // and leaves 0.
        a.actual_payment = std::min(allocated, card.balance);
        a.balanceAfter = card.balance - a.actual_payment;
        a.deducted = a.actual_payment > 0;
    }
    return a;
}

namespace {

bool isTimeCard(const MemberCardInfo &card)
{
    return card.useTime && card.type == 4 && card.second > 0;
}

// Seconds left after `amount` of the card's share is paid in time at the hourly price; a price of
// nothing buys no time, so the card keeps its seconds.
int secondsAfter(const MemberCardInfo &card, double amount, double perHour)
{
    if (perHour <= 0 || amount <= 0)
        return card.second;
    // 20 at 40 per hour uses 1800 seconds. The comparison with the card's seconds is made in 64
    // bits before narrowing, so a large amount at a tiny price cannot overflow the int, and the
    // result never drops below 0.
    const qint64 used = static_cast<qint64>(amount * 3600.0 / perHour);
    return card.second - static_cast<int>(std::min<qint64>(used, card.second));
}

} // namespace

void BillingCalculator::allocate(const BillingContext &context, BillingResult &result) const
{
    // Payments from an earlier run are dropped first, so allocating the same result again does not
    // add them twice.
    result.cardPayments.clear();
    if (context.cards.isEmpty()) {
        result.use_multi_card = false;
        return;
    }
    switch (allocationMode) {
    case AllocateByPriority:
        allocateByPriority(context, result);
        break;
    case AllocateProportionally:
        allocateProportionally(context, result);
        break;
    case AllocateEvenly:
        allocateEvenly(context, result);
        break;
    default:
        break;
    }
}

// Fills the cards one after the other, largest balance first; equal balances keep the order in
// which they were added. Once the total is covered, the remaining cards get no entry at all.
void BillingCalculator::allocateByPriority(const BillingContext &context, BillingResult &result) const
{
    const double perHour = hourlyPrice(context);
    QList<MemberCardInfo> cards = context.cards;
    std::stable_sort(cards.begin(), cards.end(),
        [](const MemberCardInfo &a, const MemberCardInfo &b) { return a.balance > b.balance; });
    double remaining = result.total_price;
    for (const MemberCardInfo &card : cards) {
        if (remaining <= 0)
            break;
        // What a card can cover is its balance, if it may be used, plus its remaining seconds
        // valued at the hourly price.
        double capacity = card.payFromBalance ? card.balance : 0;
        if (isTimeCard(card))
            capacity += card.second * perHour / 3600.0;
        CardAllocation a = entryFor(card, std::min(remaining, capacity));
        remaining -= a.allocated_amount;
        // Balance goes first and time covers the rest. A card with 10 of balance and 3600 seconds
        // at 40 per hour that takes 40 pays 10 in money and 30 in time, which uses 2700 seconds
        // and leaves 900.
        a.secondsAfter = isTimeCard(card) && a.allocated_amount > a.actual_payment
            ? secondsAfter(card, a.allocated_amount - a.actual_payment, perHour)
            : card.second;
        result.cardPayments << a;
    }
}

void BillingCalculator::allocateProportionally(const BillingContext &context, BillingResult &result) const
{
    const double perHour = hourlyPrice(context);
    double totalBalance = 0;
    // Held as double so that dividing a card's whole seconds by it keeps the fraction.
    double totalSeconds = 0;
    for (const MemberCardInfo &card : context.cards) {
        totalBalance += card.balance;
        if (card.type == 4)
            totalSeconds += card.second;
    }
    const double amount = result.total_price;
    for (const MemberCardInfo &card : context.cards) {
        double share = totalBalance > 0 ? card.balance / totalBalance : 0;
        if (card.type == 4)
            share = totalSeconds > 0 ? (card.second / totalSeconds + share) * 0.5 : share * 0.5;
        CardAllocation a = entryFor(card, share * amount);
        a.secondsAfter = isTimeCard(card) ? secondsAfter(card, a.allocated_amount, perHour) : 0;
        result.cardPayments << a;
    }
}

void BillingCalculator::allocateEvenly(const BillingContext &context, BillingResult &result) const
{
    const double perHour = hourlyPrice(context);
    // allocate has ruled out an empty list, so the division is sound. A shortfall is not passed
    // on: with 90 over three cards each share is 30, and a balance card holding 10 pays 10,
    // leaving 20 in the remaining cash amount.
    const double each = result.total_price / context.cards.size();
    for (const MemberCardInfo &card : context.cards) {
        CardAllocation a = entryFor(card, each);
        a.secondsAfter = isTimeCard(card) ? secondsAfter(card, a.allocated_amount, perHour) : 0;
        result.cardPayments << a;
    }
}
