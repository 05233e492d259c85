#include "bridge/serialport/MySerialPort.h"

#include "billing/lights/NetworkLights.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <limits>

bool MySerialPort::mqtt()
{
    return NetworkLightLink::instance()->connectBroker();
}

void MySerialPort::reloadConnectToHost()
{
    NetworkLightLink::instance()->reconnect();
}

void MySerialPort::setSn()
{
    NetworkLights::refillControllers();
}

QJsonObject MySerialPort::lingXingOnOff(QJsonObject value)
{
    qint64 id = 0;
    qint64 type = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(value.value(QStringLiteral("type")), &type))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    // An id without a row would switch every table that has no controller.
    const NetworkLights::Controller controller = NetworkLights::controller(id);
    if (!controller.found)
        return BridgeReply::fail(QStringLiteral("灯控器不存在"));
    const QString refusal = NetworkLights::switchRefusal(controller, int(type));
    if (!refusal.isEmpty())
        return BridgeReply::fail(refusal);

    // Tables marked while their messages cannot go out would show a state the lights do not have.
    if (!NetworkLights::connected())
        return BridgeReply::fail(QStringLiteral("无线灯控器连接已断开，请及时检查"));

    TransactionScope tx(Q_FUNC_INFO);
    if (!NetworkLights::markTables(controller, int(type)) || !tx.commit())
        return BridgeReply::fail(QStringLiteral("修改失败"));
    NetworkLights::switchController(controller, int(type));
    return BridgeReply::ok(type != 0 ? QStringLiteral("开灯请求已发送") : QStringLiteral("关灯请求已发送"));
}

QJsonObject MySerialPort::switchAloneLight(QJsonObject value)
{
    qint64 poolId = 0;
    qint64 type = 0;
    // Table 0 would switch every table, and so would an id cut down to 0.
    if (!JsonRead::integer(value.value(QStringLiteral("pool_id")), &poolId) || poolId <= 0
        || poolId > std::numeric_limits<int>::max()
        || !JsonRead::integer(value.value(QStringLiteral("type")), &type))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    command(int(poolId), int(type));
    return BridgeReply::ok(QStringLiteral("请求成功"));
}
