#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Wechat : public QObject
{
    Q_OBJECT

public:
    explicit Wechat(QObject *parent = nullptr);
};
