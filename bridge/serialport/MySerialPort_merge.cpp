/*
 * Merges two tables' bills and undoes such a merge, each in its own transaction. The billing code
 * fills a small record during the write, and the follow-up step receives that record once the
 * commit has succeeded.
 */
#include "bridge/serialport/MySerialPort.h"

#include "billing/session/TableMerge.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>

QJsonObject MySerialPort::merge(QJsonObject value)
{
    TableMerge::Merge m;
    // An empty object means the request was read into m; anything else is the refusal to send
    // back.
    const QJsonObject refusal = TableMerge::read(value, m);
    if (!refusal.isEmpty())
        return refusal;
    QJsonObject reply;
    {
        TransactionScope tx("MySerialPort::merge");
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("并台错误"));
        reply = TableMerge::write(m);
        // A refusal or a failed write leaves both bills as they were.
        if (reply.value(QStringLiteral("status")).toInt() != 200) {
            tx.rollback();
            return reply;
        }
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("并台错误"));
    }
    // Runs outside the transaction's block, so it follows only a merge that is stored.
    TableMerge::afterMerge(m);
    return reply;
}

QJsonObject MySerialPort::cancelMerge(QJsonObject value)
{
    TableMerge::Cancel c;
    QJsonObject reply;
    {
        TransactionScope tx("MySerialPort::cancelMerge");
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("取消并台失败"));
        reply = TableMerge::cancel(value, c);
        if (reply.value(QStringLiteral("status")).toInt() != 200) {
            tx.rollback();
            return reply;
        }
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("取消并台失败"));
    }
    // Reached only after the commit, with c as cancel() filled it.
    TableMerge::afterCancel(c);
    return reply;
}

// The caller gets no result; a failed booking shows only in the log.
void MySerialPort::cancelMergeChageMode4(QJsonObject value)
{
    if (!TableMerge::bookMergedStretch(value))
        qWarning() << "MySerialPort::cancelMergeChageMode4" << "分时段暂停未保存" << value;
}
