#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The queue table `sql`: statement texts waiting, oldest first, to be run on the cloud's mirror
// tables. Nothing else touches the table. An upload that acknowledges rows holds g_mutexSql
// while it does, as the upload roads require; the queue itself takes no lock.
namespace SyncQueue {

// Appends one statement, bound as a parameter and in the cloud's dialect, without what of it is
// the program's own (MirrorRows::cloudPart: own columns left out, nothing queued when nothing is
// left); false when it could not be stored or names the program's own table, or a condition on
// an own column.
bool append(const QString &statement);

// Up to `limit` statements in queue order, and the id of the last one (0 when there are none).
// Nothing while a transaction is open on the local connection (`deferred`): its statements are
// not stored yet, and rolled back, their ids would be counted again for others the cloud would
// take for ones it ran. A deferred read says nothing of whether the queue is empty.
struct Batch
{
    QStringList statements;
    QList<qint64> ids; // the queue id of each statement
    qint64 lastId = 0;
    bool deferred = false;
};
Batch read(int limit);

// Removes the statements up to and including `lastId`, once the cloud has run them.
bool acknowledge(qint64 lastId);

// Removes the statements up to `lastId` but never past the last one `read` handed out: an
// acknowledgement cannot cover statements that were never sent.
bool acknowledgeHandedOut(qint64 lastId);

// For the task queue's own connection and thread: every statement waiting, and the removal of
// one statement once the cloud has run it (through the locked query).
Batch readAll(const QSqlDatabase &database);
bool remove(const QSqlDatabase &database, qint64 id);

// Refusals: the cloud refuses an upload because of one statement, named in its reply
// ("errorSql", with "msg" the reason), and runs none of the batch. Every upload road counts them
// here, per queue row: a statement refused kRefusalsBeforeSetAside times would hold back every
// statement behind it for good, so it leaves the queue for an error row naming its table, the
// cashier is told, and the statements after it go on in their order. A failure that names no
// statement (the service busy, the network gone) counts for nothing.
inline constexpr int kRefusalsBeforeSetAside = 3;
// Counts one refusal of queue row `id`; true once the row reached kRefusalsBeforeSetAside, when
// the caller sets it aside. Any thread.
bool countRefusal(qint64 id);
// The cloud refused an upload of `batch`, naming `statement` for `reason`: counted against the
// statement's row, and set aside once it reached the number. True when it was set aside; then
// `notice` (when given) receives the cashier's notice.
bool noteRefusal(
    const Batch &batch, const QString &statement, const QString &reason, QString *notice = nullptr);
// Takes the statement of queue row `id` out of the queue for good, the cloud having refused it
// for `reason` too often: an error row keeps it whole, naming its table, and the cashier is told.
// False when the row could not be moved. The local connection's thread only. `tellCashier`
// false: the caller shows the notice itself (the page's drain, through its report's answer).
bool setAside(qint64 id, const QString &statement, const QString &reason, bool tellCashier = true);
// The cashier's notice of a statement set aside.
QString asideNotice(const QString &statement);
// Forgets the refusals counted so far (a test starts afresh).
void clearRefusals();

// A statement set aside, as its error row keeps it.
struct Aside
{
    qint64 id = 0; // the error row's rowid
    QString time;
    QString table; // the cloud's mirror table
    QString reason;
    QString statement;
};
// The statements set aside and not yet sent again, oldest first.
QList<Aside> asides();
// Sends the rows the statement of set-aside row `id` names again, as they stand now, at the end
// of the queue (MirrorRows::nowText; the statement as stored only when its rows cannot be
// told); its error row is kept, marked as sent again. False when there is no such row waiting
// or it could not be queued. Inside the caller's transaction.
bool sendAgain(qint64 id);

// Lets the ids start at 1 again when the queue is empty. The queue's key changes with it, in the
// same transaction, so that the cloud does not take the new ids for ones it has run.
void resetIds();

// The key of this queue's run of ids, kept in the local database with the ids it counts. An
// upload names it with the ids of its statements; the cloud keeps the last id it ran under each
// key and skips what it has seen, so a batch that is sent again (its answer was lost, or the
// program ended before the acknowledgement) runs once. A file of an earlier version, whose key
// was in the configuration, takes that key over the first time. Empty when no key could be
// stored: then nothing may be uploaded.
QString key();

// Whether the cloud keeps a mirror table of a local table. The tables it does not mirror stay on
// this computer: nothing of them is ever queued, and the full re-upload leaves them out too.
bool isMirrored(const QString &table);

} // namespace SyncQueue
