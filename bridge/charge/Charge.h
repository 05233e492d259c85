#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Charge : public QObject
{
    Q_OBJECT

public:
    explicit Charge(QObject *parent = nullptr);
};
