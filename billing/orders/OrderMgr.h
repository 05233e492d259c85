#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The process-wide order manager. Here: what is bound to an order (its member cards and its
// customer), as the table views show it.
class OrderMgr : public QObject
{
    Q_OBJECT

public:
    static OrderMgr &GetInstance();

    // The member cards bound to the order, each with "leveInfo" and, for term and discount
    // cards, "times"; an empty object when nothing is bound or the id is no number.
    QJsonObject GetOrderBindingMembers(QString orderId);
    // The order's customer through its first bound card; an empty object without one.
    QJsonObject GetOrderBindingUser(QString orderId);

private:
    OrderMgr() = default;
};
