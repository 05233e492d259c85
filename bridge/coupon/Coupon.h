#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class Coupon : public QObject
{
    Q_OBJECT

public:
    explicit Coupon(QObject *parent = nullptr);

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
};
