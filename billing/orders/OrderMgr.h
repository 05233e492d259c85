#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The process-wide order manager. Here: what is bound to an order (its member cards, the card
// uses that paid it and its customer), as the table views and the order screens show it.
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
    // The card-use rows of `status` (1 table fee, 2 commodities, 3 card orders, 4 assistants)
    // whose billing_id is in `billingIds` (comma list), or is the order when that is empty; each
    // with "member_type". Read from the bound venue's cloud copies for another venue's members.
    QJsonObject GetOrderBindingCardUse(int status, QString orderId, QString billingIds);
    // {"level_name", "discount": the level's discounts and their switches}; an empty object when
    // the level is missing. `originStadium` 0 reads the venue's own levels.
    QJsonObject GetMemberLevelInfo(qint64 originStadium, qint64 levelId);
    // The same object from a level row already read; an empty object for none.
    static QJsonObject MemberLevelObject(const QJsonObject &level);

private:
    OrderMgr() = default;
};
