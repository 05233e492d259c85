#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>

#include <optional>

// The reads of table `billingRecord` that more than one part of the program makes.
namespace tables::billingRecord {

// Every column of record `id`; nothing when there is none (a failed read leaves an error row
// naming `function`).
std::optional<QSqlRecord> row(qint64 id, const char *function);
// The first record of order `orderId` still in play (types 0, 4, 5 and 7).
std::optional<QSqlRecord> inPlayOfOrder(qint64 orderId, const char *function);
// Record `id` when it is combined into another table's bill (type 3) and unpaid.
std::optional<QSqlRecord> unpaidCombined(qint64 id, const char *function);

// Whether record `id` is settled: paid by its checkout (is_pay 1) or closed (type 1). A settled
// bill takes no more money in advance.
bool settled(qint64 id);

// The read of every column of the records `ids` (decimal ids joined by ","); the caller adds
// its order.
QString rowsOf(const QString &ids);

// The read of every column of the unpaid records in play, paused or parked (types 0, 4, 7) on
// the tables `tables`, by id. The index on (number, type) is named: the planner's statistics
// average each key over years of closed bills and would have it read the history through.
QString unpaidOnTables(const QList<qint64> &tables);

// The card units (times or hours) a record's session takes; nothing when it cannot be read.
std::optional<int> memberTime(qint64 id);

} // namespace tables::billingRecord
