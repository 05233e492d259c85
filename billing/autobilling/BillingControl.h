#pragma once

#include "billing/autobilling/BillingCalculator.h"
#include "db/BillingDao.h"
#include "services/Singleton.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

// The automatic billing group's driver: on a repeating timer it prices the records in play with
// the billing calculator, writes the results back and works out the card shares (no card is charged). Nothing in the
// program starts it; the running system's cost pass is the billing engine's.
class BillingControl : public QObject, public Singleton<BillingControl>
{
    Q_OBJECT
    friend class Singleton<BillingControl>;

public:
    explicit BillingControl(QObject *parent = nullptr);
    ~BillingControl() override;

    void startAutoCalc();
    void stopAutoCalc();
    bool isRunning() const { return timer->isActive(); }
    // 0: every record in play.
    void runCalculation(int billingId);
    void processRecord(const AutoBillingRecord &record);
    // The record's figures in one transaction; the card shares are worked out but no card is
    // charged, as checkout does not count them yet. True when stored.
    bool saveResult(const AutoBillingRecord &record, const BillingResult &result);
    void logCrossDay(const QString &date);

    BillingCalculator &billingCalculator() { return *calculator; }

signals:
    void calculationStarted();
    void calculationFinished();
    void billingUpdated(int billing_id, QJsonObject result);
    void multiCardPaymentRequired(int billing_id, double total_amount, QJsonArray available_cards);
    void paymentCompleted(int billing_id, QJsonObject payment_result);

private slots:
    void onAutoCalcTimeout();

private:
    // The context with its charge setting, rules, set meal, billable seconds and bound cards;
    // false when the record has nothing it could be priced by.
    bool fillContext(const AutoBillingRecord &record, BillingContext &context);

    BillingDao *dao;
    BillingCalculator *calculator;
    QTimer *timer;
    bool initialized = false;
    bool busy = false;
    int intervalMs = 300;
};
