#include "db/TransactionScope.h"

#include <exception>

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/LocalChanges.h"
#include "db/PlannerStatistics.h"
#include "db/Write.h"
#include "services/DiskFull.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <algorithm>
#include <utility>

namespace {

// An error row written inside a transaction, kept so that a rollback does not take it along.
struct ErrorRow
{
    int level = 0; // the scope level whose work the row is part of
    QString value;
    QString function;
    int line = 0;
    QString time;
};

// A step waiting for the outermost commit.
struct AfterCommitStep
{
    int level = 0; // the scope level whose work the step follows
    TransactionScope::Stage stage = TransactionScope::Stage::Rest;
    std::function<void()> step;
};

struct ConnectionState
{
    int depth = 0;
    QVector<ErrorRow> errors;
    QVector<AfterCommitStep> afterCommit;
    QVector<int> owners; // levels of the open scopes that own work (outermost, savepoints)
    QSet<int> doomed; // owners a joined part of which failed
    int refusing = 0; // outermost scopes alive that could not begin
    qint64 changesAtBegin = -1; // the local file's row changes when the outermost scope began
};

// Rows one piece of work may change on the local file before the planner's statistics are taken
// again after its commit (a migration, an import, a purge); a pass over every open session at a
// busy venue changes a few thousand at most.
constexpr qint64 kLargeChange = 10000;

QMutex g_stateMutex;
QHash<QString, ConnectionState> g_states;

bool run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    return query.exec(statement);
}

// Written again after its work was undone, the row says so (`undone` 1): its statement belongs
// to work that never happened and must not be replayed. A file whose error table has no such
// column yet (it is added at start-up) keeps the row unmarked.
void writeErrorRow(QSqlDatabase &db, const ErrorRow &row)
{
    for (const char *sql : { "insert into error (value,function,line,time,undone) values(?,?,?,?,1);",
             "insert into error (value,function,line,time) values(?,?,?,?);" }) {
        QSqlQuery query(db);
        if (!query.prepare(QLatin1String(sql)))
            continue;
        query.addBindValue(row.value);
        query.addBindValue(row.function);
        query.addBindValue(row.line);
        query.addBindValue(row.time);
        if (query.exec())
            return;
    }
}

// The connection's synchronous level before it was set to `level`; -1 when unchanged.
int setSynchronous(QSqlDatabase &db, int level)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA synchronous")) || !query.next())
        return -1;
    const int before = query.value(0).toInt();
    query.finish();
    if (before == level || !query.exec(QStringLiteral("PRAGMA synchronous = ") + QString::number(level)))
        return -1;
    return before;
}

QString savepointName(int level)
{
    return QStringLiteral("tx_") + QString::number(level);
}

} // namespace

TransactionScope::TransactionScope(const char *owner, Mode mode)
    : TransactionScope(owner, g_dbLocal, mode)
{
}

TransactionScope::TransactionScope(const char *owner, QSqlDatabase db, Mode mode)
    : m_db(db)
    , m_owner(QString::fromUtf8(owner))
    , m_mode(mode)
{
    QMutexLocker lock(&g_stateMutex);
    ConnectionState &state = g_states[m_db.connectionName()];
    m_level = state.depth + 1;
    if (m_level == 1) {
        // A new piece of work: a full disk met by an earlier one is no reason for its refusals.
        DiskFull::clear();
        if (m_mode == NoDiskWait)
            m_syncBefore = setSynchronous(m_db, 1);
        // Work on the local file takes the write lock as it begins: a transaction that read first
        // and then writes while another connection briefly holds that lock (the idle log's
        // truncation) would be refused at once, "database is locked", the busy wait not applying
        // to a read that turns into a write. Begun so, it waits out the lock like any other write.
        // A read-only connection (the workers' snapshots) begins as before.
        const bool writable = m_db.driverName() == QLatin1String("QSQLITE")
            && !m_db.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY"));
        m_active = writable ? run(m_db, QStringLiteral("BEGIN IMMEDIATE")) : m_db.transaction();
        m_ownerLevel = m_level;
        state.changesAtBegin
            = m_db.connectionName() == g_dbLocal.connectionName() ? LocalChanges::count() : -1;
    } else if (m_mode == Savepoint) {
        m_active = run(m_db, QStringLiteral("SAVEPOINT ") + savepointName(m_level));
        m_ownerLevel = m_level;
    } else {
        m_active = true;
        m_ownerLevel = state.owners.isEmpty() ? 1 : state.owners.last();
    }
    if (!m_active) {
        m_done = true;
        if (m_syncBefore >= 0)
            setSynchronous(m_db, std::exchange(m_syncBefore, -1));
        if (m_level == 1) {
            m_refusesWrites = true;
            ++state.refusing;
        }
        const QString error = m_db.lastError().text();
        lock.unlock();
        Database::recordError(QStringLiteral("开始事务"), m_owner, __LINE__);
        qWarning() << m_owner << "transaction not started:" << error;
        return;
    }
    state.depth = m_level;
    if (m_ownerLevel == m_level) {
        state.owners.append(m_level);
        state.doomed.remove(m_level);
    }
}

TransactionScope::~TransactionScope()
{
    if (!m_done)
        finish(false);
    if (m_refusesWrites) {
        QMutexLocker lock(&g_stateMutex);
        --g_states[m_db.connectionName()].refusing;
    }
}

bool TransactionScope::commit()
{
    return m_done ? false : finish(true);
}

void TransactionScope::rollback()
{
    if (!m_done)
        finish(false);
}

// Waits for the network run other operations meanwhile; the client refuses them while one of
// ours is open.
static const bool s_waitGuard = [] {
    HttpMgr::transactionOpen = [] { return TransactionScope::depth(QStringLiteral("sqlite")) > 0; };
    return true;
}();

void TransactionScope::keepErrorRow(
    const QSqlDatabase &db, const QString &value, const QString &function, int line, const QString &time)
{
    QMutexLocker lock(&g_stateMutex);
    ConnectionState &state = g_states[db.connectionName()];
    if (state.depth > 0)
        state.errors.append(ErrorRow {state.depth, value, function, line, time});
}

void TransactionScope::afterCommit(std::function<void()> step, Stage stage)
{
    afterCommit(g_dbLocal, std::move(step), stage);
}

void TransactionScope::afterCommit(const QSqlDatabase &db, std::function<void()> step, Stage stage)
{
    if (!step)
        return;
    {
        QMutexLocker lock(&g_stateMutex);
        ConnectionState &state = g_states[db.connectionName()];
        if (state.depth > 0) {
            state.afterCommit.append(AfterCommitStep { state.depth, stage, std::move(step) });
            return;
        }
        // The operation's transaction could not begin, so it stores nothing: nothing follows it.
        if (state.refusing > 0)
            return;
    }
    step();
}

int TransactionScope::depth(const QString &connectionName)
{
    QMutexLocker lock(&g_stateMutex);
    return g_states.value(connectionName).depth;
}

int TransactionScope::stepsWaiting(const QString &connectionName)
{
    QMutexLocker lock(&g_stateMutex);
    return g_states.value(connectionName).afterCommit.size();
}

bool TransactionScope::writesRefused(const QString &connectionName)
{
    QMutexLocker lock(&g_stateMutex);
    const auto state = g_states.constFind(connectionName);
    return state != g_states.constEnd() && state->refusing > 0;
}

bool TransactionScope::finish(bool success)
{
    m_done = true;
    QMutexLocker lock(&g_stateMutex);
    ConnectionState &state = g_states[m_db.connectionName()];
    state.depth = m_level - 1;
    const bool owns = m_ownerLevel == m_level;
    if (!owns) {
        // A joined part's steps go with the work that owns it: a failure here dooms that work,
        // whose rollback drops them.
        for (AfterCommitStep &step : state.afterCommit)
            if (step.level >= m_level)
                step.level = m_level - 1;
        if (!success)
            state.doomed.insert(m_ownerLevel);
        return success && !state.doomed.contains(m_ownerLevel);
    }
    state.owners.removeAll(m_level);
    const bool doomed = state.doomed.contains(m_level);
    state.doomed.remove(m_level);
    bool stored = false;
    // The error rows of the work undone are written again after the rollback: the failure that
    // caused it stays on record.
    QVector<ErrorRow> undone;
    QVector<AfterCommitStep> steps;
    bool largeChange = false;
    if (m_level == 1) {
        if (success && !doomed) {
            stored = m_db.commit();
            if (!stored)
                DiskFull::noteFailure(Write::diskFull(m_db.lastError()));
        }
        if (!stored) {
            m_db.rollback();
            undone = state.errors;
        }
        if (m_syncBefore >= 0)
            setSynchronous(m_db, m_syncBefore);
        state.errors.clear();
        largeChange = stored && state.changesAtBegin >= 0
            && LocalChanges::count() - state.changesAtBegin >= kLargeChange;
        steps = std::exchange(state.afterCommit, {});
        if (!stored)
            steps.clear();
        std::stable_partition(steps.begin(), steps.end(),
            [](const AfterCommitStep &step) { return step.stage == Stage::Lights; });
    } else {
        const QString name = savepointName(m_level);
        stored = success && !doomed;
        if (!stored)
            run(m_db, QStringLiteral("ROLLBACK TO ") + name);
        run(m_db, QStringLiteral("RELEASE ") + name);
        for (ErrorRow &row : state.errors)
            if (row.level >= m_level) {
                row.level = m_level - 1;
                if (!stored)
                    undone.append(row);
            }
        // Released, the savepoint's steps wait with the enclosing work; rolled back, they go.
        QVector<AfterCommitStep> kept;
        for (AfterCommitStep &step : state.afterCommit)
            if (step.level < m_level)
                kept.append(std::move(step));
            else if (stored)
                kept.append(AfterCommitStep { m_level - 1, step.stage, std::move(step.step) });
        state.afterCommit = std::move(kept);
    }
    for (const ErrorRow &row : undone)
        writeErrorRow(m_db, row);
    lock.unlock();
    // The planner would go on judging the file by what it held before.
    if (largeChange)
        PlannerStatistics::refresh();
    if (success && !stored)
        qWarning() << m_owner << (doomed ? "rolled back: a part of the transaction failed" : "commit failed:")
                   << m_db.lastError().text();
    // The work is stored and no transaction is open: what waited for it runs now. A step may
    // open scopes of its own; what it registers there runs with their commit.
    // The work is already stored: a step that throws is logged and the others still run, so the
    // caller hears "stored" and nothing that waited for the commit is lost.
    for (const AfterCommitStep &step : steps) {
        try {
            step.step();
        } catch (const std::exception &e) {
            qCritical() << m_owner << "a step after the commit failed:" << e.what();
        } catch (...) {
            qCritical() << m_owner << "a step after the commit failed";
        }
    }
    return stored;
}
