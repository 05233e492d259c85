#pragma once

#include "services/Singleton.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <memory>

class DbBackup;

// A row as the newer managers keep it: column name to value text, ordered by column name.
using DbRecord = QMap<QByteArray, QByteArray>;
using DbRecordList = QList<DbRecord>;

// Generic table operations for the managers that keep rows as DbRecord (approvals, commissions,
// online payments, store binding). Inserts and updates are mirrored to the cloud, deletes are
// not. Record keys that are not columns of the table are dropped; values are quoted. Table
// names must be plain identifiers; conditions are program text and go in as they are.
// The manager owns the database file backup, started with it.
class DBTableMgr : public Singleton<DBTableMgr>
{
    friend class Singleton<DBTableMgr>;

public:
    ~DBTableMgr() override;

    // False, and nothing queued, when the local insert failed.
    virtual bool DbInsert(const QByteArray &table, DbRecord &record);
    // False, and nothing queued, when the update failed twice.
    virtual bool DbUpdate(const QByteArray &table, DbRecord &record, const QByteArray &condition);
    virtual bool DBDelete(const QByteArray &table, const QByteArray &condition);
    virtual int DbSelectCount(const QByteArray &table, const QByteArray &condition);
    virtual DbRecordList DbSelect(
        const QByteArray &table, const QList<QByteArray> &columns, const QByteArray &condition);

    // Queues the cloud copy of an insert: the table renamed to its mirror table.
    bool UpdateSqlBackup(const QByteArray &table, QByteArray &sql);
    // Records the cloud copy in the error table instead of queuing it.
    bool UpdateSqlError(const QByteArray &table, QByteArray &sql);

    // The last "close" copy, then the backup thread is stopped and joined.
    void StopBackupThread();

private:
    DBTableMgr();

    std::shared_ptr<DbBackup> m_pDbBackup;
};
