#include "billing/kernel/DividedCards.h"

#include "billing/kernel/CardPayment.h"
#include "billing/kernel/Money.h"

#include <algorithm>
#include <cmath>

namespace {

void note(QStringList *trace, const QString &line)
{
    if (trace)
        *trace << line;
}

bool open(const DividedTimeSegment &s)
{
    return s.paymentStatus != 2 && s.paidSeconds < s.seconds;
}

QString money(double amount, int decimals)
{
    return Money::fixed(amount, decimals);
}

} // namespace

double DividedCards::cardRate(const BillingMemberCard &card, int kind, int memberCardDiscount)
{
    if (memberCardDiscount < 1)
        return 1.0;
    switch (kind) {
    case 0:
        return CardPayment::cardFeeDiscount(FeeKind::TableFee, card);
    case 1:
        return CardPayment::cardFeeDiscount(FeeKind::AssistantFee, card);
    case 2:
        return CardPayment::cardFeeDiscount(FeeKind::LeaseFee, card);
    default:
        return 1.0;
    }
}

void DividedCards::prepareSegments(QList<DividedTimeSegment> &segments, const QList<double> &bill)
{
    for (int i = 0; i < segments.size(); ++i) {
        DividedTimeSegment &s = segments[i];
        s.fullPrice = i < bill.size() ? bill[i] : 0.0;
        s.lastCardAmount = s.fullPrice;
        // The cards may pay what a card's stock of seconds has not already taken over.
        s.payableSeconds = std::max(0, s.seconds - s.coveredSeconds);
    }
}

QPair<double, double> DividedCards::segmentCardCost(
    const DividedTimeSegment &k, double rate, int seconds, const Options &o, double extra, double &credit)
{
    if (seconds <= 0)
        return { 0.0, 0.0 };
    double full
        = DividedSegments::blockPrice(k.sectionType, k.sectionChargeType, k.sectionTime, k.price, seconds);
    if (k.coveredSeconds > 0)
        seconds = k.seconds - k.coveredSeconds;
    double m = 0;
    if (seconds > 0) {
        m = DividedSegments::blockPrice(
            k.sectionType, k.sectionChargeType, k.sectionTime, k.memberPrice, seconds);
        const double taken = std::max(0.0, std::min(m, credit));
        credit -= taken;
        m -= taken;
    }
    const double charge
        = std::max(0.0, Money::roundScaled(m * o.priceFactor * o.context * rate + extra, o.decimals));
    full = std::max(0.0, Money::roundScaled(full, o.decimals));
    return { charge, full };
}

DividedCardPayment DividedCards::payCard(BillingMemberCard &card, QList<DividedTimeSegment> &segments, int p,
    const QList<DividedTimeSegment> &cardSegments, bool lastCard, const Options &o, double &credit,
    QStringList *trace)
{
    DividedCardPayment payment;
    payment.cardId = card.id;
    payment.balanceBefore = payment.balanceAfter = card.balance;
    const double r = cardRate(card, o.kind, o.memberCardDiscount);
    const auto cardSegment = [&](int i) -> const DividedTimeSegment & {
        return i < cardSegments.size() ? cardSegments[i] : segments[i];
    };
    const bool fromBalance = (o.kind == 0 && card.member_type != 6) || (o.kind == 1 && card.member_type == 1);

    if (!fromBalance) {
        // A discount card (or a card that only discounts this kind) marks the segments at its price.
        for (int i = p; i < segments.size(); ++i) {
            DividedTimeSegment &seg = segments[i];
            if (!open(seg))
                continue;
            const int s = seg.payableSeconds - seg.paidSeconds;
            if (s <= 0)
                continue;
            const auto cost = segmentCardCost(cardSegment(i), r, s, o, 0, credit);
            payment.fullValue += cost.second;
            payment.amountCharged += cost.first;
            payment.balanceUsed = 0;
            payment.paidSegments << qMakePair(seg.index, s);
            seg.paymentStatus = 1;
            seg.payingCardId = card.id;
            seg.lastCardAmount = cost.first;
        }
    } else if (card.balance <= o.tolerance) {
        if (!lastCard) {
            note(trace, QStringLiteral("卡%1余额为0且不允许零余额支付").arg(card.id));
            return payment;
        }
        note(trace, QStringLiteral("卡%1允许零余额支付").arg(card.id));
        payment.feeType = QStringLiteral("table_fee_zero");
        for (int i = p; i < segments.size(); ++i) {
            DividedTimeSegment &seg = segments[i];
            if (!open(seg))
                continue;
            const int s = seg.payableSeconds - seg.paidSeconds;
            if (s <= 0)
                continue;
            const auto cost = segmentCardCost(cardSegment(i), r, s, o, 0, credit);
            payment.fullValue += cost.second;
            payment.amountCharged += cost.first;
            payment.balanceUsed = 0;
            payment.paidSegments << qMakePair(seg.index, s);
            seg.paidSeconds = seg.coveredSeconds;
            seg.paymentStatus = 1;
            seg.payingCardId = card.id;
            seg.lastCardAmount = cost.first;
        }
        return payment;
    } else {
        payment.feeType = QStringLiteral("table_fee");
        for (int i = p; i < segments.size(); ++i) {
            DividedTimeSegment &seg = segments[i];
            if (!open(seg)) {
                note(trace, QStringLiteral("时段%1已全额支付，跳过").arg(i + 1));
                continue;
            }
            const int s = seg.payableSeconds - seg.paidSeconds;
            if (s <= 0) {
                note(trace, QStringLiteral("时段%1无剩余秒数").arg(i + 1));
                continue;
            }
            const auto cost = segmentCardCost(cardSegment(i), r, s, o, 0, credit);
            const double charge = cost.first;
            const double full = cost.second;
            note(trace, QStringLiteral("requiredAmount %1 card.balance %2").arg(charge).arg(card.balance));
            note(trace, QStringLiteral("remainingSeconds %1 paymentInfo.second %2").arg(s).arg(full));
            if (card.balance >= charge - o.tolerance) {
                card.balance -= charge;
                payment.balanceUsed += charge;
                payment.balanceAfter -= charge;
                payment.secondsCovered += s;
                payment.fullValue += full;
                payment.amountCharged += charge;
                payment.paidSegments << qMakePair(seg.index, s);
                seg.paidSeconds = seg.payableSeconds;
                seg.paidAmount += charge;
                seg.paymentStatus = 2;
                seg.payingCardId = card.id;
                seg.lastCardAmount = 0;
                note(trace,
                    QStringLiteral("  全额支付本时段，卡余额剩余%1元")
                        .arg(money(payment.balanceAfter, o.decimals)));
                if (card.balance <= o.tolerance) {
                    payment.exhausted = true;
                    note(trace, QStringLiteral("卡余额用完，停止处理后续时段"));
                    break;
                }
                continue;
            }
            if (card.balance <= o.tolerance) {
                note(trace, QStringLiteral("卡余额为0，停止处理"));
                break;
            }
            const double perSecond = charge / s;
            const double payable = std::clamp(card.balance / perSecond, 0.0, double(s));
            note(trace, QStringLiteral("payableSeconds %1 pricePerSecond %2").arg(payable).arg(perSecond));
            const int k = static_cast<int>(payable);
            if (k <= 0) {
                note(trace, QStringLiteral("  余额不足以支付任何时间"));
                break;
            }
            const double used = card.balance;
            const double value = lastCard ? full - (charge - used) : full * payable / s;
            payment.balanceUsed += used;
            // The balance is spent: what is left on the card is 0, not the balance less the
            // paid part's worth at full price.
            payment.balanceAfter -= used;
            payment.secondsCovered += k;
            payment.fullValue += value;
            payment.amountCharged += used;
            payment.exhausted = true;
            card.balance = 0;
            payment.paidSegments << qMakePair(seg.index, k);
            seg.paidSeconds += k;
            // The money the card put into the segment, as the full-payment branch records it.
            seg.paidAmount += used;
            seg.paymentStatus = 1;
            seg.payingCardId = card.id;
            seg.paidUntil = seg.startTime.addSecs(seg.paidSeconds);
            seg.lastCardAmount -= value;
            note(trace,
                QStringLiteral("  部分支付%1秒，使用%2元，卡余额用完").arg(k).arg(money(used, o.decimals)));
            break;
        }
    }
    note(trace,
        QStringLiteral("卡支付完成: 使用%1元，覆盖%2秒，余额剩余%3元")
            .arg(money(payment.balanceUsed, o.decimals))
            .arg(payment.secondsCovered)
            .arg(money(payment.balanceAfter, o.decimals)));
    return payment;
}

DividedTimePaymentSolution DividedCards::allocate(QList<DividedTimeSegment> segments,
    QList<BillingMemberCard> &cards, const QList<QList<DividedTimeSegment>> &cardSegments, const Options &o,
    double &credit, QStringList *trace)
{
    DividedTimePaymentSolution solution;
    if (segments.isEmpty())
        return solution;
    if (cards.isEmpty()) {
        note(trace, QStringLiteral("无会员卡，计算全价现金支付"));
        solution.cashPayment = computeCashPayment(segments, credit);
        computeSolutionTotals(solution, segments);
        solution.segments = segments;
        return solution;
    }
    int p = 0;
    for (int n = 0; n < cards.size(); ++n) {
        BillingMemberCard &card = cards[n];
        note(trace,
            QStringLiteral("处理第%1张卡 - ID:%2, 余额:%3元, 折扣:%4")
                .arg(n + 1)
                .arg(card.id)
                .arg(money(card.balance, o.decimals), money(cardRate(card, 0, o.memberCardDiscount), 2)));
        const DividedCardPayment payment = payCard(card, segments, p,
            n < cardSegments.size() ? cardSegments[n] : QList<DividedTimeSegment> {}, n == cards.size() - 1,
            o, credit, trace);
        if (payment.secondsCovered > 0) {
            solution.cardPayments << payment;
            while (p < segments.size() && !open(segments[p]))
                ++p;
        }
        if (p >= segments.size()) {
            note(trace, QStringLiteral("所有时段已支付完成"));
            break;
        }
        if (payment.exhausted)
            note(trace, QStringLiteral("卡%1余额用完，继续下一张卡").arg(card.id));
    }
    if (p < segments.size()) {
        note(trace, QStringLiteral("还有未支付时段，计算现金支付"));
        solution.cashPayment = computeCashPayment(segments, credit);
    }
    computeSolutionTotals(solution, segments);
    solution.segments = segments;
    return solution;
}

QPair<double, double> DividedCards::payHourCardSegment(const DividedTimeSegment &segment, double rate,
    int seconds, DividedCardPayment &payment, int hours, QStringList *trace)
{
    if (hours <= 0)
        return { 0.0, 0.0 };
    const int needed = (seconds + 3599) / 3600;
    const int used = std::min(hours, needed);
    payment.hoursLeft -= used;
    payment.hoursBefore = hours;
    const int covered = std::min(used * 3600, seconds);
    const double value = covered * segment.pricePerSecond;
    note(trace,
        QStringLiteral("小时卡扣除%1小时(覆盖%2秒)，原价%3元，剩余%4小时")
            .arg(used)
            .arg(covered)
            .arg(money(value, 2))
            .arg(hours));
    const int restSeconds = seconds - used * 3600;
    const double rest = restSeconds > 0 ? restSeconds * segment.pricePerSecond : 0.0;
    note(trace,
        QStringLiteral("  时段原价: %1元, 覆盖原价: %2元, 支付原价: %3元, 实际支付: %4元")
            .arg(money(segment.seconds * segment.pricePerSecond, 2), money(value, 2), money(rest, 2),
                money(rest * rate, 2)));
    return { rest * rate, rest + value };
}

double DividedCards::computeCashPayment(QList<DividedTimeSegment> &segments, double &credit)
{
    double cash = 0;
    for (DividedTimeSegment &s : segments) {
        if (!open(s))
            continue;
        const double taken = std::max(0.0, std::min(s.lastCardAmount, credit));
        s.lastCardAmount -= taken;
        credit -= taken;
        cash += s.lastCardAmount;
    }
    return cash;
}

void DividedCards::computeSolutionTotals(
    DividedTimePaymentSolution &solution, const QList<DividedTimeSegment> &segments)
{
    solution.totalFullCost = 0;
    solution.totalCardPaid = 0;
    solution.remainingPayable = 0;
    for (const DividedTimeSegment &s : segments) {
        solution.totalFullCost += s.fullPrice;
        solution.totalCardPaid += s.paidAmount;
        solution.remainingPayable += s.lastCardAmount;
    }
    solution.totalActualCost = solution.cashPayment;
    solution.totalCardDeduction = 0;
    for (const DividedCardPayment &c : solution.cardPayments) {
        solution.totalActualCost += c.amountCharged;
        solution.totalCardDeduction += c.fullValue;
    }
}

QString DividedCards::validate(const DividedTimePaymentSolution &solution, qint64 orderSeconds,
    double tolerance, int decimals, bool *critical)
{
    if (critical)
        *critical = false;
    if (solution.segments.isEmpty()) {
        if (critical)
            *critical = true;
        return QStringLiteral("验证失败：解决方案为空");
    }
    qint64 paid = 0;
    for (const DividedTimeSegment &s : solution.segments) {
        if (s.paymentStatus == 2)
            paid += s.seconds;
        else if (s.paymentStatus == 1)
            paid += s.paidSeconds;
    }
    if (std::llabs(orderSeconds - paid) > 1)
        return QStringLiteral("时长验证失败! 订单:%1秒, 支付:%2秒, 差异:%3秒")
            .arg(orderSeconds)
            .arg(paid)
            .arg(orderSeconds - paid);
    double cardMoney = 0;
    for (const DividedCardPayment &c : solution.cardPayments)
        cardMoney += c.amountCharged;
    const double computed = solution.cashPayment + cardMoney;
    if (std::abs(computed - solution.totalActualCost) > tolerance)
        return QStringLiteral("金额验证失败! 计算:%1元, 记录:%2元, 差异:%3元")
            .arg(money(computed, decimals), money(solution.totalActualCost, decimals),
                money(computed - solution.totalActualCost, decimals));
    for (const DividedTimeSegment &s : solution.segments) {
        if (s.paymentStatus == 1 && s.paidSeconds < 1)
            return QStringLiteral("时段%1状态为部分支付但已付秒数为0").arg(s.index);
        if (s.paidSeconds > s.seconds)
            return QStringLiteral("时段%1已付秒数超过总秒数").arg(s.index);
    }
    for (const DividedCardPayment &c : solution.cardPayments) {
        for (const QPair<int, int> &paidSegment : c.paidSegments) {
            if (paidSegment.first < 1 || paidSegment.first > solution.segments.size())
                return QStringLiteral("卡%1支付了无效的时段ID:%2").arg(c.cardId).arg(paidSegment.first);
            if (paidSegment.second > solution.segments[paidSegment.first - 1].seconds)
                return QStringLiteral("卡%1支付的秒数超过时段总秒数").arg(c.cardId);
        }
    }
    // Money against money: what the cards were charged is what the segments record as paid by
    // cards.
    if (std::abs(cardMoney - solution.totalCardPaid) > tolerance)
        return QStringLiteral("卡支付总秒数与时间段支付秒数不一致");
    return QString();
}
