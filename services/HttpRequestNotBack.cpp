/*
 * Posts a prepared form body from a pool thread and logs the outcome; setData() has to come before
 * the object is queued, since run() reads both fields without a lock.
 */
#include "services/HttpRequestNotBack.h"

#include "app/state/globals.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

void HttpRequestNotBack::setData(QString url, QByteArray body)
{
    this->url = std::move(url);
    this->body = std::move(body);
}

void HttpRequestNotBack::run()
{
    QNetworkRequest request { QUrl(url) };
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    HttpOutcome outcome;
    const int timeoutMs = HttpMgr::RequestTimeoutMs();
    const QJsonObject answer = HttpMgr::BlockingRequest(request, &body, timeoutMs, outcome);
    // 0 means no error; the cast makes the log show the enum's name instead of a bare number.
    if (outcome.networkError != 0)
        qDebug() << QNetworkReply::NetworkError(outcome.networkError) << "reply->error()";
    qDebug() << answer << "jsonObject"
             << "HttpRequestNotBack::run";
}
