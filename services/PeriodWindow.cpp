/*
 * Turns a period type into a start and an end text: whole days are counted from the date of now,
 * then the opening and closing hours are appended as text. The day shifts come last and work on
 * the finished texts, so they apply to every type, the given times included.
 */
#include "services/PeriodWindow.h"

#include "services/TimeText.h"

namespace {

// A one-digit hour gets its leading zero; an empty one stays empty.
QString hour(const QString &text)
{
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}

QString dayText(const QDate &day)
{
    return day.toString(TimeText::kDate);
}

// A window end moved by whole days; a text that is no time (an empty hour) is left as it is.
QString shifted(const QString &text, int days)
{
    // With an empty hour the text reads " :00:00" after the day, which does not parse and so
    // passes through unshifted.
    const QDateTime moment = TimeText::parse(text);
    if (!moment.isValid())
        return text;
    return moment.addDays(days).toString(TimeText::kDateTime);
}

} // namespace

QJsonObject PeriodWindow::window(int type, const QString &startTime, const QString &endTime, const QString &open,
    const QString &close, int tomorrow, int yesterday, const QDateTime &now)
{
    const QString openText = QLatin1Char(' ') + hour(open) + QStringLiteral(":00:00");
    // The closing hour counts to its last second: "2" gives " 02:59:59". If that hour belongs to
    // the next morning, tomorrow must be set to move the end there.
    const QString closeText = QLatin1Char(' ') + hour(close) + QStringLiteral(":59:59");
    auto S = [&](const QDate &d) { return dayText(d) + openText; };
    auto E = [&](const QDate &d) { return dayText(d) + closeText; };

    const QDate today = now.date();
    // dayOfWeek is 1 for Monday to 7 for Sunday: a Wednesday moves by 1 - 3 = -2 days, a Sunday by
    // -6.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);

    QString start;
    QString end;
    switch (type) {
    case 1:
        start = S(today);
        end = E(today);
        break;
    case 2:
        start = S(today.addDays(-1));
        end = E(today.addDays(-1));
        break;
    case 3:
        start = S(monday);
        end = E(monday.addDays(6));
        break;
    case 4:
        start = S(monday.addDays(-7));
        end = E(monday.addDays(-1));
        break;
    case 5:
        start = S(firstOfMonth);
        end = E(today);
        break;
    case 6:
        start = S(firstOfMonth.addMonths(-1));
        // The day before the first is the last of the previous month, whatever its length.
        end = E(firstOfMonth.addDays(-1));
        break;
    case 7:
        // This year so far: up to today's close, as this month does; not into tomorrow.
        start = S(QDate(today.year(), 1, 1));
        end = E(today);
        break;
    case 8:
        start = S(QDate(today.year() - 1, 1, 1));
        end = E(QDate(today.year() - 1, 12, 31));
        break;
    case 9:
        start = QStringLiteral("2022-01-01 00:00:00");
        end = now.toString(TimeText::kDateTime);
        break;
    case -1:
        start = startTime;
        end = endTime;
        break;
    default:
        // Keeps the first ten characters, the day, and replaces any time given with the venue's
        // hours.
        start = startTime.left(10) + openText;
        end = endTime.left(10) + closeText;
        break;
    }

    if (tomorrow != 0)
        end = shifted(end, 1);
    // With both flags set the end moves forward and back again, so only the start changes.
    if (yesterday != 0) {
        start = shifted(start, -1);
        end = shifted(end, -1);
    }
    return QJsonObject {{QStringLiteral("sqlStartTime"), start}, {QStringLiteral("sqlEndTime"), end}};
}
