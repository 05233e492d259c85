#pragma once

#include "tools/devcloud/HttpStandIn.h"

#include <QMap>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <mutex>

// Stand-ins of the Meituan and Douyin open platforms on loopback. Like the platforms, they
// recompute the sign of what arrives with the registration they were given and refuse a request
// whose sign does not match. Each can instead answer with an HTML error page, an empty body or
// status 500, as a platform's gateway does when it is in trouble.
class CouponPlatformStandIn
{
public:
    enum class Answer { Platform, Html, Empty, ServerError };

    bool start() { return m_server.start(); }
    // Scheme, host and port, no trailing "/" (as the configuration holds it).
    QString apiUrl() const;
    void setAnswer(Answer answer) { m_answer = answer; }

    // The fields (form or query) of the last request, as the platform decoded them.
    QMap<QString, QString> lastFields() const;
    QMap<QString, QString> lastHeaders() const;
    int requests() const { return m_requests; }

protected:
    // Answers per the chosen mode; true when the platform's own answer is wanted.
    bool answerOrFail(const httplib::Request &req, httplib::Response &res);

    HttpStandIn m_server;

private:
    std::atomic<Answer> m_answer { Answer::Platform };
    std::atomic<int> m_requests { 0 };
    mutable std::mutex m_mutex;
    QMap<QString, QString> m_lastFields;
    QMap<QString, QString> m_lastHeaders;
};

// Every form POST (business calls, token refresh): the sign is checked over all the other fields
// with the sign key, and the developer id must be the registered one. Accepted: {"code":
// "OP_SUCCESS", "msg": "成功", "data": {}}; refused: {"code": "OP_SIGN_FAILED", "msg": …}.
class MeituanStandIn : public CouponPlatformStandIn
{
public:
    MeituanStandIn(const QString &developerId, const QString &signKey);

private:
    QString m_developerId;
    QString m_signKey;
};

// GET "/auth-isv/": the authorisation page's sign is checked with the client secret.
// GET "/goodlife/.*": the "access-token" header must be the client token it was given.
// Accepted: {"data": {"error_code": 0, "description": "success"}}; refused: error_code 2190004
// (bad sign) or 2190008 (bad token).
class DouyinStandIn : public CouponPlatformStandIn
{
public:
    DouyinStandIn(const QString &clientSecret, const QString &clientToken);

private:
    QString m_clientSecret;
    QString m_clientToken;
};

// A port that accepts connections and never answers.
class SilentPort
{
public:
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString apiUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};
