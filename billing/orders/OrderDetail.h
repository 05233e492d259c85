#pragma once

#include <QJsonObject>

// One order in detail for the page's order screens: the stored row with what hangs on it by
// kind, its payments with what may be refunded directly ("refundInfo") and, for a table bill,
// the payments that can be given back ("canReturnPay"), and the members and customer bound to it.
//
// It reads only: a running or unpaid table bill is priced afresh, a paid order whose price is
// stored as 0 shows what paid it; nothing is written back.
namespace OrderDetail {

QJsonObject orderShow(const QJsonObject &value);

// {"can_direct_refund": 1 or 0} and, for a payment taken on a smart screen, "id", "return_pay_id"
// and "pay_type" of it: counter payments can only be given back through a reversal.
QJsonObject buildRefundInfo(const QJsonObject &payRecords);

} // namespace OrderDetail
