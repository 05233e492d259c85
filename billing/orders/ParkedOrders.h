#pragma once

#include <QJsonObject>
#include <QtGlobal>

// Parked (挂单) commodity and assistant orders: the other orders one may be merged into, merging
// one into another ("并单") and splitting the items of an earlier order out again, and the change
// lines of an order. Each item (a purchase line, an assistant record) carries in `orders_id` the
// orders it was merged out of, most recent first; its first entry is its `beforOrderId`.
//
// The writes run inside the caller's transaction scope and answer status 200 only when every
// row was written; any other reply means the caller rolls back.
namespace ParkedOrders {

enum class Kind {
    Commodity, // orders.type 2, purchase lines (userBuyRecord)
    Assistant, // orders.type 6, assistant records (assistantRecord)
};

// The unpaid parked orders of the kind other than {"order_id"}, each with its live items under
// "commodity" or "assistant" (with their "beforOrderId"). 200 "查询成功！".
QJsonObject candidates(Kind kind, const QJsonObject &value);

// Merges order "befor_id" into order "after_id": both unpaid parked orders of the kind, neither
// under a payment by code. The merged order's items without a table session move with their
// history, a commodity order's amounts with them, and the merged order is deleted.
// Two commodity orders naming different members or staff members are not merged.
// 200 "商品并单" / "助教并单"; 400 "同一个订单无法并单", "并单失败，两个挂单的会员或员工不同",
// "修改失败！".
QJsonObject merge(Kind kind, const QJsonObject &value);

// Moves the items of {"order_id"} that came from {"beforOrderId"} out into a new parked order,
// their amounts with them. 200 "取消并单成功"; 400 "修改失败,数据错误！", "修改失败！".
QJsonObject offMerge(Kind kind, const QJsonObject &value);

// Adds assistant services {"id", "assistant": {"0": …}} to a parked assistant order.
// 200 "添加成功"; 400 "添加失败，当前订单不可添加", "添加失败".
QJsonObject keepAssistants(const QJsonObject &value);

// A page of the change lines of an order: removed assistants (with their times and amount) or
// returned and removed goods, newest first, each with its table's "poolName". Request keys other
// than "page" are equality conditions on the change-line table's columns. 200 "查询成功！".
QJsonObject changeLines(Kind kind, QJsonObject value);

} // namespace ParkedOrders
