#pragma once

#include <QString>
#include <QVariantList>

#include <optional>

// The statement queued for the cloud's mirror tables once a write on the local database ran,
// named at every write so that a reader sees what the cloud learns.
enum class Mirror {
    None, // deliberately not mirrored
    Update, // the UPDATE on the venue's rows of the mirror table (Database::mirrorUpdateText)
    Delete, // the DELETE on the venue's rows of the mirror table (Database::mirrorDeleteText)
    AloneCloudUpdate, // the update of the venue's single cloud row (Database::mirrorAloneCloudUpdateText)
};

// The one write path on the local connection g_dbLocal. A statement that fails leaves an `error`
// row naming the statement and the caller's function and line, queues nothing and answers
// false. One that runs queues its mirror statement in table `sql` (db/SyncQueue); a mirror the
// queue refuses is kept as an error row too and answers false, so that the caller's
// transaction scope can undo the write.
//
//     if (!Write::run(sql, Mirror::Update, "Database::stopRecord", __LINE__))
//         return failure;
class QSqlError;

namespace Write {

// Whether a failure of SQLite is the full disk (or the database file at its largest).
bool diskFull(const QSqlError &error);

// A statement's text, with values bound to its "?" placeholders where it has any. Only a
// statement whose mirror does not rewrite its text (Mirror::None, or the copy of an inserted
// row) may bind values; the error row of a bound statement holds the text without the values.
struct Statement
{
    Statement(const QString &text)
        : text(text)
    {
    }
    Statement(const QString &text, const QVariantList &values)
        : text(text)
        , values(values)
    {
    }
    QString text;
    QVariantList values;
};

bool run(const Statement &statement, Mirror mirror, const char *function, int line);
// For a statement whose failure the caller may tolerate: as run(), but a statement that fails
// hands its error back in `failure` and leaves no error row (the caller writes what it keeps).
bool tryRun(const Statement &statement, Mirror mirror, QSqlError *failure, const char *function, int line);
// The same, answering how many rows the statement changed; nothing when it failed. A guarded
// update (stock that must not go below zero …) tells by 0 that its guard held; its mirror is
// queued all the same, for the caller to keep or roll back with the rest of its work.
std::optional<int> runCounted(const Statement &statement, Mirror mirror, const char *function, int line);

// For a change whose cloud form differs from the local statement: runs `sql` and queues
// `mirrorStatement` as it is.
bool runMirroredAs(const QString &sql, const QString &mirrorStatement, const char *function, int line);

// Runs an INSERT and queues the copy of the new row of `table`, read back by its id. The new
// id; nothing when the statement failed or the copy could not be queued.
std::optional<qint64> insert(
    const Statement &statement, const QString &table, const char *function, int line);
// The same for a table keyed by another column (the snapshot tables' setting_id …).
std::optional<qint64> insert(const Statement &statement, const QString &table, const QString &keyColumn,
                             const char *function, int line);
// The same with a mirror kind in place of the row copy (Mirror::None for an insert not mirrored).
std::optional<qint64> insert(const Statement &statement, Mirror mirror, const char *function, int line);

// The mirror half alone, for a statement that already ran (Database::syncUpdate and its kin):
// false when the queue refused it.
bool queueMirror(Mirror mirror, const QString &sql);
// The copy of the row of `table` whose `keyColumn` is `id`; true when there was nothing to copy.
bool queueRowCopy(qint64 id, const QString &table, const QString &keyColumn);
// The copy of every row of `table` that `condition` (statement text of our own) selects.
bool queueRowsCopy(const QString &table, const QString &condition);

} // namespace Write
