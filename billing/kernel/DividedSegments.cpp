/*
 * Cuts a charged period into segments along the hour windows of the price rules and prices seconds
 * in whole minutes. Rules are parsed and sorted first, because split looks them up by time of day
 * and takes the first match. split then walks from start to end, one rule window at a time, and
 * finally takes off pauses and hands out card seconds. Block prices and the starting fare with the
 * cap are separate steps on plain numbers, to be run in that order by the caller.
 */
#include "billing/kernel/DividedSegments.h"

#include "billing/kernel/Money.h"

#include <algorithm>

namespace {

const QStringList kRuleFields { QStringLiteral("start_time"), QStringLiteral("end_time"),
    QStringLiteral("price"), QStringLiteral("section_time") };

// Hours are whole hours of the day; anything out of range is no time.
QTime hourOf(qint64 hour)
{
    return hour >= 0 && hour < 24 ? QTime(static_cast<int>(hour), 0) : QTime();
}

// The end hour itself is outside the window. A window of 22 to 2 holds 23:00 by the first half of
// the last test and 01:00 by the second; equal start and end hours hold the whole day.
bool holds(const DividedPriceRule &r, const QTime &t)
{
    if (r.endsAtMidnight)
        return t >= r.startTime;
    if (r.startTime < r.endTime)
        return r.startTime <= t && t < r.endTime;
    return t >= r.startTime || t < r.endTime; // runs past midnight
}

// Invalid times share nothing, so a pause row whose window cannot be built never finds a segment.
qint64 overlap(const QDateTime &a0, const QDateTime &a1, const QDateTime &b0, const QDateTime &b1)
{
    if (!a0.isValid() || !a1.isValid() || !b0.isValid() || !b1.isValid())
        return 0;
    const QDateTime from = std::max(a0, b0);
    const QDateTime to = std::min(a1, b1);
    return from < to ? from.secsTo(to) : 0;
}

} // namespace

QList<DividedPriceRule> DividedSegments::parseRules(
    const QJsonObject &rules, const QHash<qint64, double> &memberPrices, QStringList *notes)
{
    QList<DividedPriceRule> parsed;
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
        const QJsonObject row = it.value().toObject();
        bool complete = true;
        for (const QString &field : kRuleFields)
            complete = complete && row.contains(field);
        if (!complete) {
            if (notes)
                *notes << QStringLiteral("规则%1缺少必要字段").arg(it.key());
            continue;
        }
        DividedPriceRule r;
        r.id = RowValue::whole(row.value(QStringLiteral("id")));
        r.startTime = hourOf(RowValue::whole(row.value(QStringLiteral("start_time"))));
        const qint64 endHour = RowValue::whole(row.value(QStringLiteral("end_time")));
        // QTime has no 24:00, so an end of 0 or 24 becomes 00:00 plus this flag, which split reads
        // as the following midnight.
        r.endsAtMidnight = endHour == 0 || endHour == 24;
        r.endTime = r.endsAtMidnight ? QTime(0, 0) : hourOf(endHour);
        if (!r.startTime.isValid() || !r.endTime.isValid()) {
            if (notes)
                *notes << QStringLiteral("规则%1缺少必要字段").arg(it.key());
            continue;
        }
        r.price = RowValue::number(row.value(QStringLiteral("price")));
        r.sectionTime = static_cast<int>(RowValue::whole(row.value(QStringLiteral("section_time"))));
        r.memberPrice = memberPrices.value(r.id, 0.0);
        parsed << r;
    }
    // ruleAt returns the first match, so this order decides between overlapping windows: at 01:00
    // a rule from 0 to 6 wins over one from 22 to 2. Rules with the same start keep the key order
    // of the JSON object.
    std::stable_sort(parsed.begin(), parsed.end(),
        [](const DividedPriceRule &a, const DividedPriceRule &b) { return a.startTime < b.startTime; });
    return parsed;
}

int DividedSegments::ruleAt(const QList<DividedPriceRule> &rules, const QTime &t)
{
    for (int i = 0; i < rules.size(); ++i)
        if (holds(rules[i], t))
            return i;
    return -1;
}

// Each round moves the cursor to the end of the segment just made, so the segments follow one
// another without gaps. pausedSeconds is only added to, not reset, so the solution should come in
// with it at 0.
QList<DividedTimeSegment> DividedSegments::split(const QDateTime &start, const QDateTime &end,
    const QList<DividedPriceRule> &rules, int sectionType, int sectionChargeType,
    const QList<TimePauseByDivided> &pauses, int cardSeconds, DividedTimePaymentSolution &solution,
    QStringList *notes)
{
    QList<DividedTimeSegment> segments;
    if (!start.isValid() || !end.isValid() || start >= end) {
        if (notes)
            *notes << QStringLiteral("开始时间不能晚于或等于结束时间");
        return segments;
    }
    if (rules.isEmpty()) {
        if (notes)
            *notes << QStringLiteral("未找到有效的价格规则");
        return segments;
    }
    QDateTime cursor = start;
    qint64 total = 0;
    int index = 1;
    while (cursor < end) {
        int at = ruleAt(rules, cursor.time());
        if (at < 0) {
            // A time no rule holds is billed by the last rule, the one with the latest start, up
            // to that rule's end.
            at = rules.size() - 1;
            if (notes)
                *notes
                    << QStringLiteral("找不到当前时间的价格规则:%1").arg(cursor.time().toString("HH:mm:ss"));
        }
        const DividedPriceRule &rule = rules[at];
        QDateTime segmentEnd = rule.endsAtMidnight ? QDateTime(cursor.date().addDays(1), QTime(0, 0))
                                                   : QDateTime(cursor.date(), rule.endTime);
        // A window running past midnight ends on the next day when entered in the evening: at
        // 23:00 an end of 2 is 02:00 tomorrow, at 01:00 it is 02:00 today. This also keeps the end
        // after the cursor, without which the loop would not advance.
        if (segmentEnd <= cursor)
            segmentEnd = segmentEnd.addDays(1);
        segmentEnd = std::min(segmentEnd, end);

        DividedTimeSegment s;
        s.startTime = cursor;
        s.endTime = segmentEnd;
        s.index = index++;
        s.seconds = static_cast<int>(cursor.secsTo(segmentEnd));
        s.sectionTime = rule.sectionTime;
        s.price = rule.price;
        s.memberPrice = Money::exceeds(rule.memberPrice, 0, Money::Precision::TenthOfCent) ? rule.memberPrice
                                                                                           : rule.price;
        s.sectionType = sectionType;
        s.sectionChargeType = sectionChargeType;
        s.startHour = rule.startTime.hour();
        s.endHour = rule.endsAtMidnight ? 23 : rule.endTime.hour();
        // The rate comes from the member price, which is the plain price when the level has none.
        // 36 an hour gives 0.01 a second, and so does 18 per section of 30 minutes. Other section
        // types keep 0.
        if (sectionType == 1)
            s.pricePerSecond = s.memberPrice / 3600;
        else if (sectionType == 3 && s.sectionTime > 0)
            s.pricePerSecond = s.memberPrice / (s.sectionTime * 60.0);
        segments << s;
        total += s.seconds;
        cursor = segmentEnd;
        if (s.seconds > 86400) {
            if (notes)
                *notes << QStringLiteral("单个时间段超过24小时，可能计算有误");
            break;
        }
    }
    // Must be set before the pauses are applied, as they are subtracted from it.
    solution.billedSeconds = static_cast<int>(total);
    applyPausesAndCardSeconds(pauses, segments, solution, cardSeconds);
    return segments;
}

QPair<QDateTime, QDateTime> DividedSegments::pauseWindow(const TimePauseByDivided &row)
{
    const QDate day = QDate::fromString(row.date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || row.start < 0 || row.start > 24 || row.end < 0 || row.end > 24)
        return {};
    const QDateTime from
        = row.start == 24 ? QDateTime(day, QTime(0, 0)) : QDateTime(day, QTime(row.start, 0));
    const QDateTime to
        = row.end == 24 ? QDateTime(day.addDays(1), QTime(0, 0)) : QDateTime(day, QTime(row.end, 0));
    // Without a valid date or with hours outside 0 to 24 the pair above is invalid, which the
    // caller treats as no overlap.
    return { from, to };
}

// The window only chooses the segment; the amount taken is the row's stopBillingSecond, not the
// overlap. On equal overlaps the earlier segment wins.
void DividedSegments::applyPausesAndCardSeconds(const QList<TimePauseByDivided> &pauses,
    QList<DividedTimeSegment> &segments, DividedTimePaymentSolution &solution, int cardSeconds)
{
    for (const TimePauseByDivided &row : pauses) {
        const auto window = pauseWindow(row);
        // One row is the pause of one day and window: it belongs to one segment only.
        int best = -1;
        qint64 bestOverlap = 0;
        for (int i = 0; i < segments.size(); ++i) {
            const qint64 o = overlap(segments[i].startTime, segments[i].endTime, window.first, window.second);
            if (o > bestOverlap) {
                bestOverlap = o;
                best = i;
            }
        }
        if (best < 0 || row.stopBillingSecond <= 0)
            continue;
        DividedTimeSegment &s = segments[best];
        // Capped at what the segment still bills: 1800 seconds against 1200 left takes 1200, and
        // the rest is not carried to another segment.
        const int taken = std::min(row.stopBillingSecond, s.seconds);
        s.pausedSeconds += taken;
        s.seconds -= taken;
        solution.pausedSeconds += taken;
        solution.billedSeconds -= taken;
    }
    // Runs after the pauses so that card seconds are spent on billable time only. 5000 card
    // seconds over two segments of 3600 cover 3600 and 1400; the segments' own seconds stay
    // unchanged.
    for (DividedTimeSegment &s : segments) {
        if (cardSeconds <= 0)
            break;
        s.coveredSeconds = std::min(cardSeconds, s.seconds);
        cardSeconds -= s.coveredSeconds;
    }
}

double DividedSegments::blockPrice(
    int sectionType, int sectionChargeType, int sectionTime, double price, qint64 seconds)
{
    if (seconds <= 0)
        return 0;
    // Exactly 30 seconds over are dropped: 90 seconds make 1 minute, 91 make 2.
    const qint64 m = seconds / 60 + (seconds % 60 > 30 ? 1 : 0);
    switch (sectionType) {
    case 1:
        return (m / 60) * price + (m % 60 > 0 ? price / 60 * (m % 60) : 0.0);
    case 3: {
        if (sectionTime <= 0)
            return 0;
        const qint64 rest = m % sectionTime;
        // 70 minutes in sections of 30 at 20 each are 2 full sections, 40, with 10 minutes over:
        // charge type 2 adds 6.67, type 3 adds 20, other types nothing.
        double fee = (m / sectionTime) * price;
        if (rest > 0 && sectionChargeType == 2)
            fee += price / sectionTime * rest;
        else if (rest > 0 && sectionChargeType == 3)
            fee += price;
        return fee;
    }
    default:
        return 0;
    }
}

void DividedSegments::applyStartingFareAndCap(
    QList<double> &prices, const ChargeSettingValues &setting, qint64 billedSeconds)
{
    if (prices.isEmpty())
        return;
    // Full minutes only, unlike blockPrice: with a starting time of 15, 959 billed seconds still
    // pay the starting fare and 960 do not.
    if (setting.startingTime >= billedSeconds / 60) {
        for (double &p : prices)
            p = 0;
        prices.first() = setting.startingFare;
    }
    if (setting.theHighest == 0)
        return;
    // The sum less the cap. Prices 60, 50 and 30 under a cap of 100 are 40 over: the last drops to
    // 0, the middle one to 40. The starting fare is already in the prices, so the cap limits it
    // too.
    double over = -setting.theHighestPrice;
    for (double p : prices)
        over += p;
    for (int i = prices.size() - 1; i >= 0 && over > 0; --i) {
        const double cut = std::min(over, prices[i]);
        prices[i] -= cut;
        over -= cut;
    }
}
