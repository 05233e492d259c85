#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Values of a settings request as statement text. Members are read as the page's requests are
// read, which is how QJsonValue converts: a whole number that is absent, text or has a fraction
// reads as 0, an amount that is no number as 0, a text that is no string as empty. They reach
// the statement only through db/SqlQuote: integers exactly, money with two fixed decimals
// (12345.67 stays 12345.67), texts quoted.
namespace RequestSql {

QString integer(const QJsonObject &request, const char *key);
QString money(const QJsonObject &request, const char *key);
QString text(const QJsonObject &request, const char *key);

// The change of row `id` of `table` to the request's other members, each naming a column of the
// table (Database::buildUpdateSql: integers exactly, other numbers with two decimals). Empty
// when a member names no column or nothing is left to change.
QString update(const QString &table, QJsonObject request, qint64 id);
// The same, with only the columns a form may change: a member outside `columns` refuses the
// whole change (empty), so a key that is no column never reaches the statement.
QString update(const QString &table, QJsonObject request, qint64 id, const QStringList &columns);

// The stored row of `table` that a change names by its "id" (a whole number above 0), read for
// the change's checks and its log; empty when the request names none or there is no such row.
QJsonObject storedRow(const QString &table, const QJsonObject &request, qint64 *id);

} // namespace RequestSql
