#pragma once

#include "services/HttpMgr.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// One blocking request of the coupon-platform code (Meituan, Douyin, and the cloud calls of the
// online-pay operations): sent on the calling thread, waited for in a nested event loop that
// keeps every event but user input running, and always bounded by a time-out. The caller gets
// either a failure reply for the page or the reply's JSON object.

// How long a call waits. There is deliberately no "no limit": an unanswered platform would hold
// the counter for as long as the network layer cares to wait.
enum class RequestTimeout {
    Program, // g_httpGetTimeoutMs, read at each call
    Fixed3000, // 3000 ms whatever the configuration says
};

// Where the error number of a transport failure goes in the reply.
enum class FailureForm {
    Mes, // {"mes": error, "status": 400}
    Message, // {"message": error, "status": 400}
};

struct PlatformCall
{
    bool post = true;
    QString url; // tolerant parsing, as the platforms' addresses are written
    HttpTextMap headers; // raw headers, e.g. PlatformHeaders::form()
    QByteArray body; // POST only
    RequestTimeout timeout = RequestTimeout::Program;
    FailureForm failureForm = FailureForm::Mes;
    bool timeoutOnProcessLog = false; // the time-out is logged at ERROR level with operation and line
    bool forceAccessible = true; // mark the manager's network accessible before sending
    QString operation; // qualified name the caller logs under, e.g. "Orders::meituanverifyCoupon"
    int line = 0; // the caller's source line, for the log
};

struct PlatformOutcome
{
    enum Kind {
        TransportFailure, // no reply: refused, unreachable, HTTP error status, time-out
        Unparsable, // a reply whose text is not a JSON document (HTML page, empty, truncated)
        Parsed, // a JSON document came back
    };
    Kind kind = TransportFailure;
    // Failure: the page reply. Parsed: the document's top-level object (empty for an array).
    QJsonObject reply;
    QString text; // the reply's text as UTF-8 (Unparsable and Parsed)
    int networkError = 0; // QNetworkReply::NetworkError
    bool timedOut = false;

    bool parsed() const { return kind == Parsed; }
};

namespace PlatformHeaders {
// Content-Type "application/x-www-form-urlencoded": Meituan and cloud calls, the Douyin client token.
HttpTextMap form();
// Content-Type "application/json" and "access-token": the Douyin business calls.
HttpTextMap douyin(const QString &clientToken);
} // namespace PlatformHeaders

// The wait of a call in milliseconds.
int requestTimeoutMs(RequestTimeout timeout);

// The page reply when the text of a reply is no JSON document.
QJsonObject unparsableReply();

// Sends the call and waits for it. Refused without sending while a transaction of the local
// database is open on the GUI thread: operations that run during the wait would join it.
PlatformOutcome blockingRequest(const PlatformCall &call);
// Sends the call without waiting; `done` gets the outcome on this thread once the answer came or
// the time-out aborted the request.
void requestLater(const PlatformCall &call, std::function<void(const PlatformOutcome &)> done);
