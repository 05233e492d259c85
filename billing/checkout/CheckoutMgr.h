#pragma once

#include "billing/kernel/BillingMemberCard.h"
#include "billing/kernel/CheckoutPlan.h"
#include "billing/kernel/CouponDeduct.h"
#include "services/Singleton.h"

#include <QCache>
#include <QJsonObject>

#include <QList>
#include <QObject>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

#include <functional>

// One billing record as the checkout loader returns it: its columns, the member bindings of
// its order and its table type.
struct CheckoutRecordEntry
{
    QJsonObject record;
    QList<CheckoutBinding> bindings;
    int pool_table_type_id = 0;
};

// The billing record a table checkout settles, read once at its start.
struct BillingSnapshot
{
    bool found = false;
    qint32 id = 0;
    qint32 order_id = 0;
    qint32 member_time = 0;
    QString timer;
    QString end;
    QString start;
    qint32 stop_billing_second = 0;
    qint32 user_id = 0;
    qint32 member_id = 0;
    qint32 origin_stadium = 0;
    qint32 user_cloud_id = 0;
    qint32 user_member_cloud_id = 0;
    qint32 auto_entire_id = 0;
    qint32 type = 0;
    qint32 is_pay = 0;
    QString poolNumber;
    QString number;
};

// An orders row as the order price reads it.
struct OrderInfo
{
    qint32 id = 0;
    qint32 type = 0;
    double order_price = 0;
    double comm = 0;
    qint32 member_id = 0;
    qint32 user_cloud_id = 0;
    qint32 user_member_cloud_id = 0;
    qint32 origin_stadium = 0;
};

// An hour card's offer as the card label reads it.
struct HourCardRecord
{
    QString name;
    double hours = 0;
    qint32 rule_id = 0; // the charge rule whose hourly price the label quotes
};

// A time card's commodity allowance: its own row in time_card_limits, or else its limit class
// (1: 100, 2: 300, 3: 1000, 5: unlimited).
struct CardLimitRecord
{
    qint32 card_id = 0;
    qint32 limit_class = 0;
};

// One card's charge as takeFromCardRecord moves it: what it still owes, its balances and what
// came from each.
struct CardChargeRecord
{
    double due = 0;
    double balance = 0;
    double give_balance = 0;
    double card_pay = 0;
    double give_card_pay = 0;
};

// What one card deduction moved, gift balance first: the money taken, the value covered at list
// price, and the parts from the gift balance and from the principal, with what is still due.
struct CardDeductTotals
{
    double paid = 0;
    double listValue = 0;
    double fromGift = 0;
    double fromPrincipal = 0;
    double due = 0;
};

// How a card charge of an order payment is booked: the card-use row's type (1: money, the only
// kind a charge takes) and status (2: commodity order, 4: assistant order) and the points row's
// type.
struct CardBooking
{
    int useType = 1;
    int useStatus = 2;
    int pointsType = 2;
};

// Checkout: prices a table's bill or an order with the member cards bound to it (card plans by
// card kind, erase, the venue's rounding). One instance per process; it keeps no state the
// operations use. The settings it follows are program-wide and read at each use:
// g_nRoundNumbers, g_dEraseMaxLimit, g_nSuperAssistantDeduction, g_bUnlimitedDiscount,
// g_strIsChain. The plan arithmetic itself is the kernel's (billing/kernel/CheckoutPlan).
class CheckoutMgr : public QObject, public Singleton<CheckoutMgr>
{
    Q_OBJECT
    friend class Singleton<CheckoutMgr>;

public:
    ~CheckoutMgr() override;

    void loadSettings();
    // The amount rounded by the venue's "roundNumbers", at most two decimals.
    double roundAmount(double amount);
    void logCheckout(QString message, QJsonObject data);

    // ---- Pay total and card counters ----

    // A pay object holds entries "0" to "3" only; any other entry makes it unusable.
    static bool isPayObject(const QJsonValue &pay);
    static const QStringList &payKeys();
    double calculatePayTotal(QJsonObject pay);
    int memberTimes(int memberId, int originStadium, bool isCloud);
    int memberTermDays(int memberId, int originStadium, bool isCloud);

    // ---- Replies ----

    QJsonObject errorResult(QString message, int status);
    QJsonObject replyWithEmptyData(QString message, int status);
    QJsonObject successReply(QJsonObject data);
    void sumStillPay(CheckoutContext &context, double a, double b, double c, double d, double e, double f);

    // ---- Loading ----

    bool validateOrderStatus(int billingId, QString &message);
    QList<CheckoutRecordEntry> loadRecordEntries(int billingId);
    QList<CheckoutBinding> loadMemberBindings(QString billingIds);
    QList<CheckoutBinding> loadOrderMemberBindings(int orderId);
    CheckoutCard loadCheckoutCard(int memberId, bool isCloud, int originStadium);
    QList<CheckoutCard> loadContextCards(const CheckoutContext &context, QString time, bool skip);

    // ---- Erase and the plan without cards ----

    double calculateMaxErase(double price);
    void applyErase(CheckoutContext &context, double erase);
    void applyEraseByFeeKind(CheckoutContext &context, double &erase, double overpay);
    CheckoutContext planWithoutCards(double tableFee, double buyFee, double comm, double serve,
        double assistant, double superAssistant, double lease, double alreadyPaid, double erasePrice,
        int isFree);
    double requestPayMoney(const QJsonObject &request);

    // ---- Card plans by kind ----

    CheckoutContext planTimesCard(const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules,
        double tablePrice, const QJsonObject &settingRows, const QJsonObject &chargeRules, int settingId);
    CheckoutContext planHourCard(const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules,
        double tablePrice, const QJsonObject &settingRows, const QJsonObject &chargeRules, int settingId);
    CheckoutContext planTermCard(const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules,
        double tablePrice, const QJsonObject &settingRows, const QJsonObject &chargeRules, int settingId);
    double cardTableFeeCovered(const CheckoutCardDetail &detail, const QJsonObject &settingRows,
        const QJsonObject &chargeRules, double tablePrice, int settingId);
    int memberTime(QString billingId);
    int playedSeconds(QString billingId);
    int termCardSeconds(int memberId, int originStadium, bool isCloud);

    // ---- Card plan over the bound cards ----

    CheckoutContext calculateCardPlan(const QList<CheckoutBinding> &bindings, const OrderFeeSums &sums,
        const FeeAmounts &fees, double alreadyPaid, double erasePrice, int setMealInOut, QString billingIds,
        const QJsonObject &settingRows, const QJsonObject &chargeRules, int settingId, int isFree);
    CardPayRules loadCardRules(QString billingIds, int setMealInOut);
    CardPayRules tableCardRules(QString billingIds);
    CardPayRules setMealCardRules(QString billingIds);
    void applyAssistantCardRules(QString billingIds, CardPayRules &rules);

    // ---- The checkout calculation ----

    QJsonObject calculateCheckout(QJsonObject request);
    QJsonObject calculateMultiCardCheckout(QJsonObject request, CheckoutContext &context);
    QJsonObject computeCheckoutResult(QJsonObject request, QString billingIds, QString mainId,
        QList<CheckoutBinding> bindings, CheckoutContext &context);

    // The rows the fees of bills come from: their records' fee columns, in file order, and their
    // assistants' rows of the states a bill charges (0 to 3), by record, then state, then file
    // order: the order the coupons that cover super assistants take them in.
    struct BillFeeRows
    {
        struct Record
        {
            qint64 id;
            double original, siteUseFee, comm, buyFee, originComm, originBuyFee, serve, originServe;
        };
        struct Assistant
        {
            qint64 rowid;
            qint64 billingId;
            int type;
            double number, money, originMoney;
            int level, user;
            double singlePrice;
        };
        QVector<Record> records;
        QVector<Assistant> assistants;
    };
    static BillFeeRows readBillFeeRows(const QString &billingIds);
    // The fees of the bills `billingIds` as their records hold them, with the coupons that
    // cover super assistants taken off (their shares added to `coupons`, not written back).
    struct BillFees
    {
        OrderFeeSums sums;
        FeeAmounts fees;
        CheckoutFeeSummary summary;
    };
    BillFees readBillFees(const QString &billingIds, QList<CouponDeduct> &coupons);
    BillFees billFees(const BillFeeRows &rows, QList<CouponDeduct> &coupons);
    // The figures of the paid bill of billing record `billingId` (with its linked records), as
    // its checkout stored them: each fee kind as its records hold it, less `waived` spread over
    // the fee kinds as an erase is, without a card plan; the six pay and six erase texts are set.
    // A whole-bill discount is in the stored fees already (the checkout priced it in), so none is
    // asked for. Reads only. Nothing when the record is not a paid bill.
    std::optional<CheckoutContext> paidBillFigures(qint64 billingId, double waived);
    // The same from a paid bill's rows and coupons, read beforehand (many bills read at once).
    CheckoutContext paidBillFigures(const BillFeeRows &rows, QList<CouponDeduct> coupons, double waived);

    // The result object of a calculation (status 200).
    QJsonObject buildResult(const CheckoutContext &context, const CheckoutFeeSummary &fees, bool hasMembers,
        double originalTotal, double discountTotal, double alreadyPaid, int isQuota, double quotaSum,
        double tendered, double roundAmount, int orderId);

    // ---- Order price ----

    QJsonObject calculateOrderPrice(QJsonObject request);
    OrderInfo loadOrderInfo(int orderId);
    QJsonObject calculateTableOrderPrice(QJsonObject request, int orderId);
    QJsonObject calculateCommodityOrderPrice(QJsonObject request, int orderId);
    QJsonObject calculateMemberServiceOrderPrice(QJsonObject request, int orderId, int type);
    QJsonObject calculateSuperAssistantOrderPrice(QJsonObject request, int orderId);
    QJsonObject applyFreeOrderPrice(QJsonObject price, int type);
    QList<BillingMemberCard> loadOrderBillingCards(int orderId, const QList<CheckoutBinding> &bindings);
    QPair<double, double> loadSuperAssistantSums(int orderId);

    // ---- Settling a table's bill ----
    //
    // Work that must wait until the settlement is stored (notices, speech, the flash timer) is
    // left with the transaction (TransactionScope::afterCommit): it runs once the outermost
    // scope has committed, and goes with a rollback.
    // False when an entry of a pay object is not a pay line: a money that is not a finite
    // amount of at least 0 with at most two decimals, or money taken under an unknown pay type.
    static bool payMoneyValid(const QJsonObject &pay);
    // False when a line of online money names no transaction the payment service confirmed: an
    // aggregate line without "is_online_pay" 1 and its "online_id" (the scan check then holds that
    // transaction to the order, its amount and one booking), or a fixed-code line (聚合固码, money
    // the cashier books by hand as 微信 by hand) that claims a transaction.
    static bool onlineLinesNamed(const QJsonObject &pay);
    // Why order `orderId` is not settled now: a payment by code of it still in progress, or one
    // paid whose transaction the pay lines do not carry (a type-5 line, "is_online_pay" 1,
    // "online_id" its transaction), or a transaction the lines carry that is not this order's
    // paid payment of what they book (`onlinePaymentRefusal`). Nothing when the settlement may go on.
    static std::optional<QJsonObject> scanPaymentRefusal(qint64 orderId, const QJsonObject &pay);
    // A refusal unless the payment service's `transaction` is paid (8), pays `orderId` and paid
    // `amount` to the cent: what a settlement booking it as taken online must hold.
    static std::optional<QJsonObject> onlinePaymentRefusal(qint64 orderId, qint64 transaction, double amount);
    // A payment by code of a parked bill (a table's bill parked, or an assistant bill) asks for what
    // the bill still owes as counted here with the erase, discount and other lines of the request it
    // is to be completed with (`scan`'s "data"), never for an amount of the page's own: a refusal
    // when "amount" or the request's payment-code lines differ from it. Nothing for other orders.
    std::optional<QJsonObject> parkedScanAmountRefusal(const QJsonObject &scan);
    // Lines paying more than `due`: the excess is change when the cash lines cover it, and they
    // are lowered to what was due (the change is not takings). The change, or nothing when the
    // excess is not cash.
    std::optional<double> bookCashChange(QJsonObject &pay, double due);

    // Settles (credit 0) or parks (credit 1) the bill of table `id` (lookup 1) or of billing
    // record `id` (lookup 0). All of it runs in a savepoint of the caller's transaction: a write
    // that fails undoes the whole checkout and answers 400.
    QJsonObject newEnd(QString time, int id, QString operatorName, QJsonObject pay, int credit,
        double erase_price, QJsonObject coupon, int entire_id, double entire_discount, QString message,
        int lookup, int pending, QString order_id, int is_free, int cloudMemberAlreadySubBalance);
    BillingSnapshot loadBillingSnapshot(int id, int lookup);
    QJsonObject requestChainStoreDeduction(const BillingSnapshot &info, const CheckoutContext &context);
    // One entry of a chain-store deduction list: card `memberId` of venue `originStadium` pays
    // `amount` there. The home venue applies it to its own current balance, and only while that
    // balance still covers it; "total" is this venue's copy of the balance, for the record.
    static QJsonObject chainDeductionEntry(int memberId, int originStadium, double amount);
    // The deduction list's entries ("0", "1", …) of the cards of other venues the bill charges.
    static QJsonObject chainDeductionList(const CheckoutContext &context);
    // Whether the shares `cards` give cards of other venues (each entry's amount under
    // `amountKey`, its home venue under `venueKey`, "member_id") differ, to the cent per home
    // venue and card, from what the home venues were asked for: the list kept under
    // "chainDeduction" in `recorded`, the data of the order's deduction row. A row kept without
    // a list differs in nothing.
    static bool chainDeductionDiffers(
        const QString &recorded, const QJsonObject &cards, const char *amountKey, const char *venueKey);
    static const QString &chainDeductionChangedText();
    QJsonObject buildTableCheckoutReply(const BillingSnapshot &info, const CheckoutContext &context,
        QString time, double paid, double erasePrice, double couponAmount);

    // Record updates of a settlement; each answers false when a statement failed.
    QJsonObject collectBillSummary(QString id);
    bool mergeBillingRecords(const BillingSnapshot &info, const QJsonObject &summary);
    bool markBillPaid(const QJsonObject &summary, QString time);
    // The order id; 0 when the order row was not written.
    int updateOrderStatus(const BillingSnapshot &info, const QJsonObject &result, const CheckoutContext &context,
        QString time, QString operatorName, QString message, double paid, double erasePrice,
        double entireDiscount, int isFree, int pending, const QJsonObject &summary);
    // The income row of a paid order; `job` the shift it was paid in when that was handed over.
    // `*written` its id, 0 when every amount was nothing.
    bool insertIncomeRow(
        int orderId, const CheckoutContext &context, QString time, qint64 job = 0, qint64 *written = nullptr);
    bool insertEraseRow(int orderId, const CheckoutContext &context, QString time);
    QString otherOrderIds(QString billingIds, int orderId);
    bool addEraseToStatement(double eraseApplied, QString time);
    bool updateBillingRecord(const BillingSnapshot &info, int orderId, QString time, QString operatorName,
        QString message, double erasePrice, double paid, double roundAmount);

    // Parking: the reply, status 200 once written; *stored false when a write failed.
    QJsonObject parkBill(const BillingSnapshot &info, QString time, QString operatorName, QString timer,
        QString message, const QJsonObject &result, const QJsonObject &summary, QJsonObject reply,
        bool *stored);
    bool finishParkedAssistants(QString billingIds, int type);

    // Card deductions of the plan; false when a card could not be charged (no row changed: gone,
    // inactive, or no longer covering its share). *total: what stored balances paid.
    bool processCardDeductions(
        const BillingSnapshot &info, const CheckoutContext &context, QString time, double *total);
    bool processTimesCardDeduction(const BillingSnapshot &info, const CheckoutCardDetail &card);
    bool processHourCardDeduction(const BillingSnapshot &info, const CheckoutCardDetail &card);
    bool processTermCardDeduction(const BillingSnapshot &info, const CheckoutCardDetail &card, QString time);
    bool processMemberIntegralRecord(const BillingSnapshot &info, const CheckoutCardDetail &card, QString time);

    // Coupons, payment rows, assistants and purchases of a settlement.
    bool processCoupons(QJsonObject coupon, int isFree, int billingId, QString time, QJsonObject result,
        double *total);
    bool insertCheckoutPayRecords(QJsonObject pay, int billingId, int userId, int isFree);
    bool processAssistantRecords(QString billingRecordIds, int recordType, QString payTime, QJsonObject data);
    bool processCommodityInventory(
        int orderId, const BillingSnapshot &info, const QList<CheckoutCard> &cards, QJsonObject result);

    // Notices of a settlement.
    void logCheckoutOperation(const BillingSnapshot &info, const CheckoutContext &context,
        double storedBalanceTotal, QString time);
    void sendConsumeMessage(int orderId, QString poolTableId, int cardKind, int seconds, double amount,
        QString cardName, QString expenseTime, int isCloud);
    // The spoken summary; empty when payments are not voiced.
    QString speakCheckout(const BillingSnapshot &info, const CheckoutContext &context);
    QString speechTotalText(const BillingSnapshot &info, const CheckoutContext &context);
    QString speechCardText(const BillingSnapshot &info, const CheckoutContext &context);
    QString speechPaymentText(const BillingSnapshot &info, const CheckoutContext &context);

    // ---- Paying an order ----

    // Pays an order: a commodity order (type 2) completely, a table order (type 1) only its
    // payment rows. One transaction (a savepoint inside a caller's); 200 "支付成功" once stored.
    // `paid`, when given, receives the money its pay lines took (not what cards, an erase or a
    // free order covered); `repeated`, whether it was a repeat of a payment made before under
    // the same number, answered as the first and booking nothing.
    QJsonObject payTheBill(QJsonObject request, double *paid = nullptr, bool *repeated = nullptr);
    // A goods order's payment sent again under its own number (a terminal's order number, the
    // page's request number), on every road that pays the order: the first payment's reply,
    // change included; a refusal when the number paid other money or is no number; nothing when
    // it is no repeat. `number`, when given, receives the number read.
    static std::optional<QJsonObject> repeatedGoodsPayment(
        const QJsonObject &request, qint64 orderId, QString *number = nullptr);

    // ---- Bills of assistants booked alone (order type 6) ----

    // Sells and settles such a bill in one request: order, payment rows, assistant records, the
    // bound local member's card and points. One transaction (a savepoint inside a caller's);
    // 200 "支付成功" once stored, notices after the commit.
    QJsonObject payAssistantBill(QJsonObject value);
    // Pays a parked one: checks the payments against calculateAssistantOrder, then records them,
    // marks the records paid with the erase shared out, closes the order, settles the
    // commissions and charges the bound cards. One transaction as above.
    QJsonObject assistantPendingPay(QJsonObject request);
    // What a parked assistant order still costs ({"id", "erase_price"}) and how its bound cards
    // pay it, in their order.
    QJsonObject calculateAssistantOrder(QJsonObject request);
    QJsonObject buildCardPayEntry(BillingMemberCard card, double cardPay, double giveCardPay);
    // The payments of a bill as spoken: "现金支付30元，" … per pay type of its payRecord rows.
    static QString spokenPayments(qint64 billingRecordId, int type);
    // When payments are voiced: "<what>一共<total>元，<payments><cards>" is spoken once the
    // payment is stored. `total` as the caller speaks amounts.
    static void speakPayment(const QString &what, const QString &total, const QString &payments,
        const QString &cards);

    // ---- Lookups and older variants kept in the interface; no operation calls them ----

    QSqlQuery execQuery(const QString &sql);
    int queryInt(const QString &sql);
    QVariant queryValue(const QString &sql, const QString &column);

    // Card-pay rules of a charge setting: the snapshot row of settingId, or without one the live row.
    bool serveCostAllowsBalanceDeduct(int id, int settingId);
    bool chargeSettingMemberCardDeduct(int id, int settingId);
    bool chargeSettingMemberCardDiscount(int id, int settingId);

    bool hourCardCanPayCommodity(int cardId);
    QString bindingCardName(const CheckoutBinding &binding);
    double bindingCardBalance(const CheckoutBinding &binding);
    double bindingPlayDiscount(const CheckoutBinding &binding);
    CheckoutCard loadOrderMemberCard(const OrderInfo &order);
    int timesCardDeductTimes(CheckoutCardDetail &detail);
    double chargeRulePrice(int ruleId);
    QString hourCardLabel(const HourCardRecord &card);
    double cardCommodityLimit(const CardLimitRecord &card);
    double cardFeeLimit(int cardId, const QString &feeType);
    static QString cardKindName(int kind);
    static int cardKindFromName(const QString &name);

    double interiorCommodityTotal(int orderId);
    // (total, the part member cards may not pay) at member prices.
    QPair<double, double> memberCommodityTotals(int orderId);
    double listCommodityTotal(int orderId);
    QJsonObject storedValuePayment(double total, double balance, const QJsonObject &request);
    double remainingToPay(const CheckoutContext &context, double table, double comm, double serve,
        double assistant, double superAssistant, double lease, double discount, double paid);
    double discountTotalOf(double tableOriginal, double tableActual, double serveOriginal, double serveActual,
        double coupon, double cardDiscount);
    double addDiscountSaving(double &total, double amount, double rate);

    CheckoutContext contextFromCardDeductions(
        const QList<CheckoutBinding> &bindings, const QJsonObject &json);
    QJsonObject buildLegacyCheckoutResult(const CheckoutContext &context, double orderTotal,
        double discountTotal, double alreadyPaid, double coupon, double tableFee, double commodities,
        double serve, double serveOriginal, double assistant, double assistantOriginal, double superAssistant,
        double superAssistantOriginal, double lease, double leaseOriginal, double originalPrice,
        const QString &billingIds, int isQuota, double quotaSum);
    QJsonObject spreadEraseToJson(double erase, double &table, double &comm, double &serve, double &assistant,
        double &superAssistant, double &lease, double stillPay, QJsonObject &erased, QJsonObject &left);
    CheckoutContext compositionFromJson(const QJsonObject &json);
    void applyEntireDiscountToRecords(const QString &billingIds, double discount);
    QJsonObject buildChainStoreDeductionReply(const QList<CheckoutBinding> &bindings,
        const CheckoutContext &context, double totalDeduction, QJsonObject reply);
    double applyRounding(CheckoutContext &context, int isFree, double ignored, double &receivable);
    void takeFromCardRecord(
        double &first, double &second, double &firstTotal, double &secondTotal, CardChargeRecord &card);
    // Older steps of the loading, the erase and the card plans.
    QList<CheckoutCard> loadBindingCards(const QList<CheckoutBinding> &bindings, QString time, bool skip);
    void applyCappedErase(CheckoutContext &context, int isFree, double erase);
    void applyCappedEraseByFeeKind(
        CheckoutContext &context, int isFree, double &erase, double &eraseTotal, double overpay);
    void mergeCardPlan(CheckoutContext &result, const CheckoutContext &partial);
    int termCardDeductSeconds(CheckoutCardDetail &detail);
    double deductOneBalance(double balance, double amount, double discount, CardDeductTotals &totals);
    void processCardDeduct(
        double &principal, double &gift, double amount, double discount, CardDeductTotals &totals);
    QJsonObject buildCheckoutReply(const BillingSnapshot &info, const CheckoutContext &context,
        double tableFee, double commodities, double serve, double assistant, double total, double paid,
        double erase, double coupon, double discount, const QString &time);

    // The balance-card plan and its one-kind step (the kernel's), and older plans by card kind.
    CheckoutContext planBalanceCard(const CheckoutCard &card, const FeeAmounts &open,
        const CardPayRules &rules, bool lastCard, bool &commoditySavingCounted);
    void deductFromBalances(double &principal, double &gift, double &amount, double &openTotal,
        double discount, CheckoutCardDetail &detail, double &paidOfKind);
    CheckoutContext planStoredValueCard(
        const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules, bool lastCard);
    CheckoutContext planTableFeeCard(
        const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules, bool lastCard);
    CheckoutContext planDiscountCard(
        const CheckoutCard &card, const FeeAmounts &open, const CardPayRules &rules);
    // Hours of an hour card priced at `pricePerHour`, gift hours first: the detail's give_card_pay
    // and card_pay get the hours used; `amount` is lowered by what they cover, which is answered.
    double deductHourCardHours(CheckoutCardDetail &detail, double giftHours, double boughtHours,
        double pricePerHour, double &amount);

    static bool passCheck1();
    static bool passCheck2();

signals:
    void checkoutCompleted(int orderId, bool success, QString message);
    void checkoutError(int orderId, QString error);
    void paymentCalculated(int orderId, double totalAmount, double discountAmount, double payableAmount);

private:
    explicit CheckoutMgr(QObject *parent = nullptr);

    // One card of an order payment's "member" entries charged through MemberCardMgr; false when
    // the card could not be charged (unknown, inactive, short of money, a write failed).
    bool chargeOrderCard(
        int orderId, const QJsonObject &entry, int points, QString &spoken, const CardBooking &booking = {});

    // The steps of payTheBill (CheckoutMgr_orderPay.cpp), on the request as read.
    struct OrderPayment;
    std::optional<QJsonObject> readOrderPayment(QJsonObject request, OrderPayment *p);
    bool bookOrderPayLines(OrderPayment &p);
    bool recordGoodsBuyer(const OrderPayment &p);
    bool bookGoodsTotal(OrderPayment &p);
    bool chargeGoodsCards(OrderPayment &p);
    bool markGoodsPaid(const OrderPayment &p);
    bool announceGoodsPayment(const OrderPayment &p);

    // A card with its kind, balance, status, end time and table-fee rate (and its seconds and
    // hours `withUnits`); a card of another venue of the chain when originStadium >= 1. False
    // when no active card has that id.
    bool loadShortCard(int memberId, int originStadium, bool withUnits, CheckoutCard &card);
    // A whole-number column of a card (of another venue of the chain when isCloud); 0 when unread.
    int memberCardNumber(const QString &column, int memberId, int originStadium, bool isCloud);

    // A time card's plan once its use of the table fee is known.
    CheckoutContext planTimeCardOfKind(const CheckoutCard &card, const FeeAmounts &open,
        const CardPayRules &rules, double tablePrice, const QJsonObject &settingRows,
        const QJsonObject &chargeRules, int settingId);
    // Commodity and super-assistant orders share everything after their plan.
    QJsonObject finishOrderPrice(CheckoutContext &context, const CheckoutFeeSummary &fees, bool hasMembers,
        double originalTotal, double erase, double tendered, int isFree, int orderId);

    // The calls into the billing engine and the coupon records.
    void repriceForCheckout(int billingId, double entireDiscount, bool hasEntireDiscount);
    QPair<QJsonObject, QJsonObject> chargeSettingAndRules(int chargeId, int settingId);
    QList<CouponDeduct> loadCoupons(const QString &billingIds, int orderId, CouponKinds priced);
    void storeCoupons(QList<CouponDeduct> &coupons);

    QCache<QString, QJsonObject> m_firstCache;
    QCache<QString, QJsonObject> m_secondCache;
};
