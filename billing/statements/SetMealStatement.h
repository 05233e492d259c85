#pragma once

#include <QJsonObject>

// Set meals sold in a report period. Only reads.
namespace SetMealStatement {

// The journal: one page of the period's set-meal table orders (newest first), each with its
// bill's detail (commodities, sessions with table alias, coupons, assistants, leases, whole-bill
// discounts, payments, member, user, card uses); "total" (table orders, narrowed by
// "setMealId"), "count" and "total_price" of every set-meal order, and both rankings.
// A period that does not resolve or a failed read: status 400.
QJsonObject journal(const QJsonObject &request);

// The two rankings alone ("number" long, 20 when absent or 0): "data" {"countDesc", "priceDesc"}.
QJsonObject rankings(const QJsonObject &request);

} // namespace SetMealStatement
