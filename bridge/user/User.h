#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class User : public QObject
{
    Q_OBJECT

public:
    explicit User(QObject *parent = nullptr);

    // Outcomes of the two cloud steps of refilling another venue's card, handed over by the
    // chain jobs on this thread; each writes in a transaction of its own.
    static void refillCloudPendingSucceed(qint64 rowId, QJsonObject reply);
    static void refillCloudPendingFail(QString requestTime, qint64 rowId, QJsonObject failure);
    static void refillCloudPaySucceed(qint64 venueId, QJsonObject request, qint64 rowId, QJsonObject reply);
    static void refillCloudPayFail(qint64 rowId, QJsonObject failure);

public slots:
    // Registers a member; the card password is kept only as a salted hash.
    QJsonObject addUser(QJsonObject value);
    // The member list and every member search of the page, each member with its active cards.
    QJsonObject select(QJsonObject value);
    // Deletes a member without usable cards.
    QJsonObject delUser(int id);
    // The purchase lines of a billing record.
    QJsonObject buy(int billing_record_id);
    // The terminals' one-step sale: the member by telephone number (registered when new) and a
    // card of a plan, paid by the payment entries the terminal took.
    QJsonObject addUserMember(QJsonObject value);
    // Whether a telephone number is free for a member, assistant, coach or assistant head.
    QJsonObject checkTelExist(QJsonObject value);
    // A card of a plan sold to a member: the pending sale order, then its payment.
    QJsonObject memberPending(QJsonObject value);
    QJsonObject memberPay(QJsonObject value);
    // A card refilled: the pending refill order, then its payment.
    QJsonObject refillMemberPending(QJsonObject value);
    QJsonObject refillMemberPay(QJsonObject value);
    // A card refunded through its online payment: the pending refund order, then, once the
    // money went back, its settlement.
    QJsonObject returnMemberPending(QJsonObject value);
    QJsonObject returnMemberPay(QJsonObject value);
    // A member's billing records.
    QJsonObject show(int user_id);
    // Edits a member; unbinding WeChat also tells the cloud.
    QJsonObject upUser(QJsonObject value);
    // Members whose numbers are not yet registered with the cloud for WeChat binding: id and tel.
    QJsonObject notSyncUser();
    // Marks members' numbers registered with the cloud for WeChat binding.
    QJsonObject syncUser(QJsonObject value);
    // Sends the balances of members' money cards to the cloud mirror again.
    QJsonObject syncMemeberBalance(QJsonObject value);
    // The cloud pushed a WeChat binding: stores the openid in the rows with that number.
    void userBindNotice(QString openid, QString phone);
    // The cashier switches the account: the next staff fingerprint logs its owner in again.
    QJsonObject switchAccount();
    // A member of the chain by full phone number: the cloud's rows of the member stored in the
    // chain copies, then the member's usable cards here and at the other venues.
    QJsonObject aloneSelUserCloud(QJsonObject value);
    // The same for the page, which names the member ("tel", and "is_wx" 1 after a scanned
    // member code): the rows are always fetched from the cloud here, never taken from the page.
    QJsonObject aloneAddUserCloud(QJsonObject value);
    // The stored chain cards of a number, followed by this venue's cards of it.
    QJsonObject userCloud(QJsonObject value);
    // A refill of one of this venue's cards made at another venue of the chain, relayed by the
    // cloud: the unpaid order, then its payment. Only a venue of the chain may ask.
    QJsonObject refillChainMemberPending(QJsonObject value);
    QJsonObject refillChainMemberPay(QJsonObject value);
    // The balance of one of this venue's cards, and a payment taken from it, asked by another
    // venue of the chain through the cloud.
    QJsonObject multipleShopMemberBalance(QJsonObject value);
    QJsonObject multipleShopSubtractMemberBalance(QJsonObject value);
    // A refill here of a card of another venue of the chain: the home venue is asked, through
    // the cloud, for the order and then for its payment; both answer 301 at once and the page
    // polls the refill's progress.
    QJsonObject refillMemberCloudPending(QJsonObject value);
    QJsonObject refillMemberCloudPay(QJsonObject value);
    QJsonObject refillMemberCloudInfo(QJsonObject value);
    // The refills of other venues' cards paid here, with their sums.
    QJsonObject chainRefillMemberList(QJsonObject value);
    // One member's active cards, found here ("outletType" 1, by part of a phone number or name),
    // at the chain's other venues (2, full number) or both (3).
    QJsonObject equipmentUserSearch(QJsonObject value);
    // The code members scan to show themselves here, and who scanned the code of a scene.
    QJsonObject getMemberSreachQRCode();
    QJsonObject getMemberSreachType(QJsonObject value);
    // Whether the number in a JSON text belongs to an active member here.
    QJsonObject getMemberSreachTypeCallBack(QString str);

private:
    // Fetches, stores and lists; `listing` false stores only (the device search).
    QJsonObject lookUpChainMember(const QString &tel, int isWx, bool listing);

    // True while a lookup of this object waits for the cloud.
    bool m_busy = false;
};
