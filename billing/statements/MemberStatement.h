#pragma once

#include <QJsonObject>

// The venue's members and staff over a report period: members ranked by card spending and by
// play time, the most active members, a member's purchases, and staff attendance. Only reads.
namespace MemberStatement {

// Two rankings of persons: "expenseDesc" by what all card uses of the period took, and
// "durationDesc" by the seconds of table play on orders bound to their cards. Each entry has
// "expense", the lowest "balance", "times" (these three over this venue's uses only),
// "duration" and the person's cards under "member". "membercardType" keeps one card kind.
QJsonObject business(const QJsonObject &request);

// Card holders by the number of their cards' use rows in the period ("id_count"): every one
// (`everyRow`) or one page (every one without a "limit").
QJsonObject activity(const QJsonObject &request, bool everyRow);

// One page of the paid, not refunded commodity lines of the orders of card "member_id", newest
// first, each with its sales area's "areaName". Filters: commodity_id, commodity_name, area_id,
// billing_record_id, set_meal_in_out.
QJsonObject purchases(QJsonObject request);

// Staff clock-ins and clock-outs: "sortType" 1 the period's, newest first; otherwise every one by
// name. Every row (`everyRow`) or one page (every row without a "limit").
QJsonObject attendance(const QJsonObject &request, bool everyRow);

} // namespace MemberStatement
