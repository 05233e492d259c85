#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots.
class BillingRecord : public QObject
{
    Q_OBJECT

public:
    explicit BillingRecord(QObject *parent = nullptr);

signals:
    // Pushed to the page by the shell.
    void payShow(QString string);
};
