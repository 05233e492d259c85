#include "services/BridgeReply.h"

#include "services/DiskFull.h"

QJsonObject BridgeReply::ok(const QString &message)
{
    return QJsonObject{{"status", 200}, {"message", message}};
}

QJsonObject BridgeReply::ok(const QString &message, const QJsonValue &data)
{
    return QJsonObject{{"status", 200}, {"message", message}, {"data", data}};
}

QJsonObject BridgeReply::fail(const QString &message)
{
    return QJsonObject{{"status", 400}, {"message", DiskFull::refusal(message)}};
}

QJsonObject BridgeReply::timeOut()
{
    return QJsonObject{{"status", 408}, {"message", QStringLiteral("网络请求超时，请检查网络")}};
}

QJsonObject BridgeReply::networkError(int error)
{
    return QJsonObject{{"status", 401}, {"message", error}};
}

QJsonObject BridgeReply::noAnswer(int error)
{
    return QJsonObject{{"status", 400}, {"mes", error}};
}

QJsonObject BridgeReply::busy(QJsonObject request, const QString &message)
{
    request.insert(QStringLiteral("status"), 400);
    request.insert(QStringLiteral("message"), message);
    return request;
}

QJsonObject BridgeReply::accepted(const QString &message, const QJsonValue &data)
{
    QJsonObject reply { { QStringLiteral("status"), 301 }, { QStringLiteral("message"), message } };
    if (!data.isUndefined() && !data.isNull())
        reply.insert(QStringLiteral("data"), data);
    return reply;
}
