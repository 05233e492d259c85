#pragma once

#include "billing/lights/TableSwitch.h"

#include <QJsonObject>
#include <QList>

#include <functional>

// Closing a table ("关台"): the bill of the table's session is settled or parked through the
// checkout, the table is freed in the same transaction, and only then, after the commit, the
// light goes off, the remote terminals are told, and the table is opened again or lit as a
// long-term temporary light as its settings ask.
//
// The close runs in a savepoint of its caller's transaction: a cashier's close in the bridge's
// own scope, a timed end in the cost pass's. What must follow the commit is handed to the
// transaction (TransactionScope::afterCommit), never run when the savepoint is released, so
// nothing is switched or announced for a close that the enclosing transaction still rolls back.
namespace TableClose {

enum class Caller {
    // The page, a remote terminal, the repeated close of the chain-store relay, the online
    // payment's confirmation.
    Cashier,
    // The timed end of a session, inside the billing engine's cost pass: a bill that a card of
    // another venue of the chain must pay first is not closed at all.
    TimedEnd,
};

struct Outcome
{
    QJsonObject reply;
    // The checkout settled or parked the bill and the table was freed.
    bool closed = false;
    // A new pending chain-store deduction was recorded (reply status 301): once the caller has
    // committed it, the relay is to be started with the reply.
    bool startRelay = false;
};

// The close of the table `s` (read and checked by TableSwitch, kind 0), inside the caller's
// transaction. Status 200 or 301 in the reply: the caller commits; what follows the close waits
// for the outermost commit of the transaction. Any other status: nothing of the close is left in
// the transaction.
Outcome close(TableSwitch::Switch &s, Caller caller);

// The close of table {"id", "number"} by its timed end, paying (credit 0) or parking (1) the
// bill, inside the cost pass's transaction; true only when the bill was settled or parked.
bool onTimedEnd(const QJsonObject &table, int credit);

} // namespace TableClose
