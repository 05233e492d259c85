#pragma once

#include "services/HttpMgr.h"
#include "services/PlatformRequest.h"

#include <QJsonObject>
#include <QNetworkRequest>

#include <functional>
#include <memory>

// An operation's reply that waits on a peer's HTTP answers, one request after another. While a
// terminal's command is served (see WebsocketC::answerLater) nothing waits: each request is sent
// and the command is answered once the last answer came, its terminal's next commands waiting
// for it while everyone else is served. Otherwise (the cashier's own page call) each answer is
// waited for as before.
//
// What comes of an answer is decided from the answer alone; whatever writes runs in the reply's
// work (`done`), as the command's own turn, so that an answer that never comes writes nothing.
class PeerAsk
{
public:
    using Work = std::function<QJsonObject()>;
    using Next = std::function<PeerAsk(const QJsonObject &answer, const HttpOutcome &outcome)>;
    using CloudNext = std::function<PeerAsk(const QJsonObject &answer)>;
    using PlatformNext = std::function<PeerAsk(const PlatformOutcome &outcome)>;

    // The reply, made by `work` when its turn comes.
    static PeerAsk done(Work work);
    static PeerAsk reply(const QJsonObject &reply);
    // A GET waited for `timeoutMs`; `next` gets the answer's JSON object (empty when none came
    // whole) and how the request ended.
    static PeerAsk get(const QNetworkRequest &request, int timeoutMs, Next next);
    // A form-typed GET of a cloud address as HttpMgr::CloudGet sends it: `next` gets the answer,
    // or the failure's reply (HttpMgr::FailureReply: 408 after the time-out).
    static PeerAsk cloudGet(const QString &url, const QString &authorization, CloudNext next);
    // A coupon platform's call (blockingRequest when waited for); `next` gets its outcome.
    static PeerAsk platform(const PlatformCall &call, PlatformNext next);

    // The same ask with `end` run once its reply has been made (after the last work), however
    // the chain ended.
    PeerAsk finally(std::function<void()> end) const;

    // The reply now, or an empty object when the command is answered later.
    QJsonObject run() const;
    // Sends the requests without waiting and runs the last work once the answers came, its reply
    // dropped: for the program's own follow-up started while a terminal's command is served.
    void runApart() const;
    // The reply now, each answer waited for whoever is served: for a part of an operation that
    // cannot answer later by itself (the cashier's own catalogue pulls).
    QJsonObject wait() const;

private:
    struct Step;
    explicit PeerAsk(std::shared_ptr<const Step> step);
    // Sends the step's request and goes on from its answer without waiting; the last step's work
    // is handed to `answer`, which runs it as the command's turn.
    static void askLater(const std::shared_ptr<const Step> &step, const std::function<void(Work)> &answer);
    std::shared_ptr<const Step> m_step;
};
