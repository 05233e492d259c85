#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Excel : public QObject
{
    Q_OBJECT

public:
    explicit Excel(QObject *parent = nullptr);
};
