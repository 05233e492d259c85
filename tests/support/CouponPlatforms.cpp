#include "support/CouponPlatforms.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <thread>

namespace {

// The platforms' own reading of a sign: sorted names, trimmed values, empty ones left out.
QString platformSign(const QMap<QString, QString> &fields, const QString &start, bool pairs,
    QCryptographicHash::Algorithm algorithm)
{
    // QMap iterates in key order, which gives the sorting. With start "S" and the fields b=" 2 ",
    // a="1", c="", the text becomes "S&a=1&b=2" when pairs is set and "Sa1b2" when it is not.
    QString text = start;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // The sign cannot be part of the text it is computed from, so it is passed over along with
        // blank values.
        if (it.key() == QLatin1String("sign") || it.value().trimmed().isEmpty())
            continue;
        // The two-argument arg() fills both places in one pass, so a value that itself contains
        // "%1" is not taken for a placeholder.
        text += pairs ? QStringLiteral("&%1=%2").arg(it.key(), it.value().trimmed())
                      : it.key() + it.value().trimmed();
    }
    // The whole text is trimmed once more before hashing, which matters when the start string has
    // blanks at its outer ends. The hex digits are lower case, and callers compare them exactly.
    return QString::fromLatin1(QCryptographicHash::hash(text.trimmed().toUtf8(), algorithm).toHex());
}

// Leaves the HTTP status alone: a refusal by the platform travels as a code inside the JSON, so
// the program has to read the body to see it.
void answerJson(httplib::Response &res, const QJsonObject &object)
{
    res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// The envelope with error_code and description inside "data", where 0 means success; handlers with
// more to return build the same shape themselves.
QJsonObject douyinData(int errorCode, const QString &description)
{
    return { { "data", QJsonObject { { "error_code", errorCode }, { "description", description } } } };
}

} // namespace

QString CouponPlatformStandIn::apiUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

// Returns a copy taken under the lock, so the caller can go on reading it while the next request
// replaces the original. It must not be called with m_mutex already held, because std::mutex is
// not recursive.
QMap<QString, QString> CouponPlatformStandIn::lastFields() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFields;
}

QMap<QString, QString> CouponPlatformStandIn::lastHeaders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastHeaders;
}

// Returns true when the handler should go on to its own answer, and false when a fault has already
// been written to res and the handler must return at once. The request is recorded and counted in
// both cases, so a test can inspect what was sent even when the answer was a fault.
bool CouponPlatformStandIn::answerOrFail(const httplib::Request &req, httplib::Response &res)
{
    {
        // The block ends the lock before the handler continues, since handlers call lastFields(),
        // which takes the same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clearing first keeps fields of an earlier request from being mixed into this one, which
        // would also spoil the sign check.
        m_lastFields.clear();
        for (const auto &param : req.params) {
            // Parameters without a name are dropped. When a name is repeated, the last value read
            // replaces the earlier ones.
            if (!param.first.empty())
                m_lastFields.insert(
                    QString::fromStdString(param.first), QString::fromStdString(param.second));
        }
        m_lastHeaders.clear();
        // HTTP header names are case-insensitive, so they are stored in lower case and have to be
        // looked up that way, for example as "access-token".
        for (const auto &header : req.headers)
            m_lastHeaders.insert(
                QString::fromStdString(header.first).toLower(), QString::fromStdString(header.second));
    }
    ++m_requests;
    switch (m_answer.load()) {
    case Answer::Html:
        // The status is a success although the body is an HTML error page, so a caller that looks
        // at the status alone would miss the failure.
        res.status = 200;
        res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        return false;
    case Answer::Empty:
        // A successful status with no body at all, which is not valid JSON either.
        res.status = 200;
        res.set_content("", "application/json");
        return false;
    case Answer::ServerError:
        res.status = 500;
        res.set_content(R"({"code":"OP_SYSTEM_ERROR"})", "application/json");
        return false;
    case Answer::Platform:
        break;
    }
    return true;
}

// Registers the routes from the specific to the general: httplib takes the first pattern that
// matches, so the "/.*" route has to stay last or it would swallow later form posts.
MeituanStandIn::MeituanStandIn(const QString &developerId, const QString &signKey)
    : m_developerId(developerId)
    , m_signKey(signKey)
{
    m_server.get("/general/auth", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        answerJson(res,
            signedRequest() ? QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "授权页" } }
                            : QJsonObject { { "code", "OP_SIGN_FAILED" }, { "msg", "签名验证失败" } });
    });
    m_server.postForm("/oauth/refresh", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        if (!signedRequest()) {
            answerJson(res, QJsonObject { { "code", 1002 }, { "msg", "签名验证失败" } });
            return;
        }
        // lastFields() takes m_mutex while m_dataMutex is held. That order cannot deadlock because
        // answerOrFail() has released m_mutex and does not take m_dataMutex.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        // An empty stored token refuses every refresh, even one that sends an empty token, so a
        // test has to call setRefreshToken() first.
        if (lastFields().value("refreshToken") != m_refreshToken || m_refreshToken.isEmpty()) {
            answerJson(res, QJsonObject { { "code", 1001 }, { "msg", "refreshToken无效" } });
            return;
        }
        // A refresh replaces the accepted token by the one in the grant. With "R1" stored and a
        // grant carrying "R2", a call with "R1" succeeds once, and repeating it is answered with
        // 1001.
        m_refreshToken = m_nextGrant.value("refreshToken").toString();
        answerJson(res, QJsonObject { { "code", 0 }, { "msg", "成功" }, { "data", m_nextGrant } });
    });
    m_server.postForm(
        "/ddzh/tuangou/deal/queryshopdeal", [this](const httplib::Request &req, httplib::Response &res) {
            // Numbers the requests from 1 by arrival, not by offset, so asking again for the same
            // page counts as the next request.
            const int request = ++m_dealRequests;
            {
                std::lock_guard<std::mutex> lock(m_dataMutex);
                // Checked before answerOrFail(), so the failing request appears neither in
                // lastFields() nor in the request count. With a failing page of 2, the first
                // request is served, the second gets HTML and the third is served again.
                if (request == m_failingDealPage) {
                    res.status = 200;
                    res.set_content("<html>busy</html>", "text/html");
                    return;
                }
            }
            if (!answerOrFail(req, res))
                return;
            if (!signedRequest()) {
                answerJson(res, QJsonObject { { "code", "OP_SIGN_FAILED" }, { "msg", "签名验证失败" } });
                return;
            }
            // The business parameters arrive as JSON text within the single form field "biz". Text
            // that does not parse yields an empty object, and its numbers then read as 0.
            const QJsonObject biz = QJsonDocument::fromJson(lastFields().value("biz").toUtf8()).object();
            const int offset = biz.value("offset").toInt();
            const int limit = biz.value("limit").toInt();
            QJsonArray page;
            std::lock_guard<std::mutex> lock(m_dataMutex);
            // The offset counts from 1. With five deals, offset 3 and limit 2, the loop starts at
            // index 2 and returns the third and fourth deals; an offset of 0 or a missing one
            // returns an empty page. The total sent along is that of the whole list, not of the
            // page.
            for (int i = offset - 1; offset > 0 && i < m_deals.size() && page.size() < limit; ++i)
                page.append(m_deals.at(i));
            answerJson(res,
                QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" },
                    { "data", QJsonObject { { "result", page }, { "totalCount", m_deals.size() } } } });
        });
    m_server.postForm(
        "/ddzh/tuangou/receipt/.*", [this](const httplib::Request &req, httplib::Response &res) {
            if (!answerOrFail(req, res))
                return;
            if (!signedRequest()) {
                answerJson(res, QJsonObject { { "code", "OP_SIGN_FAILED" }, { "msg", "签名验证失败" } });
                return;
            }
            const QJsonObject biz = QJsonDocument::fromJson(lastFields().value("biz").toUtf8()).object();
            const QString path = QString::fromStdString(req.path);
            QJsonObject answer;
            {
                // The answer is worked out, and the receipts changed, before any waiting below.
                // The lock ends here so that other calls and the test's own queries are not
                // blocked while this answer is held back.
                std::lock_guard<std::mutex> lock(m_dataMutex);
                answer = receiptAnswer(path, biz);
            }
            if (path.endsWith("/consume") || path.endsWith("/reverseconsume")) {
                // exchange(0) takes the delay and resets it in one step, so it slows one call and
                // a retry is answered promptly. "/reverseconsume" does not end with "/consume",
                // slash included, so the two delays stay apart.
                const int delay
                    = (path.endsWith("/consume") ? m_consumeDelayMs : m_reverseDelayMs).exchange(0);
                if (delay > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            if (path.endsWith("/consume") || path.endsWith("/prepare")) {
                // Holds the answer until the test clears m_held, looking every 10 ms. The limit of
                // about 30 seconds keeps a hold that is never released from blocking the server
                // thread for good.
                for (int waited = 0; m_held && waited < 30000; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            answerJson(res, answer);
        });
    m_server.postForm("/.*", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        answerJson(res,
            signedRequest()
                ? QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" }, { "data", QJsonObject() } }
                : QJsonObject { { "code", "OP_SIGN_FAILED" }, { "msg", "签名验证失败" } });
    });
}

// Judges the request recorded last, so answerOrFail() must have run before it. The key is the
// start of the signed text, and names and values follow it without separators.
bool MeituanStandIn::signedRequest() const
{
    const QMap<QString, QString> fields = lastFields();
    return fields.value("developerId") == m_developerId
        && fields.value("sign") == platformSign(fields, m_signKey, false, QCryptographicHash::Sha1);
}

// Works out the answer to one receipt call and applies its effect to m_receipts; the caller must
// hold m_dataMutex. A receipt of several units names the first by its own code and the others by a
// suffix: "A" with three units covers "A", "A_1" and "A_2".
QJsonObject MeituanStandIn::receiptAnswer(const QString &path, const QJsonObject &biz)
{
    const QString code = biz.value("receiptCode").toString();
    // Until receipts are given, a receipt call is a business call like any other.
    if (m_receipts.isEmpty())
        return QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" }, { "data", QJsonObject() } };
    // A reversal names the unit's own code.
    if (path.endsWith("/reverseconsume")) {
        // removeOne() succeeds only if the unit is marked as used, so one pass both finds the unit
        // and frees it. Reversing the same unit a second time finds nothing and is answered with
        // 1026.
        for (auto it = m_receipts.begin(); it != m_receipts.end(); ++it)
            if (it->used.removeOne(code))
                return QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" } };
        return QJsonObject { { "code", "1026" }, { "msg", "" } };
    }
    if (path.endsWith("/getconsumed")) {
        // The unit codes are rebuilt from the receipt's code and unit count, so a unit that was
        // never used is found too. Status 1 means used and 2 means not used.
        for (auto it = m_receipts.begin(); it != m_receipts.end(); ++it)
            for (int n = 0; n < it->units; ++n)
                if ((n == 0 ? it.key() : it.key() + "_" + QString::number(n)) == code)
                    return QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" },
                        { "data",
                            QJsonObject { { "receiptCode", code }, { "dealId", it->dealId },
                                { "status", it->used.contains(code) ? 1 : 2 } } } };
        return QJsonObject { { "code", 1008 }, { "msg", "券码不存在" } };
    }
    // This check has to come before the operator[] below, which would otherwise insert an empty
    // receipt for an unknown code.
    if (!m_receipts.contains(code))
        return QJsonObject { { "code", 1008 }, { "msg", "券码不存在" } };
    Receipt &receipt = m_receipts[code];
    const int left = receipt.units - receipt.used.size();
    if (path.endsWith("/prepare")) {
        if (left == 0)
            return QJsonObject { { "code", 1141 }, { "msg", "券码已使用" } };
        return QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" },
            { "data",
                QJsonObject { { "count", left }, { "dealId", receipt.dealId },
                    { "dealGroupId", receipt.dealGroupId }, { "dealTitle", receipt.title },
                    { "dealPrice", 39 }, { "dealMarketPrice", 60 } } } };
    }
    if (path.endsWith("/consume")) {
        const QString requestId = biz.value("requestId").toString();
        // A repeated requestId gets the first answer again and uses up nothing. It is looked up
        // before the units are counted: when a one-unit code was consumed and the answer got lost,
        // the retry would otherwise be refused with 1141.
        if (!requestId.isEmpty() && m_servedRequests.contains(requestId))
            return m_servedRequests.value(requestId);
        const int count = biz.value("count").toInt();
        // A request is served in full or not at all. With three units of which one is used, a
        // count of 2 is served, while 3 is refused and leaves the receipt unchanged.
        if (count < 1 || count > left)
            return QJsonObject { { "code", 1141 }, { "msg", "券码已使用" } };
        QJsonArray result;
        // Takes the lowest free units first. If "A" of a three-unit receipt is already used, a
        // count of 2 marks "A_1" and "A_2"; once "A" is reversed, it is the next to be taken.
        for (int n = 0; n < receipt.units && result.size() < count; ++n) {
            const QString unit = n == 0 ? code : code + "_" + QString::number(n);
            if (receipt.used.contains(unit))
                continue;
            receipt.used << unit;
            result.append(QJsonObject {
                { "receiptCode", unit }, { "dealId", receipt.dealId }, { "dealTitle", receipt.title } });
        }
        // Counts the calls that used something, not the units, so a test can tell one call for two
        // units from two calls.
        ++receipt.consumes;
        const QJsonObject answer { { "code", "OP_SUCCESS" }, { "msg", "成功" },
            { "data", QJsonObject { { "result", result } } } };
        // Refusals have returned earlier and are not stored, so a refused request may succeed
        // later under the same id.
        if (!requestId.isEmpty())
            m_servedRequests.insert(requestId, answer);
        return answer;
    }
    return QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" }, { "data", QJsonObject() } };
}

// The first receipt added switches receiptAnswer() from its general success answer to real
// bookkeeping. Adding a code that exists replaces its receipt, with no units used and a consume
// count of 0.
void MeituanStandIn::addReceipt(
    const QString &code, qint64 dealId, qint64 dealGroupId, int units, const QString &title)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_receipts.insert(code, Receipt { dealId, dealGroupId, units, title, {}, 0 });
}

// value() does not insert, so asking for an unknown code gives 0 and leaves the map as it was.
int MeituanStandIn::unitsUsed(const QString &code) const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_receipts.value(code).used.size();
}

int MeituanStandIn::consumes(const QString &code) const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_receipts.value(code).consumes;
}

void MeituanStandIn::setRefreshToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_refreshToken = token;
}

// The grant stays in place after a refresh and is given again until it is replaced. One without a
// refreshToken leaves the stored token empty, which refuses further refreshes.
void MeituanStandIn::setNextGrant(const QJsonObject &grant)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_nextGrant = grant;
}

void MeituanStandIn::setDeals(const QJsonArray &deals)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_deals = deals;
}

// Resets the request count as well, so the page is counted from this call on. As numbering starts
// at 1, a page of 0 makes no request fail.
void MeituanStandIn::setFailingDealPage(int page)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_failingDealPage = page;
    m_dealRequests = 0;
}

// The authorisation page is checked by a sign and the client token call by the secret itself,
// while the handlers that compare the access-token header expect the token given out here. The
// general "/goodlife/.*" route is registered last, because httplib would otherwise match it ahead
// of the specific GET routes.
DouyinStandIn::DouyinStandIn(const QString &clientSecret, const QString &clientToken)
    : m_clientSecret(clientSecret)
    , m_clientToken(clientToken)
{
    m_server.get("/auth-isv/", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        const QMap<QString, QString> fields = lastFields();
        // Unlike the Meituan sign, this one joins the fields as "&name=value" after the secret and
        // uses SHA-256.
        const bool signed_
            = fields.value("sign") == platformSign(fields, m_clientSecret, true, QCryptographicHash::Sha256);
        answerJson(res, signed_ ? douyinData(0, "success") : douyinData(2190004, "sign error"));
    });
    m_server.postForm("/oauth/client_token/", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        if (lastFields().value("client_secret") != m_clientSecret) {
            answerJson(res,
                QJsonObject { { "message", "error" }, { "data", QJsonObject { { "error_code", 10013 } } } });
            return;
        }
        answerJson(res,
            QJsonObject { { "message", "success" },
                { "data", QJsonObject { { "access_token", m_clientToken }, { "expires_in", 7200 } } } });
    });
    m_server.get("/goodlife/v1/shop/poi/query/", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        if (QString::fromStdString(req.get_header_value("access-token")) != m_clientToken) {
            answerJson(res, douyinData(2190008, "access_token无效"));
            return;
        }
        std::lock_guard<std::mutex> lock(m_dataMutex);
        answerJson(res,
            QJsonObject { { "data", QJsonObject { { "description", "success" }, { "pois", m_shops } } } });
    });
    m_server.get("/goodlife/v1/goods/product/online/query/",
        [this](const httplib::Request &req, httplib::Response &res) {
            // Counted before answerOrFail(), so attempts that are answered with a fault are
            // included.
            ++m_productRequests;
            if (!answerOrFail(req, res))
                return;
            if (QString::fromStdString(req.get_header_value("access-token")) != m_clientToken) {
                answerJson(res, douyinData(2190008, "access_token无效"));
                return;
            }
            // The cursor is an index from 0, and a missing or unreadable one reads as 0, the start
            // of the list.
            const int cursor = QString::fromStdString(req.get_param_value("cursor")).toInt();
            const int count = QString::fromStdString(req.get_param_value("count")).toInt();
            std::lock_guard<std::mutex> lock(m_dataMutex);
            QJsonArray page;
            for (int i = cursor; i < m_products.size() && page.size() < count; ++i)
                page.append(m_products.at(i));
            // With five products and a count of 2, cursor 2 returns two products, next_cursor 4
            // and has_more true; cursor 4 returns the last one, next_cursor 5 and has_more false.
            // With m_repeatingCursor set the cursor does not move and has_more stays true, so a
            // caller that follows it blindly would not come to an end.
            const int next = m_repeatingCursor ? cursor : cursor + page.size();
            answerJson(res,
                QJsonObject { { "data",
                    QJsonObject { { "products", page }, { "next_cursor", QString::number(next) },
                        { "has_more", next < m_products.size() }, { "error_code", 0 },
                        { "description", "success" } } } });
        });
    m_server.get("/s/.*", [this](const httplib::Request &req, httplib::Response &res) {
        // Drops the leading "/s/", so "/s/AB12" asks for code "AB12" and a known code is linked as
        // object_id "ENC-AB12". An unknown code still gets the page, but with an empty object_id.
        // This route does not go through answerOrFail(), so it is not recorded and the fault
        // answers do not touch it.
        const QString code = QString::fromStdString(req.path).mid(3);
        QString encrypted;
        {
            std::lock_guard<std::mutex> lock(m_dataMutex);
            for (const Certificate &certificate : qAsConst(m_certificates))
                if (certificate.code == code)
                    encrypted = "ENC-" + code;
        }
        res.set_content(
            QStringLiteral("<html><body><a "
                           "href='https://www.douyin.com/share?object_id=%1&from=qr'>open</a></body></html>")
                .arg(encrypted)
                .toStdString(),
            "text/html");
    });
    m_server.get("/goodlife/v1/fulfilment/certificate/prepare/",
        [this](const httplib::Request &req, httplib::Response &res) {
            ++m_prepares;
            if (!answerOrFail(req, res))
                return;
            // The wait comes before the lock and before the certificates are read. The answer
            // therefore reflects their state when the hold ends, and a test can change them in the
            // meantime.
            for (int waited = 0; m_held == Held::Prepare && waited < 30000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (QString::fromStdString(req.get_header_value("access-token")) != m_clientToken) {
                answerJson(res, douyinData(2190008, "access_token无效"));
                return;
            }
            QString code = QString::fromStdString(req.get_param_value("code"));
            const QString encrypted = QString::fromStdString(req.get_param_value("encrypted_data"));
            // A plain code takes precedence; otherwise the code is recovered from the form that
            // the share page gives out, so "ENC-AB12" becomes "AB12".
            if (code.isEmpty() && encrypted.startsWith("ENC-"))
                code = encrypted.mid(4);
            std::lock_guard<std::mutex> lock(m_dataMutex);
            // Until codes are given, a prepare is a business call like any other.
            if (m_certificates.isEmpty()) {
                answerJson(res, douyinData(0, "success"));
                return;
            }
            QJsonArray certificates;
            QJsonArray windows;
            // Keeps apart the two reasons for an empty list: a code that does not exist is
            // answered with 1208, one whose certificates are all used with 1209.
            bool known = false;
            for (const Certificate &c : qAsConst(m_certificates)) {
                if (c.code != code)
                    continue;
                known = true;
                if (!c.verifyId.isEmpty())
                    continue;
                certificates.append(QJsonObject { { "encrypted_code", c.encrypted },
                    { "sku", QJsonObject { { "title", "抖音团购" }, { "sku_id", c.skuId } } },
                    { "amount",
                        QJsonObject {
                            { "pay_amount", c.payCents }, { "original_amount", c.originCents } } } });
                // A bound of 0 is left out of the window. The window is appended even when empty,
                // so that certificates_v2 keeps the same order and length as certificates.
                QJsonObject window;
                if (c.start)
                    window.insert("start_time", c.start);
                if (c.end)
                    window.insert("expire_time", c.end);
                windows.append(window);
            }
            if (!known) {
                answerJson(res, douyinData(1208, "code非系统码"));
                return;
            }
            if (certificates.isEmpty()) {
                answerJson(res,
                    QJsonObject { { "data",
                        QJsonObject { { "error_code", 1209 }, { "description", "券码已使用" },
                            { "certificates", certificates } } } });
                return;
            }
            const QString token = "VT-" + QString::number(m_verifyTokens.size() + 1);
            // Ties the token to the code, so that the verify call can find the certificates
            // without being sent the code again.
            m_verifyTokens.insert(token, code);
            answerJson(res,
                QJsonObject { { "data",
                    QJsonObject { { "error_code", 0 }, { "description", "success" },
                        { "verify_token", token }, { "certificates", certificates },
                        { "certificates_v2", windows } } } });
        });
    m_server.post("/goodlife/v1/fulfilment/certificate/(verify|cancel)/",
        [this](const httplib::Request &req, httplib::Response &res) {
            if (!answerOrFail(req, res))
                return;
            if (QString::fromStdString(req.get_header_value("access-token")) != m_clientToken) {
                answerJson(res, douyinData(2190008, "access_token无效"));
                return;
            }
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            // A unique_lock, because both branches below let go of the data before they wait.
            std::unique_lock<std::mutex> lock(m_dataMutex);
            if (QString::fromStdString(req.path).contains("cancel")) {
                // Both ids must match, and the certificate must be in use: an unused one has an
                // empty verifyId, which a body without verify_id would otherwise match. Clearing
                // it makes the certificate available to prepare again, and a second cancel is
                // answered with 3000003.
                for (Certificate &c : m_certificates)
                    if (!c.verifyId.isEmpty() && c.verifyId == body.value("verify_id").toString()
                        && c.encrypted == body.value("certificate_id").toString()) {
                        c.verifyId.clear();
                        // The cancel stands; only its answer is late.
                        lock.unlock();
                        const int delay = m_cancelDelayMs.exchange(0);
                        if (delay > 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                        answerJson(res, douyinData(0, "success"));
                        return;
                    }
                answerJson(res, douyinData(3000003, "超过可撤销时间"));
                return;
            }
            ++m_verifies;
            const QString token = body.value("verify_token").toString();
            const QJsonArray codes = body.value("encrypted_codes").toArray();
            // Tested before the token is taken, so a call without any codes is refused but does
            // not spend the token.
            if (!m_verifyTokens.contains(token) || codes.isEmpty()) {
                answerJson(res, douyinData(1203, "verify_token无效"));
                return;
            }
            // take() removes the token, so it serves one verify. Sending the same call again is
            // answered with 1203 even though the first one took effect.
            const QString code = m_verifyTokens.take(token);
            QJsonArray results;
            // Marks the certificates that belong to the prepared code and are still unused. Others
            // are passed over without an error, so the caller has to read verify_results to learn
            // what was really used.
            for (const QJsonValue &wanted : codes)
                for (Certificate &c : m_certificates)
                    if (c.code == code && c.encrypted == wanted.toString() && c.verifyId.isEmpty()) {
                        c.verifyId = "V" + QString::number(++m_nextVerify);
                        results.append(
                            QJsonObject { { "verify_id", c.verifyId }, { "certificate_id", c.encrypted } });
                    }
            // The use stands; only its answer is late.
            lock.unlock();
            const int delay = m_verifyDelayMs.exchange(0);
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // The certificates are already marked at this point, so while the answer is held
            // certificatesUsed() and the certificate query show the use.
            for (int waited = 0; m_held == Held::Verify && waited < 30000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            answerJson(res,
                QJsonObject { { "data",
                    QJsonObject { { "error_code", 0 }, { "description", "success" },
                        { "verify_results", results } } } });
        });
    m_server.get("/goodlife/v1/fulfilment/certificate/get/",
        [this](const httplib::Request &req, httplib::Response &res) {
            if (!answerOrFail(req, res))
                return;
            const QString wanted = QString::fromStdString(req.get_param_value("encrypted_code"));
            std::lock_guard<std::mutex> lock(m_dataMutex);
            for (const Certificate &c : qAsConst(m_certificates))
                if (c.encrypted == wanted) {
                    // Lets a caller that lost the verify answer learn the outcome: status 2 means
                    // used and comes with the verify_id that a cancel needs, while 1 means unused.
                    // The two numbers are the reverse of those in the Meituan getconsumed answer.
                    QJsonObject certificate { { "certificate_id", c.encrypted },
                        { "status", c.verifyId.isEmpty() ? 1 : 2 } };
                    if (!c.verifyId.isEmpty())
                        certificate.insert("verify", QJsonObject { { "verify_id", c.verifyId } });
                    answerJson(res,
                        QJsonObject { { "data",
                            QJsonObject { { "error_code", 0 }, { "description", "success" },
                                { "certificate", certificate } } } });
                    return;
                }
            answerJson(res, douyinData(1208, "券码不存在"));
        });
    m_server.get("/goodlife/v1/goods/product/online/get/",
        [this](const httplib::Request &req, httplib::Response &res) {
            if (!answerOrFail(req, res))
                return;
            const QString wanted = QString::fromStdString(req.get_param_value("product_ids"));
            std::lock_guard<std::mutex> lock(m_dataMutex);
            QJsonArray found;
            // The product_ids parameter is compared with the sku_id inside each product. That must
            // be stored as a string, since toString() on a JSON number gives an empty one. No
            // match gives an empty list with error_code 0.
            for (const QJsonValue &product : qAsConst(m_products))
                if (product.toObject().value("sku").toObject().value("sku_id").toString() == wanted)
                    found.append(product);
            answerJson(res,
                QJsonObject {
                    { "data", QJsonObject { { "product_onlines", found }, { "error_code", 0 } } } });
        });
    m_server.get("/goodlife/.*", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        const bool known = QString::fromStdString(req.get_header_value("access-token")) == m_clientToken;
        answerJson(res, known ? douyinData(0, "success") : douyinData(2190008, "access_token无效"));
    });
}

void DouyinStandIn::setShops(const QJsonArray &pois)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_shops = pois;
}

void DouyinStandIn::setProducts(const QJsonArray &products)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_products = products;
}

// Appends one certificate for each unit of the code: "C" with two certificates gives "C-EC1" and
// "C-EC2", both unused. From the first code on, prepare looks codes up instead of answering with a
// general success.
void DouyinStandIn::addCode(const QString &code, const QString &skuId, int certificates, int payCents,
    int originCents, qint64 windowStart, qint64 windowEnd)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    for (int i = 0; i < certificates; ++i)
        m_certificates << Certificate { code, code + "-EC" + QString::number(i + 1), skuId, payCents,
            originCents, windowStart, windowEnd, QString() };
}

int DouyinStandIn::certificatesUsed(const QString &code) const
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    int used = 0;
    for (const Certificate &c : m_certificates)
        used += c.code == code && !c.verifyId.isEmpty() ? 1 : 0;
    return used;
}

// Plays the cloud that the program polls for the result of an authorisation, and keeps the
// requests for the test to inspect.
PlatformRelayCloud::PlatformRelayCloud()
{
    // Takes and releases m_mutex itself, so a handler has to call it before locking. The routes
    // capture it by copy because this local does not outlive the constructor.
    auto note = [this](const httplib::Request &req) {
        std::lock_guard<std::mutex> lock(m_mutex);
        QString target = QString::fromStdString(req.path);
        QStringList query;
        for (const auto &param : req.params)
            query << QString::fromStdString(param.first) + "=" + QString::fromStdString(param.second);
        // httplib keeps the query apart from the path, so it is put back for a GET, with decoded
        // values. Form fields of a POST are not added to the recorded target.
        if (req.method == "GET" && !query.isEmpty())
            target += "?" + query.join('&');
        m_requests << target;
    };
    m_server.get(
        "/api/meituanlife/token_info", [this, note](const httplib::Request &req, httplib::Response &res) {
            note(req);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states << QString::fromStdString(req.get_param_value("state"));
            QJsonObject data;
            // The countdown runs only once a result is armed, since the && stops at an empty one.
            // Armed with 2, the first two polls get empty data, and the third and later ones get
            // the result.
            if (!m_meituan.isEmpty() && m_meituanEmpty-- <= 0)
                data = m_meituan;
            answerJson(res, QJsonObject { { "status", 200 }, { "data", data } });
        });
    m_server.get("/api/douyinlife/get_callback_data",
        [this, note](const httplib::Request &req, httplib::Response &res) {
            note(req);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states << QString::fromStdString(req.get_param_value("key"));
            QJsonObject data;
            // The same countdown as for Meituan, but the result is sent as JSON text in the string
            // "content", so the caller has to parse twice.
            if (!m_douyin.isEmpty() && m_douyinEmpty-- <= 0)
                data = QJsonObject { { "content",
                    QString::fromUtf8(QJsonDocument(m_douyin).toJson(QJsonDocument::Compact)) } };
            answerJson(res, QJsonObject { { "status", 200 }, { "data", data } });
        });
    m_server.get("/api/.*", [note](const httplib::Request &req, httplib::Response &res) {
        note(req);
        answerJson(res, QJsonObject { { "status", 200 }, { "message", "成功" } });
    });
    m_server.postForm(
        "/api/single/setCouponList", [this, note](const httplib::Request &req, httplib::Response &res) {
            note(req);
            std::lock_guard<std::mutex> lock(m_mutex);
            // Each call replaces the fields of the one before, so relayedBinding() shows the
            // latest binding alone.
            m_relayed.clear();
            for (const auto &param : req.params)
                m_relayed.insert(QString::fromStdString(param.first), QString::fromStdString(param.second));
            answerJson(res, QJsonObject { { "code", 200 }, { "msg", "成功" } });
        });
}

QString PlatformRelayCloud::webUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

// The result and its countdown change under one lock, so a poll cannot see the new result with the
// old count. An empty result disarms the answer.
void PlatformRelayCloud::armMeituan(const QJsonObject &result, int emptyAnswersFirst)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_meituan = result;
    m_meituanEmpty = emptyAnswersFirst;
}

void PlatformRelayCloud::armDouyin(const QJsonObject &content, int emptyAnswersFirst)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_douyin = content;
    m_douyinEmpty = emptyAnswersFirst;
}

QStringList PlatformRelayCloud::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Compares by prefix, so a path given without its query counts polls with any state. requests()
// takes the lock and returns a copy; locking here as well would deadlock.
int PlatformRelayCloud::polls(const QString &path) const
{
    int count = 0;
    for (const QString &request : requests())
        count += request.startsWith(path) ? 1 : 0;
    return count;
}

// The "state" of Meituan polls and the "key" of Douyin polls share this list, in the order they
// arrived.
QStringList PlatformRelayCloud::statesSeen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
}

QMap<QString, QString> PlatformRelayCloud::relayedBinding() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_relayed;
}
