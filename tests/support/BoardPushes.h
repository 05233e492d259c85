#pragma once

#include "services/remote/WebsocketC.h"
#include "support/StandInCloud.h"

#include <QJsonObject>
#include <QStringList>
#include <QtTest>

// The table-board pushes the stand-in cloud received from frame `from` on: the push asked for
// so far and the boards after table commands' changes have left (a frame does not wait for them),
// then a marker frame is sent after them, so everything sent before has arrived.
inline QStringList boardPushesUntilMarker(StandInCloud &cloud, int from)
{
    if (!QTest::qWaitFor([] {
            return !WebsocketC::instance()->isTableBoardInFlight()
                && !WebsocketC::instance()->isBoardAfterChangeDue();
        }))
        return { QStringLiteral("board push never left") };
    static int markers = 0;
    const QString marker = QStringLiteral("marker-%1").arg(++markers);
    WebsocketC::instance()->sendJson(QJsonObject { { "marker", marker } });
    if (!QTest::qWaitFor(
            [&] { return !cloud.frames.isEmpty() && cloud.frames.last().value("marker") == marker; }))
        return { QStringLiteral("no marker") };
    QStringList pushes;
    for (int i = from; i < cloud.frames.size() - 1; ++i)
        if (cloud.frames[i].value("channel") == QLatin1String("poolTable"))
            pushes << cloud.frames[i].value("signal").toString();
    return pushes;
}
