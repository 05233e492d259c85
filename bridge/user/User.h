#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class User : public QObject
{
    Q_OBJECT

public:
    explicit User(QObject *parent = nullptr);
};
