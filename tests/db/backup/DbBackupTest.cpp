#include "db/DbBackup.h"
#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <thread>

// Dated copies of the database file, their pruning, the backup thread, and copies taken while
// another connection writes.
class DbBackupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void configuration_data();
    void configuration();
    void copyNamesAndAgePruning();
    void nothingWithoutBackupFolder();
    void onlyDayFolderWithoutDatabaseFile();
    void lowDiskRemovesOldestDaysFirst();
    void threadTakesRunPeriodicAndCloseCopies();
    void destroyedWhileRunningJoinsThread();
    void copyIsConsistentWhileAnotherThreadWrites_data();
    void copyIsConsistentWhileAnotherThreadWrites();
    void startGoesOnWhileTheRunCopyWaits();
    void runCopyOfABigFileWhileTheProgramWrites();

private:
    QStringList dayFiles(const QString &day) const;
    QString backupPath(const QString &name = QString()) const;
    std::unique_ptr<TestAppDir> m_dir;
};

QString DbBackupTest::backupPath(const QString &name) const
{
    return m_dir->filePath(
        name.isEmpty() ? QStringLiteral("db_backup") : QStringLiteral("db_backup/") + name);
}

QStringList DbBackupTest::dayFiles(const QString &day) const
{
    return QDir(backupPath(day)).entryList(QDir::Files, QDir::Name);
}

void DbBackupTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 5, 10), QTime(14, 3, 22)));
}

void DbBackupTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void DbBackupTest::configuration_data()
{
    QTest::addColumn<QVariant>("saveOnceTime");
    QTest::addColumn<QVariant>("saveDay");
    QTest::addColumn<QVariant>("diskMaxSize");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("days");
    QTest::addColumn<qint64>("kib");

    QTest::newRow("no section: defaults")
        << QVariant() << QVariant() << QVariant() << 3600 << 7 << qint64(1048576);
    QTest::newRow("configured") << QVariant(60) << QVariant(3) << QVariant(512) << 60 << 3 << qint64(524288);
    QTest::newRow("zero and negative: defaults")
        << QVariant(0) << QVariant(-2) << QVariant(0) << 3600 << 7 << qint64(1048576);
    QTest::newRow("4096 MiB past 32 bits in bytes")
        << QVariant(3600) << QVariant(7) << QVariant(4096) << 3600 << 7 << qint64(4194304);
}

void DbBackupTest::configuration()
{
    QFETCH(QVariant, saveOnceTime);
    QFETCH(QVariant, saveDay);
    QFETCH(QVariant, diskMaxSize);
    QFETCH(int, seconds);
    QFETCH(int, days);
    QFETCH(qint64, kib);
    if (saveOnceTime.isValid()) {
        m_dir->setConfig("db_backup", "save_once_time", saveOnceTime);
        m_dir->setConfig("db_backup", "save_day", saveDay);
        m_dir->setConfig("db_backup", "disk_max_size", diskMaxSize);
    }
    DbBackup backup;
    QCOMPARE(backup.saveOnceTime(), seconds);
    QCOMPARE(backup.saveDay(), days);
    QCOMPARE(backup.diskMaxSize(), kib);
    QVERIFY(QDir(backupPath()).exists());
}

void DbBackupTest::copyNamesAndAgePruning()
{
    QDir root(m_dir->path());
    for (const char *day :
        { "db_backup/2024-05-02", "db_backup/2024-05-03", "db_backup/2024-05-04", "db_backup/old" })
        QVERIFY(root.mkpath(day));
    QFile other(m_dir->filePath("mirtDataTest.db"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    DbBackup backup;
    backup.BackupDatabase("run");

    const QStringList left = QDir(backupPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(left, (QStringList { "2024-05-04", "2024-05-10", "old" }));
    QCOMPARE(dayFiles("2024-05-10"), QStringList { "2024-05-10-14-03-22_run_mirtData.db" });

    SystemClock::advance(1000);
    backup.BackupDatabase(QByteArray());
    QCOMPARE(dayFiles("2024-05-10"),
        (QStringList { "2024-05-10-14-03-22_run_mirtData.db", "2024-05-10-14-03-23__mirtData.db" }));
}

void DbBackupTest::nothingWithoutBackupFolder()
{
    DbBackup backup;
    QVERIFY(QDir(backupPath()).removeRecursively());
    backup.BackupDatabase("run");
    QVERIFY(!QDir(backupPath()).exists());
}

void DbBackupTest::onlyDayFolderWithoutDatabaseFile()
{
    m_dir->closeDatabase();
    QVERIFY(QFile::remove(m_dir->filePath("mirtData.db")));
    DbBackup backup;
    backup.BackupDatabase("run");
    QVERIFY(QDir(backupPath("2024-05-10")).exists());
    QVERIFY(dayFiles("2024-05-10").isEmpty());
}

void DbBackupTest::lowDiskRemovesOldestDaysFirst()
{
    // A threshold no disk has free: every day but today goes, oldest first; names that are not
    // days stay.
    m_dir->setConfig("db_backup", "disk_max_size", 2147483647);
    QDir root(m_dir->path());
    for (const char *day : { "db_backup/2024-05-08", "db_backup/2024-05-09", "db_backup/misc" })
        QVERIFY(root.mkpath(day));
    DbBackup backup;
    QCOMPARE(backup.diskMaxSize(), qint64(2147483647) * 1024);
    QVERIFY(DbBackup::IsDiskSpaceLow(backup.backupDir(), backup.diskMaxSize() * 1024));
    backup.BackupDatabase("run");
    const QStringList left = QDir(backupPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(left, (QStringList { "2024-05-10", "misc" }));
    QCOMPARE(dayFiles("2024-05-10").size(), 1);
    QVERIFY(!DbBackup::IsDiskSpaceLow(backup.backupDir(), 0));
}

void DbBackupTest::threadTakesRunPeriodicAndCloseCopies()
{
    m_dir->setConfig("db_backup", "save_once_time", 5);
    DbBackup backup;
    backup.StartBackupThread();
    QTRY_COMPARE(dayFiles("2024-05-10"), QStringList { "2024-05-10-14-03-22_run_mirtData.db" });

    SystemClock::advance(5000);
    // The copy is written under a temporary name first: wait for the final name.
    QTRY_VERIFY(dayFiles("2024-05-10").contains("2024-05-10-14-03-27__mirtData.db"));
    QCOMPARE(dayFiles("2024-05-10").size(), 2);

    SystemClock::advance(1000);
    backup.StopBackupThread();
    QVERIFY(dayFiles("2024-05-10").contains("2024-05-10-14-03-28_close_mirtData.db"));
    // Stopped: the clock moving on makes no further periodic copy.
    SystemClock::advance(60000);
    QTest::qWait(1500);
    QCOMPARE(dayFiles("2024-05-10").size(), 3);
}

void DbBackupTest::destroyedWhileRunningJoinsThread()
{
    {
        DbBackup backup;
        backup.StartBackupThread();
    }
    QCOMPARE(dayFiles("2024-05-10").size(), 1);
}

namespace {

// Grows the local file by `rows` rows of 1000 bytes.
bool grow(int rows)
{
    return LocalSql::run(
        QString("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                "insert into coach (name) select hex(randomblob(500)) from n")
            .arg(rows));
}

// The copy opens, SQLite finds it whole, and it holds `coach` rows counted by `count`.
bool wholeCopy(const QString &copy, int *count)
{
    bool whole = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy");
        db.setDatabaseName(copy);
        if (db.open()) {
            QSqlQuery q(db);
            whole = q.exec("pragma integrity_check") && q.next() && q.value(0).toString() == "ok"
                && q.exec("select count(*) from coach") && q.next();
            *count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("copy");
    return whole;
}

} // namespace

void DbBackupTest::copyIsConsistentWhileAnotherThreadWrites_data()
{
    QTest::addColumn<bool>("wal");
    QTest::newRow("WAL, as the program keeps its file") << true;
    QTest::newRow("rollback journal") << false;
}

// Copies taken while another connection commits batches without a break. In WAL, as the program
// keeps its file, a copy never waits for the writer: every one is made. In a rollback journal a
// copy waits for the writer's commits within its bounds and may give up (on a loaded disk the
// writer holds the file for most of each commit); the day folder then holds nothing of it. Either
// way a copy that is there holds whole batches.
void DbBackupTest::copyIsConsistentWhileAnotherThreadWrites()
{
    QFETCH(bool, wal);
    const QString mode = wal ? QStringLiteral("wal") : QStringLiteral("delete");
    QCOMPARE(LocalSql::column("pragma journal_mode = " + mode), QStringList { mode });
    // Each transaction of the writer adds 500 long rows; a consistent copy holds whole
    // transactions.
    constexpr int kBatch = 500;
    std::atomic<bool> stop { false };
    std::atomic<int> batches { 0 };
    std::atomic<bool> writerOk { true };
    const QString file = m_dir->filePath("mirtData.db");
    std::thread writer([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
            db.setDatabaseName(file);
            if (!db.open()) {
                writerOk = false;
                return;
            }
            QSqlQuery q(db);
            while (!stop) {
                if (!db.transaction()) {
                    writerOk = false;
                    break;
                }
                bool written = true;
                for (int i = 0; i < kBatch && written; ++i)
                    written = q.exec(QString("insert into coach (name) values ('%1')")
                                         .arg(QString(300, QChar('a' + i % 26))));
                // In a rollback journal a commit waits for a copy that reads the file and gives up
                // after its busy time-out: the batch is given up whole, as the program's would be.
                if (!written || !db.commit()) {
                    db.rollback();
                    if (wal) {
                        writerOk = false;
                        break;
                    }
                    continue;
                }
                ++batches;
                // The program's writes come in bursts with pauses between them; a writer that
                // never pauses would starve every reader, not only the backup.
                QThread::msleep(2);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("writer");
    });
    // The writer is stopped and joined on every way out, a failed check's included.
    struct Joined
    {
        std::thread &thread;
        std::atomic<bool> &stop;
        ~Joined()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } joined { writer, stop };

    QTRY_VERIFY_WITH_TIMEOUT(batches >= 3 || !writerOk, 30000);
    QStringList copies;
    for (int i = 0; i < 12; ++i) {
        const QString copy = m_dir->filePath(QString("copy%1.db").arg(i));
        const bool made = DbBackup::copyDatabaseFile(file, copy);
        QVERIFY2(made || !wal, "a copy in WAL waited for the writer");
        // A copy given up leaves no file, not even its partial one.
        QCOMPARE(QFile::exists(copy), made);
        QVERIFY(!QFile::exists(copy + ".part"));
        if (made)
            copies << copy;
    }
    const int before = batches;
    QTRY_VERIFY_WITH_TIMEOUT(batches > before + 1 || !writerOk, 30000);
    stop = true;
    writer.join();
    QVERIFY(writerOk);
    qInfo() << copies.size() << "of 12 copies made while" << int(batches) << "batches were written";

    int lastCount = -1;
    for (const QString &copy : copies) {
        int count = 0;
        QVERIFY(wholeCopy(copy, &count));
        QCOMPARE(count % kBatch, 0);
        QVERIFY(count >= 3 * kBatch);
        QVERIFY(count >= lastCount);
        lastCount = count;
    }
}

// The start takes the "run" copy on the backup thread: while another connection holds the file
// (a rollback journal's writer, which no reader passes) the start is back at once, with no copy
// yet; once the writer has committed the copy is made, whole and with the writer's rows.
void DbBackupTest::startGoesOnWhileTheRunCopyWaits()
{
    QVERIFY(grow(20000));
    const int before = LocalSql::column("select count(*) from coach").value(0).toInt();
    const QString run = "2024-05-10-14-03-22_run_mirtData.db";
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "writer");
        writer.setDatabaseName(m_dir->filePath("mirtData.db"));
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec("begin exclusive"));
        QVERIFY(q.exec("insert into coach (name) values ('a'), ('b'), ('c')"));

        DbBackup backup;
        backup.StartBackupThread();
        QVERIFY(!dayFiles("2024-05-10").contains(run));

        QVERIFY(q.exec("commit"));
        QTRY_VERIFY_WITH_TIMEOUT(dayFiles("2024-05-10").contains(run), 10000);
        backup.StopBackupThread();
        writer.close();
    }
    QSqlDatabase::removeDatabase("writer");
    int count = 0;
    QVERIFY(wholeCopy(backupPath("2024-05-10/" + run), &count));
    QCOMPARE(count, before + 3);
}

// The "run" copy of a big file in WAL, as the program keeps it, while the program's connection
// commits batches of rows on this thread: whole, and each batch wholly in it or wholly out.
void DbBackupTest::runCopyOfABigFileWhileTheProgramWrites()
{
    QVERIFY(grow(60000));
    QCOMPARE(LocalSql::column("pragma journal_mode = wal"), QStringList { "wal" });
    const int before = LocalSql::column("select count(*) from coach").value(0).toInt();
    constexpr int kBatch = 200;
    const QString run = "2024-05-10-14-03-22_run_mirtData.db";

    DbBackup backup;
    backup.StartBackupThread();
    int batches = 0;
    while (!dayFiles("2024-05-10").contains(run) && batches < 100000) {
        QVERIFY(g_dbLocal.transaction());
        QVERIFY(grow(kBatch));
        QVERIFY2(g_dbLocal.commit(), qPrintable(g_dbLocal.lastError().text()));
        ++batches;
    }
    backup.StopBackupThread();
    int count = 0;
    QVERIFY(wholeCopy(backupPath("2024-05-10/" + run), &count));
    QVERIFY(count >= before);
    QVERIFY(count <= before + batches * kBatch);
    QCOMPARE((count - before) % kBatch, 0);
}

QTEST_GUILESS_MAIN(DbBackupTest)
#include "DbBackupTest.moc"
