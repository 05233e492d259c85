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
    // The venue's coupons, by stock and table type.
    QJsonObject indexCoupon(QJsonObject value);
};
