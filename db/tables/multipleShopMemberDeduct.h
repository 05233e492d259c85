#pragma once

#include <QString>
#include <QtGlobal>

// Statements on table `multipleShopMemberDeduct`, the chain-store deductions this venue asked
// another venue for, that several files run. Kept here only: the cloud has no copy.
namespace tables::multipleShopMemberDeduct {

// A pending deduction (status 0); binds data, type, order_id and ctime, in this order.
QString insert();
// The number of deductions of an order still pending; binds order_id.
QString pendingCount();
// The newest deduction of an order, whatever asked for it.
struct Newest
{
    bool read = false; // false when the statement failed
    bool found = false;
    int status = 0; // 0 waiting, 1 deducted at the home venue, 2 to 4 failed
    QString massage;
};
Newest newest(qint64 orderId);

} // namespace tables::multipleShopMemberDeduct
