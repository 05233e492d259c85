#include "services/CTAVHttpUtils.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/CloudAddress.h"
#include "services/HttpMgr.h"
#include "services/ProcessLog.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

int timeoutMs()
{
    return g_httpGetTimeoutMs > 0 ? g_httpGetTimeoutMs : 3000;
}

// Waits for the reply, aborting it at the time-out.
void waitFor(QNetworkReply *reply, QEventLoop::ProcessEventsFlags flags)
{
    HttpMgr::WaitForReply(reply, timeoutMs(), flags, []() { qDebug() << "Request timed out"; });
}

void handleReply(QNetworkReply *reply, bool isGet, const HttpReplyCallback &callback)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        QLOG_INFO() << "Http请求状态码 = " << status.toInt();
    }
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    QLOG_INFO() << "Http请求响应源语=" << reason;
    const QByteArray raw = reply->readAll();
    const QJsonObject body = QJsonDocument::fromJson(raw).object();
    if (reply->error() != QNetworkReply::NoError) {
        if (isGet) {
            QLOG_ERROR() << "网络请求发生异常";
        }
        callback(status.toInt(), -1, reason, body);
    } else {
        const int code = body.value("code").toInt();
        const QString message = body.value("message").toString();
        if (!isGet) {
            QLOG_INFO() << "IP地址：" << body.value("ip").toString() << " code：" << code << " message："
                        << message;
        }
        callback(status.toInt(), code, message, body);
        if (isGet) {
            QLOG_DEBUG() << "输出网络请求的整体响应结果：" << QString::fromUtf8(raw);
        }
    }
    reply->deleteLater();
}

QNetworkRequest jsonRequest(const QString &url, const QMap<QString, QString> &headers)
{
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=UTF-8");
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return request;
}

} // namespace

CTAVHttpUtils *CTAVHttpUtils::GetInstance()
{
    static CTAVHttpUtils instance;
    return &instance;
}

void CTAVHttpUtils::Get(const QString &url, const QMap<QString, QString> &headers, HttpReplyCallback callback)
{
    QNetworkReply *reply = HttpMgr::GetThreadNetworkManager()->get(jsonRequest(url, headers));
    waitFor(reply, QEventLoop::AllEvents);
    handleReply(reply, true, callback);
}

void CTAVHttpUtils::PostJson(const QString &url, const QMap<QString, QString> &params,
    const QMap<QString, QString> &headers, HttpReplyCallback callback)
{
    QJsonObject body;
    for (auto it = params.begin(); it != params.end(); ++it)
        body.insert(it.key(), it.value());
    QNetworkReply *reply = HttpMgr::GetThreadNetworkManager()->post(
        jsonRequest(url, headers), QJsonDocument(body).toJson(QJsonDocument::Compact));
    waitFor(reply, QEventLoop::AllEvents);
    handleReply(reply, false, callback);
}

int CTAVHttpUtils::DownloadFile(const QString &url, const QString &savePath)
{
    QNetworkReply *reply = HttpMgr::GetThreadNetworkManager()->get(QNetworkRequest { QUrl(url) });
    waitFor(reply, QEventLoop::AllEvents);
    int result = -1;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        QFile file(savePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(reply->readAll());
            result = 0;
        } else {
            result = -2;
        }
    }
    reply->deleteLater();
    return result;
}

int CTAVHttpUtils::PostSql(const QString &sql, const QString &stadiumId, QJsonObject *answer, qint64 queueId,
    const QString &queueKey)
{
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    const QJsonObject environment{
        {"cloudScheme", ini.value(QStringLiteral("ENV_TEST"), QStringLiteral("cloudScheme")).toString()},
        {"cloudHost", ini.value(QStringLiteral("ENV_TEST"), QStringLiteral("cloudHost")).toString()}};
    QNetworkRequest request{QUrl(CloudAddress::base(environment) + QStringLiteral("/api/single/sync_new_data"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    HttpTextMap fields { { "querysql", sql.toStdString() }, { "stadium_id", stadiumId.toStdString() },
        { "newType", "1" } };
    if (queueId > 0 && !queueKey.isEmpty()) {
        fields["sqlIds"] = "[" + std::to_string(queueId) + "]";
        fields["queueKey"] = queueKey.toStdString();
    }
    const QByteArray body = HttpMgr::FormBody(fields);
    HttpOutcome outcome;
    const QJsonObject reply = HttpMgr::BlockingRequest(request, &body, timeoutMs(), outcome);
    if (answer)
        *answer = reply;
    if (outcome.networkError != 0)
        return outcome.networkError;
    const int status = reply.value("status").toInt();
    return status == 200 ? -1 : status;
}
