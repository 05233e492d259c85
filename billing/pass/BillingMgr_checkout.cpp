#include "billing/pass/BillingMgr.h"

#include "billing/pass/DividedTimeBillingMgr.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>

void BillingMgr::CalculateCostForCheckout(int billing_id, double entire_discount_factor, int calculate_all)
{
    // Inside the checkout's own work: no transaction, day change, push or signal of the pass, and
    // no timed session or booking paused or ended (nothing would send its notices after the
    // checkout).
    processTablePauseStatusSeparately();
    calculateBillingCost(billing_id, entire_discount_factor, PricingFor::Checkout, calculate_all);
}

double BillingMgr::calculateCardTableFee(int billing_id, BillingMemberCard &card, QJsonObject setting,
    QJsonObject rules, double given_amount, int extra)
{
    const QJsonObject record = loadBillingRecord(billing_id);
    int reference_seconds = 0;
    QString reference_text;
    referenceTime(record, reference_seconds, reference_text);

    // Priced up to the record's timer; a record without a readable one up to the reference moment.
    QDateTime at = TimeText::parse(record.value(QStringLiteral("timer")).toString());
    if (!at.isValid())
        at = QDateTime::fromSecsSinceEpoch(reference_seconds);
    const QString atText = at.toString(TimeText::kDateTime);

    if (card.member_type == 3)
        card.second = record.value(QStringLiteral("member_time")).toInt() * 3600;

    // Both ways answer given_amount less the table fee this card leaves to pay.
    const QJsonObject settingRow = setting.value(QStringLiteral("0")).toObject();
    if (settingRow.value(QStringLiteral("mode_id")).toInt() == 4) {
        const QDateTime start = TimeText::parse(record.value(QStringLiteral("start")).toString());
        return given_amount
            - DividedTimeBillingMgr::instance().calculateSegmentFeeLeft(
                start, at, card, rules, setting, billing_id, extra);
    }

    const PeriodCardDeduction deduction
        = calculatePeriodCardDeduction(record, card, static_cast<int>(at.toSecsSinceEpoch()), atText);
    const BillingDuration duration = calculateBillingDurationAtTimer(record, deduction);
    qCDebug(passLog).noquote() << "计算得到时长:" << duration.seconds << "秒";
    double fee = 0;
    if (duration.seconds > 0) {
        TableDiscount no_discount;
        QList<CouponDeduct> no_coupons;
        fee = calculateTableFee(record, duration, BillingMemberCard {}, no_discount, setting, rules, 1.0,
            deduction.deducted_seconds, no_coupons)
                  .first;
    }
    return given_amount - fee;
}
