#pragma once

#include <QJsonObject>

// The commissions credited to staff in a report period (`divideRecord` rows that count), a page
// at a time, newest first, with "total", "diviedAmount" (the commission of every page) and
// "diviedNumber" (the items commissioned: distinct record and kind). Only reads.
//
// "page" is {"page", "limit"} ("size" stands in for "limit"); "admin_id" and "worker_id" (0:
// everyone) and any of order_id, parent_id, units_id, name, admin_name, worker_name filter by
// equality; any other key matches nothing. Money is text with two decimals.
namespace CommissionStatement {

// Commissions on commodity sales (kind 1).
QJsonObject commodities(QJsonObject request);
// Commissions on card sales and refills (kinds 4, 5; "divideType" keeps one), each row with the
// card's kind ("card_name"), the member's level and telephone.
QJsonObject memberCards(QJsonObject request);
// Commissions on assistant services (kinds 2, 3; "divideType" keeps one), each row with the
// assistant's group and level, the minutes served, the unit price and how it is charged;
// "group_id" keeps the services of one group paid in the period.
QJsonObject assistants(QJsonObject request);

} // namespace CommissionStatement
