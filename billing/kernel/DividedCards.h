#pragma once

#include "billing/kernel/BillingMemberCard.h"
#include "billing/kernel/DividedSegments.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Member cards paying the time-of-day segments of a period one card after another: each card
// pays the segments in time order as far as its balance reaches, the last card may pay on a zero
// balance, a discount card only marks the segments at its price, and what no card pays is cash.
// Values in, the solution out; the manager (billing/pass/DividedTimeBillingMgr) makes the segments.
namespace DividedCards {

// How the cards are priced in one allocation.
struct Options
{
    int kind = 0; // 0 table session, 1 assistant booking, 2 lease
    int memberCardDiscount = 0; // the setting's member_card_discount: 1 and up applies card rates
    double context = 1.0; // the table discount's factor
    double priceFactor = 1.0;
    int decimals = 2; // of the card charges
    double tolerance = 0.0001; // a balance at or below it counts as zero
};

// The rate a card gives the billing kind (1 unless member_card_discount is on).
double cardRate(const BillingMemberCard &card, int kind, int memberCardDiscount);

// Makes the bill's segments ready for the cards: their price by the bill (block prices, the
// starting fare and the cap once), all of it still to pay, and every second not covered by a
// card's stock of seconds open to the cards.
void prepareSegments(QList<DividedTimeSegment> &segments, const QList<double> &bill);

// The cards over the segments. cardSegments[i] is card i's own cut of the period (its level's
// member prices and stock of seconds); the cards' balances fall as they pay. The coupon credit
// pays first wherever a card or cash pays, and falls by what it paid.
DividedTimePaymentSolution allocate(QList<DividedTimeSegment> segments, QList<BillingMemberCard> &cards,
    const QList<QList<DividedTimeSegment>> &cardSegments, const Options &options, double &credit,
    QStringList *trace = nullptr);

// One card from segment position p on.
DividedCardPayment payCard(BillingMemberCard &card, QList<DividedTimeSegment> &segments, int p,
    const QList<DividedTimeSegment> &cardSegments, bool lastCard, const Options &options, double &credit,
    QStringList *trace = nullptr);

// (charge, full price) of `seconds` of segment k for a card of rate r; extra is added to the
// charge.
QPair<double, double> segmentCardCost(const DividedTimeSegment &k, double rate, int seconds,
    const Options &options, double extra, double &credit);

// An hours card of `hours` paying `seconds` of a segment: (amount to pay, full price).
QPair<double, double> payHourCardSegment(const DividedTimeSegment &segment, double rate, int seconds,
    DividedCardPayment &payment, int hours, QStringList *trace = nullptr);

// What is left of the unpaid segments after the coupon credit.
double computeCashPayment(QList<DividedTimeSegment> &segments, double &credit);

void computeSolutionTotals(DividedTimePaymentSolution &solution, const QList<DividedTimeSegment> &segments);

// Whether the seconds and money of a solution add up: an empty text when they do, else the
// first failed check's message; *critical tells an empty solution from a mismatch.
QString validate(const DividedTimePaymentSolution &solution, qint64 orderSeconds, double tolerance,
    int decimals, bool *critical = nullptr);

} // namespace DividedCards
