#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

// The one way values from outside enter SQL text, and the literal-aware scanning that the cloud
// mirror rewriting relies on. Statements built here run on SQLite locally and, queued, on MySQL.
namespace SqlQuote {

// A string literal: the value between single quotes, each quote doubled.
QString text(const QString &value);
// Money in fixed notation: two decimals, four for intermediate amounts. Never "-0.00"; a bad
// amount (NaN, infinity) gives an empty text, so the statement fails and is recorded.
QString money(double value, int decimals = 2);
// The pattern of a LIKE that finds `value` anywhere, its own "%", "_" and backslash taken
// literally; the statement writes `kLikeEscape` after it: "name like ? escape '\'".
QString likeContaining(const QString &value);
inline constexpr const char *kLikeEscape = " escape '\\'";
// An integer exactly, in decimal.
QString integer(qint64 value);
// Integers for an "in (…)" list: each in decimal, joined by ",".
QString integers(const QList<qint64> &values);
// A list of integers bound as one value, so that the statement's text stays the same whatever the
// list holds and can be kept prepared: the statement writes `kInBoundList` after the column
// ("where id" + kInBoundList) and binds `integerArray(values)`, the list as a JSON array "[1,2,3]".
// Local SQLite only.
inline constexpr const char *kInBoundList = " in (select value from json_each(?))";
QString integerArray(const QList<qint64> &values);
// A bare table or column name: letters, digits and "_", not starting with a digit.
bool isIdentifier(const QString &name);

// A stretch of statement text: either SQL code or a quoted part ('…' literal, "…" or `…` name)
// kept with its quotes.
struct Segment
{
    QString text;
    bool quoted = false;
};
QVector<Segment> split(const QString &statement);
QString join(const QVector<Segment> &segments);

// The statement as MySQL reads it: a backslash inside a '…' literal is an escape character
// there and not in SQLite, so it is doubled. Everything else stays as it is.
QString toCloudDialect(const QString &statement);

// A column value as a copy for the cloud writes it: a column declared as a number (`type` as the
// local driver reports it) left empty (NULL, or an empty text an older writer stored) is NULL,
// for the cloud refuses '' for a number; a real goes to fifteen significant digits, as the local
// file shows it (never 3.5999999999999996 for 3.6); any other value is `text`, NULL being ''.
QString columnValue(const QVariant &value, QVariant::Type type);

} // namespace SqlQuote
