#pragma once

#include <QJsonObject>
#include <QPair>

// The hours of charge rules as stored: whole hours of the day, where an end of 0 or 24 is the
// midnight that ends the day, and hours of the next day may be stored as 25 and up.
namespace RuleHours {

// Rules keyed "0", "1", …: start_time and end_time of 25 and up lose a day (24), and 24 becomes
// 0. The rules are changed in place.
void normalizeRuleHours(QJsonObject &rules);

// The first and the last whole hour a rule covers: (start, end - 1), or (start, 23) for an end
// of 0.
QPair<int, int> hourWindow(int startTime, int endTime);

} // namespace RuleHours
