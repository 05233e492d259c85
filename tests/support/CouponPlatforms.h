#pragma once

#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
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
//
// GET "/general/auth" (the merchant authorisation page) checks the page's sign the same way.
// "/oauth/refresh" answers {"code": 0, "data": the next grant} when the refresh token is the one
// it holds (and then holds the new one), else {"code": 1001}. "/ddzh/tuangou/deal/queryshopdeal"
// pages the deals it was given by the biz's 1-based "offset" and "limit"; one page can be made
// to answer an HTML error.
class MeituanStandIn : public CouponPlatformStandIn
{
public:
    MeituanStandIn(const QString &developerId, const QString &signKey);
    // The server's handlers read this object's members: it stops before they go.
    ~MeituanStandIn() { m_server.stop(); }

    void setRefreshToken(const QString &token);
    // The grant the next good refresh hands out ("accessToken", "refreshToken", "expireIn",
    // "opBizCode").
    void setNextGrant(const QJsonObject &grant);
    void setDeals(const QJsonArray &deals);
    // The deal page (1-based, by request order of offsets) that fails; 0 for none.
    void setFailingDealPage(int page);
    int dealRequests() const { return m_dealRequests; }

    // Receipts: prepare, consume, reverse and getconsumed (a unit's state: "status" 1 used up, 2
    // not; 1008 for a code it does not know) (before any is added, these answer like every other
    // signed call). A consume carries a request id: a repeat of an
    // id already served answers the first outcome and uses nothing more. An order of `units`
    // units answers "receiptCode" code, code_1, code_2 … for its units.
    void addReceipt(
        const QString &code, qint64 dealId, qint64 dealGroupId, int units, const QString &title = "团购");
    // Units of the code used up now (consumed and not reversed); consumes that used something.
    int unitsUsed(const QString &code) const;
    int consumes(const QString &code) const;
    // The next consume is carried out but its answer comes after `ms` (a reply lost to a time-out).
    void delayNextConsume(int ms) { m_consumeDelayMs = ms; }
    // The same for the next reversal.
    void delayNextReverse(int ms) { m_reverseDelayMs = ms; }
    // While held, the answers of prepare and consume wait (what is asked is carried out first);
    // a time-out of the program's meanwhile is an answer that never came.
    void holdReceiptAnswers(bool held) { m_held = held; }

private:
    bool signedRequest() const;
    QJsonObject receiptAnswer(const QString &path, const QJsonObject &biz);

    struct Receipt
    {
        qint64 dealId = 0;
        qint64 dealGroupId = 0;
        int units = 0;
        QString title;
        QStringList used; // receipt codes of the units used
        int consumes = 0;
    };
    QMap<QString, Receipt> m_receipts;
    QMap<QString, QJsonObject> m_servedRequests; // request id → first answer
    std::atomic<int> m_consumeDelayMs { 0 };
    std::atomic<int> m_reverseDelayMs { 0 };
    std::atomic<bool> m_held { false };

    QString m_developerId;
    QString m_signKey;
    mutable std::mutex m_dataMutex;
    QString m_refreshToken;
    QJsonObject m_nextGrant;
    QJsonArray m_deals;
    int m_failingDealPage = 0;
    std::atomic<int> m_dealRequests { 0 };
};

// GET "/auth-isv/": the authorisation page's sign is checked with the client secret.
// GET "/goodlife/.*": the "access-token" header must be the client token it was given.
// Accepted: {"data": {"error_code": 0, "description": "success"}}; refused: error_code 2190004
// (bad sign) or 2190008 (bad token).
//
// POST "/oauth/client_token/" hands out the client token for the client secret it was given.
// "/goodlife/v1/shop/poi/query/" lists the shops given; "/goodlife/v1/goods/product/online/query/"
// pages the products given by "cursor" (the index of the first) and "count", "next_cursor" the
// index after the page, or always the same cursor when asked to repeat it.
// "/goodlife/v1/goods/product/online/get/" answers the given product of "product_ids".
// "/goodlife/v1/fulfilment/certificate/get/" tells of one certificate ("encrypted_code") whether
// it is used and by which verify.
class DouyinStandIn : public CouponPlatformStandIn
{
public:
    DouyinStandIn(const QString &clientSecret, const QString &clientToken);
    // The server's handlers read this object's members (a held answer goes on after it is let
    // go): it stops before they go.
    ~DouyinStandIn() { m_server.stop(); }

    void setShops(const QJsonArray &pois);
    void setProducts(const QJsonArray &products);

    // A code holding certificates of one sku (before any is added, prepare answers like every other
    // business call): prepare lists those not used, with a one-time
    // verify token; verify uses them; cancel gives one back. `windowStart`, `windowEnd` go into
    // "certificates_v2" (0: left out). A short link "/s/<code>" on this host leads to the code.
    void addCode(const QString &code, const QString &skuId, int certificates, int payCents, int originCents,
        qint64 windowStart = 0, qint64 windowEnd = 0);
    int certificatesUsed(const QString &code) const;
    // The next verify is carried out but its answer comes after `ms` (a reply lost to a time-out).
    void delayNextVerify(int ms) { m_verifyDelayMs = ms; }
    // The same for the next cancel.
    void delayNextCancel(int ms) { m_cancelDelayMs = ms; }
    int verifies() const { return m_verifies; }
    int prepares() const { return m_prepares; }
    // While held, the answers of prepare (or verify) wait (a verify is carried out first); a
    // time-out of the program's meanwhile is an answer that never came.
    enum class Held { None, Prepare, Verify };
    void holdAnswers(Held held) { m_held = held; }
    void setRepeatingCursor(bool repeating) { m_repeatingCursor = repeating; }
    int productRequests() const { return m_productRequests; }

private:
    QString m_clientSecret;
    QString m_clientToken;
    mutable std::mutex m_dataMutex;
    QJsonArray m_shops;
    QJsonArray m_products;
    std::atomic<bool> m_repeatingCursor { false };
    std::atomic<int> m_productRequests { 0 };

    struct Certificate
    {
        QString code;
        QString encrypted;
        QString skuId;
        int payCents = 0;
        int originCents = 0;
        qint64 start = 0;
        qint64 end = 0;
        QString verifyId; // empty while not used
    };
    QList<Certificate> m_certificates;
    QMap<QString, QString> m_verifyTokens; // one-time token → code
    std::atomic<int> m_verifies { 0 };
    std::atomic<int> m_verifyDelayMs { 0 };
    std::atomic<int> m_cancelDelayMs { 0 };
    std::atomic<int> m_prepares { 0 };
    std::atomic<Held> m_held { Held::None };
    int m_nextVerify = 0;
};

// The cloud's relay of the platforms' authorisation results, keyed by the state (Meituan) or key
// (Douyin) the program sends: a poll answers {"status": 200, "data": {}} until the result is
// armed and the empty answers asked for are used up, then {"status": 200, "data": result}.
// Also takes the chain group's relayed binding (a form POST) and the relay's clearing requests.
class PlatformRelayCloud
{
public:
    PlatformRelayCloud();
    // The server's handlers read this object's members: it stops before they go.
    ~PlatformRelayCloud() { m_server.stop(); }
    bool start() { return m_server.start(); }
    // g_strWebUrl and g_strCloudUrl of the program ("http://127.0.0.1:<port>" and ".../").
    QString webUrl() const;
    QString cloudUrl() const { return m_server.baseUrl(); }

    void armMeituan(const QJsonObject &result, int emptyAnswersFirst);
    void armDouyin(const QJsonObject &content, int emptyAnswersFirst);

    // Every request's path with its query, in order.
    QStringList requests() const;
    int polls(const QString &path) const;
    QStringList statesSeen() const;
    // The fields of the last chain-group relay; empty when none came.
    QMap<QString, QString> relayedBinding() const;

private:
    HttpStandIn m_server;
    mutable std::mutex m_mutex;
    QJsonObject m_meituan;
    QJsonObject m_douyin;
    int m_meituanEmpty = 0;
    int m_douyinEmpty = 0;
    QStringList m_requests;
    QStringList m_states;
    QMap<QString, QString> m_relayed;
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
