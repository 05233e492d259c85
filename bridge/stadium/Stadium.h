#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Stadium : public QObject
{
    Q_OBJECT

public:
    explicit Stadium(QObject *parent = nullptr);
};
