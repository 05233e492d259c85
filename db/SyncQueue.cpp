#include "db/SyncQueue.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/CTAVSQLQuery.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/DiskFull.h"
#include "services/notices/NotifyManager.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

bool SyncQueue::append(const QString &statement)
{
    // Nothing is queued for an operation whose transaction did not begin (see db/Write).
    if (TransactionScope::writesRefused(g_dbLocal.connectionName()))
        return false;
    QSqlQuery query(g_dbLocal);
    query.prepare(QStringLiteral("insert into sql (value) values(?);"));
    query.addBindValue(SqlQuote::toCloudDialect(statement));
    if (query.exec())
        return true;
    // The queue row is often the first to need room the disk has not got.
    DiskFull::noteFailure(Write::diskFull(query.lastError()));
    return false;
}

namespace {

// The rows of "select id, value" in queue order.
SyncQueue::Batch rowsOf(QSqlQuery &query)
{
    SyncQueue::Batch batch;
    while (query.next()) {
        batch.statements << query.value(1).toString();
        batch.lastId = query.value(0).toLongLong();
        batch.ids << batch.lastId;
    }
    return batch;
}

} // namespace

namespace {
// The highest id `read` handed out on the local connection.
qint64 s_handedOut = 0;
} // namespace

SyncQueue::Batch SyncQueue::read(int limit)
{
    Batch batch;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(
            QStringLiteral("select id, value from `sql` order by id limit 0, ") + QString::number(limit))) {
        Database::recordError(query.lastQuery(), QStringLiteral("SyncQueue::read"), __LINE__);
        return batch;
    }
    batch = rowsOf(query);
    s_handedOut = qMax(s_handedOut, batch.lastId);
    return batch;
}

bool SyncQueue::acknowledgeHandedOut(qint64 lastId)
{
    const qint64 upTo = qMin(lastId, s_handedOut);
    return upTo <= 0 || acknowledge(upTo);
}

SyncQueue::Batch SyncQueue::readAll(const QSqlDatabase &database)
{
    Batch batch;
    CTAVSQLQuery query(database);
    if (!query.exec(QStringLiteral("select id, value from `sql` order by id")))
        return batch;
    return rowsOf(query);
}

bool SyncQueue::remove(const QSqlDatabase &database, qint64 id)
{
    CTAVSQLQuery query(database);
    query.prepare(QStringLiteral("delete from sql where id = ?"));
    query.addBindValue(id);
    return query.execPrepared();
}

bool SyncQueue::acknowledge(qint64 lastId)
{
    return Write::run(QStringLiteral("delete from sql where id <= ") + QString::number(lastId), Mirror::None,
        "SyncQueue::acknowledge", __LINE__);
}

namespace {

// The queue row the cloud refused last, and how many uploads in a row it refused it.
struct Refusals
{
    qint64 id = 0;
    int count = 0;
};

Refusals &refusals()
{
    static Refusals r;
    return r;
}

} // namespace

void SyncQueue::clearRefusals()
{
    refusals() = Refusals {};
}

bool SyncQueue::noteRefusal(const Batch &batch, const QString &statement, const QString &reason)
{
    // A refusal that names no statement of the batch (the service busy, the network gone)
    // refuses nothing in particular: the batch is simply sent again.
    const int at = batch.statements.indexOf(statement);
    if (at < 0)
        return false;
    Refusals &r = refusals();
    const qint64 id = batch.ids.at(at);
    if (r.id != id)
        r = Refusals { id, 0 };
    if (++r.count < kRefusalsBeforeSetAside)
        return false;
    r = Refusals {};
    return setAside(id, statement, reason);
}

bool SyncQueue::setAside(qint64 id, const QString &statement, const QString &reason)
{
    static const QRegularExpression mirrorTable(QStringLiteral("mirt_sync_\\w+"));
    const QString table = mirrorTable.match(statement).captured();
    // The row keeps the whole statement, to be sent again by hand once mended; it does not begin
    // with a statement, so the replay of failed statements passes it by.
    TransactionScope tx("SyncQueue::setAside");
    Database::recordError(QStringLiteral("云端拒绝同步 %1（%2）：").arg(table, reason) + statement,
        QStringLiteral("SyncQueue::setAside"), __LINE__);
    if (!remove(g_dbLocal, id) || !tx.commit()) {
        tx.rollback();
        return false;
    }
    qWarning() << "SyncQueue: statement" << id << "on" << table << "set aside after"
               << kRefusalsBeforeSetAside << "refusals:" << reason;
    NotifyManager::instance()->notify(QStringLiteral("数据同步异常"),
        QStringLiteral("云端拒绝了%1的一条数据，已记录并跳过，其余数据继续同步").arg(table),
        QStringLiteral("://img/message.png"), QString());
    return true;
}

namespace {

QString newKey()
{
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Ini::EasyIni(Ini::EasyIni::configPath(), 2).setValue(QStringLiteral("SYNC"), QStringLiteral("queueKey"), key);
    return key;
}

// Read once per configuration file (the tests run several application directories in turn).
QString &cachedKey()
{
    static QHash<QString, QString> keys;
    return keys[Ini::EasyIni::configPath()];
}

} // namespace

void SyncQueue::resetIds()
{
    // Quietly: there is nothing to reset before the first statement was ever queued.
    QSqlQuery reset(g_dbLocal);
    if (reset.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = 0 WHERE name = 'sql' and seq > 0;"))
        && reset.numRowsAffected() > 0) {
        cachedKey() = newKey();
        s_handedOut = 0;
    }
}

QString SyncQueue::key()
{
    QString &key = cachedKey();
    if (key.isEmpty())
        key = Ini::EasyIni(Ini::EasyIni::configPath(), 2).value(QStringLiteral("SYNC"), QStringLiteral("queueKey")).toString();
    if (key.isEmpty())
        key = newKey();
    return key;
}

bool SyncQueue::isMirrored(const QString &table)
{
    static const QSet<QString> local {
        QStringLiteral("activity"), QStringLiteral("assistantUserTimer"), QStringLiteral("attendance"),
        QStringLiteral("billingRecordFlash"), QStringLiteral("billingSectionRecord"),
        QStringLiteral("couponReversal"),
        QStringLiteral("error"), QStringLiteral("festivalList"), QStringLiteral("freeBillReversal"),
        QStringLiteral("incomeRounding"),
        QStringLiteral("log"),
        QStringLiteral("memberCardCancelCopy"), QStringLiteral("memberReturnPending"),
        QStringLiteral("mesRemind"), QStringLiteral("message"),
        QStringLiteral("multipleShopMemberDeduct"), QStringLiteral("official_qr_code"),
        QStringLiteral("permission"), QStringLiteral("prepaymentRefundRequest"), QStringLiteral("prize"),
        QStringLiteral("prizeOrder"),
        QStringLiteral("pushedBatch"), QStringLiteral("rowTables"), QStringLiteral("setPoolTableAssitantsNums"),
        QStringLiteral("sn"),
        QStringLiteral("sql"), QStringLiteral("sqlCloud"), QStringLiteral("stadiumCloud"),
        QStringLiteral("userCloud"), QStringLiteral("userMemberCloud"),
        QStringLiteral("userMemberLevelCloud"), QStringLiteral("wxMessagePush"),
    };
    return !local.contains(table);
}
