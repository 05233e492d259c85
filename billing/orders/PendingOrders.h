#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// Parked table bills ("挂单"): a record of type 5 whose order has status 0, with the records of
// its group (merged ones, moved ones, AA parts). They are listed, shown in detail, paid through
// the checkout, and merged into another bill ("并单") and taken out again.
//
// The reads answer rows as Database::selectList gives them. The writes run inside the caller's
// transaction scope and answer status 200 only when every row was written; any other reply means
// the caller rolls back. Work that must wait for the commit waits with the caller's transaction.
namespace PendingOrders {

// Which bills a list holds.
enum class ListKind {
    Pending, // parked bills (type 5)
    Aa, // AA parts (type 6)
    MergeTargets, // bills in play, paused, parked or awaiting checkout, other than one record
};

struct ListRequest
{
    ListKind kind = ListKind::Pending;
    qint64 exclude = 0; // the record left out of the merge targets
    bool paged = false; // no "page": every row
    qint64 page = 1;
    qint64 limit = 1000000;
};

// {"status": 200, "message": "列表查询成功", "total", "data"}: each row with its table and its
// group of records under "child".
QJsonObject list(const ListRequest &request);

// One bill with its group and the purchases of each record; "data" {} when there is no record.
QJsonObject show(qint64 id);

// The record a pay request settles: the first parked record among `aaIds` when there is one,
// otherwise `id`; 0 unless it is an unpaid parked or ended bill (type 5 or 7) whose group
// holds no record in play or paused.
qint64 recordToPay(qint64 id, const QList<qint64> &aaIds);

// The table (poolTable.id) still held by a bill that ended there and awaits its payment
// (type 7); 0 for any other record.
qint64 tableOfEndedBill(qint64 record);
// Once such a bill is paid, in the payment's transaction: the table is free again, and its light
// off once the payment is stored, unless another open record holds it. False when the write
// failed.
bool freeTableAfterPayment(qint64 table);

struct Merge
{
    qint64 before = 0; // the record that joins
    qint64 after = 0; // the bill it joins
    QString movedGroup; // the records that came with it, re-priced after the commit
};

// Merges `before` into the bill of `after`: checks, then the record as merged (type 3) with the
// target's member, its bookings ended, its order open again (6) and, for a member bill, the
// purchases re-priced. A refusal writes nothing.
QJsonObject merge(Merge &m);

struct Unmerge
{
    qint64 id = 0;
    QString repriceGroup; // re-priced after the commit (only when the record had a member)
};

// Gives a merged record back as a parked bill of its own, without the member it took over.
QJsonObject unmerge(Unmerge &u);

// Re-prices the records in a transaction of their own (after the commit of a merge or its undo).
void reprice(const QString &ids, const char *function);

} // namespace PendingOrders
