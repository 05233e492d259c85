#pragma once

#include "billing/kernel/BillingDuration.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>

// The kinds of charge a coupon covers; each has its key in a coupon's "conditions".
enum CouponItemType {
    CouponTable = 1, // "table": table time
    CouponAssistant = 2, // "assistant": assistants booked by time
    CouponLeave = 3, // "leave": assistants booked by count
    CouponRant = 4, // "rant": lease time
    CouponCommodity = 5, // "commodity": goods sold to the bill
    CouponCard = 6, // "card": selling a member card (never priced)
    CouponRenew = 7, // "renew": refilling a member card (never priced)
};

// One daily window in which a covered charge must arise: first is the start, second the end,
// both with seconds. A window whose end comes before its start runs over midnight.
using CouponTimeWindow = TimeWindow;

// One kind's rule of a coupon bound to a bill, and what it has given while the bill is priced.
struct CouponCondition
{
    int state = 0; // 1: the kind is covered
    int deduct = 0; // 1 money (or per listed commodity), 2 minutes, a count, or money over types
    double deduct_price = 0;
    int deduct_minute = 0;
    int deduct_count = 0;
    int whole = 0; // 1: every type of the kind; otherwise only `types`
    QList<int> types;
    // Listed commodities {"id", "deduct_price", "number"}; while a bill is priced each also
    // carries "use_deduct_price", the money already taken of it.
    QJsonArray items;
    double usedPrice = 0;
    int usedMinute = 0;
    int usedCount = 0;
};

// The columns of a billing coupon row that a pricing owns, by kind (bit 1 << kind).
using CouponKinds = unsigned;
constexpr CouponKinds couponKind(int kind)
{
    return 1u << kind;
}
constexpr CouponKinds kAllCouponKinds = couponKind(1) | couponKind(2) | couponKind(3) | couponKind(4)
    | couponKind(5) | couponKind(6) | couponKind(7);

// One coupon bound to a bill (a billingCouponRecord row with its coupon), for one pricing: the
// caller owns the list for that pricing; nothing keeps it afterwards.
struct CouponDeduct
{
    int couponId = 0;
    int recordId = 0; // billingCouponRecord.id
    int billingId = 0; // the billing record it is bound to (0: bound to an order)
    QString name;
    int usePage = 0; // pieces bound; the caps hold for the row as a whole
    QList<CouponTimeWindow> deductTimes;
    // By kind; looking up a kind the coupon lacks through operator[] adds an empty condition.
    QMap<int, CouponCondition> conditions;

    // What the coupon took, by kind, as the columns of its row are named.
    double table_deduct = 0;
    double assistant_deduct = 0;
    double leave_deduct = 0;
    double rant_deduct = 0;
    double commodity_deduct = 0;
    double card_deduct = 0;
    double renew_deduct = 0;

    // The kinds this pricing priced: their columns are written back (0 included) and the others
    // keep what an earlier pricing stored. A pricing that takes the table time and goods does
    // not own what the assistants' pricing wrote.
    CouponKinds pricedKinds = kAllCouponKinds;

    // The amount of a kind 1 to 7; nullptr for any other.
    double *amount(int kind);
    double amountOf(int kind) const;
    // Adds to the kind's amount (kinds outside 1 to 7 are passed over).
    void addAmount(int kind, double money);
};
