/*
 * Takes a request to open or close a table through shared reading and checking, then hands it to
 * the matching branch.
 */
#include "bridge/serialport/MySerialPort.h"

#include "billing/lights/TableSwitch.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

QString MySerialPort::currentTimeText()
{
    return SystemClock::now().toString(TimeText::kDateTime);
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
    // Kind 0 closes, in a transaction that closeTable begins itself; any other kind opens.
    if (s.kind == 0)
        return closeTable(s);
    return TableSwitch::open(s);
}
