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

public slots:
    // Sets or clears a session's quota.
    QJsonObject quota(QJsonObject data);
    // The checkout figures of a bill (the payment panel, remote terminals, the timed close).
    QJsonObject endComputational(QJsonObject data);

    // Native callers only.
    // Whether an addition of `price` to the bill may go ahead; asks the cashier when it reaches
    // the bill's quota. Runs inside the caller's transaction.
    bool quotaChange(int id, double price);
    void billingEntireDiscountRecord(
        int discountType, QString billing_id, QString entire_discount, int entire_id);
    QJsonObject getTime(int type, QString startTime, QString endTime, QString open, QString close,
        int tomorrow, int yesterday);
    double getIntPrice(double price, int type);
};
