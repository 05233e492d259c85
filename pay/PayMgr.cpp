#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "services/NetMgr.h"
#include "services/ProcessLog.h"
#include "services/RSAWrapperMgr.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace {

const char *const kNoAnswerText = "网络异常，请检查网络或稍后再试。";

QJsonObject localAnswer(int code, const QString &message)
{
    return QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } };
}

// Blocking senders: no answer at all becomes the local -1 answer.
QJsonObject answered(QJsonObject answer)
{
    if (answer.isEmpty()) {
        answer.insert(QStringLiteral("code"), PayMgr::kNoAnswer);
        answer.insert(QStringLiteral("message"), QString::fromUtf8(kNoAnswerText));
    }
    return answer;
}

} // namespace

void PayMgr::fill(QJsonObject &reply, const QJsonObject &part)
{
    for (auto it = part.begin(); it != part.end(); ++it)
        reply.insert(it.key(), it.value());
}

PayMgr::PayMgr()
    : m_account(std::make_shared<PayAccountInfo>())
{
    // The environment's base; the network check follows it through g_strServiceUrl.
    WebPayUrl::rebase(ApiEndpoints::paymentBase(g_nServerUsed));
    m_netWasOnline = true;
    TimerMgr &timers = TimerMgr::GetInstance();
    timers.addTimer(
        "CheckNetOnline", kCheckNetIntervalMs,
        [this](const TimerParams &) {
            checkNetOnline();
            return false;
        },
        TimerParams());
    timers.startTimer("CheckNetOnline");
    // Nothing here asks the service: a command that needs this object meanwhile must find it
    // made. Start-up loads the account with InitPayMgr once it is made.
}

void PayMgr::reset()
{
    *m_account = PayAccountInfo();
    m_services.clear();
    m_netWasOnline = true;
    // Polls of an earlier account would go on asking the next service about their ids.
    for (const auto &poll : m_polls)
        TimerMgr::GetInstance().stopTimer(poll.first);
    m_polls.clear();
}

bool PayMgr::hasAccount() const
{
    return !m_account->accountId.empty() && !m_account->privateKey.empty();
}

int PayMgr::serviceStatus(const std::string &service) const
{
    const auto it = m_services.find(service);
    return it == m_services.end() ? 0 : it->second.status;
}

// ---- start-up and the network -------------------------------------------------------------

void PayMgr::InitPayMgr()
{
    if (g_strStadiumId.toLongLong() == 0)
        return;
    // A network change seen while the service has not answered yet starts no second load.
    if (m_initRunning)
        return;
    m_initRunning = true;
    const auto begin = std::chrono::steady_clock::now();
    QLOG_INFO() << "Start Init PayManager";
    // The account and its known services come from the file: payments and refunds can be asked
    // at once. What the service says of them is asked apart and taken in when it answers.
    loadPayAccount();
    loadKnownServices();
    if (hasAccount()) {
        askPayConfig();
        askAccountInfo();
    } else {
        m_initRunning = false;
    }
    // Open payments and refunds are settled with the service; the answers arrive later.
    loadOrderTransactions();
    loadRefundRecords();
    // The cloud's WeChat payments are settled with the cloud, account or not, once start-up is over.
    if (const auto &recheck = completion().recheckCloudPayments)
        QTimer::singleShot(0, [recheck] { recheck(); });
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
              .count();
    QLOG_INFO() << "InitPayMgr Time { " << qint64(elapsed) << " } ms";
    QLOG_INFO() << "End Init PayManager";
}

void PayMgr::checkNetOnline()
{
    onNetworkState(NetMgr::GetInstance().m_bOnline.load());
}

void PayMgr::onNetworkState(bool online)
{
    const bool cameBack = online && !m_netWasOnline;
    m_netWasOnline = online;
    if (cameBack)
        InitPayMgr();
}

// ---- the envelope -------------------------------------------------------------------------

QByteArray PayMgr::canonicalText(const QJsonObject &signedObject)
{
    // QJsonObject keeps its keys sorted, at every level: the compact text is the canonical one.
    return QJsonDocument(signedObject).toJson(QJsonDocument::Compact);
}

std::string PayMgr::sign(const QJsonObject &signedObject)
{
    if (!hasAccount()) {
        qDebug() << "Pay Account Info is nullptr";
        return {};
    }
    const QByteArray text = canonicalText(signedObject);
    qDebug().noquote() << "Sign: "
                       << QJsonDocument(HttpMgr::RedactedForLog(signedObject)).toJson(QJsonDocument::Compact);
    const std::string signature = RSAWrapperMgr::GetInstance().signSha256Base64(
        text.toStdString(), m_account->privateKey, kDigestNid);
    qDebug().noquote() << "Sign: " << QString::fromStdString(signature);
    return signature;
}

bool PayMgr::envelope(
    const std::string &url, const QJsonObject &params, HttpTextMap &headers, QJsonObject &refusal)
{
    // Nothing goes out unsigned, and nothing in clear: the account's key travels at registration
    // and every answer decides about money.
    if (!hasAccount()) {
        refusal = localAnswer(kRefusedLocally, QStringLiteral("账户未注册"));
        return false;
    }
    if (QUrl(QString::fromStdString(url)).scheme() != QLatin1String("https")) {
        QLOG_ERROR() << "PayMgr: not sent, the payment service address is not https:"
                     << QString::fromStdString(url);
        refusal = localAnswer(kRefusedLocally, QStringLiteral("支付服务地址不安全，请求未发送"));
        return false;
    }
    const QString timestamp = QString::number(SystemClock::currentSecsSinceEpoch());
    const std::optional<qint64> nonce = SnowflakeGuidMgr::GetInstance().tryNextId();
    if (!nonce) {
        refusal = localAnswer(kRefusedLocally, QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage));
        return false;
    }
    const QString account = QString::fromStdString(m_account->accountId);
    const QString version = QString::number(g_nAppVersion);
    const QString nonceText = QString::number(*nonce);
    QJsonObject signedObject { { QStringLiteral("account"), account },
        { QStringLiteral("timestamp"), timestamp }, { QStringLiteral("version"), version },
        { QStringLiteral("nonce"), nonceText } };
    if (!params.isEmpty())
        signedObject.insert(QStringLiteral("body"), params);
    const std::string signature = sign(signedObject);
    if (signature.empty()) {
        refusal = localAnswer(kRefusedLocally, QStringLiteral("签名失败，请求未发送"));
        return false;
    }
    headers = { { "account", account.toStdString() }, { "timestamp", timestamp.toStdString() },
        { "version", version.toStdString() }, { "nonce", nonceText.toStdString() }, { "sign", signature } };
    return true;
}

QJsonObject PayMgr::GetPayToWeb(const std::string &url, const QJsonObject &params)
{
    qDebug() << "GetPayToWeb: " << HttpMgr::RedactedForLog(params);
    HttpTextMap headers;
    QJsonObject refusal;
    if (!envelope(url, params, headers, refusal))
        return refusal;
    HttpMgr &http = HttpMgr::GetInstance();
    HttpTextMap query;
    http.JsonObjectToMap(params, query);
    return answered(http.SyncGetRequest(url, headers, query));
}

QJsonObject PayMgr::PostPayToWeb(const std::string &url, const QJsonObject &params)
{
    qDebug() << "PayMgr::PostPayToWeb" << __LINE__;
    HttpTextMap headers;
    QJsonObject refusal;
    if (!envelope(url, params, headers, refusal))
        return refusal;
    qDebug() << "PayMgr::PostPayToWeb" << __LINE__;
    const QJsonObject answer = answered(HttpMgr::GetInstance().SyncPostToWeb(url, headers, params));
    qDebug() << "PayMgr::PostPayToWeb" << __LINE__;
    return answer;
}

void PayMgr::AsyncGetPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler)
{
    qDebug() << "AsyncGetPayToWeb: " << HttpMgr::RedactedForLog(params);
    HttpTextMap headers;
    QJsonObject refusal;
    if (!envelope(url, params, headers, refusal)) {
        QLOG_ERROR() << "PayMgr::AsyncGetPayToWeb not sent:"
                     << refusal.value(QStringLiteral("message")).toString();
        return;
    }
    HttpMgr &http = HttpMgr::GetInstance();
    HttpTextMap query;
    http.JsonObjectToMap(params, query);
    http.ASyncGetRequest(url, headers, query, std::move(handler));
}

void PayMgr::AskPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler)
{
    qDebug() << "AskPayToWeb: " << HttpMgr::RedactedForLog(params);
    HttpTextMap headers;
    QJsonObject refusal;
    if (!envelope(url, params, headers, refusal)) {
        // Told on a later turn, as an answer would be.
        QTimer::singleShot(0, [handler, refusal] { handler(refusal); });
        return;
    }
    HttpMgr &http = HttpMgr::GetInstance();
    HttpTextMap query;
    http.JsonObjectToMap(params, query);
    http.ASyncGetAnswer(url, headers, query, [handler](QJsonObject answer) { handler(answered(answer)); });
}

void PayMgr::AskPostPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler)
{
    HttpTextMap headers;
    QJsonObject refusal;
    if (!envelope(url, params, headers, refusal)) {
        // Told on a later turn, as an answer would be.
        QTimer::singleShot(0, [handler, refusal] { handler(refusal); });
        return;
    }
    HttpMgr::GetInstance().AsyncPostAnswer(
        url, headers, params, [handler](QJsonObject answer) { handler(answered(answer)); });
}

void PayMgr::AsyncPostPayToWeb(const std::string &url, const QJsonObject &params, HttpCallback handler)
{
    HttpTextMap headers;
    QJsonObject refusal;
    if (!envelope(url, params, headers, refusal)) {
        QLOG_ERROR() << "PayMgr::AsyncPostPayToWeb not sent:"
                     << refusal.value(QStringLiteral("message")).toString();
        return;
    }
    HttpMgr::GetInstance().AsyncPostBodyToWeb(url, headers, params, std::move(handler));
}
