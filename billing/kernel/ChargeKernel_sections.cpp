/*
 * Prices billable time by time-of-day sections, either as one total under a single rule or piece
 * by piece over the days played. With several rules, the stretch is cut into days and periods, and
 * a piece finds its rule by its hours, takes a festival price if there is one, loses its paused
 * seconds and is then priced. Fees and covered seconds add up in one total, while the priced
 * pieces go into the result as JSON. Both ways share the same calculation for sections of a fixed
 * length.
 */
#include "billing/kernel/ChargeKernel.h"

#include "billing/kernel/ChargeKernel_sections.h"
#include "billing/kernel/DayPeriods.h"
#include "billing/kernel/Money.h"

namespace {

QString zeroSectionNote(qint64 ruleId)
{
    return QStringLiteral("section_time 0 of rule %1: no sections priced").arg(ruleId);
}

// Whole sections of S minutes in M minutes, and what the section charge type makes of the rest.
ChargeKernel::Priced bySections(
    const ChargeSettingValues &s, double price, int sectionMinutes, qint64 minutes)
{
    // The section length is a divisor here, so callers turn away 0 and negative lengths first.
    // With 70 minutes, sections of 30 and a price of 10 there are 2 blocks and a rest of 10: type
    // 2 gives 23.33 and 4200 seconds, type 3 gives 30 and 5400, another type 20 and 3600.
    const qint64 blocks = minutes / sectionMinutes;
    const qint64 rest = minutes % sectionMinutes;
    ChargeKernel::Priced r { blocks * price, blocks * sectionMinutes * 60 };
    if (rest > 0 && s.sectionChargeType == 2) {
        r.fee += price / sectionMinutes * rest;
        r.seconds += rest * 60;
    } else if (rest > 0 && s.sectionChargeType == 3) {
        r.fee += price;
        r.seconds += sectionMinutes * 60LL;
    }
    return r;
}

} // namespace

qint64 ChargeKernel::sectionUsedSeconds(qint64 seconds)
{
    // 110 seconds (rest 50) come back unchanged, 111 become 120. A smaller rest stays in the value
    // and is dropped only when the pricing divides by 60. A negative value passes through
    // unchanged.
    return seconds % 60 <= 50 ? seconds : seconds / 60 * 60 + 60;
}

ChargeKernel::Priced ChargeKernel::sectionsOneRule(
    const ChargeSettingValues &s, const ChargeRuleValues &rule, qint64 billableSeconds, QStringList &notes)
{
    if (billableSeconds == 0)
        return {};
    // Seconds short of a full minute are dropped here, without the rounding up that
    // sectionUsedSeconds does.
    const qint64 minutes = billableSeconds / 60;
    const double p = rule.price;
    switch (s.sectionType) {
    case 1: {
        // The integer division runs before the price is applied, so this is the fee of the whole
        // hours; the rest is added below. 5430 seconds are 90 minutes: 1.5 times the price, and
        // 5400 seconds covered.
        Priced r { minutes / 60 * p, minutes / 60 * 3600 + minutes % 60 * 60 };
        if (minutes % 60 != 0)
            r.fee += p / 60 * (minutes % 60);
        return r;
    }
    case 3:
        if (rule.sectionTime <= 0) {
            notes << zeroSectionNote(rule.id);
            return {};
        }
        return bySections(s, p, rule.sectionTime, minutes);
    default:
        // Other section types charge nothing but still report the whole hours as covered.
        return { 0, minutes / 60 * 3600 };
    }
}

ChargeKernel::Priced ChargeKernel::sections(const ChargeSettingValues &s,
    const QList<ChargeRuleValues> &rules, const PlayedTime &played, const SectionContext &context,
    SiteResult &result)
{
    // The windows come from the rules as set; the rules are matched after their overnight split,
    // so the evening and the morning half of a rule each find their piece.
    const QList<HourWindow> windows = DayPeriods::ruleWindows(rules);
    const QList<ChargeRuleValues> split = DayPeriods::splitOvernightRules(rules);
    const DaySegments days = DayPeriods::splitByDayAndPeriod(played.start, played.end, windows);

    Priced total;
    QJsonObject sections;
    for (auto day = days.constBegin(); day != days.constEnd(); ++day) {
        for (const TimeSegment &segment : day.value()) {
            // What a piece without a matching rule keeps: price 0 and rule id 0. The length of 1
            // keeps the division in bySections valid.
            double price = 0;
            qint64 ruleId = 0;
            int sectionMinutes = 1;
            for (const ChargeRuleValues &rule : split) {
                // A rule's end of 0 means midnight, which a piece carries as 24, so the two are
                // matched separately. The loop does not stop at a match: if several rules fit, the
                // last one counts.
                const bool match = rule.endTime != 0
                    ? rule.startTime == segment.startHour && rule.endTime == segment.endHour
                    : rule.startTime == segment.startHour && segment.endHour == 24;
                if (match) {
                    price = rule.price;
                    ruleId = rule.id;
                    sectionMinutes = rule.sectionTime;
                }
            }
            // Looked up after the rule is known, since the rows are keyed by its id; a price that
            // is found replaces the rule's before anything is calculated.
            const FestivalPrice festival
                = FestivalPrices::lookup(context.festivalRows.value(ruleId), day.key());
            if (festival.found)
                price = festival.price;

            qint64 seconds = segment.lengthSeconds();
            qint64 paused = 0;
            for (const TimePauseByDivided &pause : context.pauses) {
                // Rule, day, both hours and record type must agree, so a pause is taken off its
                // own piece only. Several matching rows add up.
                if (pause.ruleId == ruleId && pause.date == day.key() && pause.start == segment.startHour
                    && pause.end == segment.endHour && pause.type == context.recordType) {
                    seconds -= pause.stopBillingSecond;
                    paused += pause.stopBillingSecond;
                }
            }
            // Rounded after the pauses are off. 5395 seconds become 5400, or 90 minutes; at a
            // price of 40, section type 1 then charges 40 + 20 = 60.
            const qint64 used = sectionUsedSeconds(seconds);

            double fee = 0;
            // A piece paused for its whole length or longer adds no fee and no seconds, but is
            // still listed below with its used and paused seconds.
            if (used > 0) {
                const qint64 minutes = used / 60;
                const qint64 hours = minutes / 60;
                const qint64 rest = minutes - hours * 60;
                switch (s.sectionType) {
                case 1:
                    fee = hours * price + (rest > 0 ? price / 60 * rest : 0);
                    total.seconds += hours * 3600 + rest * 60;
                    break;
                case 2:
                    // Type 2 counts whole hours as covered and leaves the fee at 0.
                    total.seconds += hours * 3600;
                    break;
                case 3:
                    if (sectionMinutes <= 0) {
                        result.notes << zeroSectionNote(ruleId);
                        break;
                    }
                    {
                        const Priced r = bySections(s, price, sectionMinutes, minutes);
                        fee = r.fee;
                        total.seconds += r.seconds;
                    }
                    break;
                default:
                    break;
                }
            }
            total.fee += fee;

            // The current size is the next key, so numbering runs on from one day to the next. The
            // row stores the fee through Money::fixed, while the total above adds it as
            // calculated.
            sections.insert(QString::number(sections.size()),
                QJsonObject {
                    { QStringLiteral("startHour"), segment.startHour },
                    { QStringLiteral("endHour"), segment.endHour },
                    { QStringLiteral("periodStart"), segment.start },
                    { QStringLiteral("periodEnd"), segment.end },
                    { QStringLiteral("useSecond"), used },
                    { QStringLiteral("stopSecond"), paused },
                    { QStringLiteral("sectionPrice"), Money::fixed(fee) },
                });
        }
        // Set inside the day loop: if the split yields no days, hasSections stays false and the
        // caller's sections are not replaced.
        result.sections = sections;
        result.hasSections = true;
    }
    return total;
}
