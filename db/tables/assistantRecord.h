#pragma once

#include <QString>

#include <functional>

// The statements on table `assistantRecord` that more than one part of the program makes.
namespace tables::assistantRecord {

// The read of every column of the bookings not cancelled (status 0 to 3) of the billing records
// `ids` (decimal ids joined by ","); the caller adds its order.
QString bookingsOf(const QString &ids);

// Keeps, in the local table `assistantReversal`, the paid records of the billing records
// `billingIds` (decimal ids joined by ",") as they stand, before the reversal at `time` takes
// their paid mark: the day and shift they were paid keep counting them.
bool keepReversal(const QString &billingIds, const QString &time, const char *function, int line);
// The same of the paid records of assistant bill `orderId` (an order of its own, type 6).
bool keepOrderReversal(qint64 orderId, const QString &time, const char *function, int line);

// "(select …) as <alias>" with every column of `assistantRecord`: the records whose pay time
// `within` selects ("x between 'a' and 'b'" of a time column) as they stand, each record a later
// reversal took back as it was paid (status 1), and the negative of each record a reversal in the
// period took back (its money and seconds negated, its start and end swapped so that a duration
// read as end less start is negative), at the reversal's time and shift.
QString paidIn(const std::function<QString(const QString &column)> &within,
    const QString &alias = QStringLiteral("assistantRecord"));
// "select … as count" of the table bills with assistants booked at the table (no assistant order of
// their own) paid in the period `within` selects, one per session and payment, as `paidIn` reads
// their records: one less for each session a reversal in the period took back.
QString tableBillsPaidIn(const std::function<QString(const QString &column)> &within);
// "select … as count" of the seconds worked by the timed assistants booked at a table (type 0, no
// order of their own) paid in the period `within` selects, pauses taken off, as `paidIn` reads
// them: a reversal in the period gives its records' seconds back.
QString tableWorkSeconds(const std::function<QString(const QString &column)> &within);
// The same for the shift `job` (0: the open shift): the records stamped with it, and those a
// reversal took back by the shift they were paid in and the shift of the reversal. `asStamped` is
// the shift's condition on its records (" and status = 1"), which a kept record meets as it was.
QString paidInShift(qint64 job, const QString &asStamped);

} // namespace tables::assistantRecord
