#include "billing/kernel/CouponKernel.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

double *CouponDeduct::amount(int kind)
{
    switch (kind) {
    case CouponTable:
        return &table_deduct;
    case CouponAssistant:
        return &assistant_deduct;
    case CouponLeave:
        return &leave_deduct;
    case CouponRant:
        return &rant_deduct;
    case CouponCommodity:
        return &commodity_deduct;
    case CouponCard:
        return &card_deduct;
    case CouponRenew:
        return &renew_deduct;
    default:
        return nullptr;
    }
}

double CouponDeduct::amountOf(int kind) const
{
    double *column = const_cast<CouponDeduct *>(this)->amount(kind);
    return column ? *column : 0.0;
}

void CouponDeduct::addAmount(int kind, double money)
{
    if (double *column = amount(kind))
        *column += money;
}

namespace CouponKernel {

namespace {

    const QString kItemId = QStringLiteral("id");
    const QString kItemPrice = QStringLiteral("deduct_price");
    const QString kItemNumber = QStringLiteral("number");
    const QString kItemUsed = QStringLiteral("use_deduct_price");

    // An integer key holds an integral number; anything else reads as 0.
    int integerOf(const QJsonValue &value)
    {
        if (!value.isDouble())
            return 0;
        const double d = value.toDouble();
        if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(d);
    }

    double numberOf(const QJsonValue &value)
    {
        return value.isDouble() ? value.toDouble() : 0.0;
    }

    CouponCondition conditionOf(const QJsonObject &o)
    {
        CouponCondition c;
        c.state = integerOf(o.value(QStringLiteral("state")));
        c.deduct = integerOf(o.value(QStringLiteral("deduct")));
        c.deduct_price = numberOf(o.value(QStringLiteral("deduct_price")));
        c.deduct_minute = integerOf(o.value(QStringLiteral("deduct_minute")));
        c.deduct_count = integerOf(o.value(QStringLiteral("deduct_count")));
        c.whole = integerOf(o.value(QStringLiteral("whole")));
        for (const QJsonValue &type : o.value(QStringLiteral("types")).toArray())
            c.types << integerOf(type);
        for (const QJsonValue &item : o.value(QStringLiteral("items")).toArray())
            c.items.append(item.toObject());
        return c;
    }

    // A whole number of minutes or units, cut toward zero; none outside the integer range.
    int wholeUnits(double amount)
    {
        if (!std::isfinite(amount) || amount < std::numeric_limits<int>::min()
            || amount > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(amount);
    }

    int listedItem(const CouponCondition &c, int itemId)
    {
        for (int i = 0; i < c.items.size(); ++i)
            if (c.items.at(i).toObject().value(kItemId).toDouble() == itemId)
                return i;
        return -1;
    }

    // A listed commodity gives at most its "deduct_price" a unit and its "number" units' worth.
    double takeFromItem(CouponCondition &c, int itemId, double amount)
    {
        const int i = listedItem(c, itemId);
        if (i < 0)
            return 0;
        QJsonObject item = c.items.at(i).toObject();
        const double price = item.value(kItemPrice).toDouble();
        const double left = price * item.value(kItemNumber).toDouble() - item.value(kItemUsed).toDouble();
        // A refund or an over-used item leaves nothing to take: never a negative share.
        const double share = std::max(0.0, std::min({ price, amount, left }));
        item.insert(kItemUsed, item.value(kItemUsed).toDouble() + share);
        c.items.replace(i, item);
        return share;
    }

} // namespace

int itemTypeOf(const QString &key)
{
    static const char *const keys[] = { "table", "assistant", "leave", "rant", "commodity", "card", "renew" };
    for (int i = 0; i < 7; ++i)
        if (key == QLatin1String(keys[i]))
            return i + 1;
    return 0;
}

CouponDeduct fromTexts(int couponId, int recordId, const QString &name, int usePage,
    const QString &conditions, const QString &deductTimes)
{
    CouponDeduct coupon;
    coupon.couponId = couponId;
    coupon.recordId = recordId;
    coupon.name = name;
    coupon.usePage = usePage;

    const QJsonDocument windows = QJsonDocument::fromJson(deductTimes.toUtf8());
    if (windows.isArray())
        for (const QJsonValue &w : windows.array()) {
            const QJsonObject window = w.toObject();
            QTime start = parseTime(window.value(QStringLiteral("start_time")).toString());
            QTime end = parseTime(window.value(QStringLiteral("end_time")).toString());
            // "24:00" does not parse: the window runs to the end of the day.
            if (!start.isValid())
                start = QTime(0, 0, 0);
            if (!end.isValid())
                end = QTime(23, 59, 59);
            coupon.deductTimes.append({ start, end });
        }

    // A coupon that names no window covers its charges at any hour, as one with no usage window
    // may be used at any hour: priced over no time at all, its money would be nothing or a
    // starting fare.
    if (coupon.deductTimes.isEmpty())
        coupon.deductTimes.append({ QTime(0, 0, 0), QTime(23, 59, 59) });

    const QJsonDocument rules = QJsonDocument::fromJson(conditions.toUtf8());
    if (rules.isObject()) {
        const QJsonObject o = rules.object();
        // QJsonObject keys come in ascending order; a later key of the same kind replaces.
        for (auto it = o.begin(); it != o.end(); ++it)
            coupon.conditions.insert(itemTypeOf(it.key()), conditionOf(it.value().toObject()));
    }
    return coupon;
}

QTime parseTime(const QString &text)
{
    const QTime withSeconds = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    return withSeconds.isValid() ? withSeconds : QTime::fromString(text, QStringLiteral("HH:mm"));
}

bool isTimeInRange(const QTime &now, const QTime &start, const QTime &end)
{
    if (!(start > end))
        return start <= now && now <= end;
    return now >= start || now <= end;
}

bool containsType(int typeId, const CouponCondition &condition)
{
    return condition.whole == 1 || condition.types.contains(typeId);
}

double consumePrice(double amount, CouponCondition &condition)
{
    const double take = std::max(0.0, std::min(amount, condition.deduct_price - condition.usedPrice));
    condition.usedPrice += take;
    return take;
}

int consumeMinute(int minutes, CouponCondition &condition)
{
    const int take = std::max(0, std::min(minutes, condition.deduct_minute - condition.usedMinute));
    condition.usedMinute += take;
    return take;
}

int consumeCount(int count, CouponCondition &condition)
{
    const int take = std::max(0, std::min(count, condition.deduct_count - condition.usedCount));
    condition.usedCount += take;
    return take;
}

bool checkCouponApplicable(int itemType, int typeId, int itemId, CouponDeduct &coupon)
{
    const CouponCondition &c = coupon.conditions[itemType];
    if (c.state != 1)
        return false;
    if (itemType == CouponCommodity && c.deduct == 1)
        return listedItem(c, itemId) >= 0;
    return containsType(typeId, c);
}

double calcCouponDeduct(int itemType, int typeId, int itemId, double amount, CouponDeduct &coupon)
{
    if (!checkCouponApplicable(itemType, typeId, itemId, coupon))
        return 0;
    CouponCondition &c = coupon.conditions[itemType];
    switch (itemType) {
    case CouponTable:
    case CouponAssistant:
    case CouponRant:
        if (c.deduct == 1)
            return consumePrice(amount, c);
        if (c.deduct == 2)
            return consumeMinute(wholeUnits(amount), c);
        return 0;
    case CouponLeave:
        if (c.deduct == 1)
            return consumePrice(amount, c);
        if (c.deduct == 2)
            return consumeCount(wholeUnits(amount), c);
        return 0;
    case CouponCommodity:
        if (c.deduct == 1)
            return takeFromItem(c, itemId, amount);
        if (c.deduct == 2)
            return consumePrice(amount, c);
        return 0;
    default:
        // Card sales and refills are never priced through coupons.
        return 0;
    }
}

double applyCouponsDeduct(int itemType, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons)
{
    double left = amount;
    double total = 0;
    for (CouponDeduct &coupon : coupons) {
        const double share = calcCouponDeduct(itemType, typeId, itemId, left, coupon);
        coupon.addAmount(itemType, share);
        left -= share;
        total += share;
    }
    return total;
}

} // namespace CouponKernel
