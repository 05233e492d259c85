/*
 * Prices a record at its list price and answers small questions about rule hours. Elapsed seconds
 * less pauses are rounded to chargeable minutes, priced under the charge setting's rules and
 * rounded to cents. The result is either handed back, as re-pricing mode needs, or written
 * straight to the record. Both ways share one calculation, so they agree to the cent.
 */
#include "billing/pass/CouponCostPass.h"
#include "billing/pass/CouponCostPass_values.h"

#include "billing/pass/Billing.h"
#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/RuleHours.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>

void CouponCostPass::normalizeRuleHours(QJsonObject &rules)
{
    RuleHours::normalizeRuleHours(rules);
}

qint64 CouponCostPass::billableSeconds(
    const QString &start, const QString &end, const QString &lastPriced, bool paused, qint64 pauseSeconds)
{
    // Read once, so an open record's end and its running pause are measured at the same instant.
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString until = end.isEmpty() ? now : end;
    const QString priced = lastPriced.isEmpty() ? start : lastPriced;
    // For an open record the running pause cancels the time since it was last priced: start 10:00,
    // priced 10:30, now 10:45 gives 2700 - 900 = 1800 seconds.
    if (paused)
        pauseSeconds += secondsOf(now) - secondsOf(priced);
    return secondsOf(until) - secondsOf(start) - pauseSeconds;
}

bool CouponCostPass::updateOriginBillingPrice(
    int chargeId, int settingId, qint64 seconds, const QString &start, const QString &now, qint64 billingId)
{
    return writeOriginBillingPrice(
        tables::chargeSnapshot::charge(chargeId, settingId), seconds, start, now, billingId);
}

bool CouponCostPass::writeOriginBillingPrice(
    const ChargeRules &charge, qint64 seconds, const QString &start, const QString &now, qint64 billingId)
{
    const double price = originBillingPrice(charge, seconds, start, now, billingId, nullptr);
    // Two fixed decimals: a list price of 12345.67 must not be stored as 12345.7.
    return Write::run(QStringLiteral("update billingRecord set origin_billing_price = ") + Money::fixed(price)
            + QStringLiteral(" where id = ") + QString::number(billingId) + QStringLiteral(";"),
        Mirror::None, "Initialize::CalculateCostCoupon", __LINE__);
}

double CouponCostPass::originBillingPrice(const ChargeRules &charge, qint64 seconds, const QString &start,
    const QString &now, qint64 billingId, qint64 *coveredSeconds)
{
    // Rounding must come first, as the hours and minutes priced below are split from its result:
    // 135 minutes go in as 2 and 15.
    BillingDuration duration;
    duration.seconds = static_cast<int>(seconds);
    BillableTime::round(duration,
        static_cast<int>(RowValue::whole(
            charge.setting.value(QStringLiteral("0")).toObject().value(QStringLiteral("starting_time")))));

    QJsonObject sections; // the list price keeps no sections
    Bill::Billing billing;
    billing.holdSeconds(coveredSeconds);
    const double fee = billing.site(charge.setting, charge.rules, duration.minutes / 60,
        duration.minutes % 60, start, now, QString::number(billingId), duration.seconds, 0, sections, 0);
    return Money::cents(fee, Money::Rounding::Binary);
}

QString CouponCostPass::formatRuleHour(const QString &hour)
{
    // Pads by length alone, without a range check: "24" gives "24:00".
    return (hour.size() == 1 ? QStringLiteral("0") + hour : hour) + QStringLiteral(":00");
}

QJsonObject CouponCostPass::findRuleSegment(const QTime &t, const QList<QPair<QTime, QTime>> &segments)
{
    for (const auto &segment : segments) {
        const QTime &from = segment.first;
        const QTime &to = segment.second;
        // The end is exclusive, so touching segments never share an instant: 22:00 to 02:00 holds
        // 23:30 and 01:59 but not 02:00. Equal ends hold nothing.
        const bool holds = to < from ? (t >= from || t < to) : (from <= t && t < to);
        if (holds)
            return { { QStringLiteral("start"), from.toString(TimeText::kTimeOfDay) },
                { QStringLiteral("end"), to.toString(TimeText::kTimeOfDay) } };
    }
    return {};
}
