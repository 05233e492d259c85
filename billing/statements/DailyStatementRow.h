#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The figures of table `statement`, one row per business day: the sums of the stored rows over a
// span of days, and the thirty figures of one day's row that come beside the business overview's.
namespace DailyStatementRow {

// The sums of every figure column over the days of the request's period: {"data", "status": 200,
// "message": "列表查询成功", "sqlStartTime" and "sqlEndTime" as dates}.
QJsonObject sums(const QJsonObject &request);

// `row` with the thirty figures of the period from `start` to `end` ("yyyy-MM-dd hh:mm:ss")
// added: counts as numbers, amounts, ratios, percentages and hours as texts with two decimals.
// Reads "settleCount" and "total" of the row.
QJsonObject figures(QJsonObject row, const QString &start, const QString &end);

// The row of a day recomputed: the overview of the request's period ({"startTime", "endTime",
// "type", "id" of the row}), the figures of `columns` copied from it, and the thirty figures
// when more than the eight payment columns are asked for. Only figures the overview gives are
// in the row; an empty row when the period's times are refused.
QJsonObject recompute(const QJsonObject &request, const QStringList &columns);

} // namespace DailyStatementRow
