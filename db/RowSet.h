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

// While one lives on a thread, the rows read there (row(), grouped(), Database::selectList) leave
// out the columns `hidden` names, and shown() says so of the members the readers add by name: a
// view built for whoever may not see them never holds them. Scopes nest; the innermost counts.
class LeaveOut
{
public:
    using Hidden = bool (*)(const QString &key);
    explicit LeaveOut(Hidden hidden);
    ~LeaveOut();
    LeaveOut(const LeaveOut &) = delete;
    LeaveOut &operator=(const LeaveOut &) = delete;

private:
    Hidden m_outer;
};
bool shown(const QString &key);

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
// One user row read so: the password says whether there is one even where it is left out.
QJsonObject rowWithoutPassword(const QSqlQuery &query, const QSqlRecord &record);

} // namespace RowSet
