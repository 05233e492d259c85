#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// What the order list and the order detail read alike about one order: its payments (each with
// the pay type's "name"), its purchase and assistant lines, and the sums that rebuild a price
// stored as 0. Reads only; ids come from stored rows and are written as numbers.
namespace OrderSections {

// Every payment of order type `type` whose key matches `key` ("payRecord.billing_record_id = 5"
// or "… in (1,2)").
QJsonObject payments(int type, const QString &key);
// The same payments summed per billing record and pay type, only the sums above 0.
QJsonObject groupedPayments(int type, const QString &key);
// The key of one id, or of a comma list of ids.
QString keyOf(qint64 id);
QString keyIn(const QString &ids);

// A purchase line as the order screens show it: its specification and attribute id lists kept as
// "specification_str"/"attribute_str" and, when it has both, read as rows.
QJsonObject purchaseRow(QJsonObject line);
// The order a merged line came out of last: the first of its "orders_id" list, 0 for none.
qint64 beforOrderId(const QJsonObject &row);
// The lines of a commodity order as its status shows them (returned lines of a cancelled or
// reversed order, open lines otherwise), each with its commission earner and "beforOrderId".
QJsonObject commodityLines(qint64 orderId, int status);
// The assistant records of an assistant order, each with "beforOrderId".
QJsonObject assistantOrderRecords(qint64 orderId);

// The coupon lines of the table sessions `in` names (" in (1,2)" or " = 5"), each with its
// ticket's name and, when it was verified online, its reversal's receipt code, deal and time.
QJsonObject couponRecords(const QString &in);
// The assistants booked on those sessions, with picture and coach.
QJsonObject tableAssistants(const QString &in);

// What a paid order came to when its stored price is 0: card deductions of `cardSql` plus
// payments of `type` plus `erase` (each sum 0 when there is none).
double paidPrice(const QString &cardSql, int type, qint64 key, double erase);
// 订单金额 of a paid table bill, its price before erase, coupons and card payment: its checkout
// stores `stored`, the price after the coupons of the sessions `in` names and its `erase`.
double paidTablePrice(double stored, double erase, const QString &in);

// The rows of a set in their order ("0", "1", …, not the text order of the keys); a failed
// read's {"message"} has none.
QList<QJsonObject> rowsOf(const QJsonObject &rows);
// Changes every row of a set in place, in order.
void changeRows(QJsonObject &rows, const std::function<void(QJsonObject &)> &change);
// The first row of a set, or an empty object.
QJsonObject firstOf(const QJsonObject &rows);

} // namespace OrderSections
