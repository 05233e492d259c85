#pragma once

#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/BillingMemberCard.h"
#include "billing/kernel/CardPayment.h"
#include "billing/kernel/CouponDeduct.h"
#include "billing/kernel/DividedCards.h"
#include "billing/kernel/DividedPeriods.h"
#include "billing/kernel/DividedSegments.h"
#include "billing/kernel/TableDiscount.h"
#include "billing/kernel/TimePauseByDivided.h"
#include "services/Singleton.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlQuery>

// What is billed by time-of-day segments: the pause rows and section rows of each kind carry it.
enum DividedBillingType : int {
    DividedTableSession = 0, // billingRecord
    DividedAssistant = 1, // assistantRecord
    DividedLease = 2, // a lease booking (an assistantRecord too)
};

// Counters of the manager's calculations.
struct Statistics
{
    qint32 totalCalculations = 0;
    qint32 cacheHits = 0;
    qint32 completedCalculations = 0;
    qint32 failedCalculations = 0;
    qint64 totalCalculationMs = 0;
    QDateTime lastCalculationTime;
    QDateTime statisticsSince;
    bool flag = false;
};

// A span of time without pauses.
struct RunningPeriod
{
    QDateTime start;
    QDateTime end;
    qint32 seconds = 0;
};

// Prices sessions of time-of-day charging segment by segment. One instance for the program.
class DividedTimeBillingMgr : public QObject, public Singleton<DividedTimeBillingMgr>
{
    Q_OBJECT
    friend class Singleton<DividedTimeBillingMgr>;

public:
    static DividedTimeBillingMgr &instance();

    // ---- Calculation ----

    // The priced segments of [start, end) of one record, with coupons, discounts and the bound
    // cards applied segment by segment; the breakdown is kept as the record's billingSectionRecord
    // row. A default solution (no segments) when the times are invalid or no rule applies.
    DividedTimePaymentSolution calculateBilling(const QDateTime &start, const QDateTime &end,
        QList<BillingMemberCard> &cards, TableDiscount &tableDiscount, const QJsonObject &rules,
        const QJsonObject &setting, int billingId, int settingSnapshotId, int kind, int typeId, int itemId,
        int reserved, double priceFactor, QList<CouponDeduct> &coupons);

    // The rules sorted by start, each with the card level's member price.
    QList<DividedPriceRule> parsePriceRules(
        const QJsonObject &rules, const QJsonObject &setting, int levelId, int settingSnapshotId);
    QList<DividedTimeSegment> splitTimeSegments(const QDateTime &start, const QDateTime &end,
        const QJsonObject &rules, const QJsonObject &setting, const BillingMemberCard &card,
        int settingSnapshotId, const QList<TimePauseByDivided> &pauses, DividedTimePaymentSolution &solution,
        double priceFactor);
    void applyPausesAndCardSeconds(const QList<TimePauseByDivided> &pauses,
        QList<DividedTimeSegment> &segments, const QJsonObject &setting, DividedTimePaymentSolution &solution,
        int cardSeconds);

    // Some seconds of a segment at a rule price (whole minutes, per hour or per section). The
    // starting fare and the cap belong to the bill, not to a segment (see calculateTableSegments).
    double calculateSectionPrice(
        int sectionTime, double price, int sectionType, int sectionChargeType, int seconds);

    DividedTimePaymentSolution calculateTableSegments(const QDateTime &start, const QDateTime &end,
        QList<BillingMemberCard> &cards, TableDiscount &tableDiscount, const QJsonObject &rules,
        const QJsonObject &setting, int billingId, int typeId, int itemId, int settingSnapshotId,
        const QList<TimePauseByDivided> &pauses, int reserved, double priceFactor, QJsonObject &entries,
        QList<CouponDeduct> &coupons);
    DividedTimePaymentSolution calculateServiceSegments(const QDateTime &start, const QDateTime &end,
        QList<BillingMemberCard> &cards, TableDiscount &tableDiscount, const QJsonObject &rules,
        const QJsonObject &setting, int billingId, int typeId, int itemId, int settingSnapshotId,
        const QList<TimePauseByDivided> &pauses, int reserved, double priceFactor, QJsonObject &entries,
        QList<CouponDeduct> &coupons, int kind);
    // A times, hours or term card paying its segment k: its seconds pay the covered part, the
    // rest is priced at the member price after the card's rate. k.fullPrice is the segment's bill.
    void payTimeCardSegment(const DividedTimeSegment &k, const BillingMemberCard &card,
        const QJsonObject &setting, FeeDeduction &fee, int billedSeconds, CardPaymentPlan &plan,
        TableDiscount &tableDiscount, int memberCardDiscount, double priceFactor);
    void addSectionEntry(QJsonObject &entries, const DividedTimeSegment &s, int position);
    void accumulateSegmentPayment(
        DividedTimePaymentSolution &solution, const CardPaymentPlan &plan, const FeeDeduction &fee);
    // The money worth of a time card's seconds over the segments of [start, end).
    double calculateSegmentFee(const QDateTime &start, const QDateTime &end, const BillingMemberCard &card,
        const QJsonObject &rules, const QJsonObject &setting, int billingId, int settingSnapshotId);
    // The bill of [start, end) at the card's prices less what its seconds are worth: what the card
    // leaves to pay.
    double calculateSegmentFeeLeft(const QDateTime &start, const QDateTime &end, const BillingMemberCard &card,
        const QJsonObject &rules, const QJsonObject &setting, int billingId, int settingSnapshotId);

    // ---- Cards paying the segments one after another ----

    // The bound cards over the period's segments in turn, the rest in cash. The cards' balances
    // fall in the list passed in; the coupon credit falls by what it paid.
    DividedTimePaymentSolution allocateCardsOverSegments(const QDateTime &start, const QDateTime &end,
        QList<BillingMemberCard> &cards, TableDiscount &tableDiscount, const QJsonObject &rules,
        const QJsonObject &setting, int settingSnapshotId, const QList<TimePauseByDivided> &pauses, int kind,
        int hours, double priceFactor, double &couponCredit);
    DividedCardPayment payCardOverSegments(BillingMemberCard &card, QList<DividedTimeSegment> &segments,
        TableDiscount &tableDiscount, int position, const QList<DividedTimeSegment> &cardSegments,
        bool isLastCard, const QJsonObject &setting, int billedSeconds, int kind, double priceFactor,
        double &couponCredit);
    QPair<double, double> segmentCardCost(const DividedTimeSegment &k, double rate, double contextFactor,
        int seconds, const QJsonObject &setting, int billedSeconds, int &extra, double priceFactor,
        double &couponCredit);
    QPair<double, double> payHourCardSegment(
        const DividedTimeSegment &segment, double rate, int seconds, DividedCardPayment &payment, int hours);
    double computeCashPayment(QList<DividedTimeSegment> &segments, double &couponCredit);
    void computeSolutionTotals(
        DividedTimePaymentSolution &solution, const QList<DividedTimeSegment> &segments);

    // Whether the seconds and money of a card-path solution add up; the first failed check is logged.
    bool validateSolution(
        const DividedTimePaymentSolution &solution, const QDateTime &start, const QDateTime &end);
    // The solution in the trace (verbose logging only).
    void printCalculationDetails(const QString &title, const DividedTimePaymentSolution &solution);

    // ---- Settings and statistics ----

    void setCacheEnabled(bool on);
    void setCacheMaxCost(int cost);
    void setDecimalPlaces(int places);
    int decimalPlaces() const { return m_decimalPlaces; }
    void setVerboseLogging(bool on);
    Statistics getStatistics();
    void resetStatistics();
    double averageCalculationTime();
    double cacheHitRate();

    // ---- Caches and periods ----

    // A key on the exact seconds of the period and the hourly rules' table.
    QString makeCacheKey(const QDateTime &start, const QDateTime &end, const QJsonObject &rules) const;
    bool getCachedSegments(const QString &key, QList<DividedTimeSegment> &out);
    void cacheSegments(const QString &key, const QList<DividedTimeSegment> &segments);
    void clearCache();
    int segmentCacheMaxCost() const { return m_segmentCache.maxCost(); }
    int ruleCacheMaxCost() const { return m_ruleCache.maxCost(); }
    bool isDividedTimeMode(const QJsonObject &setting) const;
    qint64 secondsBetween(const QDateTime &start, const QDateTime &end) const;
    int pausedSecondsInPeriod(
        const QDateTime &start, const QDateTime &end, const QList<TimePauseByDivided> &rows) const;
    QList<RunningPeriod> getRunningPeriods(
        const QDateTime &start, const QDateTime &end, QList<TimePauseByDivided> rows) const;
    // Live pause rows of the record of any type touching [from, to], and their seconds in it.
    QList<TimePauseByDivided> getActivePauseRecordsInRange(int billingRecordId, int from, int to) const;
    int pausedSecondsInRange(int billingRecordId, int from, int to) const;
    int billableSecondsInRange(int billingRecordId, int from, int to) const;
    // The record's table-session pause rows as spans from base, by start.
    QList<PausePeriod> getPausePeriods(int billingRecordId, const QDateTime &base) const;
    PausePeriod pauseRowToPeriod(const TimePauseByDivided &row, const QDateTime &base) const;
    QList<TimePeriod> subtractPauses(const QList<TimePeriod> &periods, const QList<TimePeriod> &pauses) const;
    QList<TimePeriod> clipPeriods(
        const QList<TimePeriod> &periods, const QDateTime &from, const QDateTime &to) const;
    QList<PricedPeriod> mergeAdjacentPeriods(const QList<PricedPeriod> &periods) const;
    QList<TimePauseByDivided> mergeOverlappingPauseRows(const QList<TimePauseByDivided> &rows) const;
    // The log prefix and the message at critical, info or warning level.
    void logError(const QString &message) const;
    void logInfo(const QString &message) const;
    void logWarning(const QString &message) const;
    // Seconds a section charge makes of some seconds; a sectionTime of 0 counts no sections.
    int chargeableSeconds(int sectionType, int sectionChargeType, int sectionTime, int seconds) const;
    int capCoveredSeconds(
        int sectionType, int sectionChargeType, int sectionTime, int limit, int seconds) const;

    // ---- Paused seconds per day and window (timePauseByDivided) ----

    // The row a positioned query stands on; NULL columns read as 0.
    TimePauseByDivided buildPauseRecord(const QSqlQuery &query) const;
    // Every row of the record and type, deleted ones too, in window order.
    QList<TimePauseByDivided> getPauseRecordsByType(int billingRecordId, int type) const;
    // The pause rows of a billing kind: table sessions keep type 0, assistant and lease bookings
    // both type 1, as their writers store them.
    QList<TimePauseByDivided> getPauseRecordsOfKind(int billingId, int kind) const;
    // Rows of the record of any type whose window begins in [from, to), ends in (from, to] or
    // covers [from, to] whole, in window order.
    QList<TimePauseByDivided> getPauseRecordsByTimeRange(int billingRecordId, int from, int to) const;
    // The rows of several records, each record's in window order.
    QHash<int, QList<TimePauseByDivided>> getPauseRecordsBatch(const QList<int> &billingRecordIds) const;
    // Whether a live row of the record has t in its window.
    bool isTimeInPausePeriod(int billingRecordId, int t) const;

signals:
    void calculationStarted(QString orderId);
    void calculationCompleted(QString orderId, DividedTimePaymentSolution solution);
    void cacheHit(QString key);
    void errorOccurred(QString orderId, QString error);
    void statisticsUpdated(Statistics stats);

private:
    DividedTimeBillingMgr();

    // Segment pricing of either variant.
    DividedTimePaymentSolution calculateByKind(const QDateTime &start, const QDateTime &end,
        QList<BillingMemberCard> &cards, TableDiscount &tableDiscount, const QJsonObject &rules,
        const QJsonObject &setting, int billingId, int settingSnapshotId, int kind, int typeId, int itemId,
        int reserved, double priceFactor, QList<CouponDeduct> &coupons,
        const QList<TimePauseByDivided> &pauses);
    // The segment pricing of calculateByKind without its closing counts.
    DividedTimePaymentSolution calculateByKindRaw(const QDateTime &start, const QDateTime &end,
        QList<BillingMemberCard> &cards, TableDiscount &tableDiscount, const QJsonObject &rules,
        const QJsonObject &setting, int billingId, int settingSnapshotId, int kind, int typeId, int itemId,
        int reserved, double priceFactor, QList<CouponDeduct> &coupons,
        const QList<TimePauseByDivided> &pauses);
    void saveSectionRecord(const QJsonObject &entries, int billingId, int kind);
    // The bill's price of each segment: block prices, then the starting fare and the cap once.
    double segmentCoupons(int itemKind, int typeId, int itemId, const DividedTimeSegment &s, double u,
        const QList<PauseRecord> &pauseIntervals, QList<CouponDeduct> &coupons);
    bool cutPeriod(const QDateTime &start, const QDateTime &end, const QJsonObject &rules, const QJsonObject &setting,
        const QList<BillingMemberCard> &cards, int settingSnapshotId, const QList<TimePauseByDivided> &pauses,
        double priceFactor, DividedTimePaymentSolution &solution, QList<DividedTimeSegment> &segments,
        QList<double> &bill, QList<QList<DividedTimeSegment>> &cardSegments);
    QList<double> segmentBill(
        const QList<DividedTimeSegment> &segments, const QJsonObject &setting, int billedSeconds);
    // (the bill at the card's prices, what the card's seconds are worth of it)
    QPair<double, double> segmentBillAndCardWorth(const QDateTime &start, const QDateTime &end,
        const BillingMemberCard &card, const QJsonObject &rules, const QJsonObject &setting, int billingId,
        int settingSnapshotId);
    void logVerbose(const QString &message) const;
    DividedCards::Options cardOptions(const QJsonObject &setting, int kind, double priceFactor) const;

    QCache<QString, QList<DividedTimeSegment>> m_segmentCache;
    QCache<QString, QList<DividedPriceRule>> m_ruleCache;
    bool m_cacheEnabled = false;
    bool m_verboseLogging = false;
    int m_decimalPlaces = 2;
    Statistics m_statistics;
    QMutex m_mutex;
    const QString m_logPrefix = QStringLiteral("[DividedTimeBilling]");
    const double m_balanceTolerance = 0.0001;
};
