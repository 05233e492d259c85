#pragma once

#include "services/Singleton.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkRequest>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Headers, query items and form fields: UTF-8, used in ascending key order.
using HttpTextMap = std::map<std::string, std::string>;
using HttpCallback = std::function<void(QJsonObject)>;

// How a blocking request ended, for callers that turn a failure into a page reply.
struct HttpOutcome
{
    bool timedOut = false;
    int networkError = 0; // QNetworkReply::NetworkError, 0 when none
    int httpStatus = 0;   // 0 when no status arrived
};

// HTTP client for the cloud-side services that answer in JSON. Every request carries the two
// service headers and is aborted at g_httpTimeoutMs. Blocking calls wait in a nested event loop
// on the calling thread (other events keep running) and answer the empty object on any failure;
// asynchronous calls call back on the calling thread, and only on success.
class HttpMgr : public Singleton<HttpMgr>
{
    friend class Singleton<HttpMgr>;

public:
    QJsonObject SyncGetRequest(const std::string &url, const HttpTextMap &headers, const HttpTextMap &query,
                               HttpOutcome *outcome = nullptr);
    QJsonObject SyncPostToWeb(const std::string &url, const HttpTextMap &headers, const QJsonObject &body,
                              HttpOutcome *outcome = nullptr);
    void ASyncGetRequest(const std::string &url, const HttpTextMap &headers, const HttpTextMap &query,
                         HttpCallback callback);
    // As ASyncGetRequest, but the callback runs however the request ends: with the empty object
    // when no JSON object came (a failure, a time-out, another body), so that a caller waiting on
    // the answer is always told.
    void ASyncGetAnswer(
        const std::string &url, const HttpTextMap &headers, const HttpTextMap &query, HttpCallback callback);
    // A JSON body posted, its callback run however the request ends (as ASyncGetAnswer), within
    // the blocking post's time-out.
    void AsyncPostAnswer(
        const std::string &url, const HttpTextMap &headers, const QJsonObject &body, HttpCallback callback);
    void AsyncPostBodyToWeb(const std::string &url, const HttpTextMap &headers, const QJsonObject &body,
                            HttpCallback callback);
    void AsyncPostToWeb(const std::string &url, const HttpTextMap &form, HttpCallback callback);

    static std::shared_ptr<QNetworkAccessManager> GetThreadNetworkManager();
    // A manager of its own for one request (no cookies or connections shared with others), with
    // the program's TLS trust like the thread's managers.
    static std::unique_ptr<QNetworkAccessManager> NewNetworkManager();

    // The program's request time-out (g_httpTimeoutMs), or its default before the manager has
    // set it, so that no request runs without one.
    static int RequestTimeoutMs();
    static constexpr int kRequestTimeoutMs = 20000;

    // Set by the database floor as the program loads: whether a transaction of the local
    // database is open on the GUI thread.
    static bool (*transactionOpen)();
    // True on the GUI thread while such a transaction is open: no blocking wait may run then.
    static bool WaitRefused();

    // Set by the remote floor while it serves a command: the sender's terminal kind, or an empty
    // text for the cashier's own request and the program's own acts. A wait on the GUI thread while
    // a terminal's or a venue's command is served holds every other terminal behind it: such a
    // command answers later instead, and a wait that still happens is logged and counted.
    static QString (*servingRemote)();
    static int NestedWaitsWhileServing();

    // The one blocking wait: runs a local event loop with flags until reply finishes, aborting
    // it after timeoutMs (onTimeout runs first, for the caller's log). The reply stays the caller's.
    // On the GUI thread no wait runs while a transaction of the local database is open: other
    // operations run during the wait and would join it, so the request is cancelled instead.
    static HttpOutcome WaitForReply(QNetworkReply *reply, int timeoutMs, QEventLoop::ProcessEventsFlags flags,
                                    const std::function<void()> &onTimeout = {});

    // Sends one request and waits for it in a local event loop (other events keep running),
    // aborting it after timeoutMs. A POST when body is given. Answers the reply's JSON object
    // (empty when the body is no JSON object); outcome tells how the request ended.
    static QJsonObject BlockingRequest(const QNetworkRequest &request, const QByteArray *body, int timeoutMs,
                                       HttpOutcome &outcome);
    // The same without waiting: `done` runs on this thread once the request ended, with the
    // reply's JSON object (empty when none) and how it ended.
    static void AsyncRequest(const QNetworkRequest &request, const QByteArray *body, int timeoutMs,
        std::function<void(QJsonObject, HttpOutcome)> done);
    // A plain GET waited for timeoutMs: the body when it came whole with a 2xx status, else empty.
    static QByteArray Download(const QUrl &address, int timeoutMs, HttpOutcome &outcome);
    // A form-typed GET of a cloud address, with an Authorization header when one is given, waited
    // for g_httpGetTimeoutMs. The reply's JSON, or the page reply of the failure.
    static QJsonObject CloudGet(const QString &url, const QString &authorization);

    void JsonObjectToMap(const QJsonObject &object, HttpTextMap &out);
    QJsonObject MapToJsonObject(const HttpTextMap &map);

    // The page reply for a failed request: 408 after a time-out, else 401 with the error number.
    static QJsonObject FailureReply(const HttpOutcome &outcome);
    // Form body: every key and value fully percent-encoded, pairs in key order joined by '&'.
    static QByteArray FormBody(const HttpTextMap &form);
    // A copy fit for the log: passwords, tokens, secrets and payment codes masked.
    static QJsonObject RedactedForLog(const QJsonObject &object);

    qint64 createTimeMs() const { return m_createTimeMs; }

private:
    HttpMgr();

    QNetworkRequest buildRequest(const std::string &url, const HttpTextMap &headers, const HttpTextMap *query,
                                 const QByteArray &contentType, bool headersFirst) const;

    qint64 m_createTimeMs = 0;
};
