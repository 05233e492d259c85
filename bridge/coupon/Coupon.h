#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Coupon : public QObject
{
    Q_OBJECT

public:
    explicit Coupon(QObject *parent = nullptr);
};
