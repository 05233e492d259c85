#include "db/TransactionScope.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "support/TestAppDir.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

// Nested transaction scopes on the local connection: who commits, who rolls back.
class TransactionScopeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nesting_data();
    void nesting();
    void jointFailureInsideSavepointStopsAtTheSavepoint();
    void unwindingRollsBack();
    void noDiskWaitIsTheTransactionsAlone_data();
    void noDiskWaitIsTheTransactionsAlone();
    void refusedBeginIsRecorded();
    void afterCommit_data();
    void afterCommit();
    void failedCommitDropsAfterCommitSteps();
    void afterCommitOutsideTransactions();
    void throwingStepAfterCommit();
    void lightsBeforeTheRest_data();
    void lightsBeforeTheRest();
    void nothingFollowsAScopeThatCouldNotBegin();
    void checkpointLeavesTheCommit();
    void idleLogIsMadeSmall_data();
    void idleLogIsMadeSmall();
    void workAroundTheLogsTruncationIsNotRefused();

private:
    static void insert(int n);
    static QList<int> stored();
    // A step that notes its name, and the open scopes and stored rows at the moment it runs.
    std::function<void()> step(const QString &name);
    QStringList m_ran;
    std::unique_ptr<TestAppDir> m_dir;
};

void TransactionScopeTest::insert(int n)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec(QString("insert into probe (n) values (%1)").arg(n)));
}

QList<int> TransactionScopeTest::stored()
{
    QList<int> out;
    QSqlQuery q(g_dbLocal);
    q.exec("select n from probe order by n");
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

std::function<void()> TransactionScopeTest::step(const QString &name)
{
    return [this, name] {
        QStringList rows;
        for (int n : stored())
            rows << QString::number(n);
        m_ran << QString("%1 depth %2 rows %3").arg(name).arg(TransactionScope::depth("sqlite")).arg(rows.join(','));
    };
}

void TransactionScopeTest::init()
{
    m_ran.clear();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QSqlQuery(g_dbLocal).exec("create table probe (n integer)");
}

void TransactionScopeTest::cleanup()
{
    QCOMPARE(TransactionScope::depth("sqlite"), 0);
    m_dir.reset();
}

void TransactionScopeTest::nesting_data()
{
    QTest::addColumn<bool>("savepoint");
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<bool>("innerResult");
    QTest::addColumn<bool>("outerResult");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("joined, both commit") << false << true << true << true << true << QList<int> { 1, 2, 3 };
    QTest::newRow("joined, inner fails: all rolled back")
        << false << false << true << false << false << QList<int> {};
    QTest::newRow("joined, inner commit does not store outer work")
        << false << true << false << true << false << QList<int> {};
    QTest::newRow("savepoint, both commit") << true << true << true << true << true << QList<int> { 1, 2, 3 };
    QTest::newRow("savepoint, inner fails: own part undone")
        << true << false << true << false << true << QList<int> { 1, 3 };
    QTest::newRow("savepoint, outer fails: all rolled back")
        << true << true << false << true << false << QList<int> {};
}

void TransactionScopeTest::nesting()
{
    QFETCH(bool, savepoint);
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(bool, innerResult);
    QFETCH(bool, outerResult);
    QFETCH(QList<int>, expected);

    bool innerDone = false;
    bool outerDone = false;
    {
        TransactionScope outer(Q_FUNC_INFO);
        QVERIFY(outer.isActive() && outer.isOutermost());
        insert(1);
        Database::recordError("outer failure", "TransactionScopeTest", __LINE__);
        {
            TransactionScope inner(
                Q_FUNC_INFO, savepoint ? TransactionScope::Savepoint : TransactionScope::Join);
            QVERIFY(inner.isActive() && !inner.isOutermost());
            QCOMPARE(TransactionScope::depth("sqlite"), 2);
            insert(2);
            Database::recordError("inner failure", "TransactionScopeTest", __LINE__);
            if (innerCommits)
                innerDone = inner.commit();
            else
                inner.rollback();
        }
        // Still inside the outer transaction: nothing has reached the file yet.
        QSqlQuery q(g_dbLocal);
        QVERIFY(!q.exec("BEGIN")); // an open transaction refuses a second begin
        insert(3);
        if (outerCommits)
            outerDone = outer.commit();
    }
    QCOMPARE(innerDone, innerResult);
    QCOMPARE(outerDone, outerResult);
    QCOMPARE(stored(), expected);
    // The failures on record survive whatever was undone, each once.
    QStringList errors;
    QSqlQuery e(g_dbLocal);
    e.exec("select value from error order by value");
    while (e.next())
        errors << e.value(0).toString();
    QCOMPARE(errors, (QStringList {"inner failure", "outer failure"}));
}

void TransactionScopeTest::jointFailureInsideSavepointStopsAtTheSavepoint()
{
    TransactionScope outer(Q_FUNC_INFO);
    insert(1);
    {
        TransactionScope savepoint(Q_FUNC_INFO, TransactionScope::Savepoint);
        insert(2);
        TransactionScope::afterCommit(step("savepoint"));
        {
            TransactionScope part(Q_FUNC_INFO);
            insert(3);
            TransactionScope::afterCommit(step("part"));
            // ends without commit: the failure belongs to the savepoint that owns it
        }
        QVERIFY(!savepoint.commit());
    }
    insert(4);
    TransactionScope::afterCommit(step("outer"));
    QVERIFY(outer.commit());
    QCOMPARE(stored(), (QList<int> { 1, 4 }));
    // What followed the undone work went with it.
    QCOMPARE(m_ran, QStringList { "outer depth 0 rows 1,4" });
}

void TransactionScopeTest::unwindingRollsBack()
{
    try {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        throw std::runtime_error("printer on fire");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(stored(), QList<int> {});
    {
        TransactionScope again(Q_FUNC_INFO);
        insert(5);
        QVERIFY(again.commit());
        QVERIFY(!again.commit()); // once only
    }
    QCOMPARE(stored(), QList<int> { 5 });
}

namespace {
int synchronousLevel()
{
    QSqlQuery q(g_dbLocal);
    return q.exec("PRAGMA synchronous") && q.next() ? q.value(0).toInt() : -1;
}
} // namespace

void TransactionScopeTest::noDiskWaitIsTheTransactionsAlone_data()
{
    QTest::addColumn<QString>("end");
    for (const char *end : { "commit", "rollback", "inner failure", "inside a transaction" })
        QTest::newRow(end) << QString(end);
}

// A commit that does not wait for the disk is the transaction's own: the work is stored whole
// or not at all, and the work after it waits for the disk again however the scope ended. Inside
// another's transaction it joins, and that transaction waits as it would.
void TransactionScopeTest::noDiskWaitIsTheTransactionsAlone()
{
    QFETCH(QString, end);
    QVERIFY(QSqlQuery(g_dbLocal).exec("PRAGMA synchronous = FULL"));
    const int full = synchronousLevel();
    {
        std::optional<TransactionScope> outer;
        if (end == "inside a transaction")
            outer.emplace(Q_FUNC_INFO);
        TransactionScope tx(Q_FUNC_INFO, TransactionScope::NoDiskWait);
        QCOMPARE(synchronousLevel(), end == "inside a transaction" ? full : 1);
        insert(1);
        if (end == "inner failure") {
            TransactionScope part(Q_FUNC_INFO);
            insert(2);
        }
        if (end == "rollback")
            tx.rollback();
        else
            QCOMPARE(tx.commit(), end != "inner failure");
        if (outer)
            QVERIFY(outer->commit());
    }
    QCOMPARE(synchronousLevel(), full);
    QCOMPARE(stored(), end == "commit" || end == "inside a transaction" ? QList<int> { 1 } : QList<int> {});
}

void TransactionScopeTest::refusedBeginIsRecorded()
{
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("BEGIN")); // begun outside the helper
    {
        TransactionScope scope("Orders::payTheBill");
        QVERIFY(!scope.isActive());
        QVERIFY(!scope.commit());
    }
    QSqlQuery e(g_dbLocal);
    QVERIFY(e.exec("select value, function from error") && e.next());
    QCOMPARE(e.value(0).toString(), QString("开始事务"));
    QCOMPARE(e.value(1).toString(), QString("Orders::payTheBill"));
    e.finish();
    QVERIFY(q.exec("ROLLBACK"));
}

void TransactionScopeTest::afterCommit_data()
{
    QTest::addColumn<bool>("savepoint");
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<QStringList>("expected");

    const QStringList all { "first depth 0 rows 1,2,3", "inner depth 0 rows 1,2,3", "last depth 0 rows 1,2,3" };
    QTest::newRow("joined, both commit") << false << true << true << all;
    QTest::newRow("joined, inner fails: all dropped") << false << false << true << QStringList {};
    QTest::newRow("savepoint, both commit") << true << true << true << all;
    QTest::newRow("savepoint, inner fails: its own dropped")
        << true << false << true << QStringList { "first depth 0 rows 1,3", "last depth 0 rows 1,3" };
    QTest::newRow("joined, outer rolls back: all dropped") << false << true << false << QStringList {};
    QTest::newRow("savepoint, outer rolls back: all dropped") << true << true << false << QStringList {};
}

void TransactionScopeTest::afterCommit()
{
    QFETCH(bool, savepoint);
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(QStringList, expected);

    {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        TransactionScope::afterCommit(step("first"));
        {
            TransactionScope inner(
                Q_FUNC_INFO, savepoint ? TransactionScope::Savepoint : TransactionScope::Join);
            insert(2);
            TransactionScope::afterCommit(step("inner"));
            if (innerCommits)
                inner.commit();
        }
        insert(3);
        TransactionScope::afterCommit(g_dbLocal, step("last"));
        // Nothing runs before the outermost commit.
        QCOMPARE(m_ran, QStringList {});
        if (outerCommits)
            outer.commit();
        else
            outer.rollback();
        // Run with the commit, in the order registered, outside the transaction, once.
        QCOMPARE(m_ran, expected);
        QVERIFY(!outer.commit());
    }
    QCOMPARE(m_ran, expected);
    // Nothing is left over for the next transaction.
    {
        TransactionScope next(Q_FUNC_INFO);
        QVERIFY(next.commit());
    }
    QCOMPARE(m_ran, expected);
}

void TransactionScopeTest::failedCommitDropsAfterCommitSteps()
{
    // A reference checked at the commit: the commit itself fails.
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("create table parent (id integer primary key)"));
    QVERIFY(q.exec("create table child (p integer references parent(id) deferrable initially deferred)"));
    QVERIFY(q.exec("pragma foreign_keys = on"));
    {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        QVERIFY(q.exec("insert into child (p) values (9)"));
        TransactionScope::afterCommit(step("after"));
        QVERIFY(!outer.commit());
    }
    QVERIFY(q.exec("pragma foreign_keys = off"));
    QCOMPARE(stored(), QList<int> {});
    QCOMPARE(m_ran, QStringList {});
}

void TransactionScopeTest::afterCommitOutsideTransactions()
{
    // No transaction open: at once.
    TransactionScope::afterCommit(step("alone"));
    QCOMPARE(m_ran, QStringList { "alone depth 0 rows " });

    // A step opens a transaction of its own; what it registers there follows that commit.
    {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        TransactionScope::afterCommit([this] {
            TransactionScope own("follow-up");
            QVERIFY(own.isOutermost());
            insert(2);
            TransactionScope::afterCommit(step("own"));
            QVERIFY(m_ran.size() == 1);
            QVERIFY(own.commit());
        });
        TransactionScope::afterCommit(step("outer"));
        QVERIFY(outer.commit());
    }
    QCOMPARE(m_ran, (QStringList { "alone depth 0 rows ", "own depth 0 rows 1,2", "outer depth 0 rows 1,2" }));
}

void TransactionScopeTest::throwingStepAfterCommit()
{
    // The work is stored before the steps run: one that throws neither turns the commit into a
    // failure nor keeps the steps after it from running.
    {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        TransactionScope::afterCommit(step("before"));
        TransactionScope::afterCommit([] { throw std::runtime_error("relay board gone"); });
        TransactionScope::afterCommit(step("after"));
        QVERIFY(outer.commit());
    }
    QCOMPARE(stored(), QList<int> { 1 });
    QCOMPARE(m_ran, (QStringList { "before depth 0 rows 1", "after depth 0 rows 1" }));
}

void TransactionScopeTest::lightsBeforeTheRest_data()
{
    QTest::addColumn<bool>("savepoint");
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QStringList>("expected");

    const QStringList all { "light inner depth 0 rows 1,2,3", "light outer depth 0 rows 1,2,3",
        "notice first depth 0 rows 1,2,3", "notice inner depth 0 rows 1,2,3",
        "notice last depth 0 rows 1,2,3" };
    QTest::newRow("joined, both commit") << false << true << true << 5 << all;
    QTest::newRow("savepoint, both commit") << true << true << true << 5 << all;
    QTest::newRow("savepoint, inner fails: its own dropped")
        << true << false << true << 3
        << QStringList { "light outer depth 0 rows 1,3", "notice first depth 0 rows 1,3",
               "notice last depth 0 rows 1,3" };
    QTest::newRow("joined, inner fails: all dropped") << false << false << true << 5 << QStringList {};
    QTest::newRow("outer rolls back: all dropped") << true << true << false << 5 << QStringList {};
}

void TransactionScopeTest::lightsBeforeTheRest()
{
    QFETCH(bool, savepoint);
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(int, waiting);
    QFETCH(QStringList, expected);

    const auto light = TransactionScope::Stage::Lights;
    {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        TransactionScope::afterCommit(step("notice first"));
        {
            TransactionScope inner(
                Q_FUNC_INFO, savepoint ? TransactionScope::Savepoint : TransactionScope::Join);
            insert(2);
            TransactionScope::afterCommit(step("notice inner"));
            TransactionScope::afterCommit(step("light inner"), light);
            if (innerCommits)
                inner.commit();
        }
        insert(3);
        TransactionScope::afterCommit(g_dbLocal, step("light outer"), light);
        TransactionScope::afterCommit(step("notice last"));
        // Everything waits for the outermost commit.
        QCOMPARE(m_ran, QStringList {});
        QCOMPARE(TransactionScope::stepsWaiting("sqlite"), waiting);
        if (outerCommits)
            outer.commit();
        else
            outer.rollback();
        // The lights first, then the rest; each in the order registered.
        QCOMPARE(m_ran, expected);
    }
    QCOMPARE(TransactionScope::stepsWaiting("sqlite"), 0);
}

void TransactionScopeTest::nothingFollowsAScopeThatCouldNotBegin()
{
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("BEGIN")); // begun outside the helper
    {
        TransactionScope scope(Q_FUNC_INFO);
        QVERIFY(!scope.isActive());
        // Its operation stores nothing, so nothing may follow it: not now, not later.
        TransactionScope::afterCommit(step("refused"));
        TransactionScope::afterCommit(step("refused light"), TransactionScope::Stage::Lights);
        QCOMPARE(m_ran, QStringList {});
    }
    QVERIFY(q.exec("ROLLBACK"));
    QCOMPARE(m_ran, QStringList {});
    // Once that scope is gone, a step with no transaction open runs at once again, a light too.
    TransactionScope::afterCommit(step("later"));
    TransactionScope::afterCommit(step("later light"), TransactionScope::Stage::Lights);
    QCOMPARE(m_ran, (QStringList { "later depth 0 rows ", "later light depth 0 rows " }));
}

// The commit that takes the write-ahead log past SQLite's threshold does not copy the log into the
// file (and wait for the file to reach the disk) on the committing thread, the cashier's: a worker
// does, and the work is in the file once it has.
void TransactionScopeTest::checkpointLeavesTheCommit()
{
    QVERIFY(ReadWorker::useWal());
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("create table big (t blob)"));
    QVERIFY(q.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    q.finish();
    const QString file = g_dbLocal.databaseName();
    const qint64 before = QFileInfo(file).size();

    // The workers are kept busy until the commit has returned.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore held;
    QSemaphore running;
    pool->start([&] {
        running.release();
        held.acquire();
    });
    running.acquire();
    {
        TransactionScope tx(Q_FUNC_INFO);
        QVERIFY(QSqlQuery(g_dbLocal).exec(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
            "insert into big (t) select randomblob(2000) from n"));
        QVERIFY(tx.commit());
    }
    const qint64 afterCommit = QFileInfo(file).size();
    held.release();
    pool->setMaxThreadCount(threads);
    QCOMPARE(afterCommit, before);
    QTRY_VERIFY(QFileInfo(file).size() > before + 5000000);
    QSqlQuery count(g_dbLocal);
    QVERIFY(count.exec("select count(*) from big") && count.next());
    QCOMPARE(count.value(0).toInt(), 3000);
}

void TransactionScopeTest::idleLogIsMadeSmall_data()
{
    QTest::addColumn<bool>("reader");
    QTest::newRow("nothing reads") << false;
    QTest::newRow("a reader holds the log until it ends") << true;
}

// A burst grows the write-ahead log; once no commit has come for a while it is made empty on a
// worker, which never waits for a reader: while one reads from the log it is left and tried again.
// Nothing written is lost, and the file takes writes as before.
void TransactionScopeTest::idleLogIsMadeSmall()
{
    QFETCH(bool, reader);
    QVERIFY(ReadWorker::useWal());
    ReadWorker::setIdleMs(150);
    const auto restore = qScopeGuard([] { ReadWorker::setIdleMs(ReadWorker::kIdleMs); });
    const QString wal = g_dbLocal.databaseName() + QStringLiteral("-wal");
    {
        TransactionScope tx(Q_FUNC_INFO);
        QVERIFY(QSqlQuery(g_dbLocal).exec(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
            "insert into probe (n) select i from n"));
        QVERIFY(QSqlQuery(g_dbLocal).exec("create table big (t blob)"));
        QVERIFY(QSqlQuery(g_dbLocal).exec(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
            "insert into big (t) select randomblob(2000) from n"));
        QVERIFY(tx.commit());
    }
    QVERIFY(QFileInfo(wal).size() > 800000);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        other.setDatabaseName(g_dbLocal.databaseName());
        QVERIFY(other.open());
        if (reader) {
            // A read transaction whose snapshot is in the log.
            QSqlQuery read(other);
            QVERIFY(read.exec("begin") && read.exec("select count(*) from big") && read.next());
            QTest::qWait(600);
            QVERIFY(QFileInfo(wal).size() > 800000);
            QVERIFY(read.exec("commit"));
        }
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(wal).size(), qint64(0), 5000);
    QCOMPARE(stored().size(), 500);
    insert(501);
    QCOMPARE(stored().size(), 501);
    QSqlQuery check(g_dbLocal);
    QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
}

// The idle log's truncation holds the file's write lock for a moment on a connection of its own.
// Work that reads and then writes meanwhile waits for it, as any write does, instead of being
// refused at once ("database is locked") and failing the cashier's request.
void TransactionScopeTest::workAroundTheLogsTruncationIsNotRefused()
{
    QVERIFY(ReadWorker::useWal());
    std::atomic<bool> stop { false };
    std::atomic<int> truncations { 0 };
    std::atomic<bool> ready { false };
    const QByteArray file = g_dbLocal.databaseName().toUtf8();
    std::thread truncating([&] {
        sqlite3 *db = nullptr;
        // As the truncation does: a first read opens the connection's view of the log (waited
        // for here, so that the truncation surely runs beside the work), then no wait at all.
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_busy_timeout(db, 5000) == SQLITE_OK
            && sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_busy_timeout(db, 0) == SQLITE_OK) {
            ready = true;
            while (!stop.load()) {
                int logged = 0, copied = 0;
                if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logged, &copied)
                    == SQLITE_OK)
                    ++truncations;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        sqlite3_close(db);
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        truncating.join();
    });
    QVERIFY(QSqlQuery(g_dbLocal).exec("create table big (t blob)"));
    QTRY_VERIFY(ready.load());
    int refused = 0;
    for (int n = 1; n <= 200; ++n) {
        TransactionScope tx(Q_FUNC_INFO);
        QSqlQuery read(g_dbLocal);
        QVERIFY(read.exec("select count(*) from probe") && read.next());
        read.finish();
        QSqlQuery write(g_dbLocal);
        if (!write.exec(QString("insert into probe (n) values (%1)").arg(n))
            || !write.exec("insert into big (t) values (randomblob(8000))") || !tx.commit())
            ++refused;
    }
    // The truncation did run beside the work (it gives up while a transaction is open).
    QTRY_VERIFY(truncations.load() > 0);
    stop = true;
    QCOMPARE(refused, 0);
    QCOMPARE(stored().size(), 200);
}

QTEST_GUILESS_MAIN(TransactionScopeTest)
#include "TransactionScopeTest.moc"
