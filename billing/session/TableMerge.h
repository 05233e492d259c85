#pragma once

#include <QJsonObject>
#include <QString>

// Merging tables ("并台"): the running session of one table joins the bill of another table's
// session, its table is freed and its light goes off; cancelling the merge ("取消并台") gives the
// record back as a running session on its own table or parks it as a pending bill. The rows are
// written in the caller's transaction and each write() answers status 200 only when every row
// of it was written, so that the caller commits all of it or nothing; lights, timers, re-pricing
// and pushes follow the caller's commit (after…()).
//
//     TableMerge::Merge m;
//     if (auto reply = TableMerge::read(request, m)) …   // the ids; the source re-priced
//     TransactionScope tx(…);
//     reply = TableMerge::write(m);                       // checks, then the rows
//     … commit, then TableMerge::afterMerge(m)
namespace TableMerge {

struct Merge
{
    qint64 source = 0; // "before": the record that joins
    qint64 target = 0; // "after": the record it joins
    qint64 sourceTable = 0;
    qint64 targetTable = 0;
};

// The ids of the request; a reply ends the operation (ids not given). The source is re-priced
// first, so that it joins the bill with its fees up to now.
QJsonObject read(const QJsonObject &value, Merge &m);

// Inside the caller's transaction: the checks on both records, then the source ended as merged
// (type 3), its table freed, its bookings finished, its order closed (7) and the target's
// commodities re-priced. A refusal writes nothing. With the commit, the source's light goes off
// and its checkout flash stops, then its bookings' own later work follows.
QJsonObject write(Merge &m);

// After the commit: the source's final pricing, the table board pushed and the operation log.
void afterMerge(const Merge &m);

struct Cancel
{
    qint64 record = 0;
    int restore = 0; // non-zero: running again on its own table; 0: parked
    qint64 table = 0;
    qint64 formerTarget = 0;
    int memberType = 0;
    QString reprice; // the records re-priced after the commit
};

// Inside the caller's transaction: {"id": the merged record, "type": 0 park, else restore}.
QJsonObject cancel(const QJsonObject &value, Cancel &c);

// After the commit: the light on for a restored record, the re-pricing and the board pushed.
void afterCancel(const Cancel &c);

// The stretch a time-of-day record spent merged, booked as segment pauses under the rules of
// its charge setting: {"settingId", "chargeId", "timer" (merged at), "billingRecordId",
// "m_currentDateTime"}. False when a write failed.
bool bookMergedStretch(const QJsonObject &value);

} // namespace TableMerge
