/*
 * Switches a temporary light by storing its new state first and touching the lamp only after the
 * commit.
 */
#include "bridge/serialport/MySerialPort.h"

#include "billing/lights/TemporaryLight.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>

QJsonObject MySerialPort::onOff(QJsonObject value)
{
    qDebug() << "MySerialPort::onOff" << value;
    TemporaryLight::Switch light;
    QJsonObject reply;
    {
        TransactionScope tx("MySerialPort::onOff");
        reply = TemporaryLight::write(value, &light);
        // A refusal or a failed write leaves nothing behind.
        if (reply.value(QStringLiteral("status")).toInt() != 200)
            return reply;
        if (!tx.commit())
            return BridgeReply::fail(
                light.type != 0 ? QStringLiteral("开灯失败") : QStringLiteral("关灯失败"));
    }
    // Placed after the commit so that a failed save neither switches the lamp nor announces a
    // state that was not stored.
    TemporaryLight::switchAndPush(light);
    return reply;
}
