#include "bridge/stadium/Stadium.h"

#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "billing/orders/ReminderIntervals.h"
#include "bridge/CommittedReply.h"
#include "db/Database.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "pay/PayMgr.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/remote/WebsocketC.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// Who holds the upload in flight. The flag g_bInCloudUpload mirrors it; only the holder's own
// end clears it, so a page cycle cannot release a native upload that still waits for the
// cloud, and the next page batch cannot send the same rows again.
enum class UploadHolder { None, Page, Native };
UploadHolder s_holder = UploadHolder::None;
// The batch handed to the page, held until the page reports its upload.
SyncQueue::Batch s_pageBatch;

void hold(UploadHolder holder)
{
    s_holder = holder;
    g_bInCloudUpload = holder != UploadHolder::None;
}

// The queue ids of a batch, sent with it so that the cloud runs each statement once.
QJsonArray idArray(const QList<qint64> &ids)
{
    QJsonArray array;
    for (const qint64 id : ids)
        array.append(id);
    return array;
}

} // namespace

Stadium::Stadium(QObject *parent)
    : QObject(parent)
{
    refreshSettingsOnGuiThread();
}

QString Stadium::batchText(const QStringList &statements)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(statements)).toJson(QJsonDocument::Compact));
}

QJsonObject Stadium::httpRequest(QString url, QString Authorization)
{
    return HttpMgr::CloudGet(url, Authorization);
}

QJsonObject Stadium::httpRequest(QString url)
{
    return httpRequest(url, QString());
}

QJsonObject Stadium::syncSqlList(QJsonObject value)
{
    if (s_holder != UploadHolder::None) {
        Database::recordError(QStringLiteral("上次同步还未返回"), QStringLiteral("Stadium::syncSqlList"), __LINE__);
        return BridgeReply::busy(value, QStringLiteral("上次同步还未返回"));
    }
    hold(UploadHolder::Page);
    int limit = value.value(QStringLiteral("limit")).toInt();
    if (limit <= 0)
        limit = 500;
    const SyncQueue::Batch batch = SyncQueue::read(limit);
    const QJsonObject nothing { { "message", QStringLiteral("暂无需要同步的数据") }, { "status", 400 },
        { "total", 0 } };
    if (batch.deferred) {
        hold(UploadHolder::None);
        return nothing;
    }
    if (batch.statements.isEmpty()) {
        SyncQueue::resetIds();
        hold(UploadHolder::None);
        return nothing;
    }
    // Without its key the cloud could not tell a batch sent again from a new one.
    const QString key = SyncQueue::key();
    if (key.isEmpty()) {
        hold(UploadHolder::None);
        return BridgeReply::fail(QStringLiteral("同步数据读取失败"));
    }
    s_pageBatch = batch;
    return QJsonObject { { "message", QStringLiteral("查询成功") }, { "status", 200 },
        { "data", batchText(batch.statements) }, { "stadium_id", g_strStadiumId },
        { "sqlLastId", batch.lastId }, { "sqlIds", idArray(batch.ids) }, { "queueKey", key },
        { "total", batch.statements.size() } };
}

QJsonObject Stadium::syncSqlBack(QJsonObject value)
{
    const QJsonObject done = BridgeReply::ok(QStringLiteral("执行成功"));
    QJsonObject failed = BridgeReply::fail(QStringLiteral("执行失败"));
    const bool pageHolds = s_holder == UploadHolder::Page;
    // A refused or failed page cycle reports too; it releases only a batch the page holds.
    if (pageHolds)
        hold(UploadHolder::None);
    const SyncQueue::Batch held = pageHolds ? std::exchange(s_pageBatch, {}) : SyncQueue::Batch {};
    if (value.value(QStringLiteral("status")).toInt() != 200) {
        // A statement of the held batch that the cloud refused by name is counted as on every
        // upload road; once set aside, the page shows the cashier's notice.
        QString notice;
        if (SyncQueue::noteRefusal(held, value.value(QStringLiteral("errorSql")).toString(),
                value.value(QStringLiteral("msg")).toString(), &notice))
            failed.insert(QStringLiteral("notice"), notice);
        return failed;
    }

    // Only rows handed to the page can have been acknowledged by its upload.
    const qint64 acknowledged
        = qMin<qint64>(value.value(QStringLiteral("sqlLastId")).toVariant().toLongLong(), held.lastId);
    if (acknowledged <= 0)
        return done;
    if (!SyncQueue::acknowledge(acknowledged)) {
        Database::recordError(QStringLiteral("执行失败"), QStringLiteral("Stadium::syncSqlBack"), __LINE__);
        return failed;
    }
    return done;
}

QJsonObject Stadium::syncSqlLog(QJsonObject value)
{
    QLOG_INFO() << "syncSqlLog update type =  " + value.value(QStringLiteral("type")).toString()
                       + " error = " + value.value(QStringLiteral("error")).toString();
    return BridgeReply::ok(QStringLiteral("执行成功"));
}

QJsonObject Stadium::syncSqlAsideList(QJsonObject)
{
    QJsonArray rows;
    for (const SyncQueue::Aside &aside : SyncQueue::asides())
        rows.append(QJsonObject { { "id", aside.id }, { "time", aside.time }, { "table", aside.table },
            { "reason", aside.reason }, { "statement", aside.statement } });
    return BridgeReply::ok(QStringLiteral("查询成功"), rows);
}

QJsonObject Stadium::syncSqlResend(QJsonObject value)
{
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id) || id <= 0)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    TransactionScope tx("Stadium::syncSqlResend");
    if (!SyncQueue::sendAgain(id))
        return BridgeReply::fail(QStringLiteral("该数据已重新发送或不存在"));
    return CommittedReply::commitOnSuccess(
        tx, BridgeReply::ok(QStringLiteral("已重新加入同步")), QStringLiteral("重新发送失败"));
}

void Stadium::CloudSql()
{
    qDebug() << "Stadium::CloudSql";
    if (s_holder != UploadHolder::None)
        return;
    QElapsedTimer clock;
    clock.start();
    hold(UploadHolder::Native);

    const SyncQueue::Batch batch = SyncQueue::read(100);
    if (batch.statements.isEmpty()) {
        if (!batch.deferred)
            SyncQueue::resetIds();
        hold(UploadHolder::None);
        return;
    }
    const QString key = SyncQueue::key();
    if (key.isEmpty()) {
        hold(UploadHolder::None);
        return;
    }
    const QString text = batchText(batch.statements);
    QNetworkRequest request(QUrl(g_strCloudUrl + QStringLiteral("api/single/sync_new_data")));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = HttpMgr::FormBody(
        { { "querysql", text.toStdString() }, { "stadium_id", g_strStadiumId.toStdString() },
            { "sqlIds", QJsonDocument(idArray(batch.ids)).toJson(QJsonDocument::Compact).toStdString() },
            { "queueKey", key.toStdString() } });
    const auto uploaded = [batch, clock](const QJsonObject &reply, const HttpOutcome &outcome) {
        if (outcome.networkError != 0)
            qDebug() << "Stadium::CloudSql network error" << outcome.networkError << outcome.httpStatus
                     << "reply->error()";
        if (reply.value(QStringLiteral("status")).toInt() == 200) {
            QMutexLocker lock(&g_mutexSql);
            TransactionScope tx("Stadium::CloudSql");
            SyncQueue::acknowledge(batch.lastId);
            tx.commit();
        } else {
            qDebug() << reply.value(QStringLiteral("errorSql")) << reply.value(QStringLiteral("msg"))
                     << "errorSql api/single/sync_new_data";
            SyncQueue::noteRefusal(batch, reply.value(QStringLiteral("errorSql")).toString(),
                reply.value(QStringLiteral("msg")).toString());
        }
        hold(UploadHolder::None);
        qDebug() << clock.elapsed() << "ms"
                 << "Stadium::CloudSql";
    };
    // After a terminal's command (a refill from the staff app) the cashier's thread does not wait
    // for the cloud: the batch stays held until the answer comes, and is acknowledged then.
    if (WebsocketC::servingRemoteCommand()) {
        HttpMgr::AsyncRequest(request, &body, kCloudSqlTimeoutMs, uploaded);
        return;
    }
    HttpOutcome outcome;
    const QJsonObject reply = HttpMgr::BlockingRequest(request, &body, kCloudSqlTimeoutMs, outcome);
    uploaded(reply, outcome);
}

QJsonObject Stadium::reminderIntervalSetting(QJsonObject _oReqData)
{
    TransactionScope tx("Stadium::reminderIntervalSetting");
    const QJsonObject reply = ReminderIntervals::save(_oReqData);
    const QString failure = reply.value(QStringLiteral("message")).toString();
    const QJsonObject answered = CommittedReply::commitOnSuccess(tx, reply, failure);
    if (answered.value(QStringLiteral("status")).toInt() == 200)
        OrderMgr::GetInstance().initOrderVoiceRemind();
    return answered;
}

QJsonObject Stadium::qprRefundPayment(QJsonObject data)
{
    qDebug() << data << "_oReqData" << "Stadium::qprRefundPayment" << __LINE__;
    // The cloud learns when the result named no refund of ours or could not be stored.
    if (!PayMgr::GetInstance().SmartScreenRefundUpdate(data))
        return BridgeReply::fail(QStringLiteral("失败"));
    return BridgeReply::ok(QStringLiteral("成功"));
}
