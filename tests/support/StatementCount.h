#pragma once

#include "app/state/globals.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// Counts the statements that SQLite runs on the local connection while it lives: every start of
// a statement (a prepared statement run again counts again), trigger bodies left out, the
// writes (insert, update, delete, replace) also on their own. Tests and benchmarks only.
class StatementCount
{
public:
    // The SQLite handle under the local connection, or null when it is another kind of database.
    static sqlite3 *localHandle()
    {
        const QVariant handle = g_dbLocal.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            return *static_cast<sqlite3 *const *>(handle.data());
        return nullptr;
    }

    StatementCount()
        : m_db(localHandle())
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCount::onTrace, this);
    }
    ~StatementCount()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    StatementCount(const StatementCount &) = delete;
    StatementCount &operator=(const StatementCount &) = delete;

    bool isCounting() const { return m_db != nullptr; }
    qint64 total() const { return m_total; }
    qint64 writes() const { return m_writes; }
    void reset() { m_total = m_writes = 0; }

private:
    static int onTrace(unsigned, void *self, void *, void *text)
    {
        const char *sql = static_cast<const char *>(text);
        while (sql && (*sql == ' ' || *sql == '\n' || *sql == '\t'))
            ++sql;
        if (!sql || qstrncmp(sql, "--", 2) == 0) // a trigger's body
            return 0;
        auto *count = static_cast<StatementCount *>(self);
        ++count->m_total;
        for (const char *verb : { "insert", "update", "delete", "replace" })
            if (qstrnicmp(sql, verb, int(qstrlen(verb))) == 0) {
                ++count->m_writes;
                break;
            }
        return 0;
    }

    sqlite3 *m_db = nullptr;
    qint64 m_total = 0;
    qint64 m_writes = 0;
};
