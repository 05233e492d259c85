#include "support/CouponPlatforms.h"

#include <httplib.h>

#include <QCryptographicHash>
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
    m_server.postForm("/.*", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        const QMap<QString, QString> fields = lastFields();
        const bool signed_ = fields.value("developerId") == m_developerId
            && fields.value("sign") == platformSign(fields, m_signKey, false, QCryptographicHash::Sha1);
        answerJson(res,
            signed_ ? QJsonObject { { "code", "OP_SUCCESS" }, { "msg", "成功" }, { "data", QJsonObject() } }
                    : QJsonObject { { "code", "OP_SIGN_FAILED" }, { "msg", "签名验证失败" } });
    });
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
    m_server.get("/goodlife/.*", [this](const httplib::Request &req, httplib::Response &res) {
        if (!answerOrFail(req, res))
            return;
        const bool known = QString::fromStdString(req.get_header_value("access-token")) == m_clientToken;
        answerJson(res, known ? douyinData(0, "success") : douyinData(2190008, "access_token无效"));
    });
}
