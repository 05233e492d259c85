#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The window of business days that a statement request asks for. A business day covers the 24
// hours from the venue's opening hour ("hh:00:00") to the next opening less one second, whatever
// its closing hour (a venue opening at 0 runs the calendar day), as BusinessDay dates a moment.
namespace StatementPeriod {

// Reads "startTime", "endTime" and "type" (absent: 9; not a whole number: 0) and answers
// {"sqlStartTime", "sqlEndTime"} as "yyyy-MM-dd hh:mm:ss" texts, safe to put between quotes:
// - 1 to 8 (today … last year) count from the business day the clock is in, so after midnight,
//   before the venue opens again, "today" is the day that began yesterday; this year and this
//   month end with today's business day;
// - 9 is everything from 2022-01-01 to now;
// - −1 takes the two moments as sent ("yyyy-MM-dd hh:mm:ss", or a day: its first or last
//   second), 0 and any other kind the two days as sent (the first 10 characters), never moved.
// A time that does not read as one: {"status": 400, "message": "时间格式错误"}. Without a venue
// row: {"status": 400, "message": "列表查询失败"} and no window.
QJsonObject window(const QJsonObject &request);
// Whether `window` is the refusal of times that do not read as times (a caller answers 400;
// a missing venue instead leaves every period empty).
bool refusedTimes(const QJsonObject &window);
// Whether the request's window spans more than one business day (such a statement reads on a
// worker, db/ReadWorker); a refused or missing window does not.
bool overMoreThanADay(const QJsonObject &request);

// "SELECT * FROM <table> where 1=1" (or `tableOrSelect` itself when it holds "SELECT") with the
// condition of `period` on `column` in calendar days: 0 the span from `start` to `end` (nothing
// when `start` is empty), 1 today, 2 yesterday, 3 to 8 this/last week, month, year; nothing for
// any other period. `start` and `end` enter quoted; `column` and `tableOrSelect` are the
// caller's own text.
QString dateRange(int period, const QString &start, const QString &end, const QString &column,
    const QString &tableOrSelect);

// "<table> indexed by <its index on column>", the table's rows of a period reached by the index
// of the period's date or time column, named: sampled statistics judge a flag (paid, kind,
// counter sale) by a thousand rows and make it look as narrow as a day when it matches most of
// the history. The table alone when it has no such index, or when the file lacks it.
QString byDate(const QString &table, const QString &column);

// The seconds a table session was played, one billingRecord row's term of a sum: from its start
// to its end less its pauses, never below zero; a session with no end counts none.
QString playedSeconds();

// The played seconds and the players of the table sessions paid in the period whose moments `within`
// selects ("x between 'a' and 'b'" of a time column): each session without a member one player,
// each member once. A bill a later reversal took back counts on the day it was paid and, negative,
// on the reversal's.
struct Played
{
    qint64 seconds = 0;
    qint64 players = 0;
};
Played played(const std::function<QString(const QString &column)> &within);

// The business day a period from `start` to `end` ends on: one that ends on a later date before the
// time of day it started (the next opening) ends on the day before, whose night that is; the next
// date's own rows are the next day's business.
QString lastBusinessDay(const QString &start, const QString &end);
} // namespace StatementPeriod
