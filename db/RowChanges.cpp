#include "db/RowChanges.h"

#include "db/LocalChanges.h"

#include <sqlite3.h>

namespace {

// The innermost live watch of the local connection; each passes the change to the one outside it.
RowChanges *g_innermost = nullptr;

void onRowChange(void *watch, int op, const char *database, const char *table, sqlite3_int64 rowid);

} // namespace

RowChanges::RowChanges(const QByteArray &table)
    : m_table(table)
{
    sqlite3 *db = LocalChanges::handle();
    if (!db)
        return;
    m_db = db;
    m_outer = g_innermost;
    g_innermost = this;
    sqlite3_update_hook(db, &onRowChange, this);
}

RowChanges::~RowChanges()
{
    if (!m_db)
        return;
    g_innermost = m_outer;
    sqlite3 *db = LocalChanges::handle();
    // The connection may have been closed and opened again meanwhile: its hook is gone with it.
    if (db == m_db)
        sqlite3_update_hook(db, m_outer ? &onRowChange : nullptr, m_outer);
}

void RowChanges::onChange(void *self, const char *table, qint64 rowid)
{
    for (auto *watch = static_cast<RowChanges *>(self); watch; watch = watch->m_outer)
        watch->note(table, rowid);
}

namespace {

void onRowChange(void *watch, int, const char *, const char *table, sqlite3_int64 rowid)
{
    RowChanges::onChange(watch, table, rowid);
}

} // namespace

void RowChanges::note(const char *table, qint64 rowid)
{
    if (qstricmp(table, m_table.constData()) == 0)
        ++m_writes[rowid];
}

int RowChanges::writes(qint64 rowid) const
{
    return m_db ? m_writes.value(rowid, 0) : 1;
}

bool RowChanges::own(qint64 rowid, int before)
{
    if (!m_db || writes(rowid) != before + 1)
        return false;
    if (before == 0)
        m_writes.remove(rowid);
    else
        m_writes[rowid] = before;
    return true;
}
