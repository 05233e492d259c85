#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

// The reply that comes on `later` under the number `now` named; none may have come inside the
// call (the page takes a later answer only once it was told to wait for it).
inline QJsonObject laterReply(QSignalSpy &later, const QJsonObject &now, int timeoutMs)
{
    if (!later.isEmpty())
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("answered inside the call") } };
    if (!later.wait(timeoutMs))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("never answered") } };
    QJsonObject reply = later.at(0).at(0).value<QJsonObject>();
    if (reply.take(QStringLiteral("answerOf")) != now.value(QStringLiteral("answerLater")))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("another call's answer") } };
    return reply;
}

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
    return laterReply(later, now, timeoutMs);
}

// A page call that answers at once or later: the reply either way (the later one as above,
// without "answerOf"), or an object naming what went wrong ("fault").
template <typename Object, typename Signal>
QJsonObject answeredNowOrLater(
    Object *object, Signal answered, const std::function<QJsonObject()> &ask, int timeoutMs = 60000)
{
    QSignalSpy later(object, answered);
    const QJsonObject now = ask();
    if (!now.contains(QStringLiteral("answerLater")))
        return now;
    return laterReply(later, now, timeoutMs);
}

// Work that gives its reply at once, or nothing and its reply later through the function it is
// handed: the reply either way, or an object naming what went wrong ("fault").
inline QJsonObject replyOf(
    const std::function<std::optional<QJsonObject>(std::function<void(const QJsonObject &)>)> &start,
    int timeoutMs = 30000)
{
    auto later = std::make_shared<std::optional<QJsonObject>>();
    if (const std::optional<QJsonObject> now = start([later](const QJsonObject &reply) { *later = reply; }))
        return *now;
    if (!QTest::qWaitFor([later] { return later->has_value(); }, timeoutMs))
        return QJsonObject { { QStringLiteral("fault"), QStringLiteral("never answered") } };
    return **later;
}
