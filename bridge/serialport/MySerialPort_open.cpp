#include "bridge/serialport/MySerialPort.h"

#include "billing/lights/TableSwitch.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QJsonDocument>

#include <functional>

QString MySerialPort::currentTimeText()
{
    return SystemClock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QJsonObject MySerialPort::switchLight(QJsonObject value)
{
    using TableSwitch::Asking;
    TableSwitch::Switch s;
    if (TableSwitch::Reply reply = TableSwitch::read(value, s))
        return *reply;
    // Everything is checked, and the cashier asked, before the transaction begins.
    if (TableSwitch::Reply reply = TableSwitch::check(s, Asking::Ask))
        return *reply;
    if (s.kind == 0)
        return closeTable(s);

    QList<std::function<void()>> afterCommit;
    QJsonObject reply;
    {
        TransactionScope tx("MySerialPort::switchLight");
        // Checked again on what is stored now: a question may have waited while others worked.
        if (TableSwitch::Reply refusal = TableSwitch::check(s, Asking::Replay))
            return *refusal;
        reply = TableSwitch::writeOpening(s, &afterCommit);
        if (reply.value(QStringLiteral("status")).toInt() != 200)
            return reply;
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("计费错误"));
    }
    for (const std::function<void()> &step : afterCommit)
        step();
    TableSwitch::afterOpening(s);
    qDebug() << "接口结束"
             << "MySerialPort::switchLight" << reply << "subData";
    return reply;
}
