#pragma once

#include <QString>

// Statements on table `multipleShopMemberDeduct`, the chain-store deductions this venue asked
// another venue for, that several files run. Kept here only: the cloud has no copy.
namespace tables::multipleShopMemberDeduct {

// A pending deduction (status 0); binds data, type, order_id and ctime, in this order.
QString insert();
// The number of deductions of an order still pending; binds order_id.
QString pendingCount();

} // namespace tables::multipleShopMemberDeduct
