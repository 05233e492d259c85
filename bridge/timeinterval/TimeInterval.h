#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class TimeInterval : public QObject
{
    Q_OBJECT

public:
    explicit TimeInterval(QObject *parent = nullptr);
};
