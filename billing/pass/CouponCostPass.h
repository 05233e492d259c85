#pragma once

#include "db/tables/chargeSnapshot.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

// What the coupon-aware pass needs of the timed ends, handed in by its caller.
struct CouponPassHooks
{
    // Carries out a session's timed end: (billing id, now text, seconds left) → the way_type it
    // acted on (3: the session was settled automatically). Empty: a due timed end is counted down
    // and its overrun accounted for, but no action is taken.
    std::function<int(const QString &id, const QString &time, int waySecond)> timedEnd;
    // Billing ids already reminded that their timed end is near, and charge settings already
    // reminded of a quota gap; shared with the timed ends. Null: reminders are not kept.
    QStringList *reminders = nullptr;
};

// The coupon-aware cost pass: re-prices the records of one bill group in a fixed order of record
// types and spreads one coupon amount over their table fees before the discounts. The start-up
// re-pricing of coupon bills runs it once per installation, in re-pricing mode (g_nRecalcMode
// not 0), inside its caller's transaction.
namespace CouponCostPass {

// A charge setting's rows (keyed "0", …) and its rules, the rule hours normalised: a session's
// live setting or its snapshot (db/tables/chargeSnapshot).
using ChargeRules = tables::chargeSnapshot::Charge;
// 25 and up lose a day, 24 becomes 0 (in place).
void normalizeRuleHours(QJsonObject &rules);
// Seconds from start to end (now when empty) less the pauses; a paused record also counts the
// time since lastPriced (start when empty) as paused.
qint64 billableSeconds(
    const QString &start, const QString &end, const QString &lastPriced, bool paused, qint64 pauseSeconds);
// Writes origin_billing_price: the record's own elapsed time priced under its own charge setting,
// with no member price, discount or coupon. False when it was not stored.
bool updateOriginBillingPrice(
    int chargeId, int settingId, qint64 seconds, const QString &start, const QString &now, qint64 billingId);
// "7" → "07:00", "12" → "12:00".
QString formatRuleHour(const QString &hour);
// The first segment holding t as {"start", "end"} ("HH:mm:ss"); a segment whose end is before its
// start runs past midnight. Empty when none holds it.
QJsonObject findRuleSegment(const QTime &t, const QList<QPair<QTime, QTime>> &segments);

// What a run did.
struct Outcome
{
    int priced = 0; // records whose cost statement was written
    double couponLeft = 0; // coupon money no base fee took (logged)
    bool stored = false; // the records were read and every statement of the run was stored
};

// Re-prices the records named in allids (ids joined by ","); ids that are not whole numbers are
// refused and nothing is priced. In re-pricing mode allids is a whole bill group, as
// Database::relatedBillingIds lists it: the moves a session went through are found among its rows.
//
// In re-pricing mode a closed record keeps the fees it was charged: its stored base fee and the
// discounts it stored, never today's card, level or discounts; only the coupon's share changes its
// table fee. An open record is priced as the periodic pass would, from its card's stored
// allowance, and only its cost figures are written: its last-priced time, pauses, countdown,
// billing start and card stay for the periodic pass.
Outcome run(const QString &allids, double couponAmount, const CouponPassHooks &hooks);

// While one is alive, every run of the pass on this thread reads charge settings, service cost
// rows and member-level prices once for all runs rather than once per run: for a caller that
// re-prices many bill groups in one go, during which those rows do not change.
class SharedReads
{
public:
    SharedReads();
    ~SharedReads();
    SharedReads(const SharedReads &) = delete;
    SharedReads &operator=(const SharedReads &) = delete;

    // Reads the records of every group about to be re-priced in one statement, for the runs to
    // take their rows from (nothing while no SharedReads is alive).
    static void readRecords(const QList<qint64> &ids);

private:
    bool m_owns = false; // an inner one leaves the outer one's reads alone
};

} // namespace CouponCostPass
