/*
 * Reads and replaces one stored number through two bridge calls that answer with JSON. The getter
 * queries the local database directly; the setter validates the input and the row's presence
 * first, then updates inside a transaction whose commit settles the reply.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>

// The per-table assistant limit: one row of table setPoolTableAssitantsNums, kept only on this
// computer (nothing of it is queued for the cloud).

QJsonObject PoolTable::getPoolTableAssitantsNums()
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select setPoolTableAssitantsNums from setPoolTableAssitantsNums"))
        || !q.next())
        return BridgeReply::fail(QStringLiteral("查询失败"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));
    reply.insert(QStringLiteral("number"), q.value(0).toInt());
    qDebug() << q.value(0) << reply;
    return reply;
}

QJsonObject PoolTable::setPoolTableAssitantsNums(QJsonObject value)
{
    qDebug() << value;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("设置失败"));
    qint64 numbers = 0;
    // The upper bound matches the getter, which reads the number back with toInt(): 2147483647 is
    // accepted, 2147483648 is refused. Zero is a valid limit.
    if (!JsonRead::integer(value.value(QStringLiteral("numbers")), &numbers) || numbers < 0
        || numbers > INT_MAX)
        return failed;
    // An SQL update that matches no row is not an error, so an empty table is refused here instead
    // of being reported as stored.
    if (!Database::selectExists(QStringLiteral("select id from setPoolTableAssitantsNums")))
        return failed;
    TransactionScope tx("PoolTable::setPoolTableAssitantsNums");
    const bool stored = Write::run(
        Write::Statement(
            QStringLiteral("update setPoolTableAssitantsNums set setPoolTableAssitantsNums = ?,time = ?"),
            { numbers, Database::currentDateTimeText() }),
        Mirror::None, "PoolTable::setPoolTableAssitantsNums", __LINE__);
    return CommittedReply::commitOnSuccess(
        tx, stored ? BridgeReply::ok(QStringLiteral("设置成功")) : failed, QStringLiteral("设置失败"));
}
