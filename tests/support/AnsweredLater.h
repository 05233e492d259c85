#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSignalSpy>

#include <functional>

// A page call of an operation that answers later: `ask` must come back at once with
// {"answerLater": n} and nothing answered yet; the reply then comes on `object`'s signal
// `answered` (a QJsonObject) with "answerOf" n. The reply without "answerOf", or an object naming
// what went wrong ("fault").
template <typename Object, typename Signal>
QJsonObject answeredLater(
    Object *object, Signal answered, const std::function<QJsonObject()> &ask, int timeoutMs = 10000)
{
    QSignalSpy later(object, answered);
    const QJsonObject now = ask();
    if (!now.contains(QStringLiteral("answerLater")) || now.size() != 1)
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("answered at once") },
            { QStringLiteral("reply"), now } };
    if (later.count() != 0)
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("answered inside the call") } };
    if (!later.wait(timeoutMs))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("never answered") } };
    QJsonObject reply = later.at(0).at(0).value<QJsonObject>();
    if (reply.take(QStringLiteral("answerOf")) != now.value(QStringLiteral("answerLater")))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("another call's answer") } };
    return reply;
}

// A page call that answers at once or later ({"answerLater": n}, then the reply with "answerOf" n
// on `object`'s signal `answered`): the reply either way, or an object naming what went wrong
// ("fault").
template <typename Object, typename Signal>
QJsonObject pageReply(
    Object *object, Signal answered, const std::function<QJsonObject()> &ask, int timeoutMs = 60000)
{
    QSignalSpy later(object, answered);
    const QJsonObject now = ask();
    if (!now.contains(QStringLiteral("answerLater")))
        return now;
    if (!later.wait(timeoutMs))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("never answered") } };
    QJsonObject reply = later.at(0).at(0).value<QJsonObject>();
    if (reply.take(QStringLiteral("answerOf")) != now.value(QStringLiteral("answerLater")))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("another call's answer") } };
    return reply;
}
