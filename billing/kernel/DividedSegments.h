#pragma once

#include "billing/kernel/CardPayment.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/TimePauseByDivided.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTime>

// Time-of-day segments of a charged period: the period cut at the hour boundaries of the
// setting's rules, each piece priced by the rule that covers it. Values in, segments and prices
// out; the manager (billing/pass/DividedTimeBillingMgr) reads the rows and applies coupons, discounts
// and cards.

// One charge rule as the segments use it.
struct DividedPriceRule
{
    QTime startTime; // start_time o'clock
    QTime endTime; // end_time o'clock; 00:00 with endsAtMidnight for an end of 0 or 24
    bool endsAtMidnight = false;
    int sectionTime = 0; // minutes per section
    double price = 0;
    double memberPrice = 0; // the card level's fixed price for this rule, 0 when none
    qint64 id = 0;
};

// One segment of a period, inside one rule's window.
struct DividedTimeSegment
{
    QDateTime startTime;
    QDateTime endTime; // exclusive
    int index = 0; // 1-based
    int seconds = 0; // billable: endTime - startTime less pausedSeconds
    double pricePerSecond = 0;
    int sectionTime = 0;
    double price = 0;
    double memberPrice = 0; // the rule's member price when set, else its price
    int sectionType = 0; // 1 per hour, 3 per section
    int sectionChargeType = 0;
    int startHour = 0;
    int endHour = 0; // 23 for a rule ending at midnight
    int pausedSeconds = 0;
    int paymentStatus = 0; // 0 unpaid, 1 partly paid, 2 fully paid
    int paidSeconds = 0;
    double paidAmount = 0;
    int payingCardId = -1;
    double lastCardAmount = 0;
    double payableAmount = 0;
    double fullPrice = 0;
    int coveredSeconds = 0; // seconds a time card's stock takes over
    int payableSeconds = 0; // seconds cards may still pay
    QDateTime paidUntil;
};

// One card's share when cards pay the segments one after another.
struct DividedCardPayment
{
    int cardId = 0;
    double balanceBefore = 0;
    double balanceUsed = 0;
    double balanceAfter = 0;
    int secondsCovered = 0;
    double fullValue = 0;
    double fullValueBase = 0;
    double amountCharged = 0;
    QString feeType;
    bool exhausted = false;
    int hoursBefore = 0;
    int hoursLeft = 0;
    QList<QPair<int, int>> paidSegments; // (segment index, seconds)
};

// The priced segments of a period and their sums.
struct DividedTimePaymentSolution
{
    QList<DividedCardPayment> cardPayments;
    double cashPayment = 0;
    double totalFullCost = 0;
    double totalActualCost = 0;
    double totalCardDeduction = 0;
    double totalCardPaid = 0;
    double remainingPayable = 0;
    QList<DividedTimeSegment> segments;
    int cardsUsed = 0;
    QList<CardPaymentDetail> paymentDetails; // every segment's card details, in segment order
    int pausedSeconds = 0;
    int orderSeconds = 0;
    int billedSeconds = 0;
};

namespace DividedSegments {

// The rules (keyed "0", "1", … with hours normalised) sorted by start; rows missing a field are
// skipped with a note. memberPrices: the card level's price by rule id.
QList<DividedPriceRule> parseRules(
    const QJsonObject &rules, const QHash<qint64, double> &memberPrices, QStringList *notes = nullptr);

// The first rule whose window holds t; -1 when none does.
int ruleAt(const QList<DividedPriceRule> &rules, const QTime &t);

// [start, end) cut into segments under the rules, pauses taken off and a time card's seconds
// handed out in time order; the solution's billedSeconds and pausedSeconds follow. Empty when
// start is not before end or there is no rule.
QList<DividedTimeSegment> split(const QDateTime &start, const QDateTime &end,
    const QList<DividedPriceRule> &rules, int sectionType, int sectionChargeType,
    const QList<TimePauseByDivided> &pauses, int cardSeconds, DividedTimePaymentSolution &solution,
    QStringList *notes = nullptr);

// Each pause row comes off once: from the segment sharing most of its day-and-window, never
// below 0 seconds. Then the card seconds cover the segments in time order.
void applyPausesAndCardSeconds(const QList<TimePauseByDivided> &pauses, QList<DividedTimeSegment> &segments,
    DividedTimePaymentSolution &solution, int cardSeconds);

// The window [Date start:00, Date end:00) of a pause row (end 24 the following midnight).
QPair<QDateTime, QDateTime> pauseWindow(const TimePauseByDivided &row);

// The price of some seconds at a rule price: whole minutes (a rest over 30 seconds is a
// minute), per hour or per section of sectionTime minutes; a started section by the charge
// type: 1 free, 2 its share of the section price, 3 a whole section. No starting fare, no cap.
// A sectionTime of 0 prices no sections.
double blockPrice(int sectionType, int sectionChargeType, int sectionTime, double price, qint64 seconds);

// The segments' block prices made a bill: under the starting time (minutes at least the
// billed minutes) the bill is the starting fare once, on the first segment; then the cap
// applies to the bill, taken off the latest segments first.
void applyStartingFareAndCap(QList<double> &prices, const ChargeSettingValues &setting, qint64 billedSeconds);

} // namespace DividedSegments
