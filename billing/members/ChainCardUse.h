#pragma once

#include <QJsonArray>
#include <QJsonObject>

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

} // namespace ChainCardUse
