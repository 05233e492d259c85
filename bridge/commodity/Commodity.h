#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Commodity : public QObject
{
    Q_OBJECT

public:
    explicit Commodity(QObject *parent = nullptr);
};
