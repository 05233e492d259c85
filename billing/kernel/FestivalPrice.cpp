/*
 * Turns stored rows of weekday and festival prices into typed ones, then picks the price that
 * holds on one date. fromRow fills the weekday slots Monday first, and lookup relies on that order
 * when it indexes them by day of week.
 */
#include "billing/kernel/FestivalPrice.h"

#include "billing/kernel/ChargeValues.h"

#include <QDate>

FestivalRow FestivalRow::fromRow(const QJsonObject &row)
{
    static const char *const kDays[7]
        = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" };
    FestivalRow r;
    for (int d = 0; d < 7; ++d)
        r.weekday[d] = RowValue::number(row.value(QLatin1String(kDays[d])));
    r.date = row.value(QLatin1String("date")).toString();
    r.festivalType = static_cast<int>(RowValue::whole(row.value(QLatin1String("festivalType"))));
    r.festival[0] = RowValue::number(row.value(QLatin1String("festival1")));
    r.festival[1] = RowValue::number(row.value(QLatin1String("festival2")));
    r.festival[2] = RowValue::number(row.value(QLatin1String("festival3")));
    return r;
}

FestivalPrice FestivalPrices::lookup(const QList<FestivalRow> &rows, const QString &date)
{
    FestivalPrice result;
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return result;
    const int weekday = day.dayOfWeek(); // Monday = 1 … Sunday = 7
    for (const FestivalRow &row : rows) {
        // Each row overwrites the result, so without a festival match the last row decides:
        // weekday prices 30 and then 0 end as not found.
        result.price = row.weekday[weekday - 1];
        result.found = result.price != 0;
        // The type's range check also keeps the index into festival within 0 to 2.
        if (row.date == date && row.festivalType >= 1 && row.festivalType <= 3) {
            result.price = row.festival[row.festivalType - 1];
            result.found = result.price != 0;
            return result;
        }
    }
    return result;
}
