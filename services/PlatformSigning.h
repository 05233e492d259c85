#pragma once

#include "services/PlatformRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// Signatures of the coupon platforms' requests, the signed form of every Meituan business call,
// and the filter that cleans deal and product titles. Pure but for the registration values,
// which come from the configuration ([MEITUAN], [DOUYIN] of "/ini/pelk.ini").

// Sign of a Meituan call: SHA-1 (40 lower-case hex digits) of the key followed by every
// parameter, in ascending name order, as name and trimmed value run together; parameters whose
// trimmed value is empty are left out.
QString meituanSign(const QMap<QString, QString> &params, const QString &signKey);

// Sign of the Douyin authorisation page: SHA-256 (64 lower-case hex digits) of the prefix (the
// client secret) followed by "&name=value" per parameter, ordered and trimmed as above.
QString douyinAuthSign(const QMap<QString, QString> &params, const QString &prefix);

// Keeps Han ideographs, ASCII letters and digits, '.', '/' and '-', in their order.
QString filterSpecialChars(const QString &text);

// The venue software's registration with the platforms, read from the configuration at each use.
namespace PlatformRegistration {
QString meituanDeveloperId();
QString meituanSignKey();
// Scheme and host of the Meituan open-platform API, no trailing "/".
QString meituanApiUrl();
// Scheme and host of the Meituan merchant authorisation page, no trailing "/".
QString meituanAuthUrl();
// Scheme and host of the Douyin ISV authorisation page, no trailing "/".
QString douyinAuthUrl();
// Scheme and host of the Douyin open-platform API, no trailing "/".
QString douyinApiUrl();
} // namespace PlatformRegistration

// The signed form request of a Meituan business call.
struct MeituanApiRequest
{
    static constexpr const char *kCharset = "utf-8";
    static constexpr const char *kVersion = "2";
    static constexpr const char *kBusinessId = "58";

    QString developerId;
    QString timestamp; // seconds since the epoch, taken once for the sign and the body
    QString appAuthToken;
    QString biz; // compact JSON, keys in ascending order, non-ASCII as it is
    QString sign;

    // A request of the configured registration for the shop's token, stamped now and signed.
    static MeituanApiRequest make(const QString &appAuthToken, const QJsonObject &biz);

    // The seven fields the sign covers, with their values as they are sent.
    QMap<QString, QString> signParameters() const;
    // The form body: every field in the platform's order, each introduced by "&", values
    // percent-encoded (the sign covers the raw values, which the platform decodes back).
    QByteArray body() const;
    // The POST of the body to the API host and path.
    PlatformCall call(const QString &path, RequestTimeout timeout, const QString &operation, int line) const;
    // Sends call(...) through blockingRequest.
    PlatformOutcome send(
        const QString &path, RequestTimeout timeout, const QString &operation, int line) const;
};
