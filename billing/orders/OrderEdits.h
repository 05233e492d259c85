#pragma once

#include <QJsonObject>

// Corrections the cashier makes on a stored order or payment: an order's remark, a payment's
// pay type (with the daily statement's payment columns brought up to date), and a temporary
// order kept as a parked one so that it is no longer deleted as abandoned.
//
// Only the named columns are written; a request naming anything else is refused whole, so that
// nothing is reported changed that was not. Each runs inside the caller's transaction scope and
// answers status 200 only when every write succeeded; any other reply means the caller rolls back.
namespace OrderEdits {

// {"id", "remark"}: 200 "修改成功！"; 400 "参数错误", "修改失败！".
QJsonObject updateOrder(QJsonObject value);
// {"id", "pay_type"} ("money" is dropped: an amount is never edited): 200 "修改成功！"; 400
// "参数错误", "修改失败！".
QJsonObject updatePayRecord(QJsonObject value);
// {"id"} of an unpaid order no payment by code is under way or taken for: 200 "挂单成功"; 400
// "未查到订单信息", "挂单失败".
QJsonObject temporaryOrderPending(const QJsonObject &value);

} // namespace OrderEdits
