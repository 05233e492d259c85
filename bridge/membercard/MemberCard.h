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
    // Sells a card of a plan to a member, with its payment, order, refill record and points.
    QJsonObject addUserMember(QJsonObject value);
    // Adds money, uses, hours or days to a card, by amount or by its plan, against the payments.
    QJsonObject refillCard(QJsonObject value);
    // Takes money, uses, hours or days off a card, with money paid back or none.
    QJsonObject returnMember(QJsonObject value);
    // A member's active cards, each with its sale's payments, uses, exchanges and purchases.
    QJsonObject rechargeRecord(QJsonObject value);
    // The card returns of a period with their refunds, and the sums per pay type and card kind.
    QJsonObject returnMemberList(QJsonObject value);
    // The card sales or the refills of a period with their payments and the sums per card kind.
    QJsonObject refillRecord(QJsonObject value);
    // The cards with the most points.
    QJsonObject memberIntegralDesc(QJsonObject value);

    // Points: the earning and exchange rates, exchanges and their return, points given or taken.
    QJsonObject integral();
    QJsonObject upIntegral(QJsonObject value);
    QJsonObject integralExchange(QJsonObject value);
    QJsonObject integralReturn(QJsonObject value);
    QJsonObject donateIntegral(QJsonObject value);
    // Points reports: rankings by points held, exchanged and earned in a period, the exchange
    // rows, and a period's journal with its exchanges.
    QJsonObject integralDesc(QJsonObject value);
    QJsonObject integralExchangeRecord(QJsonObject value);
    QJsonObject exchangeDesc(QJsonObject value);
    QJsonObject integralBetweenDesc(QJsonObject value);
    QJsonObject memberIntegralRecord(QJsonObject value);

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
    // Starts the chain copies afresh from the cloud's list of every member of the chain. The
    // list is fetched here; the page only asks.
    QJsonObject memberCloud(QJsonObject value);
    QJsonObject addUserMemberLevel(QJsonObject value);
    QJsonObject upUserMemberLevel(QJsonObject value);
    QJsonObject deUserMemberLevel(QJsonObject value);
};
