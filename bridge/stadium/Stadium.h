#pragma once

#include "services/HttpMgr.h"

#include <QByteArray>
#include <QDateTime>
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
    // The venue transfer: the wait for each cloud call, and a sent code's life and tries.
    static constexpr int kTransferTimeoutMs = 30000;
    static constexpr int kTransferCodeLifeSeconds = 600;
    static constexpr int kTransferCodeTries = 5;

public slots:
    QJsonObject httpRequest(QString url, QString Authorization);
    QJsonObject httpRequest(QString url);

    // The page's upload road: a batch of queued statements, its acknowledgement, its trouble log.
    QJsonObject syncSqlList(QJsonObject value);
    QJsonObject syncSqlBack(QJsonObject value);
    QJsonObject syncSqlLog(QJsonObject value);

    // The cloud's word on a smart-screen refund {"order_id", "status"}; 400 when not stored.
    QJsonObject qprRefundPayment(QJsonObject data);

    // The interval of the spoken reminder of waiting smart-screen requests; the reminder is
    // armed again with it once stored.
    QJsonObject reminderIntervalSetting(QJsonObject _oReqData);

    // The native upload road: up to 100 queued statements, sent and acknowledged here.
    void CloudSql();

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
    // the confirm, checked by the cloud, that makes the new owner the venue's owner.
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
    void refreshSettingsOnGuiThread();

    struct TransferCode
    {
        QString phone; // where it was texted; empty until a send succeeded
        QDateTime sentAt;
        int tries = 0;
    };
    TransferCode m_ownerCode;
    TransferCode m_newOwnerCode;
};
