#pragma once

#include <QJsonObject>

// The venue's coupon catalogue as the page lists and shows it. Reading only.
namespace CouponList {

// {"type": 1 in stock (page > 0), 2 out of stock (page <= 0), else all; "table_type_id": a table
// type, 0 or absent for no filter}: 200 "查询成功！" with "data", the coupon rows newest first, each
// with its JSON columns parsed and "ticketName" ("本地" for a local coupon, "未查询到第三方券名" for
// a ticket kind that no longer exists). A table type keeps only the coupons whose "table"
// condition covers the whole venue or lists that type; the rows kept keep their numbers.
QJsonObject index(const QJsonObject &value);

// One coupon: 200 "查询成功！" with "data" {"0": the row as the list shows it}. An id without a
// row gives row "0" holding only "ticketName" "本地".
QJsonObject show(qint64 id);

} // namespace CouponList
