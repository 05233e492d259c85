#include "billing/statements/StatementPeriod.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/tables/stadium.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDateTime>

namespace {

bool noClosingHour(const QString &closeTime)
{
    return closeTime.isEmpty() || closeTime == QLatin1String("0") || closeTime == QLatin1String("00")
           || closeTime == QLatin1String("24");
}

QString twoDigits(int hour)
{
    return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

QString dayText(const QDate &day)
{
    return day.toString(TimeText::kDate);
}

} // namespace

QJsonObject StatementPeriod::window(const QJsonObject &request)
{
    const QString startTime = request.value(QLatin1String("startTime")).toString();
    const QString endTime = request.value(QLatin1String("endTime")).toString();
    const qint64 type = JsonRead::integerOr(request.value(QLatin1String("type")), 9);

    const QJsonObject venue = Database::selectListOne(tables::stadium::venue());
    if (venue.isEmpty())
        return BridgeReply::fail(QStringLiteral("列表查询失败"));

    if (type == -1)
        return { { QStringLiteral("sqlStartTime"), startTime }, { QStringLiteral("sqlEndTime"), endTime } };

    const QDateTime now = SystemClock::now();
    if (type == 9)
        return { { QStringLiteral("sqlStartTime"), QStringLiteral("2022-01-01 00:00:00") },
            { QStringLiteral("sqlEndTime"), now.toString(TimeText::kDateTime) } };

    QString openTime = venue.value(QLatin1String("openTime")).toVariant().toString().trimmed();
    if (openTime.isEmpty())
        openTime = QStringLiteral("0");
    const QString closeTime = venue.value(QLatin1String("closeTime")).toVariant().toString().trimmed();
    const bool closes = !noClosingHour(closeTime);
    const QString openHour = twoDigits(openTime.toInt());
    const QString closeHour = closes ? twoDigits(closeTime.toInt() - 1) : QStringLiteral("23");

    const QDate today = now.date();
    QDate first = today;
    QDate last = today;
    switch (type) {
    case 1:
        break;
    case 2:
        first = last = today.addDays(-1);
        break;
    case 3:
        first = today.addDays(1 - today.dayOfWeek());
        last = first.addDays(6);
        break;
    case 4:
        first = today.addDays(1 - today.dayOfWeek() - 7);
        last = first.addDays(6);
        break;
    case 5:
        first = QDate(today.year(), today.month(), 1);
        break;
    case 6:
        first = QDate(today.year(), today.month(), 1).addMonths(-1);
        last = QDate(today.year(), today.month(), 1).addDays(-1);
        break;
    case 7:
        first = QDate(today.year(), 1, 1);
        last = today.addDays(1);
        break;
    case 8:
        first = QDate(today.year() - 1, 1, 1);
        last = QDate(today.year() - 1, 12, 31);
        break;
    default:
        // Any other kind: the days the request names. A text that is no date gives no day, and so
        // a window no record lies in.
        first = QDate::fromString(startTime.left(10), TimeText::kDate);
        last = QDate::fromString(endTime.left(10), TimeText::kDate);
        break;
    }

    if (closes) {
        if (g_bCloseNextDay)
            last = last.addDays(1);
        // After midnight the venue is still in yesterday's business day.
        const QDate businessDate = QDate::fromString(g_strUsageRateDate, TimeText::kDate);
        if (businessDate.isValid() && businessDate < today) {
            first = first.addDays(-1);
            last = last.addDays(-1);
        }
    }

    return { { QStringLiteral("sqlStartTime"), dayText(first) + QLatin1Char(' ') + openHour + QStringLiteral(":00:00") },
             { QStringLiteral("sqlEndTime"), dayText(last) + QLatin1Char(' ') + closeHour + QStringLiteral(":59:59") } };
}
