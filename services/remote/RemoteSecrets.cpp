#include "services/remote/RemoteSecrets.h"

#include <QJsonArray>
#include <QSet>

namespace {

// The object without the members `drop` names, at any depth (objects inside arrays included).
QJsonObject without(const QJsonObject &object, bool (*drop)(const QString &key));

QJsonValue cleaned(const QJsonValue &value, bool (*drop)(const QString &key))
{
    if (value.isObject())
        return without(value.toObject(), drop);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(cleaned(v, drop));
        return out;
    }
    return value;
}

QJsonObject without(const QJsonObject &object, bool (*drop)(const QString &key))
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (drop(it.key()))
            continue;
        out.insert(it.key(), cleaned(it.value(), drop));
    }
    return out;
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
    return without(object, &isSecretKey);
}

QJsonObject RemoteSecrets::forCustomer(const QJsonObject &object)
{
    return without(object, &RemoteSecrets::customerMustNotSee);
}

bool RemoteSecrets::customerMustNotSee(const QString &key)
{
    // A smart screen is known by its bound id: whoever reads it could act as that screen.
    return isSecretKey(key) || key == QLatin1String("equipmentId");
}
