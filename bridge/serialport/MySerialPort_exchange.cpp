#include "bridge/serialport/MySerialPort.h"

#include "billing/session/TableMove.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

QJsonObject MySerialPort::exchange(QJsonObject value)
{
    using TableSwitch::Asking;
    TableMove::Move m;
    if (TableSwitch::Reply reply = TableMove::read(value, m))
        return *reply;
    // The target is checked, and the cashier asked, before anything is written.
    if (TableSwitch::Reply reply = TableMove::check(m, Asking::Ask))
        return *reply;
    QJsonObject reply;
    {
        // A timed end moves the session from inside the cost pass: its writes then stand or fall
        // with the pass, and what follows them waits for the pass's commit.
        TransactionScope tx("MySerialPort::exchange", TransactionScope::Savepoint);
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("关台错误"));
        // Checked again on what is stored now: the question may have waited while others worked.
        if (TableSwitch::Reply refusal = TableMove::check(m, Asking::Replay))
            return *refusal;
        reply = TableMove::write(m);
        if (reply.value(QStringLiteral("status")).toInt() != 200) {
            tx.rollback();
            return reply;
        }
        TransactionScope::afterCommit([m] { TableMove::afterMove(m); });
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("关台错误"));
    }
    return reply;
}
