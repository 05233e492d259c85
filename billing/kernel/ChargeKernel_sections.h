#pragma once

#include "billing/kernel/ChargeKernel.h"

// The kernel's own pieces shared by its two files.
namespace ChargeKernel {

struct Priced
{
    double fee = 0;
    qint64 seconds = 0;
};

// Time-of-day sections with one rule: the billable minutes priced by the hour or by sections.
Priced sectionsOneRule(
    const ChargeSettingValues &s, const ChargeRuleValues &rule, qint64 billableSeconds, QStringList &notes);
// With several rules: every piece of every day priced under its period's rule; the priced
// sections go into result.
Priced sections(const ChargeSettingValues &s, const QList<ChargeRuleValues> &rules, const PlayedTime &played,
    const SectionContext &context, SiteResult &result);

} // namespace ChargeKernel
