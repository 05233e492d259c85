#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

// The use of this venue's cards at the chain's other venues, as the cloud reports it: rows of
// `memberCardUseRecord` with `is_our` 0, the venue of the use in `gone_stadium`.
namespace ChainCardUse {

struct Imported
{
    int read = 0;         // records read (objects with content)
    bool complete = true; // every record read is stored, now or before
};

// Stores, in the caller's scope, the records not stored before: the same venue, time, card,
// kind, status and amount count as stored, and so does a deduction the venue asked of us (its
// use row, still without a status, takes the record's time and status). Every element is read;
// one that is not an object with content is passed over. Each stored row is queued for the
// cloud mirror.
Imported store(const QJsonArray &records, const char *function);

// Asks the cloud for the use since g_strUserCloudTime and stores it in a transaction of its own;
// the next pull starts from the time taken before this request only once every record of a
// reply that brought some is stored. Answers the cloud's reply (or the failure of the request).
QJsonObject pull(const char *function);

// The same pull in two halves, for a command that answers a terminal later: ask() asks the
// cloud for the use since `since` and hands its reply (or the request's failure) with the time
// taken before asking to `next`; keep() stores that reply as pull() does, in the reply's work.
using Pulled = std::function<PeerAsk(const QJsonObject &reply, const QString &stamp)>;
PeerAsk ask(const QString &since, Pulled next);
QJsonObject keep(const QJsonObject &reply, const QString &stamp, const char *function);

} // namespace ChainCardUse
