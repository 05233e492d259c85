#pragma once

#include "db/BillingDao.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// One member card taking part in the discounts and the payment of a calculation.
struct MemberCardInfo
{
    int member_id = 0;
    int type = 0; // MemberCardType; 4 is a term card
    bool isCloud = false;
    int stadium_id = 0;
    double balance = 0;
    int second = 0;
    int level_id = 0;
    double play_discount = 0, serve_discount = 0, comm_discount = 0;
    double zero_play_discount = 0, zero_serve_discount = 0, zero_comm_discount = 0;
    bool play_status = false, serve_status = false, comm_status = false;
    bool zero_play_status = false, zero_serve_status = false, zero_comm_status = false;
    bool payFromBalance = false;
    bool useTime = false;

    // The rates for the table fee and the service fee at this balance.
    double tableRate() const;
    double serviceRate() const;
};

// 0 highest balance first, 1 in proportion to the balances, 2 even shares.
enum AllocationMode { AllocateByPriority = 0, AllocateProportionally = 1, AllocateEvenly = 2 };

// One card's part of a total.
struct CardAllocation
{
    int member_id = 0;
    double allocated_amount = 0;
    double actual_payment = 0;
    double discount_applied = 1.0;
    double balanceBefore = 0;
    double balanceAfter = 0;
    int secondsBefore = 0;
    int secondsAfter = 0;
    bool deducted = false;
};

// The inputs of one calculation.
struct BillingContext
{
    int id = 0, type = 0, charge_id = 0, setting_id = 0;
    QString start, billing_time, timer;
    int stop_billing_second = 0, way_second = 0, way_type = 0, poolNumber = 0, pool_table_type_id = 0;
    double original_price = 0;
    int set_meal_in_out = 0, member_time = 0, set_meal_second = 0, exchange_id = 0, order_id = 0;
    QList<MemberCardInfo> cards;
    QJsonObject rule; // "price_per_hour", "starting_time", "starting_price", "service_fee_per_hour"
    QJsonArray
        rules; // "start_hour", "end_hour", "price_per_hour", "rule_name", "starting_price", "starting_time"
    QJsonObject setMeal; // "price"
    bool extraTableRate1On = false;
    double extraTableRate1 = 1.0;
    bool extraTableRate2On = false;
    double extraTableRate2 = 1.0;
    double overallRate = 1.0;
    double extraAmount1 = 0, extraAmount2 = 0;
    QDateTime now;
    QString nowText;
    int billingSeconds = 0;
    double originServeFee = 0;
};

// What a calculation gives.
struct BillingResult
{
    int id = 0;
    double original_price = 0;
    double site_use_fee = 0;
    double serve_price = 0;
    double origin_serve_price = 0;
    double total_price = 0;
    int serve_second = 0;
    int duration = 0;
    int stop_billing_second = 0;
    QString timer;
    QString billing_time;
    QList<CardAllocation> cardPayments;
    bool use_multi_card = false;
    double total_paid_by_cards = 0;
    double remaining_cash_amount = 0;
    double overallRate = 1.0;
};

// A piece of a session inside one hour step and one rule.
struct BillingRuleSegment
{
    QString start;
    QString end;
    int seconds = 0;
    double price_per_hour = 0;
    QString rule_name;
};

// The automatic billing group's pricing of one table session at the moment of the call: billable
// seconds, table fee (set meal, term-card seconds, hourly rule segments or a starting fee), service
// fee, the member cards' rates and the split of the total over the cards. In memory, apart from
// loading a card's figures.
class BillingCalculator : public QObject
{
    Q_OBJECT

public:
    explicit BillingCalculator(QObject *parent = nullptr);

    BillingContext buildContext(const AutoBillingRecord &record) const;
    BillingResult calculate(BillingContext &context) const;

    int calculateDuration(const BillingContext &context) const;
    double calculateSiteFee(BillingContext &context) const;
    double calculateServiceFee(BillingContext &context) const;
    double calculateStartingFee(const QJsonObject &rule, int minutes, double &extra) const;
    QList<BillingRuleSegment> splitByRules(
        const QString &start, const QString &end, const QJsonArray &rules) const;
    double pricePerHourAt(int hour, const QJsonArray &rules) const;
    bool isHourInRule(int hour, const QJsonObject &rule) const;
    double tableFeeRate(const BillingContext &context) const;
    double applyDiscounts(const BillingContext &context, double &tableFee, double &serviceFee) const;
    int secondsBetween(const QString &from, const QString &to) const;
    int billableMinutes(int seconds, int startingMinutes) const;
    void setMealPrice(const BillingContext &context, double &price) const;
    void applyTimedEndLimit(const BillingContext &context, int &seconds) const;
    void clampExchangeSeconds(const BillingContext &context, int &seconds) const;
    void applyPeriodCardSeconds(BillingContext &context, int &seconds, double &fee) const;
    int pausedSeconds(const BillingContext &context) const;
    QString formatDuration(int seconds) const;
    int timeToSeconds(const QString &text) const;

    // Cards.
    void addCard(BillingContext &context, MemberCardInfo card) const;
    void loadCardDiscounts(MemberCardInfo &card) const;
    void setAllocationMode(AllocationMode mode) { allocationMode = mode; }
    int mode() const { return allocationMode; }
    void allocate(const BillingContext &context, BillingResult &result) const;
    void allocateByPriority(const BillingContext &context, BillingResult &result) const;
    void allocateProportionally(const BillingContext &context, BillingResult &result) const;
    void allocateEvenly(const BillingContext &context, BillingResult &result) const;

private:
    // The card's part common to every mode.
    CardAllocation entryFor(const MemberCardInfo &card, double allocated) const;
    double hourlyPrice(const BillingContext &context) const;
    void spanOf(const BillingContext &context, QString &from, QString &to) const;

    int allocationMode = AllocateByPriority;
    double roundUpThreshold = 30.0;
    int secondsPerHour = 3600;
};
