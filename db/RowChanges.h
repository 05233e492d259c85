#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

// The rows of one local table that were inserted, changed or deleted while an instance lives, by
// rowid, as SQLite reports each row it writes (whoever wrote it, through any statement). Work
// that keeps a copy of some rows asks whether a row was written since it was read; a write of
// its own that it put into its copy is taken back with `own`. A savepoint rolled back leaves the
// rows counted (the copy is read again, never trusted wrongly). Local connection, GUI thread;
// nested instances each see every change.
class RowChanges
{
public:
    explicit RowChanges(const QByteArray &table);
    ~RowChanges();
    RowChanges(const RowChanges &) = delete;
    RowChanges &operator=(const RowChanges &) = delete;

    // False when the local connection is not SQLite: then every row reads as written.
    bool isWatching() const { return m_db != nullptr; }
    // How many times the row was written since the watch began (or since `own` took it back).
    int writes(qint64 rowid) const;
    // Whether any row was written since the watch began that `own` did not take back.
    bool anyWritten() const { return !m_db || !m_writes.isEmpty(); }
    // The row's writes since `before` were one, the caller's own: forgotten. False when the row
    // saw another write meanwhile, or none.
    bool own(qint64 rowid, int before);

    // SQLite's report of a written row, passed to every live watch.
    static void onChange(void *self, const char *table, qint64 rowid);

private:
    void note(const char *table, qint64 rowid);

    QByteArray m_table;
    void *m_db = nullptr;
    RowChanges *m_outer = nullptr;
    QHash<qint64, int> m_writes;
};
