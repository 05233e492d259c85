#pragma once

#include <QJsonObject>

// Refills of other venues' member cards made here, as their rows in multipleShopMemberDeduct
// (type 8) keep them.
namespace ChainRefills {

// The paid refills (status 4), newest first and page by page, each as its merged request and
// cloud reply, with the sums of "erase_price" and "order_price" over every listed refill.
QJsonObject list(const QJsonObject &value);

} // namespace ChainRefills
