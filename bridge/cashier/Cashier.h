#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Cashier : public QObject
{
    Q_OBJECT

public:
    explicit Cashier(QObject *parent = nullptr);
};
