#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class MemberCard : public QObject
{
    Q_OBJECT

public:
    explicit MemberCard(QObject *parent = nullptr);

public slots:
    // Card plans and card kinds, with each plan's sale and refill commission.
    QJsonObject selCard(int type);
    QJsonObject selCard(QJsonObject value);
    QJsonObject addCard(QJsonObject value);
    QJsonObject upCard(QJsonObject value);
    QJsonObject deCard(int id);
    QJsonObject selCardType();
    QJsonObject addCardType(QJsonObject value);
    QJsonObject upCardType(QJsonObject value);
    QJsonObject deCardType(int id);
    // Native callers only: one commission rate of one plan.
    void memberDivide(QJsonObject value);

    // Member levels with their discounts and member prices.
    QJsonObject selUserMemberLevel();
    QJsonObject selUserMemberLevel(QJsonObject value);
    QJsonObject addUserMemberLevel(QJsonObject value);
    QJsonObject upUserMemberLevel(QJsonObject value);
    QJsonObject deUserMemberLevel(QJsonObject value);
};
