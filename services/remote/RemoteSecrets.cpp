#include "services/remote/RemoteSecrets.h"

#include <QJsonArray>
#include <QSet>

namespace {

QJsonValue cleaned(const QJsonValue &value);

QJsonArray cleanedArray(const QJsonArray &array)
{
    QJsonArray out;
    for (const QJsonValue &v : array)
        out.append(cleaned(v));
    return out;
}

QJsonValue cleaned(const QJsonValue &value)
{
    if (value.isObject())
        return RemoteSecrets::withoutSecrets(value.toObject());
    if (value.isArray())
        return cleanedArray(value.toArray());
    return value;
}

} // namespace

bool RemoteSecrets::isSecretKey(const QString &key)
{
    // The columns and request members of the system that hold secrets.
    static const QSet<QString> secret {
        QStringLiteral("password"),     QStringLiteral("reppassword"),  QStringLiteral("pwd"),
        QStringLiteral("oldpwd"),       QStringLiteral("newpwd"),       QStringLiteral("reppwd"),
        QStringLiteral("pay_pwd"),      QStringLiteral("paypwd"),       QStringLiteral("pay_password"),
        QStringLiteral("paypassword"),  QStringLiteral("token"),        QStringLiteral("refresh_token"),
        QStringLiteral("refreshtoken"), QStringLiteral("access_token"), QStringLiteral("accesstoken"),
        QStringLiteral("ras_private_key"), QStringLiteral("private_key"), QStringLiteral("secret"),
        QStringLiteral("client_secret"), QStringLiteral("clientsecret"),
    };
    return secret.contains(key.toLower());
}

QJsonObject RemoteSecrets::withoutSecrets(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretKey(it.key()))
            continue;
        out.insert(it.key(), cleaned(it.value()));
    }
    return out;
}
