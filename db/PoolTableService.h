#pragma once

#include <QList>
#include <QString>

// A table as the table service handles it.
class PoolTableItem
{
public:
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    int number() const { return m_number; }
    void setNumber(int number) { m_number = number; }
    int useType() const { return m_useType; }
    void setUseType(int useType) { m_useType = useType; }
    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }
    int poolTableTypeId() const { return m_poolTableTypeId; }
    void setPoolTableTypeId(int typeId) { m_poolTableTypeId = typeId; }
    QString remark() const { return m_remark; }
    void setRemark(const QString &remark) { m_remark = remark; }

    // The one shared empty item.
    static const PoolTableItem &empty();

private:
    int m_id = 0;
    int m_number = 0;
    int m_useType = 0;
    int m_status = 0;
    int m_poolTableTypeId = 0;
    QString m_remark;
};

// Data access to `poolTable` on plain items. Each write runs in its own transaction scope (or
// joins the caller's) and is queued for the cloud mirror.
class PoolTableService
{
public:
    // Adds an idle table; false (id -1) when the number is taken, false when the insert failed.
    bool InsertPoolTable(PoolTableItem &item);
    bool deletePoolTable(int id);
    // Every table for a type id below 1, else the tables of that type.
    QList<PoolTableItem> getAllPoolTables(int poolTableTypeId);
    int getMaxId();
    // The first table with that number; an item with id 0 when there is none.
    PoolTableItem loadPoolTableByNumber(int number);
    // Marks one table in use or idle (idle clears its free light). Id 0 names no table.
    void usePoolTable(int id, int useType);
};
