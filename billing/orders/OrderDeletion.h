#pragma once

#include <QJsonObject>
#include <QtGlobal>

// Taking an order away before it is paid. Both run inside the caller's transaction scope and
// answer status 200 only when every write succeeded; any other reply means the caller rolls back.
// An order that a payment by code is under way or taken for is never touched: the customer may
// have been charged, and the payment's follow-up completes or drops it.
namespace OrderDeletion {

// Cancels an unpaid parked commodity (2) or assistant (6) order: the order stays with status 4
// and nothing paid; its open purchase lines are marked refunded with their units back in the
// running count and a stock movement line each (a line already returned is not given back
// twice); its assistant records are voided and its commission rows removed. The desktop notice
// follows the commit (`notify`: a cancel the cashier asked for). 200 "删除成功"; 400
// "删除失败，传参错误", "当前订单不可删除", "当前状态不可删除", "删除失败".
QJsonObject cancel(qint64 id, bool notify = true);

// Removes an unpaid temporary order ({"id"}) with everything written for it; a commodity order is
// cancelled first, so that its units go back. 200 "临时订单删除成功"; 400
// "未查到订单信息或不允许删除", "临时订单删除失败".
QJsonObject removeTemporary(const QJsonObject &value);

} // namespace OrderDeletion
