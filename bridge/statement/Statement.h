#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Statement : public QObject
{
    Q_OBJECT

public:
    explicit Statement(QObject *parent = nullptr);
};
