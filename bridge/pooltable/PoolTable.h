#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class PoolTable : public QObject
{
    Q_OBJECT

public:
    explicit PoolTable(QObject *parent = nullptr);
};
