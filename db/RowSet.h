#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>

// Rows as the views hand them on: integers as numbers, reals rounded to two decimals (or in
// their shortest text), everything else as text. Database::selectList and the set reads of the
// views share this one conversion so that a row reads the same whichever way it was fetched.
namespace RowSet {

enum class Ints { ViaDouble, ViaInteger };
enum class Reals { TwoDecimals, ShortestText };

QJsonObject row(const QSqlQuery &query, const QSqlRecord &record, Ints ints = Ints::ViaDouble,
    Reals reals = Reals::TwoDecimals);

// One statement read in a set: its rows grouped by the integer column `keyColumn`, each group
// keyed "0", "1", … in query order. A failed statement is recorded under `function` and gives
// no groups.
QHash<qint64, QJsonObject> grouped(const QString &sql, const QString &keyColumn, const char *function);

// Appends a row to a set keyed "0", "1", ….
void append(QJsonObject &rows, const QJsonObject &row);

} // namespace RowSet
