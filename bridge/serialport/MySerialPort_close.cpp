/*
 * Closes a table's session inside one transaction and, only after the commit, starts the deduction
 * at the member's home venue when the outcome asks for it.
 */
#include "bridge/serialport/MySerialPort.h"

#include "billing/lights/TableClose.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>

QJsonObject MySerialPort::closeTable(TableSwitch::Switch &s)
{
    TableClose::Outcome out;
    {
        TransactionScope tx("MySerialPort::switchLight");
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
        out = TableClose::close(s, TableClose::Caller::Cashier);
        const int status = out.reply.value(QStringLiteral("status")).toInt();
        // 301 is committed like 200: the pending deduction rows have to be stored before
        // chainStores starts, because its failure handler updates them by order.
        if (status != 200 && status != 301) {
            tx.rollback();
            qDebug() << out.reply << "subData";
            return out.reply;
        }
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
    }
    // The member's home venue deducts first; the close is repeated once it has.
    if (out.startRelay)
        chainStores(out.reply);
    if (!out.closed)
        qDebug() << out.reply << "subData";
    return out.reply;
}
