/*
 * Takes a fee through coupon, discounts and card rates, and records in the TableDiscount which
 * discount was used. The table's own discount goes before the type's, and the entire discount is
 * tried only when neither is on. Card and chain rates multiply on top but are not recorded.
 */
#include "billing/kernel/FeeDiscounts.h"

#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"

#include <QDate>
#include <QDebug>

#include <algorithm>

double FeeDiscounts::applyFeeDiscounts(double fee, const QString &startTime, double cardRate,
    TableDiscount &discount, int memberCardDiscount, int userCloudId, double entireDiscountFactor,
    double couponSum, const Settings &settings)
{
    // The coupon is limited to the fee, so a larger one brings it to 0, not below. It comes off
    // before any factor: 100 less 20 at a table discount of 0.8 is 64.
    double h = (fee - std::min(fee, couponSum)) * entireDiscountFactor;
    if (discount.table_is_discount != 0) {
        h *= discount.table_discount;
        discount.applied_kind = 4;
        discount.applied_factor = discount.table_discount;
    } else if (discount.type_is_discount != 0) {
        h *= discount.type_discount;
        discount.applied_kind = 3;
        discount.applied_factor = discount.type_discount;
    } else {
        h = applyEntireDiscount(h, startTime, discount, settings.entireDiscounts);
    }
    if (memberCardDiscount == 1) {
        // A negative rate means no card rate; 0 is applied and makes the fee 0.
        if (cardRate >= 0)
            h *= cardRate;
        if (settings.isChain && userCloudId > 0 && settings.vipDiscount < 1.0) {
            const double before = h;
            h *= settings.vipDiscount;
            qCDebug(passLog).noquote() << "应用连锁店VIP折扣:" << settings.vipDiscount << "原价" << before
                               << "折后价:" << h << "元";
        }
    }
    // Rounded once at the end, so the factors multiply unrounded amounts.
    return Money::cents(h, Money::Rounding::Binary);
}

double FeeDiscounts::applyEntireDiscount(
    double fee, const QString &startTime, TableDiscount &discount, const QJsonObject &entireDiscounts)
{
    if (entireDiscounts.isEmpty() || discount.table_is_discount != 0 || discount.type_is_discount != 0)
        return fee;
    const QDate date = QDate::fromString(startTime.left(10), QStringLiteral("yyyy-MM-dd"));
    const QString dateKey = date.toString(QStringLiteral("yyyy-MM-dd"));
    const QString weekKey = QString::number(date.isValid() ? date.dayOfWeek() : 0);
    discount.applied_kind = 0;
    // An entry for the date hides the weekday's (1 Monday to 7 Sunday), even if it then turns out
    // not to apply.
    const QJsonValue entry
        = entireDiscounts.contains(dateKey) ? entireDiscounts.value(dateKey) : entireDiscounts.value(weekKey);
    if (!entry.isObject())
        return fee;
    const QJsonObject e = entry.toObject();
    // An entry that is not for the whole day is not applied here, so it is not recorded either:
    // the bill would show a discount it never got.
    if (e.value(QStringLiteral("next_day")).toInt() != 1)
        return fee;
    const double factor = e.value(QStringLiteral("discount")).toDouble();
    discount.applied_kind = 1;
    discount.applied_factor = factor;
    return fee * factor;
}
