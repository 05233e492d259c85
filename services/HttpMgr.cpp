/*
 * Sends HTTP requests through one QNetworkAccessManager per thread and turns the replies into JSON
 * objects. Blocking calls meet in WaitForReply, which runs a nested event loop; asynchronous ones
 * leave a handler on the reply's finished() signal and return at once. Both arm the same
 * single-shot timer, whose abort() makes the reply finish, so a time-out arrives on the path of
 * any other failure. A reply is released with deleteLater() after its body has been read. Shared
 * by all of this are the mutex-guarded manager map, the time-out global and two hooks that
 * WaitForReply consults on the GUI thread.
 */
#include "services/HttpMgr.h"

#include "app/state/globals.h"
#include "services/BridgeReply.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/TlsTrust.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// The mutex guards both containers, since any thread may look up its manager at any time. The
// shared pointer held here is what keeps a manager alive while requests run: callers use a
// temporary copy and drop it right after get() or post().
struct ThreadNetworkManagerMap
{
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<QNetworkAccessManager>> managers;
    // Grows by one when a thread id is met again under a new thread; the entries go when the
    // static map is destroyed.
    std::vector<std::shared_ptr<QNetworkAccessManager>> retired;
};

// A function-local static is built on first use, and C++ makes that first use safe when several
// threads arrive together.
ThreadNetworkManagerMap &threadManagers()
{
    static ThreadNetworkManagerMap map;
    return map;
}

// Masks before it serialises, so callers pass the real object: {"user":"a","pwd":"b"} is logged as
// {"user":"a","pwd":"***"}.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(HttpMgr::RedactedForLog(object)).toJson(QJsonDocument::Compact));
}

// A body for the log: JSON objects with their secrets masked, anything else as it came.
QString bodyForLog(const QByteArray &body)
{
    // A body that does not parse gives a null document, for which isObject() is false, so a parse
    // failure needs no test of its own.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return jsonText(doc.object());
    return QString::fromUtf8(body);
}

// Matches by substring in any letter case: "accessToken" is lowered to "accesstoken" and contains
// "token". The match is wide on purpose of the test itself, so a harmless key such as "tokenCount"
// is masked too.
bool isSecretKey(const QString &key)
{
    // Entries must be lower case, because the key is lowered before the comparison.
    static const char *const words[] = {"password", "passwd", "pwd",      "token",   "secret",
                                        "auth_code", "authcode", "pay_code", "paycode", "authorization",
                                        "private_key"};
    const QString lower = key.toLower();
    for (const char *word : words) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Recurses together with RedactedForLog to reach objects at any depth: {"items":[{"pwd":"1"}]}
// becomes {"items":[{"pwd":"***"}]}. Plain array items have no key to judge by and are kept,
// unless the key that holds the array is itself secret.
QJsonValue redactValue(const QJsonValue &value)
{
    if (value.isObject())
        return HttpMgr::RedactedForLog(value.toObject());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(redactValue(item));
        return array;
    }
    return value;
}

// JSON numbers arrive as doubles, so whole ones are printed without decimals: 12.0 gives "12",
// while 0.5 gives "0.500000".
QString numberText(double d)
{
    double whole = 0;
    // The 1e18 bound keeps the cast within qint64, which ends near 9.2e18. NaN fails the first
    // test and infinity the second, so neither is ever cast.
    if (std::modf(d, &whole) == 0.0 && std::fabs(d) < 1e18)
        return QString::number(static_cast<qint64>(d));
    return QString::asprintf("%f", d);
}

// Arms the time-out of one request: aborts it if still running when the timer fires.
QTimer *armTimeout(QNetworkReply *reply, QObject *owner, bool *timedOut, std::function<void()> onTimeout,
                   int timeoutMs = g_httpTimeoutMs)
{
    // The timer is a child of owner and dies with it: the reply for asynchronous requests, the
    // local event loop for WaitForReply.
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    // Becomes null when the reply is deleted, so a late timer cannot touch a dead object.
    QPointer<QNetworkReply> guard(reply);
    QObject::connect(timer, &QTimer::timeout, timer, [guard, timedOut, onTimeout]() {
        if (!guard || !guard->isRunning())
            return;
        // The flag and the log callback come before abort(), because abort() makes the reply emit
        // finished(), and the handlers of that signal read the flag to tell a time-out from
        // another failure.
        if (timedOut)
            *timedOut = true;
        if (onTimeout)
            onTimeout();
        guard->abort();
    });
    // The default of timeoutMs is evaluated at each call, so a new value of g_httpTimeoutMs
    // applies to requests armed afterwards, not to those already running.
    timer->start(timeoutMs);
    return timer;
}

} // namespace

HttpMgr::HttpMgr() : m_createTimeMs(SystemClock::currentMSecsSinceEpoch())
{
    // Static methods and armTimeout read this global without an instance, so building the
    // singleton changes the time-out for them as well.
    g_httpTimeoutMs = kRequestTimeoutMs;
}

namespace {

// Every request of the program's managers carries what the program trusts on TLS links
// (TlsTrust), so that a cloud reached over https is verified against the deployment's authority
// too.
class TrustingNetworkManager : public QNetworkAccessManager
{
protected:
    // get() and post() of the base class both come through this virtual, so one override covers
    // every kind of request.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        // QUrl keeps schemes in lower case, so an address written with "HTTPS" matches too.
        if (request.url().scheme() != QLatin1String("https"))
            return QNetworkAccessManager::createRequest(op, request, data);
        // The request is const, hence the copy. The configuration is asked for on each request and
        // replaces one the caller may have set.
        QNetworkRequest trusted(request);
        trusted.setSslConfiguration(TlsTrust::configuration());
        return QNetworkAccessManager::createRequest(op, trusted, data);
    }
};

} // namespace

// Finds or creates the calling thread's manager. A manager works only on the thread it was created
// on, so the result must not be handed to another thread.
std::shared_ptr<QNetworkAccessManager> HttpMgr::GetThreadNetworkManager()
{
    // The key is the numeric thread id as text; an id of 500 gives
    // "ThreadQNetworkAccessManager_500".
    const std::string key = "ThreadQNetworkAccessManager_"
        + std::to_string(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    ThreadNetworkManagerMap &map = threadManagers();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.managers.find(key);
    if (it != map.managers.end()) {
        // The system may give a new thread the id of an ended one, so a matching key is not
        // enough: the manager's own thread has to be the current one.
        if (it->second->thread() == QThread::currentThread())
            return it->second;
        // The id belonged to a thread that has ended; its manager would never deliver a reply
        // here. It is kept, not deleted from a foreign thread, until exit.
        map.retired.push_back(it->second);
        map.managers.erase(it);
    }
    // Created here, on the calling thread, because that fixes which event loop delivers its
    // replies.
    std::shared_ptr<QNetworkAccessManager> manager = NewNetworkManager();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    map.managers.emplace(key, manager);
    return manager;
}

// The caller owns the manager and must keep it until the reply is done with, since the manager
// owns its replies.
std::unique_ptr<QNetworkAccessManager> HttpMgr::NewNetworkManager()
{
    return std::make_unique<TrustingNetworkManager>();
}

// Builds the request shared by the JSON and form calls. A raw header set twice keeps the later
// value, so headersFirst decides who wins on a shared name: true lets the service headers override
// the caller's, false lets the caller's override them. A null query leaves the one in url alone; a
// given map replaces it, so "a?x=1" with {b: 2} becomes "a?b=2", and an empty map removes it.
QNetworkRequest HttpMgr::buildRequest(const std::string &url, const HttpTextMap &headers, const HttpTextMap *query,
                                      const QByteArray &contentType, bool headersFirst) const
{
    QUrl qurl(QString::fromStdString(url), QUrl::TolerantMode);
    // Items fully percent-encoded: '&', '=', '+' and '%' in a value must reach the server as sent.
    if (query)
        qurl.setQuery(query->empty() ? QString() : QString::fromLatin1(FormBody(*query)), QUrl::StrictMode);
    QNetworkRequest request(qurl);
    auto callerHeaders = [&]() {
        for (const auto &header : headers)
            request.setRawHeader(QByteArray::fromStdString(header.first), QByteArray::fromStdString(header.second));
    };
    if (headersFirst)
        callerHeaders();
    request.setRawHeader("mitmeoutms", QByteArray::number(g_httpTimeoutMs));
    // Stamped when the request is built, so a request object kept for later would carry an old
    // time.
    request.setRawHeader("pcpequesttimestamp", QByteArray::number(SystemClock::currentMSecsSinceEpoch()));
    if (!headersFirst)
        callerHeaders();
    // Set last in either order, so it replaces a Content-Type among the caller's headers.
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return request;
}

// An empty result can mean a failed request, a body that is no JSON object, or an empty object.
// Pass outcome to tell the first from the others: after a successful transfer its networkError
// stays 0 even when the body could not be used.
QJsonObject HttpMgr::SyncGetRequest(const std::string &url, const HttpTextMap &headers, const HttpTextMap &query,
                                    HttpOutcome *outcome)
{
    QElapsedTimer clock;
    clock.start();
    const QNetworkRequest request = buildRequest(url, headers, &query, "application/json", false);
    QLOG_INFO() << "HttpMgr::SyncGetRequest Get Request URL:" << request.url().toString();

    QNetworkReply *reply = GetThreadNetworkManager()->get(request);
    const QString urlText = request.url().toString();
    const HttpOutcome waited = WaitForReply(reply, g_httpTimeoutMs, QEventLoop::AllEvents,
                                            [urlText]() { QLOG_ERROR() << "超时" << urlText; });

    QJsonObject result;
    // Qt reports HTTP statuses from 400 up as errors too, so the body of such an answer is not
    // parsed here.
    if (reply->error() != QNetworkReply::NoError) {
        QLOG_ERROR() << "HttpMgr::SyncGetRequest Web Error:" << reply->errorString();
    } else {
        const QByteArray body = reply->readAll();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        QLOG_INFO() << "HttpMgr::SyncGetRequest Get Web Server Return Data:" << bodyForLog(body);
        if (parseError.error != QJsonParseError::NoError)
            QLOG_ERROR() << "HttpMgr::SyncGetRequest Json Parse Error:" << parseError.errorString();
        else if (doc.isObject())
            result = doc.object();
        else
            QLOG_ERROR() << "HttpMgr::SyncGetRequest Web Server Return Data Not Json";
    }
    if (outcome)
        *outcome = waited;
    // Deferred deletion: the reply goes once control is back in the event loop, after the last use
    // of it here.
    reply->deleteLater();
    QLOG_INFO() << "Http->WebUrl " << QString::fromStdString(url) << ", HttpExec SyncGetRequest cost time: {"
                << clock.elapsed() << " } ms";
    return result;
}

// Same steps and same empty answer on failure as SyncGetRequest, but the service headers are set
// after the caller's. A caller's own "mitmeoutms" is thus replaced here, while in the GET it would
// win.
QJsonObject HttpMgr::SyncPostToWeb(const std::string &url, const HttpTextMap &headers, const QJsonObject &body,
                                   HttpOutcome *outcome)
{
    QElapsedTimer clock;
    clock.start();
    const QNetworkRequest request = buildRequest(url, headers, nullptr, "application/json", true);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = GetThreadNetworkManager()->post(request, payload);
    qDebug() << "HttpMgr::SyncPostToWeb" << g_httpTimeoutMs;

    const HttpOutcome waited = WaitForReply(reply, g_httpTimeoutMs, QEventLoop::AllEvents, []() {
        qDebug() << "Request timed out";
        QLOG_ERROR() << "超时";
    });

    QJsonObject result;
    if (reply->error() != QNetworkReply::NoError) {
        const QString errorText = reply->errorString();
        QLOG_ERROR() << "HttpMgr::SyncPostToWeb Web Error:" << errorText;
        QLOG_ERROR() << "HttpMgr::SyncPostToWeb HTTP Status Code:"
                     << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An error answer can still have a body; it goes to the log and the result stays empty.
        QLOG_ERROR() << "HttpMgr::SyncPostToWeb Raw Response:" << bodyForLog(reply->readAll());
        if (errorText.contains(QLatin1String("Network access is disabled."))
            && SystemClock::currentMSecsSinceEpoch() - m_createTimeMs > 2000) {
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            GetThreadNetworkManager()->setNetworkAccessible(QNetworkAccessManager::Accessible);
            QT_WARNING_POP
            QLOG_ERROR() << "删除并重新创建 QNetworkAccessManager 实例";
        }
    } else {
        const QByteArray data = reply->readAll();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
        QLOG_INFO() << "HttpMgr::SyncPostToWeb Web Server Return Data:" << bodyForLog(data);
        if (parseError.error != QJsonParseError::NoError)
            QLOG_ERROR() << "HttpMgr::SyncPostToWeb Json Parse Error:" << parseError.errorString();
        else if (doc.isObject())
            result = doc.object();
        else
            QLOG_ERROR() << "HttpMgr::SyncPostToWeb Web Server Return Data Not Json";
    }
    if (outcome)
        *outcome = waited;
    reply->deleteLater();
    QLOG_INFO() << "Http->WebUrl " << QString::fromStdString(url) << ", HttpExec SyncPostToWeb cost time: {"
                << clock.elapsed() << " } ms";
    return result;
}

// The callback runs only when a JSON object came. Every other ending is just logged, so a caller
// that must hear of failures needs ASyncGetAnswer. The calling thread has to run an event loop, or
// neither the reply nor the time-out is delivered.
void HttpMgr::ASyncGetRequest(const std::string &url, const HttpTextMap &headers, const HttpTextMap &query,
                              HttpCallback callback)
{
    const QNetworkRequest request = buildRequest(url, headers, &query, "application/json", false);
    const QString urlText = request.url().toString();
    QLOG_INFO() << "HttpMgr::ASyncGetRequest Get Request URL:" << urlText;
    QNetworkReply *reply = GetThreadNetworkManager()->get(request);
    QTimer *timer = armTimeout(reply, reply, nullptr, [urlText]() { QLOG_ERROR() << "超时" << urlText; });
    // The reply is also the connection's context object, so the handler and what it captured go
    // away with the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, callback]() {
        // The timer lives until the reply is deleted, which happens later, so it is stopped now.
        timer->stop();
        if (reply->error() != QNetworkReply::NoError) {
            QLOG_ERROR() << "HttpMgr::ASyncGetRequest Web Error:" << reply->errorString();
        } else {
            const QByteArray body = reply->readAll();
            QLOG_INFO() << bodyForLog(body);
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                QLOG_ERROR() << "HttpMgr::ASyncGetRequest JSON Parse Error:" << parseError.errorString();
            } else if (doc.isObject()) {
                if (callback)
                    callback(doc.object());
            } else {
                QLOG_ERROR() << "HttpMgr::ASyncGetRequest Web Server returned JSON, but it's not an object";
            }
        }
        reply->deleteLater();
    });
}

// finished() is the single way out, also after a time-out's abort(), and its handler calls the
// callback on every branch. An empty object may therefore stand for a failure or for a server that
// sent {}.
void HttpMgr::ASyncGetAnswer(
    const std::string &url, const HttpTextMap &headers, const HttpTextMap &query, HttpCallback callback)
{
    const QNetworkRequest request = buildRequest(url, headers, &query, "application/json", false);
    const QString urlText = request.url().toString();
    QLOG_INFO() << "HttpMgr::ASyncGetAnswer Get Request URL:" << urlText;
    QNetworkReply *reply = GetThreadNetworkManager()->get(request);
    // RequestTimeoutMs() falls back to 20000 when the global is 0; a timer started with 0 would
    // fire at once and abort the request.
    QTimer *timer = armTimeout(
        reply, reply, nullptr, [urlText]() { QLOG_ERROR() << "超时" << urlText; }, RequestTimeoutMs());
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, callback]() {
        timer->stop();
        QJsonObject answer;
        if (reply->error() != QNetworkReply::NoError) {
            QLOG_ERROR() << "HttpMgr::ASyncGetAnswer Web Error:" << reply->errorString();
        } else {
            const QByteArray body = reply->readAll();
            QLOG_INFO() << bodyForLog(body);
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            if (doc.isObject())
                answer = doc.object();
            else
                QLOG_ERROR() << "HttpMgr::ASyncGetAnswer Web Server Return Data Not a Json object";
        }
        // The answer is a separate value by now, so the callback does not depend on the reply and
        // may start further requests.
        reply->deleteLater();
        if (callback)
            callback(answer);
    });
}

// Carries the handler of ASyncGetAnswer over to a POST: each branch ends in the callback, with the
// empty object when no JSON object came.
void HttpMgr::AsyncPostAnswer(
    const std::string &url, const HttpTextMap &headers, const QJsonObject &body, HttpCallback callback)
{
    // Built as the blocking post builds it: the same request on the wire.
    const QNetworkRequest request = buildRequest(url, headers, nullptr, "application/json", true);
    const QString urlText = request.url().toString();
    QLOG_INFO() << "HttpMgr::AsyncPostAnswer Post Request URL:" << urlText << "Data:" << jsonText(body);
    QNetworkReply *reply
        = GetThreadNetworkManager()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QTimer *timer = armTimeout(
        reply, reply, nullptr, [urlText]() { QLOG_ERROR() << "超时" << urlText; }, g_httpTimeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, callback]() {
        timer->stop();
        QJsonObject answer;
        if (reply->error() != QNetworkReply::NoError) {
            QLOG_ERROR() << "HttpMgr::AsyncPostAnswer Web Error:" << reply->errorString();
        } else {
            const QByteArray data = reply->readAll();
            QLOG_INFO() << "HttpMgr::AsyncPostAnswer Web Server Return Data:" << bodyForLog(data);
            const QJsonDocument doc = QJsonDocument::fromJson(data);
            if (doc.isObject())
                answer = doc.object();
            else
                QLOG_ERROR() << "HttpMgr::AsyncPostAnswer Web Server Return Data Not a Json object";
        }
        reply->deleteLater();
        if (callback)
            callback(answer);
    });
}

namespace {

// Shared tail of the two asynchronous POSTs; only their log texts differ.
void handlePostReply(QNetworkReply *reply, QTimer *timer, const HttpCallback &callback, const char *name,
                     const char *parsedText)
{
    // Called from the finished() handler, so the reply is complete and readAll() returns the whole
    // body.
    timer->stop();
    timer->deleteLater();
    const QString op = QString::fromLatin1(name);
    if (reply->error() != QNetworkReply::NoError) {
        QLOG_ERROR() << op << " Web Error:" << reply->errorString();
    } else {
        const QByteArray body = reply->readAll();
        QLOG_INFO() << op << " Web Server Return Data:" << bodyForLog(body);
        QJsonParseError parseError;
        // Three endings: unparsable text and valid JSON of another type, such as [1,2], are only
        // logged; an object goes to the callback. The callback runs before the reply is scheduled
        // for deletion.
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            QLOG_ERROR() << op << " Json Parse Error:" << parseError.errorString();
        } else if (doc.isObject()) {
            if (callback)
                callback(doc.object());
            QLOG_ERROR() << op << parsedText << jsonText(doc.object());
        } else {
            QLOG_ERROR() << op << " Web Server Return Data Not Json";
        }
    }
    reply->deleteLater();
}

} // namespace

// Returns once the request is handed over; the callback hears of a JSON object and of nothing
// else. The caller's headers win over the service headers here, unlike in AsyncPostAnswer.
void HttpMgr::AsyncPostBodyToWeb(const std::string &url, const HttpTextMap &headers, const QJsonObject &body,
                                 HttpCallback callback)
{
    QElapsedTimer clock;
    clock.start();
    const QNetworkRequest request = buildRequest(url, headers, nullptr, "application/json", false);
    QNetworkReply *reply = GetThreadNetworkManager()->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QTimer *timer = armTimeout(reply, reply, nullptr, []() {
        qDebug() << "pReply->isRunning() 超时";
        QLOG_ERROR() << "超时";
    });
    QLOG_INFO() << "HttpMgr::AsyncPostBodyToWeb Post Request Data :" << jsonText(body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, callback]() {
        handlePostReply(reply, timer, callback, "HttpMgr::AsyncPostBodyToWeb",
                        " Web ResData Json Parse Data : ");
    });
    // Logged before any answer can be handled, so the time covers building and starting the
    // request, not the server's answer.
    QLOG_INFO() << "Http->WebUrl " << QString::fromStdString(url) << ", HttpExec AsyncPostBodyToWeb cost time: {"
                << clock.elapsed() << " } ms";
}

// The form counterpart of AsyncPostBodyToWeb, with no headers from the caller; the reply is still
// expected to be JSON.
void HttpMgr::AsyncPostToWeb(const std::string &url, const HttpTextMap &form, HttpCallback callback)
{
    QElapsedTimer clock;
    clock.start();
    const QNetworkRequest request =
        buildRequest(url, HttpTextMap(), nullptr, "application/x-www-form-urlencoded", false);
    const QByteArray payload = FormBody(form);
    QNetworkReply *reply = GetThreadNetworkManager()->post(request, payload);
    QTimer *timer = armTimeout(reply, reply, nullptr, []() { QLOG_ERROR() << "超时"; });
    // The form is turned into an object just for the log, so that its secret fields are masked by
    // key.
    QLOG_INFO() << "HttpMgr::AsyncPostToWeb Post Request Data :" << jsonText(MapToJsonObject(form));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, callback]() {
        handlePostReply(reply, timer, callback, "HttpMgr::AsyncPostToWeb", " Json Parse Data : ");
    });
    QLOG_INFO() << "Http->WebUrl " << QString::fromStdString(url) << ", HttpExec AsyncPostToWeb cost time: {"
                << clock.elapsed() << " } ms";
}

// Flattens one level into text. Entries are added to out: equal keys are overwritten, others stay.
// {"a":1,"b":null,"c":{"d":true}} gives a = "1", b = "" and c = "{"d":true}".
void HttpMgr::JsonObjectToMap(const QJsonObject &object, HttpTextMap &out)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        QString text;
        switch (value.type()) {
        case QJsonValue::String: text = value.toString(); break;
        case QJsonValue::Double: text = numberText(value.toDouble()); break;
        case QJsonValue::Bool: text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); break;
        case QJsonValue::Object:
            text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
            break;
        case QJsonValue::Array:
            text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
            break;
        // Null ends here with an empty text, so the key still appears in the map.
        default: break;
        }
        out[it.key().toStdString()] = text.toStdString();
    }
}

// Every value becomes a JSON string, so the trip through JsonObjectToMap and back does not restore
// types: 1 returns as "1".
QJsonObject HttpMgr::MapToJsonObject(const HttpTextMap &map)
{
    QJsonObject object;
    for (const auto &entry : map)
        object.insert(QString::fromStdString(entry.first), QString::fromStdString(entry.second));
    return object;
}

// The time-out is tested first because an aborted request also carries a network error, the
// cancelled one. Call it only for a failed request: an outcome without an error would still be
// turned into a network-error reply.
QJsonObject HttpMgr::FailureReply(const HttpOutcome &outcome)
{
    return outcome.timedOut ? BridgeReply::timeOut() : BridgeReply::networkError(outcome.networkError);
}

// Serves as POST body and as GET query. Separators inside the data are encoded, so {"a b": "1&2"}
// gives "a%20b=1%262"; a space becomes %20, not '+'.
QByteArray HttpMgr::FormBody(const HttpTextMap &form)
{
    QByteArray body;
    for (const auto &field : form) {
        // Tells the first pair from the rest; even an empty key and value add '=', so the body is
        // never empty after the first pair.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(QString::fromStdString(field.first));
        body += '=';
        body += QUrl::toPercentEncoding(QString::fromStdString(field.second));
    }
    return body;
}

// Builds a copy and leaves the given object as it is. A secret key hides its whole value, object
// or array included. Null is kept, so the log still shows that no value was given, while an empty
// string is masked like any other.
QJsonObject HttpMgr::RedactedForLog(const QJsonObject &object)
{
    QJsonObject copy;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretKey(it.key()) && !it.value().isNull())
            copy.insert(it.key(), QStringLiteral("***"));
        else
            copy.insert(it.key(), redactValue(it.value()));
    }
    return copy;
}

// Null until set, which WaitRefused() takes as no open transaction.
bool (*HttpMgr::transactionOpen)() = nullptr;

// The order of the tests matters: the hook is called last, so it runs on the GUI thread only and
// not before the application object exists.
bool HttpMgr::WaitRefused()
{
    return transactionOpen && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread() && transactionOpen();
}

QString (*HttpMgr::servingRemote)() = nullptr;

namespace {
// A plain int is enough, because it is incremented only behind WaitForReply's GUI-thread test.
int g_nestedWaitsWhileServing = 0;
}

int HttpMgr::NestedWaitsWhileServing()
{
    return g_nestedWaitsWhileServing;
}

int HttpMgr::RequestTimeoutMs()
{
    return g_httpTimeoutMs > 0 ? g_httpTimeoutMs : kRequestTimeoutMs;
}

// Must run on the reply's thread, and the reply has to outlive the call. The result is read from
// the reply after the loop, so normal end, time-out and refusal all leave through the same lines.
HttpOutcome HttpMgr::WaitForReply(QNetworkReply *reply, int timeoutMs, QEventLoop::ProcessEventsFlags flags,
                                  const std::function<void()> &onTimeout)
{
    // After this abort() the reply is no longer running, so the loop below is skipped. The outcome
    // then has a network error with timedOut false, which FailureReply() reports as a network
    // error and not as a time-out.
    if (WaitRefused()) {
        QLOG_ERROR() << "request cancelled: no wait while a transaction is open" << reply->url().toString();
        reply->abort();
    }
    if (servingRemote && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const QString sender = servingRemote();
        if (!sender.isEmpty()) {
            ++g_nestedWaitsWhileServing;
            // The query and user info are cut off, so their contents do not reach the log.
            const QString address = reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
            QLOG_ERROR() << "nested wait while serving" << sender << address;
            qWarning().noquote() << "nested wait while serving" << sender << address;
        }
    }
    // Declared before the loop on purpose of lifetime: the timer that writes to this flag is a
    // child of the loop and is destroyed before it.
    bool timedOut = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer *timer = armTimeout(reply, &loop, &timedOut, onTimeout, timeoutMs);
    // A reply that has already finished will not emit finished() again, and the timer does nothing
    // for it, so entering the loop would wait forever.
    if (reply->isRunning())
        loop.exec(flags);
    timer->stop();

    HttpOutcome outcome;
    outcome.timedOut = timedOut;
    outcome.networkError = reply->error();
    // Without a status the attribute is an invalid variant, whose toInt() is 0.
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return outcome;
}

// Sends the address without the service headers of buildRequest. An empty result may be an empty
// file, so callers look at outcome to tell it from a failure.
QByteArray HttpMgr::Download(const QUrl &address, int timeoutMs, HttpOutcome &outcome)
{
    QNetworkReply *reply = GetThreadNetworkManager()->get(QNetworkRequest(address));
    outcome = WaitForReply(reply, timeoutMs, QEventLoop::AllEvents);
    // The status is tested besides the error because a redirect that is not followed, such as 302,
    // ends with NoError.
    const bool complete = outcome.networkError == QNetworkReply::NoError && outcome.httpStatus >= 200
                          && outcome.httpStatus < 300;
    const QByteArray body = complete ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

// Sends the request as the caller built it, with no service headers added. The pointer alone
// chooses the method: an empty but non-null body is still a POST.
QJsonObject HttpMgr::BlockingRequest(const QNetworkRequest &request, const QByteArray *body, int timeoutMs,
                                     HttpOutcome &outcome)
{
    auto manager = HttpMgr::GetThreadNetworkManager();
    QNetworkReply *reply = body ? manager->post(request, *body) : manager->get(request);
    outcome = WaitForReply(reply, timeoutMs, QEventLoop::AllEvents,
                           []() { qDebug() << "Request timed out"; });
    QJsonObject result;
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray data = reply->readAll();
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        // True for an empty or unparsable body; the log gets at most its first 2000 bytes.
        if (doc.isNull())
            qDebug() << "String NULL" << QString::fromUtf8(data.left(2000));
        else if (doc.isObject())
            result = doc.object();
    }
    reply->deleteLater();
    return result;
}

// The body is needed only during this call, while done is copied into the handler and runs once,
// after success and failure alike.
void HttpMgr::AsyncRequest(const QNetworkRequest &request, const QByteArray *body, int timeoutMs,
    std::function<void(QJsonObject, HttpOutcome)> done)
{
    auto manager = HttpMgr::GetThreadNetworkManager();
    QNetworkReply *reply = body ? manager->post(request, *body) : manager->get(request);
    // On the heap, because this function returns before the timer can fire; the finished()
    // handler's copy keeps the flag alive for the timer's raw pointer.
    auto timedOut = std::make_shared<bool>(false);
    QTimer *timer = armTimeout(
        reply, reply, timedOut.get(), [] { qDebug() << "Request timed out"; }, timeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, timedOut, done]() {
        timer->stop();
        HttpOutcome outcome;
        // Already set when a time-out caused this signal, since armTimeout writes the flag before
        // it aborts.
        outcome.timedOut = *timedOut;
        outcome.networkError = reply->error();
        outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QJsonObject result;
        if (reply->error() == QNetworkReply::NoError) {
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
            if (doc.isObject())
                result = doc.object();
        }
        reply->deleteLater();
        if (done)
            done(result, outcome);
    });
}

// The caller gets one object either way and no outcome. A successful transfer whose body is no
// JSON object gives the empty object, not a failure reply.
QJsonObject HttpMgr::CloudGet(const QString &url, const QString &Authorization)
{
    qDebug().noquote() << SystemClock::now().toString(TimeText::kLogStamp);
    qDebug().noquote() << url << "url";
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Sent exactly as given, so the caller supplies any scheme word in front of the token.
    if (!Authorization.isEmpty())
        request.setRawHeader("Authorization", Authorization.toUtf8());

    QElapsedTimer clock;
    clock.start();
    HttpOutcome outcome;
    const QJsonObject result = BlockingRequest(request, nullptr, g_httpGetTimeoutMs, outcome);
    // Error statuses land here as well: a 404 is Qt's error 203, so the page gets
    // networkError(203) and the server's own body is dropped.
    if (outcome.networkError != QNetworkReply::NoError) {
        QLOG_INFO() << "Stadium::httpRequest" << outcome.networkError << url;
        const QJsonObject failure = FailureReply(outcome);
        qDebug() << failure << "subList" << "Stadium::httpRequest" << "Response received in" << clock.elapsed()
                 << "ms";
        return failure;
    }
    qDebug() << "Response received in" << clock.elapsed() << "ms";
    return result;
}
