#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The replies the page and the remote terminals read: {"status", "message"} and the few shapes
// beside it. On the ground floor because db/ and the websocket answer the page in the same words.
namespace BridgeReply {

// {"status": 200, "message": …}
QJsonObject ok(const QString &message);
// {"status": 200, "message": …, "data": …}
QJsonObject ok(const QString &message, const QJsonValue &data);
// {"status": 400, "message": …}; after a write that met a full disk the message says so.
QJsonObject fail(const QString &message);
// {"status": 408, "message": "网络请求超时，请检查网络"}
QJsonObject timeOut();
// {"status": 401, "message": the QNetworkReply error number}
QJsonObject networkError(int error);
// {"status": 400, "mes": the QNetworkReply error number}: a request whose answer never came.
QJsonObject noAnswer(int error);
// {"status": 301, "message": …, "data" when given}: accepted and carried out in the background;
// the caller asks again for the outcome.
QJsonObject accepted(const QString &message, const QJsonValue &data = QJsonValue());
// The request itself handed back with status 400 and message: a step still running refuses.
QJsonObject busy(QJsonObject request, const QString &message);

} // namespace BridgeReply
