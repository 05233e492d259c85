#include "bridge/serialport/MySerialPort.h"

#include "billing/lights/TableSwitch.h"
#include "services/BridgeReply.h"

#include <QDebug>

QJsonObject MySerialPort::closeTable(TableSwitch::Switch &closing)
{
    // The checkout of a table is not wired to the lights yet: the close is refused and the
    // table, its bill and its light stay as they are.
    qWarning() << "MySerialPort::switchLight"
               << "关台尚未接入" << closing.table;
    return BridgeReply::fail(QStringLiteral("该指令暂不可用"));
}
