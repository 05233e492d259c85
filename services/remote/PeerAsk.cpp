/*
 * Builds an operation's reply as a chain of unchanging steps, each either a request whose answer
 * yields the next step or the final work that makes the reply. Every request is prepared in two
 * forms, one that blocks and one that takes a callback, and nothing is sent while the chain is
 * built. run(), runApart() and wait() then pick the form: wait() loops over the blocking one,
 * askLater() goes from callback to callback. Both end at the first step without a request.
 */
#include "services/remote/PeerAsk.h"

#include "app/state/globals.h"
#include "services/ProcessLog.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QNetworkReply>
#include <QUrl>

struct PeerAsk::Step
{
    // A request to send, waited for (`now`) or not (`later`, whose callback gets the step that
    // follows); or, with neither, the reply's work.
    std::function<PeerAsk()> now;
    std::function<void(std::function<void(const PeerAsk &)>)> later;
    // Used only when `now` is empty. `now` and `later` are set together, so testing `now` alone
    // tells a request from the chain's end.
    Work work;
};

PeerAsk::PeerAsk(std::shared_ptr<const Step> step)
    : m_step(std::move(step))
{
}

PeerAsk PeerAsk::done(Work work)
{
    auto step = std::make_shared<Step>();
    step->work = std::move(work);
    return PeerAsk(step);
}

PeerAsk PeerAsk::reply(const QJsonObject &reply)
{
    return done([reply] { return reply; });
}

PeerAsk PeerAsk::get(const QNetworkRequest &request, int timeoutMs, Next next)
{
    auto step = std::make_shared<Step>();
    // Captured by value, because the step runs after this call has returned.
    step->now = [request, timeoutMs, next] {
        HttpOutcome outcome;
        const QJsonObject answer = HttpMgr::BlockingRequest(request, nullptr, timeoutMs, outcome);
        return next(answer, outcome);
    };
    step->later = [request, timeoutMs, next](const std::function<void(const PeerAsk &)> &then) {
        HttpMgr::AsyncRequest(
            request, nullptr, timeoutMs, [next, then](const QJsonObject &answer, const HttpOutcome &outcome) {
                then(next(answer, outcome));
            });
    };
    return PeerAsk(step);
}

PeerAsk PeerAsk::platform(const PlatformCall &call, PlatformNext next)
{
    auto step = std::make_shared<Step>();
    step->now = [call, next] { return next(blockingRequest(call)); };
    step->later = [call, next](const std::function<void(const PeerAsk &)> &then) {
        requestLater(call, [next, then](const PlatformOutcome &outcome) { then(next(outcome)); });
    };
    return PeerAsk(step);
}

PeerAsk PeerAsk::cloudGet(const QString &url, const QString &authorization, CloudNext next)
{
    qDebug().noquote() << url << "url";
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization.toUtf8());
    return get(
        request, g_httpGetTimeoutMs, [url, next](const QJsonObject &answer, const HttpOutcome &outcome) {
            // Failures go through the same `next` as answers, so it must tell them apart by the
            // reply's content.
            if (outcome.networkError == QNetworkReply::NoError)
                return next(answer);
            QLOG_INFO() << "PeerAsk::cloudGet" << outcome.networkError << url;
            return next(HttpMgr::FailureReply(outcome));
        });
}

PeerAsk PeerAsk::finally(std::function<void()> end) const
{
    const std::shared_ptr<const Step> old = m_step;
    auto step = std::make_shared<Step>();
    // The end of the chain: `end` runs after the work, before the reply is handed on.
    if (!old->now) {
        step->work = [old, end] {
            const QJsonObject reply = old->work();
            end();
            return reply;
        };
        return PeerAsk(step);
    }
    // The following step is known only once the answer came, so `end` is passed along one step at
    // a time. With get, get, done, both requests hand it on and only the last work runs it, once.
    // If an answer's callback never comes, `end` never runs.
    step->now = [old, end] { return old->now().finally(end); };
    step->later = [old, end](const std::function<void(const PeerAsk &)> &then) {
        old->later([then, end](const PeerAsk &following) { then(following.finally(end)); });
    };
    return PeerAsk(step);
}

QJsonObject PeerAsk::run() const
{
    if (!m_step->now)
        return m_step->work();
    // A sender without an id (the chain's venues, through the cloud) is answered later as well.
    if (const WebsocketC::LaterAnswer answer = WebsocketC::answerLater(false, true)) {
        askLater(m_step, answer);
        // Only a placeholder: the real reply goes out through `answer`.
        return QJsonObject();
    }
    // The cashier's own call: no wait runs inside a transaction (HttpMgr::WaitForReply), and the
    // terminals' commands served during the wait answer later themselves.
    return wait();
}

void PeerAsk::runApart() const
{
    if (!m_step->now) {
        m_step->work();
        return;
    }
    askLater(m_step, [](const Work &work) { work(); });
}

QJsonObject PeerAsk::wait() const
{
    // Holding the step here keeps its request alive while it runs; the next one replaces it only
    // after the answer came.
    std::shared_ptr<const Step> step = m_step;
    while (step->now)
        step = step->now().m_step;
    return step->work();
}

void PeerAsk::askLater(const std::shared_ptr<const Step> &step, const std::function<void(Work)> &answer)
{
    // `following` is only borrowed for the callback, so its step is shared before going on. The
    // last work is handed over unrun, which lets run() and runApart() differ in how it is
    // executed.
    step->later([answer](const PeerAsk &following) {
        const std::shared_ptr<const Step> next = following.m_step;
        if (next->now)
            askLater(next, answer);
        else
            answer(next->work);
    });
}
