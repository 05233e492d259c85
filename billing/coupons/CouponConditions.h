#pragma once

#include <QJsonObject>
#include <QString>
#include <QTime>

// Whether a venue coupon may be used on a table now: its usage windows ("verify_times") and the
// table types of its "table" conditions. The same check guards opening a table with coupons
// and binding coupons to a running session.
namespace CouponConditions {

// A coupon row as read from the database, its JSON text columns ("deduct_times",
// "verify_times": arrays; "conditions": an object) turned into JSON values; text that does not
// parse becomes an empty array or object.
QJsonObject parseCouponRow(QJsonObject row);

// The verdict for a parsed coupon row, without a database: `tableType` is the table's type when
// a table is named (`hasTable`), `now` the time of day. 200 "校验成功"; 4002
// "不在可验券时间范围内" or "不适用当前桌台". Replies carry the row as "data".
QJsonObject verdict(const QJsonObject &parsedRow, bool hasTable, qint64 tableType, const QTime &now);

// {"id": coupon, "table_id": table (0: none)}: the verdict on the stored coupon and table at
// the clock's time; 400 "未找到对应的优惠券" for an unknown coupon (or an id that is no whole
// number).
QJsonObject verify(const QJsonObject &request);

// The table-fee minutes of a coupon's conditions (JSON text): "table"."deduct_minute" when
// "table"."state" is 1; 0 otherwise, also for an empty or malformed text.
int tableDeductMinute(const QString &conditions);

} // namespace CouponConditions
