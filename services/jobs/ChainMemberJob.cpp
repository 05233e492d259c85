/*
 * Posts one chain-store request to the cloud from the job's own thread and turns the outcome into
 * a signal. ChainMemberJob::run() holds the common course: prepare() once, then for each attempt a
 * new body(), the post and the wait, until a reply has status 200, the attempts run out or a lost
 * reply may not be repeated. The subclasses shape data for their path and announce the outcome in
 * report() or reportTimeout(), one of which is called per run. The data has to be set before
 * start(), since run() reads and changes it without a lock.
 */
#include "services/jobs/ChainMemberJob.h"

#include "app/state/globals.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUuid>

namespace {

QString stamp()
{
    return SystemClock::now().toString(TimeText::kLogStamp);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const char kRefillTimeoutText[] = "连锁店会员充值失败，网络请求超时，请检查网络";
const char kDeductTimeoutText[] = "连锁店会员扣款失败，网络请求超时，请检查网络";

} // namespace

void ChainMemberJob::run()
{
    const QString name = QLatin1String(jobName());
    qDebug() << stamp() << startText() << name;
    prepare();
    const auto manager = HttpMgr::GetThreadNetworkManager();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP

    QJsonObject reply;
    bool succeeded = false;
    for (int n = 0; n < kAttempts; ++n) {
        // Built before the log line, since body() may still add to data, and anew for each attempt
        // so that a deduction carries a current timestamp.
        const QByteArray payload = body();
        qDebug() << HttpMgr::RedactedForLog(data) << "data" << name;

        // path() has no leading slash, so g_strCloudUrl must end with one.
        QNetworkRequest request { QUrl(g_strCloudUrl + path()) };
        request.setRawHeader("Content-Type", contentType());
        request.setRawHeader("mitmeoutms", QByteArray::number(m_timeoutMs));
        request.setRawHeader("pcpequesttimestamp", QByteArray::number(SystemClock::currentMSecsSinceEpoch()));
        QNetworkReply *networkReply = manager->post(request, payload);
        HttpMgr::WaitForReply(networkReply, m_timeoutMs, QEventLoop::ExcludeUserInputEvents,
                              []() { qDebug() << "Request timed out"; });

        // The time-out aborts the reply, which shows as this error. With 3 attempts a lost reply
        // can be repeated at n = 0 and 1 and is reported at n = 2, so at the default 15000 ms the
        // waits add up to about 45 seconds.
        if (networkReply->error() == QNetworkReply::OperationCanceledError) {
            delete networkReply;
            if (mayRepeatAfterTimeout() && n + 1 < kAttempts) {
                // The request may have been applied; the repeat asks for its outcome.
                QLOG_ERROR() << name << "reply lost after" << m_timeoutMs << "ms, asking again";
                continue;
            }
            QJsonObject timeoutObject = BridgeReply::noAnswer(QNetworkReply::OperationCanceledError);
            QLOG_ERROR() << name << QString::fromUtf8(compact(timeoutObject));
            reportTimeout(timeoutObject);
            return;
        }
        // Other errors do not end the attempt: the body may still hold a JSON answer, and its
        // status alone decides.
        if (networkReply->error() != QNetworkReply::NoError)
            qDebug() << networkReply->errorString() << "reply->error()";

        const QString text = QString::fromUtf8(networkReply->readAll());
        delete networkReply;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isObject()) {
            reply = doc.object();
        } else {
            qDebug() << "String NULL" << text;
            // Drops the object of an earlier attempt, so that the report describes the last
            // answer, here an empty object.
            reply = QJsonObject();
        }
        qDebug() << reply << "jsonObject" << name;
        qDebug() << stamp() << endText() + QString::number(n) << name;

        // The status has to be a JSON number: the text "200" gives 0 from toInt() and counts as a
        // failure, which leads to the next attempt if one is left.
        succeeded = reply.contains(QStringLiteral("status"))
            && reply.value(QStringLiteral("status")).toInt() == 200;
        if (succeeded)
            break;
    }
    report(succeeded, reply);
}

QString ChainRefillMemberPending::startText() const
{
    return QStringLiteral("连锁店充值接口开始");
}
QString ChainRefillMemberPending::endText() const
{
    return QStringLiteral("连锁店充值接口结束");
}

QByteArray ChainRefillMemberPending::body()
{
    return compact(data);
}

bool ChainRefillMemberPending::mayRepeatAfterTimeout() const
{
    const QJsonValue key = data.value(QStringLiteral("order_id"));
    return key.isString() && !key.toString().isEmpty();
}

void ChainRefillMemberPending::reportTimeout(QJsonObject timeoutObject)
{
    timeoutObject.insert(QStringLiteral("msg"), QString::fromUtf8(kRefillTimeoutText));
    emit fail(timeoutObject);
}

void ChainRefillMemberPending::report(bool succeeded, QJsonObject reply)
{
    if (succeeded)
        emit succeed(reply);
    else
        emit fail(reply);
}

QString ChainRefillMemberPay::startText() const
{
    return QStringLiteral("连锁店充值接口开始");
}
QString ChainRefillMemberPay::endText() const
{
    return QStringLiteral("连锁店充值接口结束");
}

// Sends the inner object as text: {"data":{"a":1}} becomes {"data":"{\"a\":1}"}. A value that is
// already text stays as it is.
void ChainRefillMemberPay::prepare()
{
    const QJsonValue inner = data.value(QStringLiteral("data"));
    if (inner.isObject())
        data.insert(QStringLiteral("data"), QString::fromUtf8(compact(inner.toObject())));
}

QByteArray ChainRefillMemberPay::body()
{
    return compact(data);
}

bool ChainRefillMemberPay::mayRepeatAfterTimeout() const
{
    return !data.value(QStringLiteral("trade_no")).toString().isEmpty();
}

void ChainRefillMemberPay::reportTimeout(QJsonObject timeoutObject)
{
    timeoutObject.insert(QStringLiteral("msg"), QString::fromUtf8(kRefillTimeoutText));
    emit fail(timeoutObject);
}

void ChainRefillMemberPay::report(bool succeeded, QJsonObject reply)
{
    if (!succeeded) {
        emit fail(reply);
        return;
    }
    // Undoes on the reply what prepare() did on the request: text under data.data becomes an
    // object again, or an empty one when it does not parse. Qt's JSON values are copies, hence the
    // two inserts.
    QJsonObject outer = reply.value(QStringLiteral("data")).toObject();
    const QJsonValue inner = outer.value(QStringLiteral("data"));
    if (inner.isString()) {
        outer.insert(QStringLiteral("data"), QJsonDocument::fromJson(inner.toString().toUtf8()).object());
        reply.insert(QStringLiteral("data"), outer);
    }
    emit succeed(reply);
}

QString ChainStoresDeductMembershipBalances::startText() const
{
    return QStringLiteral("连锁店扣款接口开始");
}
QString ChainStoresDeductMembershipBalances::endText() const
{
    return QStringLiteral("连锁店扣款接口结束");
}

void ChainStoresDeductMembershipBalances::prepare()
{
    // The order and phone number are for the receiver of the outcome; they are taken out since
    // body() sends the whole of data. Going through QVariant accepts both 12 and "12".
    m_orderId = data.value(QStringLiteral("order_id")).toVariant().toInt();
    m_tel = data.value(QStringLiteral("tel")).toString();
    data.remove(QStringLiteral("order_id"));
    data.remove(QStringLiteral("tel"));
    // Made here and not in body(), which runs per attempt: a new key on a repeat would pass for a
    // new deduction.
    m_requestKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray ChainStoresDeductMembershipBalances::body()
{
    QJsonObject record = data.value(QStringLiteral("0")).toObject();
    record.insert(QStringLiteral("timeout"), timeoutMs());
    record.insert(QStringLiteral("type"), 2);
    record.insert(QStringLiteral("timestamp"), QString::number(SystemClock::currentMSecsSinceEpoch()));
    record.insert(QStringLiteral("request_key"), m_requestKey);
    data.insert(QStringLiteral("0"), record);
    // Each card's deduction is keyed too, the same on every attempt: the home venue takes the
    // money once however often the request reaches it.
    for (int i = 1; data.value(QString::number(i)).isObject(); ++i) {
        // Entries have to be numbered from 1 without a gap, as the loop stops at the first number
        // missing.
        QJsonObject entry = data.value(QString::number(i)).toObject();
        entry.insert(QStringLiteral("request_key"), m_requestKey + QLatin1Char('-') + QString::number(i));
        data.insert(QString::number(i), entry);
    }
    // Fully percent-encoded: the statements inside carry '&', '=', '%' and '+' of their own.
    return HttpMgr::FormBody({ { "sqlarray", compact(data).toStdString() } });
}

void ChainStoresDeductMembershipBalances::reportTimeout(QJsonObject timeoutObject)
{
    timeoutObject.insert(QStringLiteral("msg"), QString::fromUtf8(kDeductTimeoutText));
    timeoutObject.insert(QStringLiteral("order_id"), m_orderId);
    timeoutObject.insert(QStringLiteral("tel"), m_tel);
    emit deductFail(timeoutObject);
}

void ChainStoresDeductMembershipBalances::report(bool succeeded, QJsonObject reply)
{
    if (succeeded) {
        reply.insert(QStringLiteral("order_id"), m_orderId);
        reply.insert(QStringLiteral("tel"), m_tel);
        emit deductSucceed(reply);
        return;
    }
    // Empty when the last answer was not a JSON object; the receiver then still finds a status and
    // a text.
    if (reply.isEmpty()) {
        reply.insert(QStringLiteral("status"), 502);
        reply.insert(QStringLiteral("msg"), QStringLiteral("连锁店会员扣款失败，请检查网络"));
    }
    reply.insert(QStringLiteral("message"), QStringLiteral("连锁店会员扣款失败"));
    reply.insert(QStringLiteral("order_id"), m_orderId);
    reply.insert(QStringLiteral("tel"), m_tel);
    emit deductFail(reply);
}
