#pragma once

#include "services/HttpMgr.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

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

public slots:
    QJsonObject httpRequest(QString url, QString Authorization);
    QJsonObject httpRequest(QString url);

    // The page's upload road: a batch of queued statements, its acknowledgement, its trouble log.
    QJsonObject syncSqlList(QJsonObject value);
    QJsonObject syncSqlBack(QJsonObject value);
    QJsonObject syncSqlLog(QJsonObject value);

    // The cloud's word on a smart-screen refund {"order_id", "status"}; always answered 200.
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

private:
    QJsonObject storeMemberList(const QJsonObject &reply, const char *function);
};
