#pragma once

#include "services/HttpMgr.h"
#include "services/remote/PeerAsk.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>

// Bridge object of the venue, and the blocking cloud requests the whole program uses on a
// temporary instance. Operations are public slots.
class Stadium : public QObject
{
    Q_OBJECT

public:
    explicit Stadium(QObject *parent = nullptr);

    // The batch text of queued statements: a JSON array of the statements in queue order.
    static QString batchText(const QStringList &statements);

    // Time-out of the native statement upload, in milliseconds.
    static constexpr int kCloudSqlTimeoutMs = 60000;
    // The venue transfer: the wait for each cloud call, and a sent code's life and tries.
    static constexpr int kTransferTimeoutMs = 30000;
    static constexpr int kTransferCodeLifeSeconds = 600;
    static constexpr int kTransferCodeTries = 5;

    // getSubbranchAllUserMember's asks, for an operation that chains them after its own; `finish`
    // makes the reply of the stored use's.
    static PeerAsk chainMembersAsk(
        const QJsonObject &value, const std::function<QJsonObject(QJsonObject)> &finish);

public slots:
    QJsonObject httpRequest(QString url, QString Authorization);
    QJsonObject httpRequest(QString url);

    // The page's upload road: a batch of queued statements, its acknowledgement, its trouble log.
    QJsonObject syncSqlList(QJsonObject value);
    QJsonObject syncSqlBack(QJsonObject value);
    QJsonObject syncSqlLog(QJsonObject value);
    // The statements the cloud kept refusing and that were set aside, newest first; and one of
    // them ("id") queued again once the cloud can take it.
    QJsonObject syncSqlAsideList(QJsonObject value);
    QJsonObject syncSqlResend(QJsonObject value);

    // The cloud's word on a smart-screen refund {"order_id", "status"}; 400 when not stored.
    QJsonObject qprRefundPayment(QJsonObject data);

    // The interval of the spoken reminder of waiting smart-screen requests; the reminder is
    // armed again with it once stored.
    QJsonObject reminderIntervalSetting(QJsonObject _oReqData);

    // The native upload road: up to 100 queued statements, sent and acknowledged here.
    void CloudSql();

    // The network's members, cards, levels and venues downloaded into this venue's copies (the
    // network settings of the request stored in the venue row first), then the use of this
    // venue's cards elsewhere. The copies are replaced only by a member list the cloud gave.
    QJsonObject getSubbranchAllUserMember(QJsonObject value);
    // The same download with the settings the venue row holds.
    QJsonObject getChainData(QJsonObject value);
    // The page fetched the member list itself: its reply is stored as the download stores it.
    QJsonObject getSubbranchAllUserMemberCallBack(QJsonObject str);
    QJsonObject getSubbranchAllUserMemberCallBack(QString str);
    QJsonObject getSubbranchAllUserMemberCallBack2(QJsonObject str);
    // The main stores a venue can join, as the cloud lists them.
    QJsonObject franchisedOutletList(QJsonObject value);
    // Joins ("type" 1) or leaves the network of main store "id"; the venue's franchise flag
    // follows once the cloud accepted.
    QJsonObject joinApply(QJsonObject value);
    // A franchised outlet looks up one member of the network by phone number.
    QJsonObject getSubbranchUserMember(QJsonObject value);

    // Venue settings: the one stadiumSeting row (its globals refreshed), the commodity price
    // switches, the leave-fee label, the manual cloud refresh and the full re-upload flag.
    QJsonObject stadiumSeting(QJsonObject value);
    QJsonObject updataStadiumSeting(QJsonObject value);
    QJsonObject commSetting(QJsonObject value);
    QJsonObject messageExchange(QJsonObject _oReqData);
    QJsonObject synchronizationData(QJsonObject value);
    QJsonObject renewSyncSqliteDataDeleteOnlineData(QJsonObject value);

    // A statement batch the cloud pushed down, signed with the venue's key: run all or nothing.
    // Served to the cloud's websocket only; the page's channel leaves it out.
    QJsonObject syncSqlExec(QJsonObject value);

    // The venue transfer: a code texted to the owner's phone (type 0) or the new owner's, then
    // the confirm, checked here against the codes the cloud reported (and by the cloud), that
    // makes the new owner the venue's owner.
    QJsonObject makeOverSendCode(QJsonObject value);
    QJsonObject makeOverConfirm(QJsonObject value);

    // Store binding of this PC (the shell's channel only), the official QR codes, and the
    // Meituan tokens the cloud refreshed.
    QJsonObject bindStore(QJsonObject _oReqData);
    QJsonObject getCanBindStoreInfo(QJsonObject _oReqData);
    QJsonObject updateAccountInfo(QJsonObject _oReqData);
    QJsonObject officialQRCode(QJsonObject _oReqData);
    QJsonObject refreshMeituanToken(QJsonObject _oReqData);

private:
    QJsonObject storeMemberList(const QJsonObject &reply, const char *function);
    void refreshSettingsOnGuiThread();

    struct TransferCode
    {
        QString phone; // where it was texted; empty until a send succeeded
        qint64 code = 0; // the code the cloud texted
        QDateTime sentAt;
        int tries = 0;
    };
    TransferCode m_ownerCode;
    TransferCode m_newOwnerCode;
};
