/*
 * Brings stored rule hours back into one day and turns a rule's end into its last covered hour: 26
 * becomes 2, and 24 becomes 0, read as hour 23.
 */
#include "billing/kernel/RuleHours.h"

#include "billing/kernel/ChargeValues.h"

void RuleHours::normalizeRuleHours(QJsonObject &rules)
{
    const int count = rules.size();
    for (int i = 0; i < count; ++i) {
        const QString key = QString::number(i);
        if (!rules.contains(key))
            continue;
        QJsonObject rule = rules.value(key).toObject();
        for (const QString &column : { QStringLiteral("start_time"), QStringLiteral("end_time") }) {
            qint64 hour = RowValue::whole(rule.value(column));
            // This comes before the check for 24, so 48 ends as 0.
            if (hour >= 25)
                hour -= 24;
            if (hour == 24)
                hour = 0;
            rule.insert(column, hour);
        }
        rules.insert(key, rule);
    }
}

QPair<int, int> RuleHours::hourWindow(int startTime, int endTime)
{
    return { startTime, endTime != 0 ? endTime - 1 : 23 };
}
