/*
 * Settles a divided-time bill with member cards: the arithmetic is handed to DividedCards, while
 * the settings, the cutting of the period and the logging stay on this side. The fullest path cuts
 * the period once without a card and once for each card, prices each cut, lets
 * DividedCards::allocate spread the cards over the segments, then puts the time figures back on
 * the result. The other payment methods reach single steps of the same work. Where a step reports
 * its progress, it fills a trace list that is written to the verbose log once the step has
 * returned.
 */
#include "billing/pass/DividedTimeBillingMgr.h"

#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QDebug>

namespace {

// What was paid of the full cost as a two-decimal rate; 1 when there was no cost.
QString rateText(double actual, double full)
{
    // A full cost that does not exceed zero is answered before the division, so a free bill reads
    // 1.00; 30 paid of 40 reads 0.75.
    return Money::fixed(!Money::exceeds(full, 0, Money::Precision::Intermediate) ? 1.0 : actual / full, 2);
}

QString totalsLine(const DividedTimePaymentSolution &s, int decimals)
{
    return QStringLiteral("总计计算: 原价=%1元, 实付=%2元, 折扣率=%3, 现金支付=%4元")
        .arg(Money::fixed(s.totalFullCost, decimals), Money::fixed(s.totalActualCost, decimals),
            rateText(s.totalActualCost, s.totalFullCost), Money::fixed(s.cashPayment, decimals));
}

} // namespace

// Builds the options that the card calculations here share. The discount flag comes from row "0"
// of the setting, and decimals and tolerance come from the manager, so rounding and balance checks
// follow one configuration. segmentCardCost overwrites the context afterwards.
DividedCards::Options DividedTimeBillingMgr::cardOptions(
    const QJsonObject &setting, int kind, double priceFactor) const
{
    DividedCards::Options o;
    o.kind = kind;
    o.memberCardDiscount = static_cast<int>(RowValue::whole(
        setting.value(QStringLiteral("0")).toObject().value(QStringLiteral("member_card_discount"))));
    // The table discount carries no fixed-member-price or set-meal factor here: the card prices
    // stand as they are.
    o.context = 1.0;
    o.priceFactor = priceFactor;
    o.decimals = m_decimalPlaces;
    o.tolerance = m_balanceTolerance;
    return o;
}

// Returns an empty solution when the period cannot be cut, and does so before a card or the coupon
// credit is touched. The table discount has no name here and plays no part.
DividedTimePaymentSolution DividedTimeBillingMgr::allocateCardsOverSegments(const QDateTime &start,
    const QDateTime &end, QList<BillingMemberCard> &cards, TableDiscount &, const QJsonObject &rules,
    const QJsonObject &setting, int settingSnapshotId, const QList<TimePauseByDivided> &pauses, int kind,
    int hours, double priceFactor, double &couponCredit)
{
    // Collects the billed and paused seconds of the cut made without a card; the payment result
    // itself comes later from the allocation.
    DividedTimePaymentSolution solution;
    QList<DividedTimeSegment> segments = splitTimeSegments(
        start, end, rules, setting, BillingMemberCard {}, settingSnapshotId, pauses, solution, priceFactor);
    if (segments.isEmpty()) {
        qCritical().noquote() << m_logPrefix << "时间段切分失败";
        return {};
    }
    // The segments at the bill's prices, all of them still to pay.
    DividedCards::prepareSegments(segments, segmentBill(segments, setting, solution.billedSeconds));

    QList<QList<DividedTimeSegment>> cardSegments;
    for (BillingMemberCard &card : cards) {
        // Must come before the split, which reads card.second to mark the covered time. For this
        // card type the caller's hours replace what the card held: 2 hours become 7200 seconds.
        if (card.member_type == 3)
            card.second = hours * 3600;
        // Each card's cut reports its own time totals, so they go to a throwaway solution and
        // leave those of the first cut alone.
        DividedTimePaymentSolution scratch;
        QList<DividedTimeSegment> own = splitTimeSegments(
            start, end, rules, setting, card, settingSnapshotId, pauses, scratch, priceFactor);
        DividedCards::prepareSegments(own, segmentBill(own, setting, scratch.billedSeconds));
        // Appended even when the card's cut came back empty, so that cardSegments keeps one list
        // per card in the order of cards.
        cardSegments << own;
    }
    QStringList trace;
    DividedTimePaymentSolution result = DividedCards::allocate(
        segments, cards, cardSegments, cardOptions(setting, kind, priceFactor), couponCredit, &trace);
    for (const QString &line : trace)
        logVerbose(line);
    // A remainder within the balance tolerance counts as rounding and is not logged as cash.
    if (result.cashPayment > m_balanceTolerance)
        logVerbose(
            QStringLiteral("现金支付总计: %1元").arg(Money::fixed(result.cashPayment, m_decimalPlaces)));
    logVerbose(totalsLine(result, m_decimalPlaces));
    // The allocation returns a new object, so the time figures are carried over from the first
    // cut. orderSeconds is the plain span from start to end, pauses included.
    result.pausedSeconds = solution.pausedSeconds;
    result.billedSeconds = solution.billedSeconds;
    result.orderSeconds = static_cast<int>(secondsBetween(start, end));
    return result;
}

// Pays with one card over segments that are already prepared. The segments and the coupon credit
// go in by reference, so the caller sees what this card changed before it calls for the next one.
DividedCardPayment DividedTimeBillingMgr::payCardOverSegments(BillingMemberCard &card,
    QList<DividedTimeSegment> &segments, TableDiscount &, int position,
    const QList<DividedTimeSegment> &cardSegments, bool isLastCard, const QJsonObject &setting, int, int kind,
    double priceFactor, double &couponCredit)
{
    QStringList trace;
    const DividedCardPayment payment = DividedCards::payCard(card, segments, position, cardSegments,
        isLastCard, cardOptions(setting, kind, priceFactor), couponCredit, &trace);
    for (const QString &line : trace)
        logVerbose(line);
    return payment;
}

// Prices one segment for a card, with the kind fixed to a table session. The caller's context
// factor takes the place of the 1.0 that cardOptions sets.
QPair<double, double> DividedTimeBillingMgr::segmentCardCost(const DividedTimeSegment &k, double rate,
    double contextFactor, int seconds, const QJsonObject &setting, int, int &extra, double priceFactor,
    double &couponCredit)
{
    DividedCards::Options o = cardOptions(setting, DividedTableSession, priceFactor);
    o.context = contextFactor;
    // Cleared first, so that a value left from the caller's previous segment does not carry over.
    extra = 0;
    return DividedCards::segmentCardCost(k, rate, seconds, o, extra, couponCredit);
}

QPair<double, double> DividedTimeBillingMgr::payHourCardSegment(
    const DividedTimeSegment &segment, double rate, int seconds, DividedCardPayment &payment, int hours)
{
    QStringList trace;
    const auto result = DividedCards::payHourCardSegment(segment, rate, seconds, payment, hours, &trace);
    for (const QString &line : trace)
        logVerbose(line);
    return result;
}

double DividedTimeBillingMgr::computeCashPayment(QList<DividedTimeSegment> &segments, double &couponCredit)
{
    const double cash = DividedCards::computeCashPayment(segments, couponCredit);
    if (cash > m_balanceTolerance)
        logVerbose(QStringLiteral("现金支付总计: %1元").arg(Money::fixed(cash, m_decimalPlaces)));
    return cash;
}

// The totals have to be filled in before the log line, which reads them from the solution.
void DividedTimeBillingMgr::computeSolutionTotals(
    DividedTimePaymentSolution &solution, const QList<DividedTimeSegment> &segments)
{
    DividedCards::computeSolutionTotals(solution, segments);
    logVerbose(totalsLine(solution, m_decimalPlaces));
}

// An empty failure text means the solution passed. Any other text gives false, and the critical
// flag decides only whether it is logged as an error or a warning.
bool DividedTimeBillingMgr::validateSolution(
    const DividedTimePaymentSolution &solution, const QDateTime &start, const QDateTime &end)
{
    bool critical = false;
    const QString failure = DividedCards::validate(
        solution, secondsBetween(start, end), m_balanceTolerance, m_decimalPlaces, &critical);
    if (failure.isEmpty())
        return true;
    if (critical)
        logError(failure);
    else
        logWarning(failure);
    return false;
}

void DividedTimeBillingMgr::printCalculationDetails(const QString &title, const DividedTimePaymentSolution &s)
{
    // Leaves before any text is built; the lambda below can then write to the log without testing
    // the flag again.
    if (!m_verboseLogging)
        return;
    const auto line = [this](const QString &text) { qCDebug(passLog).noquote() << m_logPrefix << text; };
    line(QStringLiteral("========== 计算详情 [%1] ==========").arg(title));
    line(QStringLiteral("总原价: %1元").arg(Money::fixed(s.totalFullCost, m_decimalPlaces)));
    line(QStringLiteral("总实付: %1元").arg(Money::fixed(s.totalActualCost, m_decimalPlaces)));
    line(QStringLiteral("现金支付: %1元").arg(Money::fixed(s.cashPayment, m_decimalPlaces)));
    line(QStringLiteral("使用卡数: %1张").arg(s.cardPayments.size()));
    line(QStringLiteral("整体折扣率: %1").arg(rateText(s.totalActualCost, s.totalFullCost)));
    for (int n = 0; n < s.cardPayments.size(); ++n) {
        const DividedCardPayment &c = s.cardPayments[n];
        line(QStringLiteral("卡%1[ID:%2]: 支付%3元, 覆盖%4秒, 折扣率%5")
                 .arg(n + 1)
                 .arg(c.cardId)
                 .arg(Money::fixed(c.amountCharged, m_decimalPlaces))
                 .arg(c.secondsCovered)
                 .arg(rateText(c.amountCharged, c.fullValueBase)));
    }
    line(QStringLiteral("时间段详情:"));
    // Indexed by paymentStatus, so the order of the texts must follow the values 0, 1 and 2. A
    // status outside that range is caught below and shown as unknown instead of reading past the
    // list.
    const QStringList states { QStringLiteral("未支付"), QStringLiteral("部分支付"),
        QStringLiteral("全额支付") };
    for (const DividedTimeSegment &seg : s.segments)
        line(QStringLiteral("  时段%1: %2-%3, %4秒, 状态:%5")
                 .arg(seg.index)
                 .arg(seg.startTime.toString(TimeText::kHourMinute),
                     seg.endTime.toString(TimeText::kHourMinute))
                 .arg(seg.seconds)
                 .arg(seg.paymentStatus >= 0 && seg.paymentStatus <= 2 ? states[seg.paymentStatus]
                                                                       : QStringLiteral("未知状态")));
    line(QStringLiteral("========================================"));
}
