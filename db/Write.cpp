#include "db/Write.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/MirrorRows.h"
#include "db/PreparedStatements.h"
#include "db/ReadWorker.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "services/DiskFull.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {

// The mirror statement of a local write; empty when the cloud takes nothing of it, nothing when
// it cannot be mirrored. The rewriting kinds go through the guard first: the program's own tables
// and columns never reach the cloud, whichever road the write takes.
std::optional<QString> mirrorText(Mirror mirror, const QString &sql)
{
    std::optional<QString> source = sql;
    if (mirror == Mirror::Update || mirror == Mirror::Delete)
        source = MirrorRows::sourceOf(sql);
    if (!source || source->isEmpty())
        return source;
    switch (mirror) {
    case Mirror::Update:
        return Database::mirrorUpdateText(*source, g_strStadiumId);
    case Mirror::Delete:
        return Database::mirrorDeleteText(*source, g_strStadiumId);
    case Mirror::AloneCloudUpdate:
        return Database::mirrorAloneCloudUpdateText(*source, g_strStadiumId);
    case Mirror::None:
        break;
    }
    return QString();
}

bool recorded(const QString &value, const char *function, int line)
{
    Database::recordError(value, QLatin1String(function), line);
    return false;
}

// An operation whose transaction could not begin stores nothing: its writes would otherwise
// run outside any transaction while it answers that it failed.
bool writesRefused()
{
    return TransactionScope::writesRefused(g_dbLocal.connectionName());
}

// The local connection belongs to the thread that opened it (the GUI thread): a write from any
// other thread would run inside whatever transaction that thread has open. Refused without an
// error row, which would itself be such a write.
bool offConnectionThread()
{
    const QSqlDriver *driver = g_dbLocal.driver();
    return driver && driver->thread() != QThread::currentThread();
}

// What a statement that ran left: the rows it changed, the id of the row it inserted.
struct Ran
{
    int changed = 0;
    qint64 lastId = 0;
};

// A statement with values runs prepared (kept for the next of the same text while
// PreparedStatements::Keep lives); one without runs as its text.
std::optional<Ran> exec(
    const Write::Statement &statement, const char *function, int line, QSqlError *failure = nullptr)
{
    if (ReadWorker::onWorker()) {
        ReadWorker::refusedWrite(function, line);
        return std::nullopt;
    }
    if (offConnectionThread()) {
        qCritical() << function << line << "write refused: not on the local connection's thread";
        return std::nullopt;
    }
    if (writesRefused()) {
        qWarning() << function << line << "write refused: its transaction did not begin";
        recorded(statement.text, function, line);
        return std::nullopt;
    }
    const auto failed = [&](const QSqlError &error) -> std::optional<Ran> {
        DiskFull::noteFailure(Write::diskFull(error));
        if (failure)
            *failure = error;
        else
            recorded(statement.text, function, line);
        return std::nullopt;
    };
    if (statement.values.isEmpty()) {
        QSqlQuery query(g_dbLocal);
        if (!query.exec(statement.text))
            return failed(query.lastError());
        return Ran { query.numRowsAffected(), query.lastInsertId().toLongLong() };
    }
    PreparedStatements::Prepared prepared(statement.text);
    if (!prepared.run(statement.values))
        return failed(prepared.lastError());
    return Ran { prepared.changed(), prepared.lastId() };
}

// An empty statement is nothing to queue.
bool append(const QString &statement)
{
    if (ReadWorker::onWorker() && !statement.isEmpty()) {
        ReadWorker::refusedWrite("Write::queueMirror", __LINE__);
        return false;
    }
    return statement.isEmpty() || SyncQueue::append(statement);
}

bool queue(const QString &statement, const char *function, int line)
{
    return append(statement) || recorded(statement, function, line);
}

// The mirror statement of a write that ran, queued; one not mirrored has none. A write whose
// mirror cannot be built is refused, so that its transaction undoes it.
bool queue(Mirror mirror, const QString &sql, const char *function, int line)
{
    if (mirror == Mirror::None)
        return true;
    const std::optional<QString> text = mirrorText(mirror, sql);
    return text ? queue(*text, function, line)
                : recorded(QStringLiteral("不能同步到云端的语句：") + sql, function, line);
}

std::optional<qint64> insertRow(const Write::Statement &statement, const char *function, int line)
{
    const std::optional<Ran> ran = exec(statement, function, line);
    if (!ran)
        return std::nullopt;
    return ran->lastId;
}

// A rewrite of a bound statement's text would carry its placeholders to the cloud, not its values.
bool mirrorable(const Write::Statement &statement, Mirror mirror, const char *function, int line)
{
    return statement.values.isEmpty() || mirror == Mirror::None || recorded(statement.text, function, line);
}

} // namespace

bool Write::diskFull(const QSqlError &error)
{
    // SQLite's result code SQLITE_FULL (13), extended codes carry it in their low byte.
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    return (number && (code & 0xff) == 13) || error.databaseText().contains(QLatin1String("disk is full"));
}

bool Write::run(const Statement &statement, Mirror mirror, const char *function, int line)
{
    return mirrorable(statement, mirror, function, line) && exec(statement, function, line)
        && queue(mirror, statement.text, function, line);
}

bool Write::tryRun(
    const Statement &statement, Mirror mirror, QSqlError *failure, const char *function, int line)
{
    return mirrorable(statement, mirror, function, line) && exec(statement, function, line, failure)
        && queue(mirror, statement.text, function, line);
}

std::optional<int> Write::runCounted(
    const Statement &statement, Mirror mirror, const char *function, int line)
{
    if (!mirrorable(statement, mirror, function, line))
        return std::nullopt;
    const std::optional<Ran> ran = exec(statement, function, line);
    if (!ran || !queue(mirror, statement.text, function, line))
        return std::nullopt;
    return ran->changed;
}

bool Write::runMirroredAs(const QString &sql, const QString &mirrorStatement, const char *function, int line)
{
    return exec(sql, function, line) && queue(mirrorStatement, function, line);
}

std::optional<qint64> Write::insert(
    const Statement &statement, const QString &table, const char *function, int line)
{
    return insert(statement, table, QStringLiteral("id"), function, line);
}

std::optional<qint64> Write::insert(const Statement &statement, const QString &table,
    const QString &keyColumn, const char *function, int line)
{
    const std::optional<qint64> id = insertRow(statement, function, line);
    if (!id || !queue(Database::mirrorRowCopyText(*id, table, keyColumn), function, line))
        return std::nullopt;
    return id;
}

std::optional<qint64> Write::insert(const Statement &statement, Mirror mirror, const char *function, int line)
{
    if (!mirrorable(statement, mirror, function, line))
        return std::nullopt;
    const std::optional<qint64> id = insertRow(statement, function, line);
    if (!id || !queue(mirror, statement.text, function, line))
        return std::nullopt;
    return id;
}

bool Write::queueMirror(Mirror mirror, const QString &sql)
{
    const std::optional<QString> text = mirrorText(mirror, sql);
    return text && append(*text);
}

bool Write::queueRowCopy(qint64 id, const QString &table, const QString &keyColumn)
{
    return append(Database::mirrorRowCopyText(id, table, keyColumn));
}

bool Write::queueRowsCopy(const QString &table, const QString &condition)
{
    return append(Database::mirrorRowsCopyText(table, condition));
}
