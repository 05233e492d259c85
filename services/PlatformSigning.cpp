/*
 * Signs platform requests and builds the Meituan ones from settings in the configuration file.
 * Both signatures share signText, which joins the sorted parameters, and differ in how a pair is
 * written and in the digest. For Meituan, make fills the fields and signs them, body writes them
 * out, and call wraps the body into a PlatformCall that send passes to blockingRequest. The fields
 * must not be changed after make, or the signature no longer fits them.
 */
#include "services/PlatformSigning.h"

#include "app/state/EasyIni.h"
#include "services/SystemClock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

// QMap orders its keys by UTF-16 code units: capital letters before small ones, "biz" before
// "businessId", as both platforms sort.
template <typename AppendPair>
QString signText(const QMap<QString, QString> &params, const QString &start, AppendPair appendPair)
{
    // Values are trimmed and empty ones dropped with their names. With start "K" and a="1", b=" 2
    // ", c="", meituanSign hashes "Ka1b2" and douyinAuthSign "K&a=1&b=2".
    QString text = start;
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString value = it.value().trimmed();
        if (!value.isEmpty())
            appendPair(text, it.key(), value);
    }
    return text.trimmed();
}

QString hexDigest(const QString &text, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toHex());
}

QString configured(const char *section, const char *key)
{
    // Built anew at each call; no setting is kept here between requests.
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    return ini.value(QLatin1String(section), QLatin1String(key)).toString().trimmed();
}

QString baseUrl(const char *section, const char *key = "apiUrl")
{
    QString url = configured(section, key);
    // Trailing slashes go, however many, because call appends the path directly; the path must
    // therefore begin with one.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace

QString meituanSign(const QMap<QString, QString> &params, const QString &signKey)
{
    const QString text
        = signText(params, signKey, [](QString &out, const QString &name, const QString &value) {
              out += name;
              out += value;
          });
    return hexDigest(text, QCryptographicHash::Sha1);
}

QString douyinAuthSign(const QMap<QString, QString> &params, const QString &prefix)
{
    const QString text
        = signText(params, prefix, [](QString &out, const QString &name, const QString &value) {
              out += QLatin1Char('&');
              out += name;
              out += QLatin1Char('=');
              out += value;
          });
    return hexDigest(text, QCryptographicHash::Sha256);
}

// Keeps Han characters, ASCII letters and digits, dot, slash and hyphen; spaces go too. "A店【1】
// 3.5" becomes "A店13.5".
QString filterSpecialChars(const QString &text)
{
    // sc=Han: the script itself. A bare \p{Han} also matches the script extensions in newer
    // PCRE2, which would keep punctuation shared with Han such as 【】 and 「」.
    static const QRegularExpression special(QStringLiteral("[^\\p{sc=Han}a-zA-Z0-9\\./-]"));
    // A PCRE2 library that does not know the sc= form rejects the pattern; the text then comes
    // back unfiltered.
    if (!special.isValid()) {
        qDebug() << "Invalid regular expression:" << special.errorString();
        return text;
    }
    QString cleaned = text;
    cleaned.remove(special);
    return cleaned;
}

QString PlatformRegistration::meituanDeveloperId()
{
    return configured("MEITUAN", "developerId");
}

QString PlatformRegistration::meituanSignKey()
{
    return configured("MEITUAN", "signKey");
}

QString PlatformRegistration::meituanApiUrl()
{
    return baseUrl("MEITUAN");
}

QString PlatformRegistration::meituanAuthUrl()
{
    return baseUrl("MEITUAN", "authUrl");
}

QString PlatformRegistration::douyinAuthUrl()
{
    return baseUrl("DOUYIN", "authUrl");
}

QString PlatformRegistration::douyinApiUrl()
{
    return baseUrl("DOUYIN");
}

MeituanApiRequest MeituanApiRequest::make(const QString &appAuthToken, const QJsonObject &biz)
{
    MeituanApiRequest request;
    request.developerId = PlatformRegistration::meituanDeveloperId();
    request.timestamp = QString::number(SystemClock::currentSecsSinceEpoch());
    request.appAuthToken = appAuthToken;
    // Serialized once and kept as text, so the signature and the body use the very same string.
    request.biz = QString::fromUtf8(QJsonDocument(biz).toJson(QJsonDocument::Compact));
    // Has to come last: signParameters reads the fields set above. The timestamp is fixed here as
    // well, so sending the same object twice repeats it.
    request.sign = meituanSign(request.signParameters(), PlatformRegistration::meituanSignKey());
    return request;
}

// Leaves out sign, which cannot cover itself. The order written here does not matter, since the
// map sorts by key; a parameter added here must be added to body too.
QMap<QString, QString> MeituanApiRequest::signParameters() const
{
    return { { QStringLiteral("developerId"), developerId },
        { QStringLiteral("charset"), QLatin1String(kCharset) }, { QStringLiteral("timestamp"), timestamp },
        { QStringLiteral("version"), QLatin1String(kVersion) },
        { QStringLiteral("businessId"), QLatin1String(kBusinessId) },
        { QStringLiteral("appAuthToken"), appAuthToken }, { QStringLiteral("biz"), biz } };
}

QByteArray MeituanApiRequest::body() const
{
    const QPair<const char *, QString> fields[] = {
        { "developerId", developerId },
        { "charset", QLatin1String(kCharset) },
        { "timestamp", timestamp },
        { "version", QLatin1String(kVersion) },
        { "businessId", QLatin1String(kBusinessId) },
        { "sign", sign },
        { "biz", biz },
        { "appAuthToken", appAuthToken },
    };
    QByteArray body;
    for (const auto &field : fields) {
        // Each field brings its own '&', so the body also begins with one.
        body += '&';
        body += field.first;
        body += '=';
        // Encoded only here, while the signature is made over the plain value. Without it an '&'
        // or '=' inside the biz JSON would split the field.
        body += QUrl::toPercentEncoding(field.second);
    }
    return body;
}

// What is not set keeps the defaults of PlatformCall: a POST, failures in the Mes form, and a
// time-out that stays off the process log.
PlatformCall MeituanApiRequest::call(
    const QString &path, RequestTimeout timeout, const QString &operation, int line) const
{
    PlatformCall made;
    made.url = PlatformRegistration::meituanApiUrl() + path;
    made.headers = PlatformHeaders::form();
    made.body = body();
    made.timeout = timeout;
    made.operation = operation;
    made.line = line;
    return made;
}

// Blocks like blockingRequest and is refused in the same way while a transaction is open.
PlatformOutcome MeituanApiRequest::send(
    const QString &path, RequestTimeout timeout, const QString &operation, int line) const
{
    return blockingRequest(call(path, timeout, operation, line));
}
