#pragma once

#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

// What the migration steps share: reads that tell a failed read from an empty one, the write
// path with the function name every step's error rows carry, and the number forms they write.
namespace MigrationSql {

inline constexpr const char *kFunction = "Database::Initialize";

// Every row of a read; nothing when the read failed (logged).
std::optional<QVector<QSqlRecord>> rows(const QString &sql);
// The first column of the first row; nothing when there is no row or the read failed.
std::optional<QVariant> firstValue(const QString &sql);
// A read of (key, value) pairs as a map: the first column keys the second; nothing on failure.
std::optional<QHash<qint64, double>> sums(const QString &sql);

// A change on the local connection, queued for the mirror as an update (or a delete); a
// failure leaves an error row. True when it ran.
bool update(const QString &sql, int line);
bool remove(const QString &sql, int line);
// A change the mirror does not learn.
bool local(const QString &sql, int line);
// The mirror alone learns a statement; nothing runs locally. False when the queue refused it.
bool queueUpdate(const QString &sql);
bool queueDelete(const QString &sql);
// An insert whose new row is copied to the mirror; the new id.
std::optional<qint64> insert(const QString &sql, const QString &table, int line);

// Seconds since the epoch of a local "yyyy-MM-dd hh:mm:ss"; 0 when the text is no such time.
qint64 seconds(const QString &dateTime);
// A quantity or figure as the steps write it: whole numbers without decimals, others as they are.
QString plain(double value);
// At most six significant digits, no trailing zeros (1.5, 12, 1234.57).
QString general(double value);

} // namespace MigrationSql
