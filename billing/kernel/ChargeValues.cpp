/*
 * Converts loosely typed JSON rows into the plain values that pricing works with. Every field goes
 * through one lenient number reader, directly or by way of the whole-number cuts built on it, so
 * bad input becomes 0 instead of an error. The row readers only map field names; the readers for
 * row sets pick row "0" or walk the rows.
 */
#include "billing/kernel/ChargeValues.h"

#include <cmath>
#include <cstdint>

double RowValue::number(const QJsonValue &value)
{
    // The finite test keeps infinity and NaN out of the pricing, where they would spread through
    // each sum they touch.
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? value.toDouble() : 0;
    if (value.isString()) {
        bool ok = false;
        // The whole text must be a number: " 8.5 " gives 8.5, "8h" gives 0. Texts such as "inf" or
        // "nan" do parse, so the finite test is needed here too.
        const double v = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    // Null, a missing field, an array or an object.
    return 0;
}

qint64 RowValue::whole(const QJsonValue &value)
{
    // The cast cuts toward zero, 2.7 to 2 and -2.7 to -2. The limit lies just under 2^53, up to
    // which a double holds whole numbers exactly.
    const double v = number(value);
    // Far outside any hour, minute or id: read as nothing rather than overflow.
    return std::fabs(v) < 9.0e15 ? static_cast<qint64>(v) : 0;
}

namespace {

int small(const QJsonValue &value)
{
    const qint64 v = RowValue::whole(value);
    // Out of int range gives 0, because a plain cast could turn 4294967297 into a believable 1.
    return v > INT32_MAX || v < INT32_MIN ? 0 : static_cast<int>(v);
}

} // namespace

ChargeSettingValues ChargeSettingValues::fromRow(const QJsonObject &row)
{
    ChargeSettingValues s;
    s.modeId = small(row.value(QLatin1String("mode_id")));
    s.startingTime = small(row.value(QLatin1String("starting_time")));
    s.startingFare = RowValue::number(row.value(QLatin1String("starting_fare")));
    s.theHighest = small(row.value(QLatin1String("the_highest")));
    s.theHighestPrice = RowValue::number(row.value(QLatin1String("the_highest_price")));
    s.exceedType = small(row.value(QLatin1String("exceed_type")));
    s.exceedMin1 = small(row.value(QLatin1String("exceed_min_1")));
    s.exceedMin2 = small(row.value(QLatin1String("exceed_min_2")));
    s.exceedMin3 = small(row.value(QLatin1String("exceed_min_3")));
    s.exceedPrice = RowValue::number(row.value(QLatin1String("exceed_price")));
    s.sectionType = small(row.value(QLatin1String("section_type")));
    s.sectionChargeType = small(row.value(QLatin1String("section_charge_type")));
    return s;
}

ChargeSettingValues ChargeSettingValues::fromRows(const QJsonObject &rows)
{
    // Without a row "0" the setting is all zeros, and mode 0 has no pricing branch in
    // ChargeKernel::site.
    return fromRow(rows.value(QLatin1String("0")).toObject());
}

ChargeRuleValues ChargeRuleValues::fromRow(const QJsonObject &row)
{
    ChargeRuleValues r;
    // The id keeps 64 bits; through small() a large id would become 0 and no longer match its
    // festival and pause rows.
    r.id = RowValue::whole(row.value(QLatin1String("id")));
    r.startTime = small(row.value(QLatin1String("start_time")));
    r.endTime = small(row.value(QLatin1String("end_time")));
    r.price = RowValue::number(row.value(QLatin1String("price")));
    r.sectionTime = small(row.value(QLatin1String("section_time")));
    return r;
}

QList<ChargeRuleValues> ChargeRuleValues::fromRows(const QJsonObject &rows)
{
    QList<ChargeRuleValues> rules;
    // Entries that are not objects are skipped, so a position in the list need not equal the key:
    // if "1" is null, row "2" lands at index 1.
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        if (it.value().isObject())
            rules << fromRow(it.value().toObject());
    return rules;
}

ServeCostValues ServeCostValues::fromRows(const QJsonObject &rows)
{
    // A missing row leaves type at 0, which stands for no service fee.
    const QJsonObject row = rows.value(QLatin1String("0")).toObject();
    ServeCostValues s;
    s.type = small(row.value(QLatin1String("type")));
    s.start = small(row.value(QLatin1String("start")));
    s.end = small(row.value(QLatin1String("end")));
    s.min1 = small(row.value(QLatin1String("min_1")));
    s.min2 = small(row.value(QLatin1String("min_2")));
    s.min3 = small(row.value(QLatin1String("min_3")));
    s.price = RowValue::number(row.value(QLatin1String("price")));
    return s;
}
