#pragma once

#include "services/NowOrLater.h"

#include <QJsonObject>
#include <QPointer>

#include <functional>
#include <optional>

// A page call whose work may answer later: `start` gives the reply at once, or nothing and calls
// the function it is handed once the reply comes. The page gets the reply itself when it came at
// once (also when `start` called that function before returning), else {"answerLater": n} now and
// the reply with "answerOf" n on the bridge object's signal `answered` later (the page's request
// layer pairs the two).
template <typename Bridge, typename Signal>
QJsonObject answerPage(Bridge *page, Signal answered,
    const std::function<std::optional<QJsonObject>(std::function<void(const QJsonObject &)>)> &start)
{
    static qint64 laterAnswers = 0;
    const qint64 ticket = ++laterAnswers;
    const QPointer<Bridge> self(page);
    NowOrLater call([self, ticket, answered](QJsonObject reply) {
        reply.insert(QStringLiteral("answerOf"), ticket);
        if (self)
            emit(self.data()->*answered)(reply);
    });
    if (const std::optional<QJsonObject> given = start(call.answer()))
        return *given;
    if (const std::optional<QJsonObject> now = call.now())
        return *now;
    return QJsonObject { { QStringLiteral("answerLater"), ticket } };
}
