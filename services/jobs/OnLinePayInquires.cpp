#include "services/jobs/OnLinePayInquires.h"

#include "app/state/globals.h"
#include "services/CloudAddress.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The cloud's base ends in "/" as configured; the path is joined without doubling it.
QString payOrderAddress()
{
    return CloudAddress::join(g_strCloudUrl, QStringLiteral("/api/wechat/getPayOrder"));
}

} // namespace

QJsonObject OnLinePayInquires::reshape(const QJsonObject &answer)
{
    QJsonObject result = answer;
    const QJsonValue data = answer.value(QStringLiteral("data"));
    result.insert(QStringLiteral("order_id"),
        data.isObject() ? data.toObject().value(QStringLiteral("order_id")).toString() : QString());
    // Only a number counts: a text "200" is no status.
    const QJsonValue status = answer.value(QStringLiteral("status"));
    result.insert(QStringLiteral("status"), status.isDouble() ? status.toInt() : 0);
    result.insert(QStringLiteral("message"), answer.value(QStringLiteral("msg")).toString());
    return result;
}

void OnLinePayInquires::run()
{
    qDebug() << "生成线程的地址：" << QThread::currentThread();
    QNetworkRequest request { QUrl(payOrderAddress()) };
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The order id fully percent-encoded: '&', '=' or '+' in it must reach the cloud as they are.
    const QByteArray body = HttpMgr::FormBody({ { "order_id", m_orderId.toStdString() } });
    HttpOutcome outcome;
    const QJsonObject answer = HttpMgr::BlockingRequest(
        request, &body, m_timeoutMs > 0 ? m_timeoutMs : HttpMgr::RequestTimeoutMs(), outcome);
    if (outcome.networkError != 0)
        qDebug() << outcome.networkError << "reply->error()";
    emit accomplish(reshape(answer));
}
