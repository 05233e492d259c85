/*
 * Sends one HTTP request to a platform and sorts what comes back into a transport failure, an
 * unparsable text or a JSON object. blockingRequest waits on the spot, requestLater returns and
 * reports through a callback; both send with sendCall and judge the finished reply with outcomeOf,
 * so a caller sees the same outcome either way. Each request has its own network manager, which
 * owns the reply and must live until outcomeOf has read it.
 */
#include "services/PlatformRequest.h"

#include "app/state/globals.h"
#include "services/BridgeReply.h"
#include "services/ProcessLog.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr int kFixedTimeoutMs = 3000;
constexpr int kLoggedTextLimit = 2000;

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The reply of a request that brought no answer. Only our own time-out aborts a request, so
// OperationCanceledError is the time-out.
QJsonObject transportFailure(FailureForm form, int error)
{
    const bool timedOut = error == QNetworkReply::OperationCanceledError;
    if (form == FailureForm::Message)
        return timedOut ? BridgeReply::timeOut() : QJsonObject { { "message", error }, { "status", 400 } };
    // The error number goes in first, then the time-out's own fields overwrite those of the same
    // name, so fields found only in the first reply survive.
    QJsonObject reply = BridgeReply::noAnswer(error);
    if (timedOut) {
        const QJsonObject timeOut = BridgeReply::timeOut();
        for (auto it = timeOut.begin(); it != timeOut.end(); ++it)
            reply.insert(it.key(), it.value());
    }
    return reply;
}

} // namespace

HttpTextMap PlatformHeaders::form()
{
    return { { "Content-Type", "application/x-www-form-urlencoded" } };
}

HttpTextMap PlatformHeaders::douyin(const QString &clientToken)
{
    return { { "Content-Type", "application/json" }, { "access-token", clientToken.toStdString() } };
}

int requestTimeoutMs(RequestTimeout timeout)
{
    return timeout == RequestTimeout::Fixed3000 ? kFixedTimeoutMs : g_httpGetTimeoutMs;
}

QJsonObject unparsableReply()
{
    return BridgeReply::fail(QStringLiteral("网络请求返回错误，请重试或联系客服"));
}

namespace {

// The reply returned belongs to the manager, so the caller must keep the manager alive while using
// it. The body is ignored for a GET.
QNetworkReply *sendCall(QNetworkAccessManager *manager, const PlatformCall &call)
{
    QNetworkRequest request(QUrl(call.url, QUrl::TolerantMode));
    for (const auto &header : call.headers)
        request.setRawHeader(
            QByteArray::fromStdString(header.first), QByteArray::fromStdString(header.second));
    if (call.forceAccessible) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
        QT_WARNING_POP
    }
    return call.post ? manager->post(request, call.body) : manager->get(request);
}

// What came of a finished reply.
PlatformOutcome outcomeOf(const PlatformCall &call, QNetworkReply *reply, bool timedOut)
{
    PlatformOutcome outcome;
    const QString &operation = call.operation;
    const int line = call.line;
    outcome.timedOut = timedOut;
    outcome.networkError = reply->error();

    // Qt reports HTTP error statuses here as well, so the body of such a reply is not read and
    // text stays empty.
    if (outcome.networkError != QNetworkReply::NoError) {
        qDebug() << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(outcome.networkError)
                 << "reply->error()";
        outcome.kind = PlatformOutcome::TransportFailure;
        outcome.reply = transportFailure(call.failureForm, outcome.networkError);
        // Of the transport failures only this one goes to the process log here; the others leave
        // just the debug line above.
        if (outcome.networkError == QNetworkReply::OperationCanceledError) {
            QLOG_ERROR() << compact(outcome.reply) << " " << operation << " " << line;
        }
        return outcome;
    }

    outcome.text = QString::fromUtf8(reply->readAll());
    const QJsonDocument document = QJsonDocument::fromJson(outcome.text.toUtf8());
    // fromJson gives a null document for empty or malformed text. A valid array is not null: it
    // counts as Parsed, and object() below makes it an empty object.
    if (document.isNull()) {
        outcome.kind = PlatformOutcome::Unparsable;
        outcome.reply = unparsableReply();
        QLOG_ERROR() << compact(outcome.reply) << " " << operation << " " << line;
        qDebug() << "String NULL" << outcome.text.left(kLoggedTextLimit);
        return outcome;
    }
    outcome.kind = PlatformOutcome::Parsed;
    outcome.reply = document.object();
    return outcome;
}

} // namespace

PlatformOutcome blockingRequest(const PlatformCall &call)
{
    PlatformOutcome outcome;
    if (HttpMgr::WaitRefused()) {
        // A programming fault of the caller: it must send before opening its transaction.
        outcome.networkError = QNetworkReply::OperationCanceledError;
        // Does not go through transportFailure, which would take this error number for a time-out
        // and answer so, though nothing was sent. The kind stays at its default, TransportFailure,
        // and timedOut stays false.
        outcome.reply = call.failureForm == FailureForm::Mes
            ? BridgeReply::noAnswer(outcome.networkError)
            : QJsonObject { { "message", outcome.networkError }, { "status", 400 } };
        QLOG_ERROR() << "request not sent: a transaction is open " << call.operation << " " << call.line;
        return outcome;
    }

    // A manager for this request alone; destroying it at the end disposes of the reply too.
    const std::unique_ptr<QNetworkAccessManager> manager = HttpMgr::NewNetworkManager();
    QNetworkReply *reply = sendCall(manager.get(), call);
    const QString operation = call.operation;
    const int line = call.line;
    const bool onProcessLog = call.timeoutOnProcessLog;
    const HttpOutcome waited = HttpMgr::WaitForReply(
        reply, requestTimeoutMs(call.timeout), QEventLoop::ExcludeUserInputEvents, [=]() {
            if (onProcessLog) {
                QLOG_ERROR() << "Request timed out " << operation << " " << line;
            } else {
                qDebug() << "Request timed out";
            }
        });
    // The outcome holds copies of all it needs, so the manager and its reply can go when this
    // returns.
    return outcomeOf(call, reply, waited.timedOut);
}

// Needs a running event loop on the calling thread, for both the answer and the time-out. The
// callback must not be empty, and it is not tied to the life of any caller object: whatever it
// captures must still be valid when it runs. Unlike the blocking form it does not ask WaitRefused,
// since nothing is waited for here.
void requestLater(const PlatformCall &call, std::function<void(const PlatformOutcome &)> done)
{
    // From here the manager has no owner; the finished handler below disposes of it, and the timer
    // makes sure that handler is reached.
    QNetworkAccessManager *manager = HttpMgr::NewNetworkManager().release();
    QNetworkReply *reply = sendCall(manager, call);
    // Our own time-out aborts the request, as the waited form does.
    auto timedOut = std::make_shared<bool>(false);
    // A child of the reply, so it goes with it and cannot fire on a deleted one.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut, call] {
        *timedOut = true;
        if (call.timeoutOnProcessLog) {
            QLOG_ERROR() << "Request timed out " << call.operation << " " << call.line;
        }
        // abort may emit finished before it returns, so the flag has to be set first; otherwise
        // the handler would report an outcome with timedOut false.
        reply->abort();
    });
    timer->start(requestTimeoutMs(call.timeout));
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, timer, timedOut, call, done] {
        timer->stop();
        const PlatformOutcome outcome = outcomeOf(call, reply, *timedOut);
        // Deleted later, not now: this handler runs inside a signal of the reply, which the
        // manager owns. The outcome is already complete, so the callback may freely start another
        // request.
        manager->deleteLater();
        done(outcome);
    });
}
