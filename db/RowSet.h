#pragma once

#include <functional>

#include <QDateTime>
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
// Changes each row of a set keyed "0", "1", … in place, in key order.
void change(QJsonObject &rows, const std::function<void(QJsonObject &)> &fn);

// A value of a row read as the views read it: a missing value gives 0 or the empty text.
qint64 integer(const QJsonObject &row, const char *key);
double number(const QJsonObject &row, const char *key);
QString text(const QJsonObject &row, const char *key);

// Seconds of a wall-clock time ("yyyy-MM-dd hh:mm:ss"); differences of two such values are the
// seconds between them whatever the time zone. An unreadable text gives 0.
qint64 seconds(const QString &dateTime);
qint64 seconds(const QDateTime &local);

// User rows without the payment password: "has_pay_password" 1 or 0 instead.
QJsonObject withoutPassword(QJsonObject rows);

} // namespace RowSet
