#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class JobLogging : public QObject
{
    Q_OBJECT

public:
    explicit JobLogging(QObject *parent = nullptr);
};
