#pragma once

#include <QJsonObject>
#include <QString>

// The venue's tables as the set-up screen and remote terminals keep them: the `poolTable` row,
// its usage-rate row of the business day, and the program-wide table maps.
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back, which leaves no row and no queued statement behind. The program-wide maps are
// refreshed by the caller after the commit.
namespace TableCatalogue {

// A new table with its usage-rate row of `businessDate`. Refused: a discount outside 0 to 1
// (none sent means 1), no number (0), a number its type already has, a light (comChannel,
// comNumber) another table holds.
QJsonObject insert(const QJsonObject &request, const QString &businessDate);
// Changes the catalogue columns the request names; the others (use, screen, lights) are not
// the catalogue's. A changed number or light is checked as on insert.
QJsonObject update(const QJsonObject &request);
// The two after-checkout flags; a flag not sent is cleared.
QJsonObject updateFlags(const QJsonObject &request);
// Refused while the table is in use or an unpaid record names it.
QJsonObject remove(qint64 id);

// The type of a table; 0 when there is no such table.
int typeIdOf(qint64 tableId);

// The business date of now, "yyyy-MM-dd", by the rule of the start-up usage rows.
QString businessDate();

// After a committed change: the count of tables, the table maps (numbers, aliases, split-bill
// flags, labels, type names), and the business date with its used seconds.
void refreshCount();
void refreshTableMaps();
void refreshUsage(const QString &businessDate);

// A discount factor in statement text with every digit it has (0.857 stays 0.857).
QString factorText(double factor);

} // namespace TableCatalogue
