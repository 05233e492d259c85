#pragma once

#include <QString>

// The paused seconds of time-of-day sessions and assistant bookings per calendar day and charge
// rule window (table timePauseByDivided), as every writer books them. A row's key is (type,
// billingRecordId, ruleId, Date, start, end); a booking adds to the row of its key or creates it,
// so one key has one row. Rows only grow.
namespace tables::timePauseByDivided {

// When the look-up of the key fails: insert a row anyway, or book nothing.
enum class OnLookupFailure { Insert, BookNothing };

// Adds `seconds` to the row of the key, or inserts it; the write is queued for the cloud mirror.
// A failed statement leaves an error row under `function` and answers false.
bool add(int type, qint64 recordId, qint64 ruleId, qint64 seconds, const QString &date, int start, int end,
    const char *function, OnLookupFailure onLookupFailure = OnLookupFailure::Insert);

// Books the paused span [start, end) ("yyyy-MM-dd hh:mm:ss") of a record of the given type
// (0 table session, 1 assistant booking) under the rules of its charge setting (of its snapshot
// when settingId is not 0): one booking per calendar day and rule window the span touches, each
// under the rule the window belongs to (the caller books only for a setting priced by time of
// day, mode 4). The pieces add up to the span inside the windows. Answers
// false when a write failed (the other pieces are still booked). `booked`, when given, receives
// the seconds booked.
bool bookPausedSpan(int type, qint64 recordId, qint64 chargeId, qint64 settingId, const QString &start,
    const QString &end, const char *function, qint64 *booked = nullptr);

} // namespace tables::timePauseByDivided
