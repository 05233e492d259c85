#pragma once

#include <QJsonObject>
#include <QString>

// AA accounting ("AA记账"): the players of one table pay for their own stretches of play. Each
// switch closes the running record as an AA part (type 6, message "AA") booked to a member and
// opens a record that carries the session on; every record of the chain holds the running
// record's id in exchange_id. Ending AA closes the last stretch as the head of a pending bill
// (type 5, exchange_id 0) and frees the table. Chosen parts of such a bill can later be split off
// into a pending bill of their own.
//
// The writes run in the caller's transaction scope: a reply other than status 200 means the
// caller rolls all of it back. The light and the assistants' own later work wait with the
// transaction for its commit; the re-pricing follows it (reprice).
//
//     AaSplit::Switch s;
//     TransactionScope tx(…);
//     reply = AaSplit::start(value, s);   // or end(value, s)
//     … commit, then AaSplit::reprice(s)
namespace AaSplit {

struct Switch
{
    qint64 reprice = 0; // the record re-priced after the commit
    const char *owner = "";
};

// aaBillingRecord: {"id": the running record, "user_id", "member_id", "member_type",
// "user_cloud_id"}. The record becomes an AA part of that member and a new record in play
// continues the session from now.
QJsonObject start(const QJsonObject &value, Switch &s);

// endAaBillingRecord: the same keys; "id" must be the running record of an AA chain. It becomes
// the head of the pending bill and the table is freed.
QJsonObject end(const QJsonObject &value, Switch &s);

// After the commit of start() or end(): the record that carries on, or the head of the pending
// bill, priced again in a transaction of its own.
void reprice(const Switch &s);

// aloneAaBillingRecord: the view of the chosen parts ({"id": "3,5,…"}, the first the chosen
// head) with their table, members and purchases. Writes nothing.
QJsonObject view(const QJsonObject &value);

// updateAloneAaBillingRecord: {"id": the chosen parts, "user_id": their member, "type": the
// page's view of whether the table still plays; the chain's own records decide}. The chosen parts
// become a pending bill of their own with its own order; the rest of the chain stays a bill of
// its own with another order. A chain with a paid record, or a chosen record still at the table,
// is refused. The reply's "id" is the head of the pending bill the page shows next.
QJsonObject splitAlone(const QJsonObject &value);

} // namespace AaSplit
