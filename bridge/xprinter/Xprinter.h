#pragma once

#include <QObject>

// Bridge object of the page; its operations are public slots.
class Xprinter : public QObject
{
    Q_OBJECT

public:
    explicit Xprinter(QObject *parent = nullptr);
};
