#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Dated copies of the local database file: one when the table manager starts ("run"), one every
// save_once_time seconds (no tag), both on a thread of its own, and one when the program closes
// ("close", on the closing thread).
// Day folders older than save_day days go, and the oldest go first while the disk is short of
// disk_max_size MiB. The copy is taken with SQLite's online backup on a connection of its own,
// so it is consistent while the program writes.
class DbBackup
{
public:
    DbBackup();
    // Stops and joins a thread still running (no "close" copy then).
    ~DbBackup();

    DbBackup(const DbBackup &) = delete;
    DbBackup &operator=(const DbBackup &) = delete;

    void StartBackupThread();
    void BackupLoop();
    void BackupDatabase(const QByteArray &tag);
    void StopBackupThread();

    static QStringList FindFiles(const QByteArray &folder, const QByteArray &extension);
    static bool IsDiskSpaceLow(const QByteArray &path, qint64 thresholdBytes);

    // Copies one SQLite database file into a new file; false when the copy is not complete.
    static bool copyDatabaseFile(const QString &source, const QString &target);

    // A consistent copy of the open local database taken before a step that erases data, in
    // today's folder of "/db_backup" tagged `tag`: its path, or empty when it could not be made.
    static QString copyBefore(const QByteArray &tag);

    QByteArray backupDir() const { return m_strBackupDir; }
    int saveOnceTime() const { return m_nSaveOnceTime; }
    int saveDay() const { return m_nSaveDay; }
    qint64 diskMaxSize() const { return m_nDiskMaxSize; }

private:
    void pruneByAge(const QDate &today);
    void pruneForSpace(const QDate &today);
    void stopThread();

    std::thread m_thread;
    std::atomic<bool> m_bStop { false };
    QByteArray m_strBackupDir;
    QByteArray m_strAppDir;
    QDateTime m_nextBackupTime;
    int m_nSaveOnceTime = 3600;
    int m_nSaveDay = 7;
    qint64 m_nDiskMaxSize = 1048576; // KiB

    std::mutex m_backupMutex; // the "close" copy can run while a periodic one does
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};
