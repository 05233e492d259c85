#pragma once

#include <QJsonObject>

// Coupons used on bills in a report period. Only reads. `type` 1 answers every row, any other
// value the page that "page" names ({"page", "limit"}; no limit or 0 means every row).
// A period that does not resolve or a failed read: status 400.
namespace CouponStatement {

// One line per coupon line of a bill, newest first, with its order, table, channel and the
// platform verification; "total" lines, "couponAmount" coupons, "couponLiteralAmount" taken off
// bills, "actualAmount" paid for the coupons. "timeType" not 0 filters by the bill's checkout
// time; "ticket_id" (a list) keeps those channels (0 the venue's own).
QJsonObject journal(const QJsonObject &request, int type);

// Coupon lines grouped by coupon name, most used first; "total" names.
QJsonObject ranking(const QJsonObject &request, int type);

// The platform verifications of the period, newest first, each with its coupon's channel, price
// and name; "total".
QJsonObject verifications(const QJsonObject &request, int type);

} // namespace CouponStatement
