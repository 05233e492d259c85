/*
 * Answers interval questions about a pause row and converts rows to and from JSON. The interval
 * methods all rest on isValid, so a row that fails it contains nothing, has no length and overlaps
 * nothing. Reading JSON does not check validity, so callers test the rows afterwards.
 */
#include "billing/kernel/TimePauseByDivided.h"

#include <algorithm>

bool TimePauseByDivided::isValid() const
{
    // A default-constructed row fails here, and so does a window running over midnight, because
    // start must be below end.
    return id > 0 && billingRecordId > 0 && start >= 0 && start < end;
}

bool TimePauseByDivided::isActive() const
{
    // Only this check looks at isDel; the interval methods still answer for a deleted row.
    return isValid() && isDel == 0;
}

bool TimePauseByDivided::contains(int t) const
{
    return isValid() && start <= t && t < end;
}

int TimePauseByDivided::durationSeconds() const
{
    return isValid() ? end - start : 0;
}

int TimePauseByDivided::overlapSeconds(int from, int to) const
{
    if (!isValid() || from >= to)
        return 0;
    // For a row of 8 to 12, the range 10 to 14 gives 12 - 10 = 2; the range 14 to 16 gives 12 -
    // 14, raised to 0.
    return std::max(0, std::min(end, to) - std::max(start, from));
}

bool TimePauseByDivided::overlaps(const TimePauseByDivided &other) const
{
    // Record, date and type are not compared, so rows of different days can overlap too.
    return isValid() && other.isValid() && start < other.end && other.start < end;
}

QJsonObject TimePauseByDivided::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("biilingRecordId"), biilingRecordId },
        { QStringLiteral("stopBillingSecond"), stopBillingSecond },
        { QStringLiteral("ruleId"), ruleId },
        { QStringLiteral("billingRecordId"), billingRecordId },
        { QStringLiteral("date"), date },
        { QStringLiteral("start"), start },
        { QStringLiteral("end"), end },
        { QStringLiteral("isDel"), isDel },
        { QStringLiteral("type"), type },
    };
}

TimePauseByDivided TimePauseByDivided::fromJson(const QJsonObject &json)
{
    TimePauseByDivided row;
    const auto take = [&json](const char *key, qint32 &field) {
        const auto it = json.constFind(QLatin1String(key));
        // A number sent as text, such as "12", reads as 0, which makes an id invalid.
        if (it != json.constEnd())
            field = it.value().toInt(0);
    };
    take("id", row.id);
    take("biilingRecordId", row.biilingRecordId);
    take("stopBillingSecond", row.stopBillingSecond);
    take("ruleId", row.ruleId);
    take("billingRecordId", row.billingRecordId);
    const auto date = json.constFind(QLatin1String("date"));
    if (date != json.constEnd())
        row.date = date.value().toString();
    take("start", row.start);
    take("end", row.end);
    take("isDel", row.isDel);
    take("type", row.type);
    return row;
}

QList<TimePauseByDivided> TimePauseByDivided::fromJsonArray(const QJsonArray &array)
{
    QList<TimePauseByDivided> rows;
    // Entries that are not objects are dropped, so the list can be shorter than the array.
    for (const QJsonValue &v : array)
        if (v.isObject())
            rows << fromJson(v.toObject());
    return rows;
}

QJsonArray TimePauseByDivided::toJsonArray(const QList<TimePauseByDivided> &rows)
{
    QJsonArray array;
    for (const TimePauseByDivided &row : rows)
        array.append(row.toJson());
    return array;
}
