#include "db/SyncQueue.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/CTAVSQLQuery.h"
#include "db/Database.h"
#include "db/MirrorRows.h"
#include "db/SchemaDefinition.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/DiskFull.h"
#include "services/notices/NotifyManager.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace {

// Stores one statement already in the cloud's dialect at the end of the queue.
bool queueText(const QString &text)
{
    // Nothing is queued for an operation whose transaction did not begin (see db/Write).
    if (TransactionScope::writesRefused(g_dbLocal.connectionName()))
        return false;
    QSqlQuery query(g_dbLocal);
    query.prepare(QStringLiteral("insert into sql (value) values(?);"));
    query.addBindValue(text);
    if (query.exec())
        return true;
    // The queue row is often the first to need room the disk has not got.
    DiskFull::noteFailure(Write::diskFull(query.lastError()));
    return false;
}

} // namespace

bool SyncQueue::append(const QString &statement)
{
    // Whoever built the text: the program's own tables and columns stay on this computer.
    const std::optional<QString> cloud = MirrorRows::cloudPart(statement);
    if (!cloud) {
        qWarning() << "SyncQueue: refused a mirror statement on the program's own table or column"
                   << statement.left(200);
        return false;
    }
    return cloud->isEmpty() || queueText(SqlQuote::toCloudDialect(*cloud));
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
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        batch.deferred = true;
        return batch;
    }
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

namespace {

// How many times the cloud refused each queue row by name, on whichever road uploaded it. The
// task queue counts on its own thread, so the counts are locked.
QMutex s_refusalsMutex;
QHash<qint64, int> s_refusals;

// Rows that left the queue need no count.
void forgetRefusals(qint64 upTo, bool onlyThat)
{
    QMutexLocker lock(&s_refusalsMutex);
    for (auto it = s_refusals.begin(); it != s_refusals.end();)
        it = (onlyThat ? it.key() == upTo : it.key() <= upTo) ? s_refusals.erase(it) : std::next(it);
}

const QString kAsidePrefix = QStringLiteral("云端拒绝同步 ");
const QString kAsideFunction = QStringLiteral("SyncQueue::setAside");

QString mirrorTableOf(const QString &statement)
{
    static const QRegularExpression mirrorTable(QStringLiteral("mirt_sync_\\w+"));
    return mirrorTable.match(statement).captured();
}

} // namespace

bool SyncQueue::remove(const QSqlDatabase &database, qint64 id)
{
    CTAVSQLQuery query(database);
    query.prepare(QStringLiteral("delete from sql where id = ?"));
    query.addBindValue(id);
    if (!query.execPrepared())
        return false;
    forgetRefusals(id, true);
    return true;
}

bool SyncQueue::acknowledge(qint64 lastId)
{
    if (!Write::run(QStringLiteral("delete from sql where id <= ") + QString::number(lastId), Mirror::None,
            "SyncQueue::acknowledge", __LINE__))
        return false;
    forgetRefusals(lastId, false);
    return true;
}

void SyncQueue::clearRefusals()
{
    QMutexLocker lock(&s_refusalsMutex);
    s_refusals.clear();
}

bool SyncQueue::countRefusal(qint64 id)
{
    QMutexLocker lock(&s_refusalsMutex);
    return ++s_refusals[id] >= kRefusalsBeforeSetAside;
}

bool SyncQueue::noteRefusal(
    const Batch &batch, const QString &statement, const QString &reason, QString *notice)
{
    const int at = statement.isEmpty() ? -1 : batch.statements.indexOf(statement);
    if (at < 0)
        return false;
    const qint64 id = batch.ids.at(at);
    // A caller that takes the notice shows it itself; the cashier is told once.
    if (!countRefusal(id) || !setAside(id, statement, reason, notice == nullptr))
        return false;
    if (notice)
        *notice = asideNotice(statement);
    return true;
}

QString SyncQueue::asideNotice(const QString &statement)
{
    return QStringLiteral("云端拒绝了%1的一条数据，已记录并跳过，其余数据继续同步")
        .arg(mirrorTableOf(statement));
}

bool SyncQueue::setAside(qint64 id, const QString &statement, const QString &reason, bool tellCashier)
{
    const QString table = mirrorTableOf(statement);
    // The row keeps the whole statement, to be sent again once mended; it does not begin with a
    // statement, so the replay of failed statements passes it by. The reason loses the brackets
    // that end it, so that the statement can be read back from the row.
    QString said = reason;
    said.replace(QStringLiteral("（"), QStringLiteral("("))
        .replace(QStringLiteral("）"), QStringLiteral(")"));
    TransactionScope tx("SyncQueue::setAside");
    Database::recordError(
        kAsidePrefix + QStringLiteral("%1（%2）：").arg(table, said) + statement, kAsideFunction, __LINE__);
    if (!remove(g_dbLocal, id) || !tx.commit()) {
        tx.rollback();
        return false;
    }
    qWarning() << "SyncQueue: statement" << id << "on" << table << "set aside after"
               << kRefusalsBeforeSetAside << "refusals:" << reason;
    if (tellCashier)
        NotifyManager::instance()->notify(QStringLiteral("数据同步异常"), asideNotice(statement),
            QStringLiteral("://img/message.png"), QString());
    return true;
}

namespace {

// An error row of a statement set aside, read back; nothing when the row is not one.
std::optional<SyncQueue::Aside> asideOf(qint64 id, const QString &value, const QString &time)
{
    const int end = value.indexOf(QStringLiteral("）："));
    const int open = value.indexOf(QStringLiteral("（"));
    if (!value.startsWith(kAsidePrefix) || end < 0 || open < 0 || open > end)
        return std::nullopt;
    SyncQueue::Aside aside;
    aside.id = id;
    aside.time = time;
    aside.table = value.mid(kAsidePrefix.size(), open - kAsidePrefix.size());
    aside.reason = value.mid(open + 1, end - open - 1);
    aside.statement = value.mid(end + 2);
    return aside;
}

} // namespace

QList<SyncQueue::Aside> SyncQueue::asides()
{
    QList<Aside> out;
    QSqlQuery query(g_dbLocal);
    query.prepare(QStringLiteral("select rowid, value, time from error where function = ? order by rowid"));
    query.addBindValue(kAsideFunction);
    if (!query.exec())
        return out;
    while (query.next())
        if (const auto aside
            = asideOf(query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()))
            out << *aside;
    return out;
}

bool SyncQueue::sendAgain(qint64 id)
{
    QSqlQuery query(g_dbLocal);
    query.prepare(QStringLiteral("select value, time from error where rowid = ? and function = ?"));
    query.addBindValue(id);
    query.addBindValue(kAsideFunction);
    if (!query.exec() || !query.next())
        return false;
    const auto aside = asideOf(id, query.value(0).toString(), query.value(1).toString());
    if (!aside || aside->statement.isEmpty())
        return false;
    // The row as it stands now goes up, not the old statement: newer statements of the same row
    // may have reached the cloud since, and the old one would undo them. Only a statement whose
    // rows cannot be told goes again as stored (it is in the cloud's dialect already).
    const std::optional<QStringList> now = MirrorRows::nowText(aside->statement);
    bool queued = true;
    if (now) {
        for (const QString &text : *now)
            queued = queued && append(text);
    } else {
        queued = queueText(aside->statement);
    }
    // Marked, not deleted: the row still tells what was refused and when.
    return queued
        && Write::run(
            Write::Statement(
                QStringLiteral("update error set function = 'SyncQueue::sendAgain' where rowid = ?"), { id }),
            Mirror::None, "SyncQueue::sendAgain", __LINE__);
}

namespace {

QString freshKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The key stored with the queue; empty when the file holds none yet (or it cannot be read).
QString storedKey()
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("select queue_key from syncQueueKey where id = 1")) || !query.next())
        return QString();
    return query.value(0).toString();
}

bool storeKey(const QString &key)
{
    return Write::run(
        Write::Statement(
            QStringLiteral("insert or replace into syncQueueKey (id, queue_key) values (1, ?)"), { key }),
        Mirror::None, "SyncQueue::storeKey", __LINE__);
}

// Whether ids have been counted since the queue last started at 1.
bool idsCounted()
{
    QSqlQuery query(g_dbLocal);
    return query.exec(QStringLiteral("select seq from sqlite_sequence where name = 'sql'")) && query.next()
        && query.value(0).toLongLong() > 0;
}

} // namespace

void SyncQueue::resetIds()
{
    // The ids start again and the key changes in one transaction: a new key without the reset
    // only makes the cloud run an empty queue's next statements as new, but a reset under the
    // old key would have it skip them as ones it ran. Only an empty queue starts again.
    TransactionScope tx("SyncQueue::resetIds");
    const std::optional<int> reset = Write::runCounted(
        QStringLiteral("UPDATE sqlite_sequence SET seq = 0 WHERE name = 'sql' and seq > 0 and not exists "
                       "(select 1 from `sql`);"),
        Mirror::None, "SyncQueue::resetIds", __LINE__);
    if (!reset || *reset == 0) {
        // Nothing to start again (the queue holds statements, or its ids start at 1 already):
        // the transaction holds no change.
        tx.commit();
        return;
    }
    if (!storeKey(freshKey()) || !tx.commit()) {
        tx.rollback();
        return;
    }
    s_handedOut = 0;
    clearRefusals();
}

QString SyncQueue::key()
{
    const QString stored = storedKey();
    if (!stored.isEmpty())
        return stored;
    // A file of an earlier version: the key its ids were counted under is in the configuration,
    // and goes on from here; it is read from there this once. Ids not counted yet need no old key.
    QString key;
    if (idsCounted())
        key = Ini::EasyIni(Ini::EasyIni::configPath(), 0)
                  .value(QStringLiteral("SYNC"), QStringLiteral("queueKey"))
                  .toString();
    if (key.isEmpty())
        key = freshKey();
    TransactionScope tx("SyncQueue::key");
    // Stored before any upload names it, or an upload named a key the next one would not.
    if (!storeKey(key) || !tx.commit()) {
        tx.rollback();
        return QString();
    }
    return key;
}

bool SyncQueue::isMirrored(const QString &table)
{
    // The cloud's tables it keeps no mirror of; the program's own tables are never mirrored either.
    static const QSet<QString> unmirrored {
        QStringLiteral("activity"),
        QStringLiteral("assistantUserTimer"),
        QStringLiteral("attendance"),
        QStringLiteral("billingRecordFlash"),
        QStringLiteral("billingSectionRecord"),
        QStringLiteral("error"),
        QStringLiteral("festivalList"),
        QStringLiteral("log"),
        QStringLiteral("memberCardCancelCopy"),
        QStringLiteral("mesRemind"),
        QStringLiteral("message"),
        QStringLiteral("multipleShopMemberDeduct"),
        QStringLiteral("official_qr_code"),
        QStringLiteral("permission"),
        QStringLiteral("prize"),
        QStringLiteral("prizeOrder"),
        QStringLiteral("rowTables"),
        QStringLiteral("setPoolTableAssitantsNums"),
        QStringLiteral("sn"),
        QStringLiteral("sql"),
        QStringLiteral("sqlCloud"),
        QStringLiteral("stadiumCloud"),
        QStringLiteral("userCloud"),
        QStringLiteral("userMemberCloud"),
        QStringLiteral("userMemberLevelCloud"),
        QStringLiteral("wxMessagePush"),
    };
    return !unmirrored.contains(table) && !SchemaDefinition::isOwnTable(table);
}
