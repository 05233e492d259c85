#pragma once

#include "billing/pass/CouponCostPass.h"
#include "billing/kernel/BillingRecordType.h"
#include "db/Write.h"

#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QSet>
#include <QSqlQuery>
#include <QString>

#include <limits>

// The working values of the coupon-aware pass, shared by its stages (one file per stage).
namespace CouponCostPass {

// A NULL column in the rows the pass keeps.
constexpr qint64 kNull = std::numeric_limits<qint64>::min();

// One billingRecord row as the pass reads it, with its table, table type, purchases and member
// rows joined in: every row of a group is read before the first is priced.
struct RecordRow
{
    qint64 id = 0;
    int type = 0;
    QString start, end, timer, billingTime;
    qint64 stopBillingSecond = 0, serveSecond = 0;
    int chargeId = 0, settingId = 0;
    qint64 number = 0;
    QString poolNumber;
    qint64 memberId = 0;
    int memberType = 0;
    qint64 userCloudId = 0, userMemberCloudId = 0, originStadium = 0;
    qint64 memberTime = 0, setMealInOut = 0, setMealSecond = 0;
    int autoEntireId = 0;
    qint64 way = 0;
    int wayType = 0;
    qint64 waySecond = 0;
    double originalPrice = 0, siteUseFee = 0, price = 0; // as the bill stored them
    int isPay = 0;
    // What a move chain is walked by, as stored; NULL reads as kNull, equal to no value.
    struct Links
    {
        qint64 type = 0, exchangeId = 0, isCharging = 0, chargeId = 0, setMealInOut = 0;
    } links;

    // poolTable and poolTableType
    int tableIsDiscount = 0;
    double tableDiscount = 0;
    qint64 poolTableTypeId = 0;
    int isVirtual = 0;
    bool hasTableType = false;
    int typeIsDiscount = 0;
    double typeDiscount = 0;

    // purchases: what a member card may pay, and the rest
    double cardPayableBuy = 0, otherBuy = 0;

    // member rows: the venue's own, then the chain's
    struct Member
    {
        bool found = false;
        int kind = 0;
        qint64 second = 0;
        qint64 levelId = 0;
        double balance = 0;
        bool levelFound = false;
        QJsonObject level; // play/serve statuses and discounts, with their zero-balance twins
    };
    Member local, chain;
};

// The working values of one record, fresh for every record.
struct Work
{
    QString nowText;
    qint64 nowSeconds = 0;
    QString day;
    QString lastPriced;
    QString pricingStart;
    qint64 billed = 0;
    qint64 billedMinutes = 0; // the minutes the table fee was priced for

    int tableFlag = 0;
    double tableFactor = 0;
    int typeFlag = 0;
    double typeFactor = 0;
    int discountSource = 0;
    double discountFactor = 1.0;

    int cardKind = 0;
    qint64 allowance = 0;
    QString allowanceKey; // which member row the allowance came from
    qint64 levelId = 0;
    double playFactor = 1.0;
    double serveFactor = 1.0;

    int cardDiscountFlag = 0;
    int setMealCardDiscount = 0;
    QString relatedIds;
    bool quota = false;

    QString pausePrefix;
    QJsonObject sections;
    double appliedFactor = 1.0;

    // The re-pricing writes the record's row once: its list price and the seconds its fee
    // covers (kNull: none) wait for the figures' statement.
    double originPrice = 0;
    qint64 coveredSeconds = kNull;
};

// What the pass reads once: charge settings with their rules, service cost rows and member-level
// prices. A run keeps its own, or shares the one of a SharedReads in scope.
struct Reads
{
    QHash<QString, ChargeRules> charges; // by "charge_id/setting_id"
    QHash<QString, QJsonObject> serveRows;
    QHash<QString, QJsonObject> levelPrices; // by "level/set/setting/rule"
    // The records of the groups about to be re-priced, read in one statement (SharedReads::
    // readRecords): each by id with its place in the pass's order. A group holding a record not
    // read there, or one a run has priced since, reads its rows again.
    QHash<qint64, QPair<int, RecordRow>> records;
    QSet<qint64> requested;
    QSet<qint64> priced;
};

// What lasts for one run of the pass: its hooks, its mode and what it has read once.
struct Run
{
    CouponPassHooks hooks;
    bool repricing = false; // g_nRecalcMode not 0: the start-up re-pricing
    Reads *reads = nullptr;
    bool failed = false; // a statement of the run was not stored
    // The group's rows as read before the first was priced. The re-pricing walks move chains
    // in them: a group holds every record moved into one of its records, and the re-pricing
    // writes none of the columns a chain is walked by.
    const QList<RecordRow> *group = nullptr;

    ChargeRules charge(int chargeId, int settingId); // read once
    // Write::run under the pass's name; a failure is kept in `failed`.
    bool write(const Write::Statement &statement, Mirror mirror, int line);
};

// Stages, in the order the pass runs them for a record.
void readContext(Run &run, const RecordRow &row, Work &work);
// False when a timed end settled the session: the record is done for this pass.
bool billedDuration(Run &run, const RecordRow &row, Work &work);
// The table fee before the coupon (charge setting, minutes, member prices, pricing path).
double tableFee(Run &run, const RecordRow &row, Work &work);
// Table or table-type discount and whole-bill discount on the fee after the coupon; writes the
// discount source outside re-pricing mode.
double applyDiscounts(Run &run, const RecordRow &row, Work &work, double fee);
// The member's play factor and the chain VIP factor.
double applyMemberFactors(const RecordRow &row, Work &work, double fee);
// The priced segments with the applied factor (outside re-pricing mode).
void storeSections(Run &run, const RecordRow &row, Work &work);

// Writes origin_billing_price from charge rules already read; false when it was not stored.
bool writeOriginBillingPrice(
    const ChargeRules &charge, qint64 seconds, const QString &start, const QString &now, qint64 billingId);
// The list price alone, rounded to cents; the covered seconds go to *coveredSeconds when given,
// else to the record's row.
double originBillingPrice(const ChargeRules &charge, qint64 seconds, const QString &start, const QString &now,
    qint64 billingId, qint64 *coveredSeconds);

// A record is closed once it is paid, or its own time is over: checked out, moved on, merged
// or split.
bool isClosed(const RecordRow &row);
qint64 secondsOf(const QString &text);
extern const char *const kFunction;

} // namespace CouponCostPass
