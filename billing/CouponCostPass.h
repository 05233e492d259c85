#pragma once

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

// A charge setting's rows (keyed "0", …) and its rules, the rule hours normalised.
struct ChargeRules
{
    QJsonObject rules;
    QJsonObject setting;
};

// settingId below 1: the live setting of chargeId; otherwise the snapshot settingId alone.
ChargeRules loadChargeRules(int chargeId, int settingId);
// 25 and up lose a day, 24 becomes 0 (in place).
void normalizeRuleHours(QJsonObject &rules);
// Seconds from start to end (now when empty) less the pauses; a paused record also counts the
// time since lastPriced (start when empty) as paused.
qint64 billableSeconds(
    const QString &start, const QString &end, const QString &lastPriced, bool paused, qint64 pauseSeconds);
// Writes origin_billing_price: the record's own elapsed time priced under its own charge setting,
// with no member price, discount or coupon.
void updateOriginBillingPrice(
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
};

// Re-prices the records named in allids (ids joined by ","); ids that are not whole numbers are
// refused and nothing is priced.
Outcome run(const QString &allids, double couponAmount, const CouponPassHooks &hooks);

} // namespace CouponCostPass
