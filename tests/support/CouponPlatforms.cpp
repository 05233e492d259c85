#include "support/CouponPlatforms.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The platforms' own reading of a sign: sorted names, trimmed values, empty ones left out.
QString platformSign(const QMap<QString, QString> &fields, const QString &start, bool pairs,
    QCryptographicHash::Algorithm algorithm)
{
    QString text = start;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() == QLatin1String("sign") || it.value().trimmed().isEmpty())
            continue;
        text += pairs ? QStringLiteral("&%1=%2").arg(it.key(), it.value().trimmed())
                      : it.key() + it.value().trimmed();
    }
    return QString::fromLatin1(QCryptographicHash::hash(text.trimmed().toUtf8(), algorithm).toHex());
}

void answerJson(httplib::Response &res, const QJsonObject &object)
{
    res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

QJsonObject douyinData(int errorCode, const QString &description)
{
    return { { "data", QJsonObject { { "error_code", errorCode }, { "description", description } } } };
}

} // namespace

QString CouponPlatformStandIn::apiUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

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

bool CouponPlatformStandIn::answerOrFail(const httplib::Request &req, httplib::Response &res)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastFields.clear();
        for (const auto &param : req.params) {
            if (!param.first.empty())
                m_lastFields.insert(
                    QString::fromStdString(param.first), QString::fromStdString(param.second));
        }
        m_lastHeaders.clear();
        for (const auto &header : req.headers)
            m_lastHeaders.insert(
                QString::fromStdString(header.first).toLower(), QString::fromStdString(header.second));
    }
    ++m_requests;
    switch (m_answer.load()) {
    case Answer::Html:
        res.status = 200;
        res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        return false;
    case Answer::Empty:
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
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (lastFields().value("refreshToken") != m_refreshToken || m_refreshToken.isEmpty()) {
            answerJson(res, QJsonObject { { "code", 1001 }, { "msg", "refreshToken无效" } });
            return;
        }
        m_refreshToken = m_nextGrant.value("refreshToken").toString();
        answerJson(res, QJsonObject { { "code", 0 }, { "msg", "成功" }, { "data", m_nextGrant } });
    });
    m_server.postForm(
        "/ddzh/tuangou/deal/queryshopdeal", [this](const httplib::Request &req, httplib::Response &res) {
            const int request = ++m_dealRequests;
            {
                std::lock_guard<std::mutex> lock(m_dataMutex);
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
            const QJsonObject biz = QJsonDocument::fromJson(lastFields().value("biz").toUtf8()).object();
            const int offset = biz.value("offset").toInt();
            const int limit = biz.value("limit").toInt();
            QJsonArray page;
            std::lock_guard<std::mutex> lock(m_dataMutex);
            for (int i = offset - 1; offset > 0 && i < m_deals.size() && page.size() < limit; ++i)
                page.append(m_deals.at(i));
            answerJson(res,
                QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" },
                    { "data", QJsonObject { { "result", page }, { "totalCount", m_deals.size() } } } });
        });
    m_server.postForm("/.*", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        answerJson(res,
            signedRequest() ? QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" }, { "data", QJsonObject() } }
                            : QJsonObject { { "code", "OP_SIGN_FAILED" }, { "msg", "签名验证失败" } });
    });
}

bool MeituanStandIn::signedRequest() const
{
    const QMap<QString, QString> fields = lastFields();
    return fields.value("developerId") == m_developerId
        && fields.value("sign") == platformSign(fields, m_signKey, false, QCryptographicHash::Sha1);
}

void MeituanStandIn::setRefreshToken(const QString &token)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_refreshToken = token;
}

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

void MeituanStandIn::setFailingDealPage(int page)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_failingDealPage = page;
    m_dealRequests = 0;
}

DouyinStandIn::DouyinStandIn(const QString &clientSecret, const QString &clientToken)
    : m_clientSecret(clientSecret)
    , m_clientToken(clientToken)
{
    m_server.get("/auth-isv/", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        const QMap<QString, QString> fields = lastFields();
        const bool signed_
            = fields.value("sign") == platformSign(fields, m_clientSecret, true, QCryptographicHash::Sha256);
        answerJson(res, signed_ ? douyinData(0, "success") : douyinData(2190004, "sign error"));
    });
    m_server.postForm("/oauth/client_token/", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        if (lastFields().value("client_secret") != m_clientSecret) {
            answerJson(res, QJsonObject { { "message", "error" }, { "data", QJsonObject { { "error_code", 10013 } } } });
            return;
        }
        answerJson(res, QJsonObject { { "message", "success" },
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
        answerJson(res, QJsonObject { { "data", QJsonObject { { "description", "success" }, { "pois", m_shops } } } });
    });
    m_server.get("/goodlife/v1/goods/product/online/query/", [this](const httplib::Request &req, httplib::Response &res) {
        ++m_productRequests;
        if (!answerOrFail(req, res))
            return;
        if (QString::fromStdString(req.get_header_value("access-token")) != m_clientToken) {
            answerJson(res, douyinData(2190008, "access_token无效"));
            return;
        }
        const int cursor = QString::fromStdString(req.get_param_value("cursor")).toInt();
        const int count = QString::fromStdString(req.get_param_value("count")).toInt();
        std::lock_guard<std::mutex> lock(m_dataMutex);
        QJsonArray page;
        for (int i = cursor; i < m_products.size() && page.size() < count; ++i)
            page.append(m_products.at(i));
        const int next = m_repeatingCursor ? cursor : cursor + page.size();
        answerJson(res, QJsonObject { { "data", QJsonObject { { "products", page },
            { "next_cursor", QString::number(next) }, { "has_more", next < m_products.size() },
            { "error_code", 0 }, { "description", "success" } } } });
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

PlatformRelayCloud::PlatformRelayCloud()
{
    auto note = [this](const httplib::Request &req) {
        std::lock_guard<std::mutex> lock(m_mutex);
        QString target = QString::fromStdString(req.path);
        QStringList query;
        for (const auto &param : req.params)
            query << QString::fromStdString(param.first) + "=" + QString::fromStdString(param.second);
        if (req.method == "GET" && !query.isEmpty())
            target += "?" + query.join('&');
        m_requests << target;
    };
    m_server.get("/api/meituanlife/token_info", [this, note](const httplib::Request &req, httplib::Response &res) {
        note(req);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states << QString::fromStdString(req.get_param_value("state"));
        QJsonObject data;
        if (!m_meituan.isEmpty() && m_meituanEmpty-- <= 0)
            data = m_meituan;
        answerJson(res, QJsonObject { { "status", 200 }, { "data", data } });
    });
    m_server.get("/api/douyinlife/get_callback_data", [this, note](const httplib::Request &req, httplib::Response &res) {
        note(req);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states << QString::fromStdString(req.get_param_value("key"));
        QJsonObject data;
        if (!m_douyin.isEmpty() && m_douyinEmpty-- <= 0)
            data = QJsonObject { { "content",
                QString::fromUtf8(QJsonDocument(m_douyin).toJson(QJsonDocument::Compact)) } };
        answerJson(res, QJsonObject { { "status", 200 }, { "data", data } });
    });
    m_server.get("/api/.*", [note](const httplib::Request &req, httplib::Response &res) {
        note(req);
        answerJson(res, QJsonObject { { "status", 200 }, { "message", "成功" } });
    });
    m_server.postForm("/api/single/setCouponList", [this, note](const httplib::Request &req, httplib::Response &res) {
        note(req);
        std::lock_guard<std::mutex> lock(m_mutex);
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

int PlatformRelayCloud::polls(const QString &path) const
{
    int count = 0;
    for (const QString &request : requests())
        count += request.startsWith(path) ? 1 : 0;
    return count;
}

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
