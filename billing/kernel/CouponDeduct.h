#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QTime>

// One item kind's rule of a coupon used on a session.
struct CouponCondition
{
    int state = 0; // 1 on
    int deduct = 0; // 1 money off up to deduct_price, 2 minutes granted up to deduct_minute
    double deduct_price = 0;
    int deduct_minute = 0;
    bool covers_kind = false; // the whole item kind
    QList<int> type_ids;
    bool items_on = false; // commodities (kind 5): the item list applies
    QList<int> item_ids;
    double used_price = 0; // what the coupon has taken off so far
    int used_minute = 0;
};

// One coupon used on a billing record (a billingCouponRecord row with its coupon). The lists of
// one batch of the cost pass are shared by its records, so the used totals carry over.
struct CouponDeduct
{
    int record_id = 0; // billingCouponRecord.id
    int coupon_id = 0;
    // By item kind; a kind that is read but absent gets an empty condition, which covers nothing.
    QHash<int, CouponCondition> conditions;
    // Daily windows ("start_time", "end_time" as "HH:mm") in which the coupon counts.
    QList<QPair<QTime, QTime>> time_windows;
    // What the coupon deducted, by item kind (1 table fee, 2 assistants, 4 lease).
    QHash<int, double> deducted;
};
