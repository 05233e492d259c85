#pragma once

#include <QJsonObject>
#include <QString>

// The purge of local business data, by category or up to a day, and of the same rows of the
// cloud mirror when asked. Either runs whole or not at all: refused while a table session is
// open, paused or parked or an order is parked; a consistent copy of the database is taken
// first and the purge does not start without it; every statement and its mirror delete run in
// one transaction, rolled back at the first failure. What stays whatever is asked: the venue
// row, the owner's account and its grants, the settings, the permission catalogue, the error
// rows and the sync queue.
namespace DataPurge {

struct Outcome
{
    QJsonObject reply;
    bool purged = false; // the rows are gone and the transaction committed
    QString backup; // the copy taken before, when one was
};

// Request "mode0": {"mode", "isDeleteSynToServer" and the category flags}.
Outcome byCategory(const QJsonObject &value);
// Request "time" ("yyyy-MM-dd…", the last day erased, before the business day running),
// "synchronization" and the category flags. Members with a bill still open stay, with their cards,
// and so do the records the next handover counts.
Outcome byDate(const QJsonObject &value);

} // namespace DataPurge
