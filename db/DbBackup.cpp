/*
 * Copies the live database file into one folder per day and thins those folders out. The timer
 * thread and the closing thread both go through BackupDatabase, which prunes by age, copies, then
 * prunes for space, all under m_backupMutex; m_waitMutex serves the timer's sleep and its wake-up.
 * copyBefore is static and stands apart: it takes its paths from globals and does not hold
 * m_backupMutex. Both routes end in copyDatabaseFile, which fills a temporary file and renames it
 * once complete.
 */
#include "db/DbBackup.h"

#include "app/state/AppPaths.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace {

const char *const kDatabaseFile = "mirtData.db";

// Text that is not a number reads as 0, which the constructor's range tests turn into the default.
int configured(const char *key)
{
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    return ini.value(QStringLiteral("db_backup"), QString::fromLatin1(key)).toInt();
}

// The dated sub-folders of the backup folder, oldest first.
QList<QPair<QDate, QString>> dayFolders(const QString &backupDir)
{
    QList<QPair<QDate, QString>> out;
    const QStringList names = QDir(backupDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // A folder whose name does not parse as a date is left out, so neither pruning pass
        // removes it.
        const QDate date = QDate::fromString(name, TimeText::kDate);
        if (date.isValid())
            out.append({ date, QDir(backupDir).filePath(name) });
    }
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

} // namespace

DbBackup::DbBackup()
{
    const int saveOnceTime = configured("save_once_time");
    m_nSaveOnceTime = saveOnceTime < 1 ? 3600 : saveOnceTime;
    const int saveDay = configured("save_day");
    m_nSaveDay = saveDay < 1 ? 7 : saveDay;
    const int diskMaxSize = configured("disk_max_size");
    // The setting is in MiB, the member in KiB: 500 becomes 512000, and pruneForSpace multiplies
    // by 1024 again to get 524288000 bytes. Widening to qint64 first keeps a large setting from
    // overflowing int.
    m_nDiskMaxSize = diskMaxSize > 0 ? qint64(diskMaxSize) * 1024 : 1048576;

    m_nextBackupTime = SystemClock::now().addSecs(m_nSaveOnceTime);
    m_strAppDir = AppPaths::applicationDirectory().toUtf8();
    m_strBackupDir = m_strAppDir + "/db_backup";
    QDir dir(QString::fromUtf8(m_strBackupDir));
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        QLOG_ERROR() << "Create backup directory failed.";
    }
}

DbBackup::~DbBackup()
{
    stopThread();
}

void DbBackup::StartBackupThread()
{
    // Assigning to a std::thread that is still joinable terminates the program, so a second start
    // only takes another "run" copy, on the caller's thread.
    if (m_thread.joinable()) {
        BackupDatabase("run");
        return;
    }
    m_bStop = false;
    // The "run" copy is the thread's first work: a start on a big file goes on to its login
    // window meanwhile. It is taken even when the stop comes before the thread runs.
    m_thread = std::thread([this] {
        BackupDatabase("run");
        BackupLoop();
    });
}

void DbBackup::BackupLoop()
{
    while (!m_bStop) {
        {
            std::unique_lock<std::mutex> lock(m_waitMutex);
            m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStop.load(); });
        }
        if (m_bStop)
            break;
        const QDateTime now = SystemClock::now();
        if (now >= m_nextBackupTime) {
            BackupDatabase(QByteArray());
            // Counted from the time read before the copy, so a slow copy does not stretch the
            // interval. When several intervals have passed at once, one copy is taken, not one for
            // each.
            m_nextBackupTime = now.addSecs(m_nSaveOnceTime);
        }
    }
}

void DbBackup::BackupDatabase(const QByteArray &tag)
{
    std::lock_guard<std::mutex> guard(m_backupMutex);
    const QString backupDir = QString::fromUtf8(m_strBackupDir);
    if (!QDir(backupDir).exists())
        return;

    // One reading of the clock gives both folder and file name, so a copy begun just before
    // midnight cannot get a folder of one day and a name of the next.
    const QDateTime now = SystemClock::now();
    pruneByAge(now.date());

    const QStringList files = FindFiles(m_strAppDir, "db");
    const QString dayDir = QDir(backupDir).filePath(now.date().toString(TimeText::kDate));
    QDir().mkpath(dayDir);
    for (const QString &name : files) {
        if (name != QLatin1String(kDatabaseFile))
            continue;
        // Gives names like "2024-03-05-14-30-00_run_mirtData.db", with two underscores in a row
        // when the tag is empty. A second copy with the same tag in the same second finds its name
        // taken and is skipped.
        const QString target = QDir(dayDir).filePath(
            now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + '_' + QString::fromUtf8(tag) + '_' + name);
        if (QFile::exists(target))
            continue;
        if (!copyDatabaseFile(QDir(QString::fromUtf8(m_strAppDir)).filePath(name), target)) {
            QLOG_WARN() << "DbBackup: copy failed:" << target;
        }
    }

    pruneForSpace(now.date());
}

void DbBackup::pruneByAge(const QDate &today)
{
    // The cut-off day itself goes too: with 7 days on 10 March it is 3 March, so 4 to 10 March
    // stay, seven days counting today.
    const QDate cutOff = today.addDays(-m_nSaveDay);
    for (const auto &folder : dayFolders(QString::fromUtf8(m_strBackupDir)))
        if (folder.first <= cutOff)
            QDir(folder.second).removeRecursively();
}

void DbBackup::pruneForSpace(const QDate &today)
{
    // Oldest day first; today's copies are the ones worth keeping.
    const QList<QPair<QDate, QString>> folders = dayFolders(QString::fromUtf8(m_strBackupDir));
    for (const auto &folder : folders) {
        // Free space is measured again before each removal, so the pass ends as soon as enough is
        // free. The folders are sorted, so the first one dated today or later ends it as well.
        if (folder.first >= today || !IsDiskSpaceLow(m_strBackupDir, m_nDiskMaxSize * 1024))
            return;
        QLOG_WARN() << "DbBackup: low disk space, removing" << folder.second;
        QDir(folder.second).removeRecursively();
    }
}

void DbBackup::StopBackupThread()
{
    // The loop is still running here; if it is in the middle of a copy, this call waits for it on
    // m_backupMutex.
    BackupDatabase("close");
    m_bStop = true;
    if (!m_thread.joinable())
        return;
    QLOG_INFO() << "DbBackup::StopBackupThread Backup thread exited";
    stopThread();
}

void DbBackup::stopThread()
{
    {
        // Setting the flag under the mutex keeps it from changing between the waiter's test and
        // its going to sleep, when the notification would be missed.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QStringList DbBackup::FindFiles(const QByteArray &folder, const QByteArray &extension)
{
    const QDir dir(QString::fromUtf8(folder));
    if (!dir.exists()) {
        QLOG_WARN() << "Directory does not exist:" << QString::fromUtf8(folder);
        return {};
    }
    const QStringList files
        = dir.entryList(QStringList { QStringLiteral("*.%1").arg(QString::fromUtf8(extension)) },
            QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    if (files.isEmpty()) {
        QLOG_INFO() << "No matching files found in:" << QString::fromUtf8(folder);
    } else {
        QLOG_INFO() << "Found files:" << files;
    }
    return files;
}

bool DbBackup::IsDiskSpaceLow(const QByteArray &path, qint64 thresholdBytes)
{
    const QStorageInfo volume(QString::fromUtf8(path));
    // A volume that cannot be measured counts as not low, so no folder is deleted without a known
    // shortage.
    return volume.isValid() && volume.isReady() && volume.bytesAvailable() <= thresholdBytes;
}

bool DbBackup::copyDatabaseFile(const QString &source, const QString &target)
{
    // Written under a temporary name first: a name in the day folder is always a whole copy.
    const QString partial = target + QStringLiteral(".part");
    // A file left by an interrupted copy would otherwise be opened as the destination.
    QFile::remove(partial);
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    bool ok = sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_open_v2(
               partial.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            == SQLITE_OK;
    if (ok) {
        // Bounded waits: the "close" copy is taken on the GUI thread.
        sqlite3_busy_timeout(from, 1000);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        ok = backup != nullptr;
        if (backup) {
            // All pages in one step, one snapshot of the file: no write of another connection
            // lands half in it. In WAL, as the program keeps its file, the program's commits go on
            // meanwhile; in a rollback journal they wait for the copy, and a writer holding the
            // file makes the copy wait.
            int rc = SQLITE_OK;
            for (int attempt = 0; attempt < 3; ++attempt) {
                // -1 asks for all remaining pages, and SQLITE_DONE reports that they are copied.
                // Busy and locked do not end the backup, so the same step can be tried again;
                // other errors are final.
                rc = sqlite3_backup_step(backup, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                    break;
                sqlite3_sleep(50);
            }
            ok = rc == SQLITE_DONE;
            // Needed after a failed step too: it releases the backup, which would otherwise keep
            // the connections from closing.
            if (sqlite3_backup_finish(backup) != SQLITE_OK)
                ok = false;
        }
    }
    // `to` is still null when the source did not open, which sqlite3_close accepts. Both close
    // before the rename, since some systems refuse to rename an open file.
    sqlite3_close(from);
    sqlite3_close(to);
    if (ok && !QFile::exists(target))
        ok = QFile::rename(partial, target);
    if (!ok)
        QFile::remove(partial);
    return ok;
}

QString DbBackup::copyBefore(const QByteArray &tag)
{
    const QString source = g_dbLocal.databaseName();
    if (!g_dbLocal.isOpen() || source.isEmpty())
        return {};
    const QDateTime now = SystemClock::now();
    const QString dayDir = QDir(g_strAppDirPath + QStringLiteral("/db_backup")).filePath(now.date().toString(TimeText::kDate));
    if (!QDir().mkpath(dayDir))
        return {};
    const QString target = QDir(dayDir).filePath(now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + '_'
                                                 + QString::fromUtf8(tag) + '_' + QFileInfo(source).fileName());
    // An existing name is a failure here, not a skip as in BackupDatabase: that file may predate
    // the state about to be erased.
    if (QFile::exists(target) || !copyDatabaseFile(source, target)) {
        QLOG_ERROR() << "DbBackup: copy before" << tag.constData() << "failed:" << target;
        return {};
    }
    return target;
}
