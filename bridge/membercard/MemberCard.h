#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class MemberCard : public QObject
{
    Q_OBJECT

public:
    explicit MemberCard(QObject *parent = nullptr);

    // The rates of a member level by fee kind; empty when the level does not exist.
    static QJsonObject levelDiscounts(int levelId);

public slots:
    // The card list and the member search, one page of cards with their members and levels.
    QJsonObject selUserMember(QJsonObject data);
    // One card with its orders of a period, billing records, purchases, uses, payments, points.
    QJsonObject userMemberShow(QJsonObject value);
    // A card's name, level, remark, hours or kind (stored value and table fee only), or its
    // retirement ("status" 0).
    QJsonObject upUserMember(QJsonObject value);
};
