#pragma once

#include <QJsonObject>

// The member bound to an order that is not a table bill: an over-the-counter order (its
// purchases then cost what the member's level allows) or a single-assistant bill. The request
// carries "id" (the order) and "user_id", "member_id", "user_member_cloud_id", "origin_stadium",
// "user_cloud_id".
//
// Both run inside the caller's transaction scope; a reply other than status 200 means the caller
// must roll back.
namespace OrderMembers {

// commodityBindMember: the member's commodity discount on the order's open purchases, the
// order's sums from them, and the member columns of the order.
QJsonObject bindCommodityOrder(const QJsonObject &value);

// singleAssistantBindMember: the member columns of the order and of its assistant records; ids
// of 0 unbind.
QJsonObject bindAssistantOrder(const QJsonObject &value);

} // namespace OrderMembers
