#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The text window {"sqlStartTime", "sqlEndTime"} of a report period (PeriodType: 1 today,
// 2 yesterday, 3 this week, 4 last week, 5 this month, 6 last month, 7 this year, 8 last year,
// 9 all, -1 the given times unchanged, any other the given days) with the venue's opening hour
// and last hour of the business day written into it as literal digits. Weeks run from Monday.
// tomorrow moves the end one day later, yesterday moves both ends one day earlier.
namespace PeriodWindow {

QJsonObject window(int type, const QString &startTime, const QString &endTime, const QString &open,
    const QString &close, int tomorrow, int yesterday, const QDateTime &now);

} // namespace PeriodWindow
