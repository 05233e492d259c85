#pragma once

#include <QJsonObject>

// One member's payment rows of a report period, a page at a time, newest first: the member's
// paid orders, the bills of the member's paid table orders, the member's own card payments and
// card returns. Only reads.
namespace PaymentRecordStatement {

// Request: "member_id", the period keys, "page", and any `payRecord` column as an equality
// filter. Reply: "total", "data". A period that does not resolve or a failed read: status 400.
QJsonObject report(QJsonObject request);

} // namespace PaymentRecordStatement
