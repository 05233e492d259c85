#include "db/ReadWorker.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "db/LocalChanges.h"
#include "db/TransactionScope.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <sqlite3.h>

namespace {

// Set on a worker while its work runs: the refused writes it asked for.
thread_local bool t_onWorker = false;
thread_local int t_refusedWrites = 0;

QAtomicInt g_connections;

// The write-ahead log is copied back into the file (a checkpoint) on a worker, not by the commit
// that crossed SQLite's threshold: that commit, on the cashier's thread (a cost pass's slice, about
// every forty seconds at 400 tables), copied some 4 MB and waited for the file to reach the disk,
// 6-12 ms more at rest and far more while the disk is busy. Every commit still waits for its own
// log frames to reach the disk as before; only the copy moves. One checkpoint at a time.
constexpr int kCheckpointPages = 1000; // SQLite's own threshold
QAtomicInt g_checkpointing;

void checkpointApart(const QString &file)
{
    QtConcurrent::run([file] {
        sqlite3 *db = nullptr;
        // A first read opens the connection's log; a checkpoint before it finds none to copy.
        // Passive: never waits for a reader or the cashier's writes; what it leaves is copied
        // at the next one.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close(db);
        g_checkpointing.storeRelease(0);
    });
}

// The log made small again once the program is idle: SQLite writes it again from its start after
// a checkpoint but never gives back what a burst grew it to (10-12 MB on a busy evening). After
// idleMs without a commit a worker copies what is left and truncates it, never waiting: with a
// reader or a writer at work it gives up at once and tries again after the next quiet spell.
int g_idleMs = ReadWorker::kIdleMs;
QPointer<QTimer> g_idleTimer; // the local connection's thread
QString g_idleFile;

void restartIdleWait()
{
    if (g_idleTimer)
        g_idleTimer->start(g_idleMs);
}

void truncateApart()
{
    if (g_idleFile.isEmpty())
        return;
    if (!g_checkpointing.testAndSetAcquire(0, 1)) {
        restartIdleWait();
        return;
    }
    QtConcurrent::run([file = g_idleFile] {
        sqlite3 *db = nullptr;
        int rc = SQLITE_CANTOPEN;
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK) {
            // Copied first without holding off the cashier's writes; the truncate that follows
            // then only resets the log.
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        sqlite3_close(db);
        g_checkpointing.storeRelease(0);
        if (rc == SQLITE_BUSY)
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] { restartIdleWait(); }, Qt::QueuedConnection);
    });
}

void waitForIdle(sqlite3 *db, const char *name)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    const char *file = sqlite3_db_filename(db, name);
    if (!file || !*file)
        return;
    g_idleFile = QString::fromUtf8(file);
    if (!g_idleTimer) {
        g_idleTimer = new QTimer(app);
        g_idleTimer->setSingleShot(true);
        QObject::connect(g_idleTimer, &QTimer::timeout, app, &truncateApart);
    }
    restartIdleWait();
}

int onWalCommit(void *, sqlite3 *db, const char *name, int pages)
{
    waitForIdle(db, name);
    if (pages < kCheckpointPages || !g_checkpointing.testAndSetAcquire(0, 1))
        return SQLITE_OK;
    const char *file = sqlite3_db_filename(db, name);
    if (file && *file)
        checkpointApart(QString::fromUtf8(file));
    else
        g_checkpointing.storeRelease(0);
    return SQLITE_OK;
}

// SQLite keeps its memory statistics under one process-wide mutex held across each allocation, so
// a worker's slow allocation (its allocator consolidating a fragmented arena) held every SQLite call
// of the cashier's thread for 20-30 ms. Nothing reads the statistics; the setting must come before
// the library's first use.
const bool s_noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

bool onLocalThread()
{
    const QSqlDriver *driver = g_dbLocal.driver();
    return g_dbLocal.isOpen() && driver && driver->thread() == QThread::currentThread();
}

QString journalMode()
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode")) || !query.next())
        return {};
    return query.value(0).toString().toLower();
}

// Where the work may run apart: the file the GUI thread's connection has open, or empty.
QString fileApart()
{
    if (t_onWorker || !onLocalThread() || TransactionScope::depth(g_dbLocal.connectionName()) > 0)
        return {};
    const QString file = g_dbLocal.databaseName();
    if (file.isEmpty() || file.startsWith(QLatin1Char(':')) || file.startsWith(QLatin1String("file:"))
        || !QFileInfo(file).isFile())
        return {};
    // In the rollback journal a reader's lock would hold the cashier's commits.
    if (journalMode() != QLatin1String("wal"))
        return {};
    return file;
}

// On the worker: the read-only connection as `g_dbLocal`, one read transaction (one snapshot of
// the file) around the work. The number of refused writes; -1 when the file did not open.
int withConnection(const QString &file, const std::function<void()> &work)
{
    const QString name = QStringLiteral("sqlite-read-%1").arg(g_connections.fetchAndAddRelaxed(1));
    int refused = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            g_dbLocal = db;
            t_onWorker = true;
            t_refusedWrites = 0;
            {
                TransactionScope snapshot("ReadWorker::run", db);
                work();
                snapshot.rollback();
            }
            refused = t_refusedWrites;
            t_onWorker = false;
            g_dbLocal = QSqlDatabase();
        } else {
            qWarning() << "ReadWorker: the local file did not open read-only" << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return refused;
}

// Runs the work on a worker (with the file's connection when `file` is set) while the GUI thread
// serves its events; true when it ran whole there.
bool apart(const QString &file, const std::function<void(const ReadWorker::Report &)> &work)
{
    QObject context;
    const ReadWorker::Report report = [&context](std::function<void()> step) {
        if (QThread::currentThread() == context.thread())
            step();
        else
            QMetaObject::invokeMethod(&context, std::move(step), Qt::QueuedConnection);
    };
    int refused = 0;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    // The settings and lookup maps as they stand now: the page may replace them while it waits.
    const std::shared_ptr<const ReaderCopy::Values> copy = ReaderCopy::take();
    watcher.setFuture(QtConcurrent::run([&] {
        const ReaderCopy::Use use(copy);
        if (file.isEmpty())
            work(report);
        else
            refused = withConnection(file, [&] { work(report); });
    }));
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    // Progress posted before the end reaches the page before the reply.
    QCoreApplication::sendPostedEvents(&context);
    if (refused == 0)
        return true;
    // Its writes (or a file that did not open) make it the GUI thread's work, as before.
    work(report);
    return false;
}

} // namespace

bool ReadWorker::onWorker()
{
    return t_onWorker;
}

void ReadWorker::refusedWrite(const char *function, int line)
{
    ++t_refusedWrites;
    qInfo() << function << line << "write asked for on a reader: the read runs again on the GUI thread";
}

void ReadWorker::setIdleMs(int ms)
{
    g_idleMs = ms;
}

bool ReadWorker::useWal()
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next()
        || query.value(0).toString().toLower() != QLatin1String("wal"))
        return false;
    // In place of SQLite's checkpoint at the commit (the hook replaces it).
    if (sqlite3 *db = LocalChanges::handle())
        sqlite3_wal_hook(db, onWalCommit, nullptr);
    return true;
}

bool ReadWorker::run(const std::function<void(const Report &)> &work)
{
    const QString file = fileApart();
    if (file.isEmpty()) {
        work([](std::function<void()> step) { step(); });
        return false;
    }
    return apart(file, work);
}

bool ReadWorker::runApart(const std::function<void(const Report &)> &work)
{
    return apart(fileApart(), work);
}

bool ReadWorker::start(const std::function<void()> &work, QFuture<bool> *ran)
{
    const QString file = fileApart();
    if (file.isEmpty())
        return false;
    const std::shared_ptr<const ReaderCopy::Values> copy = ReaderCopy::take();
    *ran = QtConcurrent::run([file, copy, work] {
        const ReaderCopy::Use use(copy);
        return withConnection(file, work) == 0;
    });
    return true;
}

QJsonObject ReadWorker::reply(const std::function<QJsonObject()> &read)
{
    QJsonObject out;
    run([&](const Report &) { out = read(); });
    return out;
}
