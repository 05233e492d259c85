#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The business statement screen's own figures for a report period: the income trend over the
// fifteen periods up to the current one, the table-fee block and the operating indicators. The
// screen's rankings are other reports, gathered beside these by the statement bridge.
namespace BusinessDashboard {

// {"status": 200, "message": "查询成功", "integral": the window's seconds as text, "data":
// {"poolBusines", "newBusinesColumn", "brokenLine", "busines"}, "sqlStartTime", "sqlEndTime"};
// the period's 400 reply when its times are refused.
QJsonObject figures(const QJsonObject &request);

// The same figures read apart from the calling thread (the cashier's), which is served meanwhile:
// on a worker with a read-only connection of its own (one snapshot), the stock on sale of a closed
// period on workers beside it. `more` runs on that worker with the figures and makes the reply
// (the screen's rankings added); `done` gets it on the calling thread once every worker is over.
// False, and nothing started, when they cannot be read apart (see ReadWorker::start) or the
// period's times are refused: the caller reads them in place.
bool figuresApart(const QJsonObject &request, const std::function<QJsonObject(QJsonObject)> &more,
    const std::function<void(QJsonObject)> &done);

// The windows of the trend: the current window moved back one step of the period's kind at a
// time (a day, a week, a calendar month or year; a day past the end of a month becomes its last
// day, and the next step starts from there). Only the current window for kinds without a step.
QList<QPair<QString, QString>> trendWindows(qint64 type, const QString &start, const QString &end);

} // namespace BusinessDashboard
