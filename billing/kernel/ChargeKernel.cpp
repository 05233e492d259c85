#include "billing/kernel/ChargeKernel.h"

#include "billing/kernel/ChargeKernel_sections.h"

namespace {

using ChargeKernel::PlayedTime;
using ChargeKernel::Priced;
using ChargeKernel::SiteResult;

// By the hour: P per hour of rule "0".
Priced byTheHour(const ChargeSettingValues &s, const QList<ChargeRuleValues> &rules, int h, int m,
    const PlayedTime &played)
{
    const double p = rules.first().price;
    if (h + (m + played.extraSeconds / 60) / 60 < 1) {
        if (rules.first().sectionTime != 0)
            return { p / 60 * m, m * 60LL };
        return { p, 3600 };
    }
    switch (s.exceedType) {
    case 1: {
        const int charged = m == 1 ? 0 : m; // a single minute is not charged
        return { h * p + p / 60 * charged, (h * 60LL + charged) * 60 };
    }
    case 2: {
        Priced r { h * p, h * 3600LL };
        if (m > s.exceedMin2) {
            r.fee += p;
            r.seconds += 3600;
        } else if (m > s.exceedMin1) {
            r.fee += p / 60 * s.exceedMin3;
            r.seconds += s.exceedMin3 * 60LL;
        }
        return r;
    }
    default:
        return {};
    }
}

// A package: rule "0" gives the package price and, in start_time, its hours.
Priced package(
    const ChargeSettingValues &s, const QList<ChargeRuleValues> &rules, int h, int m, QStringList &notes)
{
    const double p = rules.first().price;
    const int hours = rules.first().startTime;
    Priced r { p, hours * 3600LL };
    switch (s.exceedType) {
    case 3: {
        const int packageHours = hours == 0 ? 24 : hours;
        if (h < packageHours)
            return r;
        const qint64 extra = (h - packageHours) * 60LL + (m == 1 ? 0 : m);
        r.fee += p / packageHours / 60 * extra;
        r.seconds += extra * 60;
        return r;
    }
    case 4: {
        if (h < hours)
            return r;
        if (s.exceedMin1 <= 0) {
            notes << QStringLiteral("exceed_min_1 %1: no blocks beyond the package").arg(s.exceedMin1);
            return r;
        }
        const qint64 blocks = ((h - hours) * 60LL + m) / s.exceedMin1;
        r.fee += blocks * s.exceedPrice;
        r.seconds += blocks * s.exceedMin1 * 60;
        return r;
    }
    case 5: {
        if (h < hours)
            return r;
        const qint64 extra = (h - hours) * 60LL + m;
        if (extra < s.exceedMin1)
            return r;
        const qint64 full = extra / 60;
        r.fee += full * s.exceedPrice;
        r.seconds += full * 3600;
        const qint64 rest = extra - full * 60;
        if (rest < s.exceedMin1)
            return r;
        if (rest >= s.exceedMin2) {
            r.fee += s.exceedPrice;
            r.seconds += 3600;
        } else {
            r.fee += s.exceedPrice / 60 * s.exceedMin3;
            r.seconds += s.exceedMin3 * 60LL;
        }
        return r;
    }
    default:
        return r;
    }
}

// The hours a period of the day lasts. An end at or before the start lies on the next day:
// 18 to 0 (midnight, as rules are read) is six hours, 22 to 2 four, 8 to 8 the whole day.
int periodHours(const ChargeRuleValues &rule)
{
    return rule.endTime > rule.startTime ? rule.endTime - rule.startTime : rule.endTime + 24 - rule.startTime;
}

// Whether a period of the day holds the hour, also past midnight for a period that runs into
// the next day.
bool periodHolds(const ChargeRuleValues &rule, int hour)
{
    const int end = rule.startTime + periodHours(rule);
    return (rule.startTime <= hour && hour < end) || (rule.startTime <= hour + 24 && hour + 24 < end);
}

// Periods of the day: the period holding the start hour, then what lies beyond it. Counts no
// covered seconds.
Priced periods(const ChargeSettingValues &s, const QList<ChargeRuleValues> &rules, int h, int m,
    const PlayedTime &played, QStringList &notes)
{
    const int startHour = played.start.time().hour();
    double q = 0;
    int length = 0;
    int at = 0;
    for (int i = 0; i < rules.size(); ++i) {
        if (periodHolds(rules[i], startHour)) {
            q = rules[i].price;
            length = periodHours(rules[i]);
            at = i;
            break;
        }
    }
    if (h < length)
        return { q, 0 };
    qint64 extra = (h - length) * 60LL + m;
    switch (s.exceedType) {
    case 6: {
        double fee = q;
        qint64 takenThisRound = 0;
        int steps = 0;
        while (extra > s.exceedMin1) {
            at = (at + 1) % rules.size();
            fee += rules[at].price;
            const qint64 taken = periodHours(rules[at]) * 60LL;
            extra -= taken;
            takenThisRound += taken;
            if (++steps % rules.size() == 0) {
                // Periods of no or negative length would let the walk run for ever.
                if (takenThisRound <= 0) {
                    notes << QStringLiteral("periods take no time off: the walk beyond the period stops");
                    break;
                }
                takenThisRound = 0;
            }
        }
        return { fee, 0 };
    }
    case 7:
        return { q + s.exceedPrice / 60 * extra, 0 };
    case 8:
        if (m > s.exceedMin2)
            return { q + s.exceedPrice, 0 };
        if (m > s.exceedMin1)
            return { q + s.exceedPrice / 60 * s.exceedMin3, 0 };
        return { q, 0 };
    default:
        return {};
    }
}

} // namespace

ChargeKernel::SiteResult ChargeKernel::site(const ChargeSettingValues &s,
    const QList<ChargeRuleValues> &rules, const PlayedTime &played, const SectionContext &context)
{
    SiteResult result;
    const int h = played.hours;
    int m = played.minutes;
    // A rest of more than 11 seconds already counts as a minute in the caller's rounding.
    if (played.billableSeconds % 60 > 11 && s.startingTime < m)
        --m;

    if (s.startingTime > h * 60LL + m + played.extraSeconds / 60) {
        result.fee = s.startingFare;
        result.writesSeconds = s.startingFare > 0;
        result.coveredSeconds = result.writesSeconds ? s.startingTime * 60LL : 0;
        return result;
    }

    Priced priced;
    if (!rules.isEmpty()) {
        switch (s.modeId) {
        case 1:
            priced = byTheHour(s, rules, h, m, played);
            break;
        case 2:
            priced = package(s, rules, h, m, result.notes);
            break;
        case 3:
            priced = periods(s, rules, h, m, played, result.notes);
            break;
        case 4:
            if (rules.size() == 1) {
                // One rule: its own fee, neither capped nor floored.
                priced = sectionsOneRule(s, rules.first(), played.billableSeconds, result.notes);
                result.fee = priced.fee;
                result.coveredSeconds = priced.seconds;
                return result;
            }
            priced = sections(s, rules, played, context, result);
            break;
        case 5:
            priced = { rules.first().price, played.billableSeconds };
            break;
        default:
            break;
        }
    }

    if (s.theHighest != 0 && priced.fee > s.theHighestPrice) {
        priced.fee = s.theHighestPrice;
        priced.seconds = -1;
    }
    result.fee = priced.fee < 0 ? 0 : priced.fee;
    result.coveredSeconds = priced.seconds;
    return result;
}
