#pragma once

#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/BillingMemberCard.h"
#include "billing/kernel/CardPayment.h"
#include "billing/kernel/CardSeconds.h"
#include "billing/kernel/CouponDeduct.h"
#include "billing/kernel/DayPeriods.h"
#include "billing/kernel/MomentText.h"
#include "billing/kernel/TableDiscount.h"
#include "billing/kernel/TermCard.h"
#include "services/Singleton.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class PassReads;

// The service fee of a record, and after the card's service-fee rate.
struct ServeFeeResult
{
    double serve_price = 0;
    double discounted_serve_price = 0;
    int serve_second = 0;
};

// A record's or an order's purchases: what member cards may pay and the rest, each at the unit
// prices less coupons and at original prices.
struct CommodityAmounts
{
    double card_payable_amount = 0;
    double other_amount = 0;
    double card_payable_original = 0;
    double other_original = 0;
};

// One fee kind's amounts in the write-back: before discounts, after the member-card discounts,
// taken from card balances, still to pay.
struct FeeAmount
{
    double original = 0;
    double actual = 0;
    double deducted = 0;
    double remaining = 0;
};

// One assistant or lease booking (assistantRecord) as the cost pass prices it, with the member
// bound to its order. `id` is -1 when the booking could not be read.
struct AssistantRecordInfo
{
    int id = -1;
    int type = 0; // 0 assistant service, 1 lease
    int billing_record_id = 0;
    int charge_id = 0;
    int setting_id = 0; // > 0: priced from the charge-setting snapshot
    int assistant_user_id = 0;
    int assistant_level_id = 0;
    QString assistant_user_name;
    QString start_time;
    QString timer; // start_time when the column is empty
    int stop_billing_second = 0;
    int way = 0;
    int way_second = 0;
    int way_type = 0;
    int status = 0; // 0 running, 3 paused
    int member = 0;
    int level_id = 0;
    int set_meal_in_out = 0;
    int order_type = 0;
    int origin_stadium = 0;
    int number = 0; // > 0: super-assistant booking
    QString end_time; // empty while the booking runs
};

// The billable time of one booking.
struct AssistantDuration
{
    int seconds = 0;
    int minutes = 0;
    int hours = 0;
    int minutes_in_hour = 0;
    QString start;
    QString end;
};

// One pass's countdown of a timed booking: the write-back's "way_second = n," and what falls due
// once the booking's money is written.
struct AssistantCountdown
{
    QString fragment; // empty: the booking has no running countdown
    int left = 0; // seconds still to go; zero or below once the time is up
    bool remind = false; // 0 <= left <= 300
    bool ended = false; // the time is up and the booking is to be paused or ended now
    QString end; // the moment the countdown reached zero
};

// Who has the engine price a bill. The pass carries out the timed ends it meets (a table
// session's, an assistant booking's). The checkout's own pricing runs inside the checkout's work:
// its timed sessions and bookings count down and are reminded of, but nothing is paused or ended
// (nothing would send their notices after the checkout).
enum class PricingFor { Pass, Checkout };

// The billing engine: prices the open billing records. One instance for the program.
class BillingMgr : public QObject, public Singleton<BillingMgr>
{
    Q_OBJECT
    friend class Singleton<BillingMgr>;

public:
    // ---- The cost pass ----

    // Re-prices one session (billing_id > 0) or every session in play, in one transaction that
    // joins the caller's as a savepoint; only billing_id 0 pushes the table lists afterwards.
    // True when the pass's work is stored.
    bool CalculateCostHander(int billing_id, int calculate_all);
    // The pass over every open record without holding up the cashier: the records in the groups
    // priced together (PassReads::linkedGroups), whole groups to a slice, each slice a
    // transaction of its own of about `sliceBudgetMs`, the event loop served between slices. A
    // slice reads its records afresh and leaves alone those checked out, parked or ended since the
    // pass began; it waits while another operation's transaction is open. The board push and
    // billingCompleted(0) follow the last slice. False (and nothing done) while one is under way.
    bool startPassInSlices(int calculate_all);
    bool isPassInSlicesRunning() const { return m_slices.running; }
    // 0: one group a slice.
    void setSliceBudget(double ms) { m_slices.budgetMs = ms; }
    // The re-pricing of a session that is being ended: while the record is listed its countdown
    // counts and bills it only up to its timed end, but fires no end action (pause, settle,
    // park). Listing twice needs unlisting twice only once; callers pair the two.
    void holdTimedEnd(qint64 billingId);
    void releaseTimedEnd(qint64 billingId);
    // The overrun of a stopping timed end (way set, way_type 1, 2, 3 or 5, way_second below 0)
    // that is not in the paused seconds yet: the seconds to add to stop_billing_second, 0 when
    // none. The same rule the pass applies once the stop took place; the caller marks it booked
    // (overrunBooked) once its write is committed.
    qint64 timedOverrun(qint64 billingId, int way, int wayType, qint64 waySecond) const;
    void overrunBooked(qint64 billingId);
    // One batch: the record of billing_id with its cards, its coupons and, as needed, its merge
    // and move relatives.
    void calculateBillingCost(int billing_id, double entire_discount_factor, PricingFor pricingFor, int calculate_all);
    void processBillingRecords(
        QJsonArray records, double entire_discount_factor, PricingFor pricingFor, QList<BillingMemberCard> &cards);
    void calculateSingleRecord(QJsonObject record, double entire_discount_factor, PricingFor pricingFor,
        QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons);
    // Stores what the coupons deducted; in a pass, only the lines that change.
    void writeCouponLines(QList<CouponDeduct> &coupons);
    // Prices one record and writes it back; false only when the record fails validation.
    bool processBillingRecord(QJsonObject &record, double entire_discount_factor,
        PricingFor pricingFor, QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons);
    void calculateCollectedRecords(int billing_id, double entire_discount_factor, PricingFor pricingFor,
        QList<BillingMemberCard> &cards, int include_related);
    bool validateBillingRecord(const QJsonObject &record);
    // A quota session: trims an excess under 3 off the table's payable amount, tells the cashier
    // once when the table fee comes within 5 of the quota.
    void adjustQuotaFee(const QJsonObject &record, double &table_payable, double remaining_payment);

    // The checkout's pricing (PricingFor::Checkout): the batch without a transaction of its own;
    // the table fee one card leaves to pay subtracted from given_amount.
    void CalculateCostForCheckout(int billing_id, double entire_discount_factor, int calculate_all);
    double calculateCardTableFee(int billing_id, BillingMemberCard &card, QJsonObject setting, QJsonObject rules,
        double given_amount, int extra);

    // ---- Assistant bookings ----

    // The bookings of a record (every record for billingId <= 0) the pass prices: running,
    // paused or unpaid, outside set meals, no super-assistant bookings; ascending.
    QList<int> collectAssistantRecordIds(int billingId);
    AssistantRecordInfo loadAssistantRecord(int id);
    // Prices one booking with the order's cards and the record's coupons and writes its money
    // back; false only when the booking cannot be read.
    bool processAssistantRecordCost(int assistantRecordId, QList<BillingMemberCard> &cards,
        QList<CouponDeduct> &coupons, PricingFor pricingFor);
    AssistantDuration calculateAssistantDuration(
        const AssistantRecordInfo &info, const QString &now, int pausedNow);
    // The kernel's fee of the duration, in cents. storeSeconds: the booking's own fee, so the
    // seconds it covers are written; off for the price of a part of the time (a coupon's).
    double calculateAssistantFee(const AssistantRecordInfo &info, const AssistantDuration &duration,
        const QJsonObject &settingRows, const QJsonObject &rules, bool storeSeconds = true);
    // A paused booking: the seconds since its timer added to its paused seconds, the timer moved
    // to now. Returns the seconds added.
    int accumulateAssistantPause(const AssistantRecordInfo &info, const QString &now);
    // The duration counted only inside the daily windows, whole minutes (more than 30 s up).
    AssistantDuration assistantWindowDuration(
        const AssistantDuration &duration, QList<PauseRecord> pauses, QList<QPair<QTime, QTime>> windows);

    // ---- Countdowns of timed bookings ----

    // Counts a running timed booking down to now. Once its time is up and it is to be ended
    // (way_type 2), the duration is cut at the end of the countdown.
    AssistantCountdown updateAssistantCountdown(
        const AssistantRecordInfo &info, AssistantDuration &duration, const QString &now);
    // The booking's end of countdown, after its money was written: way_type 1 pauses it,
    // way_type 2 ends it at the countdown's end (the assistant hears of it by the end notice).
    // A handled end leaves the booking paused or ended, so it is not met again; false when the
    // pause or end was refused (it is tried again at the next pass, and no notice goes out).
    bool handleAssistantCountdownEnd(const AssistantRecordInfo &info, const QString &end);
    // The five-minute reminder at the counter, once per booking in a run: spoken when countdown
    // voice is on, else the alarm; and a desktop notice.
    void remindAssistantCountdown(int id, const QString &poolNumber, const QString &name, int left);
    // Ends a booking at `end` as the cashier's finish does; its notices and timers follow the
    // pass's commit.
    bool finishAssistantAt(int id, const QString &end);
    // billingRecord.poolNumber, empty when it cannot be read.
    QString getPoolNumber(int billingRecordId);
    // Logs the notice and shows it at the counter.
    void sendNotification(const QString &title, const QString &body, const QString &icon, const QString &url);

    // ---- Paused time of bookings and sessions charged by time of day ----

    // The paused span of a booking booked per day and rule window; answers the seconds that fell
    // inside a window (the rest of the span is not charged off).
    int accumulateAssistantPauseByDivided(const AssistantRecordInfo &info, const QString &start, const QString &end);
    // A paused, pending or ended-unpaid session charged by time of day: its span from its timer
    // to `end` booked per day and rule window. Does not move the timer.
    void modeId4StopBilling(int billingRecordId, const QString &end);
    // Re-prices every booking of an executed query over bookings (columns id, status, setting_id,
    // charge_id, start_time, timer, member, level_id, way, way_second, way_type,
    // stop_billing_second, type, assistant_name, poolNumber, tel) and writes each back.
    void recalculateAssistantRows(QSqlQuery &query, const QString &now, qint64 nowSeconds);
    // The countdown of one such row: "way_second = n," and, for way_type 1 at zero, "status = 3,";
    // the five-minute reminder. For way_type 2 at zero `endAt` receives the countdown's end, at
    // which the caller ends the booking once its money is written.
    QString checkAssistantCountdown(int id, int left, const QSqlRecord &row, const QString &now,
        qint64 nowSeconds, int hours, int minutes, QString *endAt);

    // ---- Pause settlement, write-back, usage ----

    // Every paused session's time since its timer moved into its paused seconds (and, charged by
    // time segments, booked per day and rule window).
    void processTablePauseStatusSeparately();
    void saveBillingResult(QString billing_id, QJsonObject record, BillingDuration duration, double table_payable,
        double table_list_price, ServeFeeResult serve, FeeDeduction card_payable_commodities,
        FeeDeduction other_commodities, double total, int applied_kind, double applied_factor,
        CardPaymentPlan plan);
    void updateBillingRecordCost(QString billingId, QJsonObject record, double siteFee, double siteOriginalFee,
        double serveFee, double serveOriginalFee, int serveSeconds, FeeAmount cardCommodities,
        FeeAmount otherCommodities, int autoEntireId, double discount);
    bool updateAssistantRecordCost(int assistantRecordId, double money, double originMoney, QString prefix, QString timer);
    void updateCommodityUnitPrice(int orderId, int billingId, bool hasMemberCards);
    void updateCommodityBuyRecordInfo(int billingId, int orderId, double cardOriginal, double otherOriginal,
        double cardActual, double otherActual);
    void updateTermCardSecond(int localMemberId, int cloudMemberId, int seconds, int stadiumId);
    // Adds a session's use since the previous pass to its table's row of the business day.
    void usageRateFunction(QString poolNumber, int nowTime, QString timer, QString start, int pool_table_type_id);

    // ---- Paused seconds of time-of-day sessions per day and rule window ----
    // Each adds `seconds` to the row of its key (kind, record, rule, day, start hour, end hour)
    // or inserts it; a failed write leaves an error row.

    // Kind 0 (table session) or 1 (assistant booking).
    void processTimePauseByDividedRecord(int type, int billingRecordId, int ruleId, int seconds,
        const QString &date, int startHour, int endHour);
    // An assistant booking's row.
    void updateTimePauseByDividedForAssistant(
        int assistantRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour);
    // The same; books nothing when the rows of the booking cannot be read.
    void processTimePauseRecord(
        int assistantRecordId, int ruleId, int seconds, const QString &date, int startHour, int endHour);

    // Windows over midnight split into (first, 23) and (0, last).
    QList<HourWindow> splitCrossMidnightWindows(const QList<HourWindow> &windows) const;

    // ---- Records and bound member cards ----
    // Reads only; a failed statement is logged and gives an empty result.

    // The record objects of a billing id (with include_related 1, of its merged and moved
    // records too), each with the cards bound to the order of the id's merge root under
    // "member_card"; for an id below 1 every record in play, newest first, each with the cards
    // of its own order. One joined query.
    QJsonArray collectBillingRecords(int billing_id, int include_related);
    // The first record of the id alone, or an empty object.
    QJsonObject loadBillingRecord(int billing_id);
    // The record this session was merged into, followed to the top.
    int mergeRootId(int billing_id);
    // The cards bound to the order of the id's merge root, in binding order; times and hours
    // cards carry the session's card time in `second`.
    QList<BillingMemberCard> loadRecordCards(int billing_id);
    // One bound card (a binding object) with its member's balance and level; a member that
    // cannot be read (status not 1) gives a card without balance.
    BillingMemberCard loadMemberCard(QJsonObject bound_card);
    QList<BillingMemberCard> loadMemberCards(QJsonArray bound_cards);
    // The cards of an order whose members can be read, with their balance's worth at the
    // level's table-fee rate.
    QList<BillingMemberCard> getOrderMemberCards(int order_id);
    QList<BillingMemberCard> loadCardsOfFirstRecord(QString ids);
    // The discount context of a table: its own discount, else its type's.
    TableDiscount getTableDiscount(int table_id, int table_type_id);
    TableDiscount getTableDiscountCopy(int table_id, int table_type_id);

    // ---- Billable duration ----

    // The cash seconds of a record up to now (or its end), after the earlier tables of a moved
    // session, its pauses and what the card's seconds cover (lowered by that). Not rounded.
    BillingDuration calculateBillingDuration(
        const QJsonObject &record, const PeriodCardDeduction &starts, BillingMemberCard &card);
    // The same up to the record's timer, with the seconds a time card covered; rounded.
    BillingDuration calculateBillingDurationAtTimer(
        const QJsonObject &record, const PeriodCardDeduction &deduction);
    // Whole minutes once the record's charge setting's starting time is reached.
    void roundBillingDuration(const QJsonObject &record, BillingDuration &duration);
    // The pricing moment of a record: now, or the end of a record that has ended.
    void referenceTime(const QJsonObject &record, int &seconds, QString &text);
    // The start of a session moved from earlier tables (its oldest record's), adding their
    // pauses to pause_seconds; the given start when the session was not moved.
    QString exchangedSessionStart(const QJsonObject &record, const QString &start, int &pause_seconds);
    // Closed pauses of a table session (type 0) or an assistant booking (type 1), by start.
    QList<PauseRecord> loadPauseRecords(int parent_id, int type);
    static int calculateSecondsInTimeWindows(
        QDateTime start, QDateTime end, QList<PauseRecord> pauses, QList<QPair<QTime, QTime>> windows);
    BillingDuration windowDuration(
        BillingDuration duration, QList<PauseRecord> pauses, QList<QPair<QTime, QTime>> windows);
    int secondsBetween(QString from, QString to);
    double sumRounded(double a, double b, double c, double d);
    int stopBillingSeconds(QString billing_id);

    // ---- Charge settings and rules ----
    // A record with setting_id > 0 is priced from the snapshot of that id, else from the live
    // setting of its charge_id (see chargeSource).

    // (rules, setting rows), rule hours normalised.
    QPair<QJsonObject, QJsonObject> getChargeSettingAndRules(int charge_id, int setting_id);
    int getChargeModeId(int charge_id, int setting_id);
    // The live setting's mode, also for a session priced from a snapshot (pauses of table
    // sessions are split by it); 0 when unreadable.
    int getStartingTime(int charge_id, int setting_id);
    // The rule that starts at start_hour and ends at end_hour (0 and 24 both midnight); 0 when
    // there is none.
    int findRuleIdByHours(int start_hour, int end_hour, int setting_id, int charge_id);
    // (first hour, last hour) of every rule.
    QList<QPair<int, int>> getRuleHourWindows(int setting_id, int charge_id);
    double getCouponTotal(int billing_id);
    QJsonObject convertToTimeRules(QJsonObject rules);
    // The engine's own configuration: venue keys of system_config and the whole-bill discounts of
    // entire_discount into the program-wide state.
    void loadSystemConfig();
    void loadEntireDiscounts();

    // ---- Member prices and discounts ----

    // The fee after coupons, the whole-bill factor, the table's or the day's discount, the card
    // rate and the chain VIP factor, rounded to cents; records the applied discount.
    double applyFeeDiscounts(double fee, const QString &start_time, double card_rate, TableDiscount &discount,
        int member_card_discount, int user_cloud_id, double entire_discount_factor, double coupon_sum);
    double applyEntireDiscount(double fee, const QString &start_time, TableDiscount &discount);
    // Rules priced at the level's fixed member price where it has one.
    void applyFixedMemberPrice(
        int level_id, int setting_id, const QJsonObject &setting_rows, QJsonObject &rules);
    QString buildMemberPriceQuery(int level_id, int set_id, int setting_id, int mode_id, int rule_id);
    double getMemberLevelPrice(int level_id, int setting_id, const QJsonObject &setting_rows, int rule_id);
    MemberPriceInfo getMemberPriceInfo(
        int level_id, int setting_id, const QJsonObject &setting_rows, const QJsonObject &rules);

    // ---- Card deduction by fee kind ----

    double getCardFeeDiscount(int kind, const BillingMemberCard &card);
    QString GetFeeType(int kind, bool fully_covered);
    void calculateFeeCardPayment(BillingMemberCard &card, FeeDeduction &fee, const MemberPriceInfo &price,
        CardPaymentPlan &plan, int apply_discount, bool is_last_card, int kind, bool discount_only);
    void payFeeFromCardBalance(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
        int apply_discount, bool is_last_card, int kind);
    void payFeeFromCardBalanceAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
        const MemberPriceInfo &price, CardPaymentPlan &plan, int apply_discount, bool is_last_card, int kind);
    void applyCardDiscountToFee(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
        int apply_discount, bool is_last_card, int kind);
    void applyCardDiscountToFeeAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
        const MemberPriceInfo &price, CardPaymentPlan &plan, int apply_discount, bool is_last_card, int kind);
    // The zero-balance table-fee rate of a level, 1.0 unless on and within (0, 1].
    double getZeroPlayDiscount(int level_id, bool cloud);

    // ---- Table fee ----

    // (fee before discounts, fee after coupons and discounts) of a record outside time-of-day
    // segments: its stored fees once it is no longer charged, else its set meal's price or the
    // charge rules' fee, less the coupons, then discounted. The coupons' deducted amounts grow.
    QPair<double, double> calculateTableFee(const QJsonObject &record, BillingDuration duration,
        const BillingMemberCard &card, TableDiscount &discount, const QJsonObject &setting,
        QJsonObject &rules, double entire_discount_factor, int extra_seconds, QList<CouponDeduct> &coupons);
    // (original_price, site_use_fee) of the record; (0, 0) when it cannot be read.
    QPair<double, double> getStoredTableFee(int record_id);
    double getSetMealPrice(int set_meal_id, int member_id);
    // The kernel's fee of a duration ending one second after now. storeSeconds: the fee is the
    // record's own, so the seconds it covers are written; off for the price of a part of the time.
    double calculateRuleFee(int record_id, const BillingDuration &duration, const QJsonObject &setting,
        const QJsonObject &rules, int extra_seconds, bool storeSeconds = true);
    double calculateBaseTableFee(int record_id, int set_meal_id, int gift_flag, int gift_seconds,
        const BillingDuration &duration, const QJsonObject &setting, const QJsonObject &rules, int member_id,
        int extra_seconds);
    double calculateRuleFeeAfterGift(int record_id, int gift_seconds, const BillingDuration &duration,
        const QJsonObject &setting, const QJsonObject &rules, int extra_seconds);
    // Time-of-day segments: the table line and the plan from the segment manager's solution; left
    // as they were when the times are invalid or nothing could be priced. An empty end or
    // "0000-00-00 00:00:00" is now.
    void calculateDividedTimeFee(CardPaymentPlan &plan, FeeDeduction &table_fee, const QString &start,
        const QString &end, QList<BillingMemberCard> &cards, TableDiscount &discount,
        const QJsonObject &rules, const QJsonObject &setting, int billing_id, int setting_id, int kind,
        int table_type_id, int item_id, int reserved, double price_factor, QList<CouponDeduct> &coupons);

    // ---- Service fee and commodities ----

    ServeFeeResult calculateServeFee(const QJsonObject &record, BillingDuration duration,
        const BillingMemberCard &card, const QJsonObject &serve_cost_rows, int compute, int apply_discount);
    CommodityAmounts calculateRecordCommodityAmounts(
        const QString &billing_record_id, bool has_cards, QList<CouponDeduct> &coupons);
    CommodityAmounts calculateOrderCommodityAmounts(int order_id, QList<CouponDeduct> &coupons);
    // An order's goods re-priced with its cards: the unit prices refreshed, then the buy prices
    // written with what the cards leave to pay; a stored-value card lowers its `balance` here.
    void calculateOrderCommodityFee(int order_id, QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons);
    CommodityAmounts calculateOrderCommodityTotals(int order_id);

    // ---- One card paying the remaining seconds ----
    // Of the duration only its seconds count (the total the prices are spread over).

    CardFeePayment calculateCardTableFeeOriginal(BillingDuration duration, int remaining_seconds,
        const BillingMemberCard &card, double balance, double total_original_price, bool allow_zero_payment);
    CardFeePayment calculateCardTableFeeActual(BillingDuration duration, int remaining_seconds,
        const BillingMemberCard &card, double balance, double total_actual_price,
        double actual_price_per_second, bool allow_zero_payment, int apply_discount);
    CardFeePayment calculateServeFeeCardPayment(const QJsonObject &record, BillingDuration duration,
        int remaining_seconds, const BillingMemberCard &card, double balance,
        const QJsonObject &serve_cost_rows, int compute, int apply_discount, bool allow_zero_payment);

    // ---- Time cards ----

    // What a time card covers of a record up to now: its start, cash-billing start and seconds.
    PeriodCardDeduction calculatePeriodCardDeduction(
        QJsonObject record, BillingMemberCard card, int now_seconds, QString reference_time);
    // A times, hours or term card paying the table fee with its seconds; the rest is priced at
    // rule prices and at the card's.
    void payTableFeeWithTimeCard(BillingMemberCard &card, FeeDeduction &table_fee, CardPaymentPlan &plan,
        const QJsonObject &record, int now_seconds, const QString &reference_time, TableDiscount &discount,
        const QJsonObject &setting, QJsonObject &rules, BillingDuration duration, double fee_factor,
        QList<CouponDeduct> &coupons);

    TermCardInfo calculateTermCardSeconds(
        QJsonObject record, const BillingMemberCard &card, qint64 reference_seconds, QString reference_text);

    // ---- Bill summary, income totals, configuration check, card printouts ----
    // Reads only; the printouts write debug lines and nothing else.

    // One bill's amounts and payment state with the card payment plan stored for it; an empty
    // object when there is no such record.
    QJsonObject getBillSummary(int billing_id);
    // The income of the records finished (types 1, 3, 5, 7) with an end from `from` to `to`,
    // both included; the rounding amounts come off the total and the table income.
    QJsonObject getIncomeTotals(const QString &from, const QString &to);
    // Warns on a missing venue name, puts an invalid chain VIP factor back to 1.0 and answers
    // whether every table the engine reads can be read.
    bool validateConfiguration();
    void printFinalBillingSummary(
        const QString &order_id, double total_price, const CardPaymentPlan &plan, int available_cards);
    void printPaymentPlanDetails(const CardPaymentPlan &plan, const QList<BillingMemberCard> &cards);

    // ---- State kept between passes ----

    // 1 once a pass met a record whose timer lies on an earlier day and refreshed that day's
    // statement row; never reset while the program runs.
    int statementRefreshed = 0;
    // Timed sessions whose overrun was already added to their paused seconds.
    QHash<QString, int> countdownAdjusted;
    // Records and assistant bookings already reminded that their timed end is near.
    QStringList remindedTables;
    QStringList remindedAssistants;
    // Records whose quota notice was shown (by record id).
    QStringList quota_notice_keys;

    // ---- Timed ends of table sessions ----

    // The countdown of a timed record in play: way_second less the time since its timer, the
    // overrun of a stopping action booked once into its paused seconds, the five-minute reminder,
    // and at zero the end action (not in the checkout's pricing, nor while the record's own end
    // action runs: TimedEndActions::Ending). Updates "way_second"
    // of `record`, sets "skip_billing" once the bill was settled or parked, and bills a stopped
    // session only up to its end. A record whose timer cannot be read does not count down.
    void processWayCountdown(QJsonObject &record, BillingDuration &duration, PricingFor pricingFor);
    // The end action of the record `id` at `time` ("yyyy-MM-dd hh:mm:ss") with the current
    // (zero or negative) countdown: 0 when there is no such record, -1 when the action could not
    // be carried out, else the record's way_type (3: settled or parked).
    int timer_close_lights(QString id, QString time, int way_second);
    // The steps of the end action, shared with the bridge's form, which has its own reminder
    // list, name and signal.
    // What an end leaves to follow the commit of the transaction it ran in (the light, the
    // pushes) waits for that transaction (TransactionScope::afterCommit).
    int runTimedEndAction(const QString &id, const QString &time, int way_second, QStringList &reminders,
        const char *function, const std::function<void(const QJsonObject &)> &raiseStatementWindow);
    int carryOutTimedEnd(qint64 recordId, const QString &time, int way_second, int wayType, int poolId,
        int poolNumber, int setMealInOut, const char *function,
        const std::function<void(const QJsonObject &)> &raiseStatementWindow);
    // Records whose unreadable timer was already recorded as an error in this run.
    QSet<QString> countdownTimerErrors;
    // Records being ended by the cashier (holdTimedEnd): counted down without an end action.
    QSet<QString> heldTimedEnds;

signals:
    void interNet(bool connected);
    void statementWindow(QJsonObject string);
    void billingCompleted(int order_id, double total_price);
    void billingCalculated(int order_id, QJsonObject result);
    void paymentCompleted(int order_id, QString payment_method);
    void paymentFailed(int order_id, QString error_message);

private:
    BillingMgr() = default;

    // What a pass over every open record has read for all of them; null outside such a pass.
    PassReads *m_passReads = nullptr;

    // The moments the pricing converts record after record (starts, the second after now), kept
    // while the local zone setting stays the one they were converted in.
    MomentMemo m_moments;
    QByteArray m_momentsZone;
    MomentMemo &moments();

    // The steps of a pass that come before and after its transaction.
    void beginPass(int billing_id);
    void finishPass(int billing_id);
    // The open records (all, or those of `among`), newest first.
    QList<qint64> openRecordIds(const QList<qint64> *among);
    // Prices the open records `ids` with what they share read once.
    void priceOpenRecords(const QList<qint64> &ids, int calculate_all);

    // The pass in slices under way.
    struct Slices
    {
        bool running = false;
        bool first = true; // the first slice also settles the paused records
        bool stored = false; // a slice was stored
        int calculateAll = 0;
        double budgetMs = 8;
        double msPerRecord = 0.5; // what a record took in the slices before
        QList<QList<qint64>> groups; // still to price
    };
    Slices m_slices;
    void priceNextSlice();
    bool priceSlice(const QList<qint64> &ids, bool settlePauses);

    // One record object from a joined row; one bound-card object from its binding columns.
    QJsonObject fillBillingRecord(const QSqlQuery &row);
    QJsonObject fillBoundCard(const QSqlQuery &row, int order_id);
    // The cards bound to an order, in id order, as fillBoundCard gives them.
    QList<QJsonObject> boundCardsOfOrder(int orderId);
    // The joined statement of collectBillingRecords for an id of 1 and up; empty when the root
    // record cannot be read.
    QString buildRecordQuery(int billing_id, int include_related, QVariantList *values);
    // The records of a pass, read in one statement into its copy.
    void keepPassRecords(PassReads &reads, const QList<qint64> &ids);
    // The member cards bound to the orders of a pass, read in one statement per kind into its copy.
    void keepPassCards(PassReads &reads);

    // The steps of processBillingRecord, in the order it takes them.
    struct RecordPricing;
    // The first record whose timer lies on an earlier day refreshes that day's statement row.
    void refreshStatementOfTimerDay(const QJsonObject &record);
    // The record's charge setting and rules, and its service-fee costs.
    void loadRecordCharge(const QJsonObject &record, RecordPricing &pricing);
    // The service fee and the purchases (less the batch's coupons) before any card.
    void priceServeFeeAndGoods(const QJsonObject &record, RecordPricing &pricing,
        const QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons);
    // The table fee: by time-of-day segments (cards included), or by the rules and then the cards.
    void priceTableFee(QJsonObject &record, RecordPricing &pricing, QList<BillingMemberCard> &cards,
        double entire_discount_factor, QList<CouponDeduct> &coupons);
    void payTableFeeWithCards(const QJsonObject &record, RecordPricing &pricing,
        QList<BillingMemberCard> &cards, double entire_discount_factor,
        const QList<CouponDeduct> &beforeTableFee, QList<CouponDeduct> &coupons);
    void payServeFeeWithCards(RecordPricing &pricing, QList<BillingMemberCard> &cards);
    // Balance cards pay the goods they may; the last card's rate discounts the rest.
    void payGoodsWithCards(RecordPricing &pricing, QList<BillingMemberCard> &cards);
    // The record's assistant bookings, priced with its own coupon list.
    void priceRecordAssistants(
        int id, QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons, PricingFor pricingFor);
    // The total and what is left to pay (the quota trimmed), written back to the record.
    void saveRecordPricing(const QJsonObject &record, RecordPricing &pricing);
};
