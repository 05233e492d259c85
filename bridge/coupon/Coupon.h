#pragma once

#include "billing/kernel/CouponDeduct.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

// Bridge object of the page; its operations are public slots.
class Coupon : public QObject
{
    Q_OBJECT

public:
    explicit Coupon(QObject *parent = nullptr);

    // What the bound coupons take of a bill's charges (the pricing reaches these through
    // billing/pass/CouponCalls, connected at start-up).
    static QJsonObject parseCouponRow(QJsonObject row);
    static int getTableDeductMinute(QString conditions);
    static QList<CouponDeduct> loadCouponDeducts(QString billingIds, int orderId);
    static bool checkCouponApplicable(int itemType, int typeId, int itemId, CouponDeduct &coupon);
    static double calcCouponDeduct(int itemType, int typeId, int itemId, double amount, CouponDeduct &coupon);
    static double applyCouponsDeduct(
        int itemType, int typeId, int itemId, double amount, QList<CouponDeduct> &coupons);
    static void updateCouponBatchDeduct(QList<CouponDeduct> &coupons);
    static void updateCouponDeduct(CouponDeduct &coupon);
    static bool containsType(int typeId, const CouponCondition &condition);
    static double consumePrice(double amount, CouponCondition &condition);
    static int consumeMinute(int minutes, CouponCondition &condition);
    static int consumeCount(int count, CouponCondition &condition);
    static QTime parseTime(QString text);
    static bool isTimeInRange(QTime now, QTime start, QTime end);

public slots:
    // The venue's coupons, by stock and table type (Coupon_venue.cpp for the rest).
    QJsonObject indexCoupon(QJsonObject value);
    QJsonObject showCoupon(int id);
    QJsonObject insertCoupon(QJsonObject data);
    QJsonObject updateCoupon(QJsonObject data);
    QJsonObject deleteCoupon(int id);

    // Whole-bill discounts (Coupon_discounts.cpp).
    QJsonObject indexDiscount(QJsonObject value);
    QJsonObject showDiscount(int id);
    QJsonObject insertDiscount(QJsonObject data);
    QJsonObject updateDiscount(QJsonObject data);
    QJsonObject deleteDiscount(int id);
    // Rebuilds the map of automatic discounts from the table.
    void upExternDiscount();

    // Ticket kinds (Coupon_tickets.cpp).
    QJsonObject indexThirdPartyTicket(QJsonObject value);
    QJsonObject showThirdPartyTicket(int id);
    QJsonObject insertThirdPartyTicket(QJsonObject data);
    QJsonObject updateThirdPartyTicket(QJsonObject data);

    // The choices of the coupon editor's conditions (Coupon_venue.cpp).
    QJsonObject getTypeList(QJsonObject data);

    // May coupon "id" be used now on table "table_id": 200, 4002 with the reason, 400 unknown.
    QJsonObject verifyCouponCondition(QJsonObject data);
};
