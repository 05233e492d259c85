/*
 * Bills a session whose price changes over the day and settles it with coupons, discounts and
 * member cards. calculateBilling checks the times, loads the pauses and picks the table or the
 * service path by kind. Both paths use cutPeriod to get the segments, their bill and a matching
 * cut for each card, then settle one segment at a time: coupons first, for tables the discounts
 * next, then the cards in list order. Each settled segment is added to the solution and to the
 * entries that are saved per bill. Coupons and cards are passed by reference from segment to
 * segment, so changing the order can change the amounts.
 */
#include "billing/pass/DividedTimeBillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/CouponCalls.h"
#include "billing/pass/VenueDiscounts.h"
#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/CardPayment.h"
#include "billing/kernel/FeeDiscounts.h"
#include "billing/kernel/Money.h"
#include "db/Write.h"
#include "db/tables/chargeSnapshot.h"
#include "db/tables/stopRecord.h"
#include "services/SystemClock.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QVariant>

#include <algorithm>

namespace {

// These types bring time, held in card.second, instead of money. The table path settles them in
// payTimeCardSegment, and splitTimeSegments hands their seconds to the split.
bool isTimeCard(int memberType)
{
    return memberType == 2 || memberType == 3 || memberType == 4;
}

// Reads a whole number from row "0" of the setting, the same row the mode check uses.
int settingInt(const QJsonObject &setting, const char *key)
{
    return static_cast<int>(
        RowValue::whole(setting.value(QStringLiteral("0")).toObject().value(QLatin1String(key))));
}

} // namespace

// The entry point, where each call is counted once in totalCalculations and then as either failed
// or completed. A rejected period returns an empty solution, leaves the cards and coupons
// untouched and emits errorOccurred.
DividedTimePaymentSolution DividedTimeBillingMgr::calculateBilling(const QDateTime &start,
    const QDateTime &end, QList<BillingMemberCard> &cards, TableDiscount &tableDiscount,
    const QJsonObject &rules, const QJsonObject &setting, int billingId, int settingSnapshotId, int kind,
    int typeId, int itemId, int reserved, double priceFactor, QList<CouponDeduct> &coupons)
{
    // Held until the method returns, so threads run their calculations one after another, and a
    // statistics call from another thread waits for the running one.
    QMutexLocker lock(&m_mutex);
    ++m_statistics.totalCalculations;
    m_statistics.lastCalculationTime = SystemClock::now();
    QElapsedTimer clock;
    clock.start();
    logVerbose(QStringLiteral("开始计算分时段计费，订单时长%1秒，账单ID：%2")
                   .arg(secondsBetween(start, end))
                   .arg(billingId));

    if (!start.isValid() || !end.isValid()) {
        const QString error = QStringLiteral("订单时间无效");
        qCritical().noquote() << m_logPrefix << error;
        emit errorOccurred(QString(), error);
        ++m_statistics.failedCalculations;
        return {};
    }
    // Equal times are refused as well, since a period of no length has nothing to cut.
    if (start >= end) {
        const QString error
            = QStringLiteral("开始时间%1不能晚于或等于结束时间%2")
                  .arg(start.toString(TimeText::kDateTime), end.toString(TimeText::kDateTime));
        qCritical().noquote() << m_logPrefix << error;
        emit errorOccurred(QString(), error);
        ++m_statistics.failedCalculations;
        return {};
    }
    // A setting of another mode is only warned about; the calculation still runs with it.
    const QJsonObject row = setting.value(QStringLiteral("0")).toObject();
    if (!row.contains(QStringLiteral("mode_id"))
        || RowValue::whole(row.value(QStringLiteral("mode_id"))) != 4)
        qWarning().noquote() << m_logPrefix << "警告：使用分时段计费管理器处理非分时段规则，可能产生错误结果";

    // With an id of zero or less no rows are looked up, and the period is cut as if it had no
    // pauses.
    const QList<TimePauseByDivided> pauses
        = billingId > 0 ? getPauseRecordsOfKind(billingId, kind) : QList<TimePauseByDivided> {};
    const DividedTimePaymentSolution solution = calculateByKind(start, end, cards, tableDiscount, rules,
        setting, billingId, settingSnapshotId, kind, typeId, itemId, reserved, priceFactor, coupons, pauses);

    m_statistics.totalCalculationMs += clock.elapsed();
    ++m_statistics.completedCalculations;
    logVerbose(QStringLiteral("计算完成，耗时%1ms").arg(clock.elapsed()));
    emit statisticsUpdated(m_statistics);
    return solution;
}

// Replaces the time figures once the money is settled. An order of 3600 seconds with 600 paused
// leaves here with 3600 order seconds, 3600 billed and 0 paused, while the amounts keep what the
// cut produced.
DividedTimePaymentSolution DividedTimeBillingMgr::calculateByKind(const QDateTime &start,
    const QDateTime &end, QList<BillingMemberCard> &cards, TableDiscount &tableDiscount,
    const QJsonObject &rules, const QJsonObject &setting, int billingId, int settingSnapshotId, int kind,
    int typeId, int itemId, int reserved, double priceFactor, QList<CouponDeduct> &coupons,
    const QList<TimePauseByDivided> &pauses)
{
    DividedTimePaymentSolution solution = calculateByKindRaw(start, end, cards, tableDiscount, rules, setting,
        billingId, settingSnapshotId, kind, typeId, itemId, reserved, priceFactor, coupons, pauses);
    solution.pausedSeconds = 0;
    solution.orderSeconds = static_cast<int>(secondsBetween(start, end));
    solution.billedSeconds = solution.orderSeconds;
    return solution;
}

// Anything other than a table session takes the service path, which also needs the kind to choose
// the coupon group. The chosen path fills entries, so the record can only be saved after it
// returns.
DividedTimePaymentSolution DividedTimeBillingMgr::calculateByKindRaw(const QDateTime &start,
    const QDateTime &end, QList<BillingMemberCard> &cards, TableDiscount &tableDiscount,
    const QJsonObject &rules, const QJsonObject &setting, int billingId, int settingSnapshotId, int kind,
    int typeId, int itemId, int reserved, double priceFactor, QList<CouponDeduct> &coupons,
    const QList<TimePauseByDivided> &pauses)
{
    QJsonObject entries;
    DividedTimePaymentSolution solution = kind != DividedTableSession
        ? calculateServiceSegments(start, end, cards, tableDiscount, rules, setting, billingId, typeId,
            itemId, settingSnapshotId, pauses, reserved, priceFactor, entries, coupons, kind)
        : calculateTableSegments(start, end, cards, tableDiscount, rules, setting, billingId, typeId, itemId,
            settingSnapshotId, pauses, reserved, priceFactor, entries, coupons);
    saveSectionRecord(entries, billingId, kind);
    return solution;
}

void DividedTimeBillingMgr::saveSectionRecord(const QJsonObject &entries, int billingId, int kind)
{
    // A period that could not be cut has no entries, so a breakdown saved earlier for the bill is
    // kept.
    if (entries.isEmpty())
        return;
    const QString text = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    const QVariantList key { kind, billingId };
    QSqlQuery q(g_dbLocal);
    // There is one breakdown for each pair of kind and bill: a repeated calculation overwrites its
    // row, and the lookup decides between update and insert.
    q.prepare(QStringLiteral("select id from billingSectionRecord where type = ? and billing_id = ?"));
    q.addBindValue(kind);
    q.addBindValue(billingId);
    const bool exists = q.exec() && q.next();
    // The breakdown is this computer's own: not queued for the cloud.
    if (exists)
        Write::run(
            { QStringLiteral("update billingSectionRecord set text = ? where type = ? and billing_id = ?"),
                { text, kind, billingId } },
            Mirror::None, "DividedTimeBillingMgr::saveSectionRecord", __LINE__);
    else
        Write::run({ QStringLiteral("insert into billingSectionRecord (billing_id,text,type) values (?,?,?)"),
                       { billingId, text, kind } },
            Mirror::None, "DividedTimeBillingMgr::saveSectionRecord", __LINE__);
}

QList<DividedPriceRule> DividedTimeBillingMgr::parsePriceRules(
    const QJsonObject &rules, const QJsonObject &setting, int levelId, int settingSnapshotId)
{
    // The flag is tested here, not just in logVerbose, to avoid turning the whole rule set into
    // text when nobody reads it.
    if (m_verboseLogging)
        qCDebug(passLog).noquote() << m_logPrefix << "解析价格规则，生成规则键:"
                           << QJsonDocument(rules).toJson(QJsonDocument::Compact);
    // A guest (level 0) has no member prices: nothing to ask.
    QHash<qint64, double> memberPrices;
    if (levelId > 0) {
        // The rules are an object whose values each hold an id. The level's price is fetched for
        // each id, and parseRules receives the prices keyed by that id.
        for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
            const qint64 id = RowValue::whole(it.value().toObject().value(QStringLiteral("id")));
            memberPrices.insert(
                id, tables::chargeSnapshot::memberLevelPrice(levelId, settingSnapshotId, setting, static_cast<int>(id)));
        }
    }
    // Parsing reports problems through notes instead of stopping. They are logged as warnings, and
    // the rules that could be read are still returned.
    QStringList notes;
    const QList<DividedPriceRule> parsed = DividedSegments::parseRules(rules, memberPrices, &notes);
    for (const QString &note : notes)
        qWarning().noquote() << m_logPrefix << note;
    logVerbose(QStringLiteral("共解析%1条价格规则").arg(parsed.size()));
    return parsed;
}

// The cutting step that all paths here share. The card decides two things: its level selects the
// member prices, and a time card's seconds mark covered time. The billed and paused seconds come
// back in solution. An empty list means the times or the rules were unusable. The last parameter
// is unnamed and has no effect.
QList<DividedTimeSegment> DividedTimeBillingMgr::splitTimeSegments(const QDateTime &start,
    const QDateTime &end, const QJsonObject &rules, const QJsonObject &setting, const BillingMemberCard &card,
    int settingSnapshotId, const QList<TimePauseByDivided> &pauses, DividedTimePaymentSolution &solution,
    double)
{
    if (!start.isValid() || !end.isValid() || start >= end) {
        qCritical().noquote() << m_logPrefix << "开始时间不能晚于或等于结束时间";
        return {};
    }
    const QList<DividedPriceRule> parsed = parsePriceRules(rules, setting, card.level_id, settingSnapshotId);
    if (parsed.isEmpty()) {
        qCritical().noquote() << m_logPrefix << "未找到有效的价格规则";
        return {};
    }
    logVerbose(QStringLiteral("价格规则解析完成，共%1个规则段").arg(parsed.size()));
    QStringList notes;
    // For a card that is not a time card 0 is passed, so whatever its second field holds does not
    // count as covered time.
    const QList<DividedTimeSegment> segments = DividedSegments::split(start, end, parsed,
        settingInt(setting, "section_type"), settingInt(setting, "section_charge_type"), pauses,
        isTimeCard(card.member_type) ? card.second : 0, solution, &notes);
    for (const QString &note : notes)
        qWarning().noquote() << m_logPrefix << note;
    logVerbose(QStringLiteral("时间轴切分完成，共%1个时间段，总%2秒")
                   .arg(segments.size())
                   .arg(solution.billedSeconds + solution.pausedSeconds));
    return segments;
}

void DividedTimeBillingMgr::applyPausesAndCardSeconds(const QList<TimePauseByDivided> &pauses,
    QList<DividedTimeSegment> &segments, const QJsonObject &, DividedTimePaymentSolution &solution,
    int cardSeconds)
{
    DividedSegments::applyPausesAndCardSeconds(pauses, segments, solution, cardSeconds);
}

double DividedTimeBillingMgr::calculateSectionPrice(
    int sectionTime, double price, int sectionType, int sectionChargeType, int seconds)
{
    // The order of the arguments changes here: blockPrice takes the two section types first and
    // the block length third. As all three are integers, a mix-up would compile without a word.
    return DividedSegments::blockPrice(sectionType, sectionChargeType, sectionTime, price, seconds);
}

// Returns one price per segment, in the same order. Segments are first priced on their own; the
// starting fare and the cap belong to the whole period, so they are applied to the finished list,
// with the billed seconds of the entire cut.
QList<double> DividedTimeBillingMgr::segmentBill(
    const QList<DividedTimeSegment> &segments, const QJsonObject &setting, int billedSeconds)
{
    QList<double> prices;
    for (const DividedTimeSegment &s : segments)
        prices << calculateSectionPrice(
            s.sectionTime, s.price, s.sectionType, s.sectionChargeType, s.seconds);
    DividedSegments::applyStartingFareAndCap(prices, ChargeSettingValues::fromRows(setting), billedSeconds);
    return prices;
}

// The period cut into its segments with their bill (starting fare and cap applied once), and
// each card's own cut at its level's prices over the same windows. False when nothing could be cut.
bool DividedTimeBillingMgr::cutPeriod(const QDateTime &start, const QDateTime &end, const QJsonObject &rules,
    const QJsonObject &setting, const QList<BillingMemberCard> &cards, int settingSnapshotId,
    const QList<TimePauseByDivided> &pauses, double priceFactor, DividedTimePaymentSolution &solution,
    QList<DividedTimeSegment> &segments, QList<double> &bill, QList<QList<DividedTimeSegment>> &cardSegments)
{
    // Cut with a default card, so the bill rests on the rule prices and does not depend on which
    // cards are presented.
    segments = splitTimeSegments(
        start, end, rules, setting, BillingMemberCard {}, settingSnapshotId, pauses, solution, priceFactor);
    if (segments.isEmpty()) {
        qCritical().noquote() << m_logPrefix << "时间段切分失败";
        return false;
    }
    bill = segmentBill(segments, setting, solution.billedSeconds);
    // Segment i of a card's list stands beside segment i of the main cut. A card whose cut failed
    // still adds an empty list, so callers compare the index with the list's size before reading.
    for (const BillingMemberCard &card : cards) {
        DividedTimePaymentSolution scratch;
        cardSegments << splitTimeSegments(start, end, rules, setting, card, settingSnapshotId, pauses, scratch, priceFactor);
    }
    return true;
}

// What the coupons take off one segment's bill `u`: money off the price of the coupon's windows,
// or the price of the minutes a coupon grants; each coupon at most what the earlier ones left.
double DividedTimeBillingMgr::segmentCoupons(int itemKind, int typeId, int itemId, const DividedTimeSegment &s,
    double u, const QList<PauseRecord> &pauseIntervals, QList<CouponDeduct> &coupons)
{
    // Shrinks with each coupon, so later coupons work on what the earlier ones left.
    double remaining = u;
    for (CouponDeduct &coupon : coupons) {
        if (!CouponCalls::checkCouponApplicable(itemKind, typeId, itemId, coupon))
            continue;
        const CouponCondition condition = coupon.conditions.value(itemKind);
        double g = 0;
        if (condition.deduct == 1) {
            // Counts just the part of the segment that lies in the coupon's windows, with the
            // pauses handed in as well. That time is then priced by the segment's own block rules.
            const int w = BillableTime::secondsInTimeWindows(
                s.startTime, s.endTime, pauseIntervals, coupon.deductTimes);
            const double value = std::min(remaining,
                calculateSectionPrice(s.sectionTime, s.price, s.sectionType, s.sectionChargeType, w));
            g = CouponCalls::calcCouponDeduct(itemKind, typeId, itemId, value, coupon);
        } else if (condition.deduct == 2) {
            // Started minutes count in full, so 61 seconds are 2 minutes.
            const int n = (s.seconds + 59) / 60;
            const double granted = CouponCalls::calcCouponDeduct(itemKind, typeId, itemId, n, coupon);
            // The saving is the bill less the price of the minutes left, not a share per minute,
            // because the block rules decide what the rest costs. If 60 minutes are billed at 60,
            // 20 are granted and the other 40 cost 40, the coupon takes 20. Capping the rest at
            // the bill keeps the saving from going negative.
            const double rest = std::min(u,
                calculateSectionPrice(s.sectionTime, s.price, s.sectionType, s.sectionChargeType,
                    static_cast<int>((n - granted) * 60)));
            g = std::min(u - rest, remaining);
        }
        // Coupons that saved nothing are not credited with an amount.
        if (g > 0) {
            coupon.addAmount(itemKind, g);
            remaining -= g;
        }
    }
    return u - remaining;
}

// Settles a table session. The bill of each segment passes through the coupons and the table
// discount before a card sees it, and the cards then work on one shared fee, each finding it as
// the card before left it.
DividedTimePaymentSolution DividedTimeBillingMgr::calculateTableSegments(const QDateTime &start,
    const QDateTime &end, QList<BillingMemberCard> &cards, TableDiscount &tableDiscount,
    const QJsonObject &rules, const QJsonObject &setting, int billingId, int typeId, int itemId,
    int settingSnapshotId, const QList<TimePauseByDivided> &pauses, int, double priceFactor,
    QJsonObject &entries, QList<CouponDeduct> &coupons)
{
    DividedTimePaymentSolution solution;
    const int memberCardDiscount = settingInt(setting, "member_card_discount");
    QList<DividedTimeSegment> segments;
    QList<double> bill;
    QList<QList<DividedTimeSegment>> cardSegments;
    // The solution then has no segments and entries stays empty, so nothing is saved for the bill.
    if (!cutPeriod(start, end, rules, setting, cards, settingSnapshotId, pauses, priceFactor, solution, segments,
            bill, cardSegments))
        return solution;

    // A second view of the pauses: these intervals are used for the coupon windows, while the rows
    // in pauses have already gone into the cut.
    const QList<PauseRecord> pauseIntervals
        = billingId > 0 ? tables::stopRecord::pauses(billingId, 0) : QList<PauseRecord> {};
    for (int i = 0; i < segments.size(); ++i) {
        // Taken by reference, because the prices written here must be in the list that is copied
        // into the solution after the loop.
        DividedTimeSegment &s = segments[i];
        CardPaymentPlan plan;
        const double u = bill[i];
        s.fullPrice = u;

        const double couponSum = segmentCoupons(1, typeId, itemId, s, u, pauseIntervals, coupons);

        // The coupon sum is handed over instead of being subtracted here, so applyFeeDiscounts
        // combines it with the other discounts. The rate of 1.0 leaves out card discounts, which
        // depend on the card and come later.
        const double v = FeeDiscounts::applyFeeDiscounts(u, s.startTime.toString(TimeText::kDateTime), 1.0,
            tableDiscount, 0, 0, priceFactor, couponSum, VenueDiscounts::settings());
        // No card has paid yet, so the discounted amount stands both as payable and as still
        // remaining.
        FeeDeduction fee { u, v, 0, v };

        for (int c = 0; c < cards.size(); ++c) {
            BillingMemberCard &card = cards[c];
            // This card's cut is shorter or empty, so it sits out this segment and the next card
            // is tried.
            if (i >= cardSegments[c].size())
                continue;
            // A copy, so that the bill can be put into it without changing the card's cut.
            // payTimeCardSegment needs the bill there, with the starting fare and the cap
            // included.
            DividedTimeSegment k = cardSegments[c][i];
            k.fullPrice = u;
            if (isTimeCard(card.member_type)) {
                payTimeCardSegment(k, card, setting, fee, solution.billedSeconds, plan, tableDiscount,
                    memberCardDiscount, priceFactor);
            } else {
                MemberPriceInfo price;
                price.rule_price = k.price;
                price.member_price = k.memberPrice;
                // A member price counts only when it is positive and differs from the rule price
                // by more than the comparison's precision: 40 against 48 counts, 48 against 48
                // does not.
                price.has_member_price = Money::isPositive(k.memberPrice, Money::Precision::TenthOfCent)
                    && !Money::equal(k.memberPrice, k.price, Money::Precision::TenthOfCent);
                CardPayment::calculateFeeCardPayment(card, fee, price, plan, memberCardDiscount,
                    c == cards.size() - 1, 1, card.member_type != 1 && card.member_type != 5);
            }
        }
        // Has to be set before addSectionEntry, which writes payableAmount into the saved entry.
        s.payableAmount = fee.payable_amount;
        addSectionEntry(entries, s, i);
        accumulateSegmentPayment(solution, plan, fee);
    }
    solution.segments = segments;
    return solution;
}

// Settles sessions that are not table sessions. It differs from the table path in three ways: the
// table discount is not used, coupons are subtracted directly, and cards of all types go through
// calculateFeeCardPayment.
DividedTimePaymentSolution DividedTimeBillingMgr::calculateServiceSegments(const QDateTime &start,
    const QDateTime &end, QList<BillingMemberCard> &cards, TableDiscount &, const QJsonObject &rules,
    const QJsonObject &setting, int billingId, int typeId, int itemId, int settingSnapshotId,
    const QList<TimePauseByDivided> &pauses, int, double priceFactor, QJsonObject &entries,
    QList<CouponDeduct> &coupons, int kind)
{
    DividedTimePaymentSolution solution;
    const int memberCardDiscount = settingInt(setting, "member_card_discount");
    QList<DividedTimeSegment> segments;
    QList<double> bill;
    QList<QList<DividedTimeSegment>> cardSegments;
    if (!cutPeriod(start, end, rules, setting, cards, settingSnapshotId, pauses, priceFactor, solution, segments,
            bill, cardSegments))
        return solution;
    // The number under which a coupon keeps its condition for this kind of item. Kinds other than
    // these two get 0, and the coupons are then skipped altogether.
    const int itemKind = kind == DividedAssistant ? 2 : kind == DividedLease ? 4 : 0;
    const QList<PauseRecord> pauseIntervals
        = billingId > 0 ? tables::stopRecord::pauses(billingId, 1) : QList<PauseRecord> {};
    for (int i = 0; i < segments.size(); ++i) {
        DividedTimeSegment &s = segments[i];
        CardPaymentPlan plan;
        const double u = bill[i];
        s.fullPrice = u;
        const double couponSum
            = itemKind == 0 ? 0.0 : segmentCoupons(itemKind, typeId, itemId, s, u, pauseIntervals, coupons);
        // Coupons worth more than the bill bring it to zero, not below: 35 off a bill of 30 leaves
        // 0.
        const double p = std::max(0.0, u - couponSum);
        FeeDeduction fee { u, p, 0, p };
        for (int c = 0; c < cards.size(); ++c) {
            if (i >= cardSegments[c].size())
                continue;
            const DividedTimeSegment &k = cardSegments[c][i];
            MemberPriceInfo price;
            price.rule_price = k.price;
            price.member_price = k.memberPrice;
            price.has_member_price = Money::isPositive(k.memberPrice, Money::Precision::TenthOfCent)
                && !Money::equal(k.memberPrice, k.price, Money::Precision::TenthOfCent);
            CardPayment::calculateFeeCardPayment(cards[c], fee, price, plan, memberCardDiscount,
                c == cards.size() - 1, 1, cards[c].member_type != 1);
        }
        s.payableAmount = fee.payable_amount;
        addSectionEntry(entries, s, i);
        accumulateSegmentPayment(solution, plan, fee);
    }
    solution.segments = segments;
    return solution;
}

// Settles a segment with a time card: covered time is paid by the card, and the rest is charged at
// the member price with discounts. Take a bill of 60 where the uncovered rest costs 20, with
// member price 45 against rule price 60. The rest becomes 15, and if no further discount applies,
// the card has paid 40, 55 is payable and 15 remains.
void DividedTimeBillingMgr::payTimeCardSegment(const DividedTimeSegment &k, const BillingMemberCard &card,
    const QJsonObject &, FeeDeduction &fee, int, CardPaymentPlan &plan, TableDiscount &tableDiscount,
    int memberCardDiscount, double priceFactor)
{
    const int uncovered = k.seconds - k.coveredSeconds;
    double c = 0;
    double b = 0;
    double rate = 1.0;
    // With the segment fully covered, c and b stay 0, so the card pays the whole original amount
    // and nothing remains.
    if (uncovered >= 1) {
        // The rest of the segment's bill at the rule price: the whole bill when the card covers
        // nothing, else the rest's block price, never above the bill.
        c = uncovered >= k.seconds
            ? k.fullPrice
            : std::min(k.fullPrice,
                calculateSectionPrice(k.sectionTime, k.price, k.sectionType, k.sectionChargeType, uncovered));
        // The member price scales the same blocks.
        const double l = k.price > 0 ? c * k.memberPrice / k.price : c;
        // The card's own discount rate applies to the uncovered rest alone; covered time is
        // settled at its full worth.
        rate = CardPayment::cardFeeDiscount(FeeKind::TableFee, card);
        b = FeeDiscounts::applyFeeDiscounts(l, k.startTime.toString(TimeText::kDateTime), rate, tableDiscount,
            memberCardDiscount, 0, priceFactor, 0, VenueDiscounts::settings());
    }
    // The three amounts must stay in step: payable equals what the card paid plus what remains,
    // and c less b is the reduction granted on the rest.
    fee.remaining_amount = b;
    fee.card_paid_amount = fee.original_amount - c;
    fee.payable_amount = fee.original_amount - c + b;

    CardPaymentDetail detail;
    detail.card_id = card.id;
    detail.original_balance = card.balance;
    detail.discount_rate = rate;
    // What the customer is relieved of: the covered time plus the reduction on the rest. With 40
    // covered and a rest lowered from 20 to 15, that is 45.
    detail.deductible_amount = c - b + fee.card_paid_amount;
    detail.actual_cost = fee.card_paid_amount;
    detail.remaining_balance = 0;
    detail.covered_seconds = k.coveredSeconds;
    // The second argument is true when nothing noticeable remains to be paid, judged to a tenth of
    // a cent.
    detail.fee_type = FeeKind::key(FeeKind::TableFee, !Money::exceeds(b, 0, Money::Precision::TenthOfCent));
    plan.payment_details << detail;
    // The deductible adds up over the cards of this segment, whereas the remaining payment is
    // overwritten with the latest state.
    plan.card_deductible += c - b + fee.card_paid_amount;
    plan.remaining_payment = b;
}

// The key is the segment's position written as text, so writing the same position again replaces
// its entry. sectionPrice is the bill before coupons, discounts and cards, and price is what is
// payable after them. Both must be set on the segment beforehand.
void DividedTimeBillingMgr::addSectionEntry(QJsonObject &entries, const DividedTimeSegment &s, int position)
{
    entries.insert(QString::number(position),
        QJsonObject {
            { QStringLiteral("startHour"), s.startHour },
            { QStringLiteral("endHour"), s.endHour },
            { QStringLiteral("periodStart"), s.startTime.toString(TimeText::kDateTime) },
            { QStringLiteral("periodEnd"), s.endTime.toString(TimeText::kDateTime) },
            { QStringLiteral("useSecond"), s.seconds },
            { QStringLiteral("stopSecond"), s.pausedSeconds },
            { QStringLiteral("sectionPrice"), Money::fixed(s.fullPrice) },
            { QStringLiteral("price"), Money::fixed(s.payableAmount) },
        });
}

// Adds one settled segment to the running totals. Call it once per segment with a plan begun for
// that segment: a plan reused across segments would bring its earlier deductions and details in
// again.
void DividedTimeBillingMgr::accumulateSegmentPayment(
    DividedTimePaymentSolution &solution, const CardPaymentPlan &plan, const FeeDeduction &fee)
{
    solution.totalFullCost += fee.original_amount;
    solution.totalActualCost += fee.payable_amount;
    solution.totalCardDeduction += plan.card_deductible;
    solution.totalCardPaid += fee.card_paid_amount;
    solution.remainingPayable += fee.remaining_amount;
    solution.cardsUsed = plan.cards_used;
    // Every segment's card details reach the engine, not only the last segment's.
    solution.paymentDetails << plan.payment_details;
}

// Returns the bill of the period and the part of it that the card's time is worth. The worth is
// measured as bill less the price of the uncovered rest: a segment billed at 60 whose rest costs
// 20 adds 40. If the period cannot be cut, both are 0.
QPair<double, double> DividedTimeBillingMgr::segmentBillAndCardWorth(const QDateTime &start, const QDateTime &end,
    const BillingMemberCard &card, const QJsonObject &rules, const QJsonObject &setting, int billingId,
    int settingSnapshotId)
{
    const QList<TimePauseByDivided> pauses
        = billingId > 0 ? getPauseRecordsByType(billingId, 0) : QList<TimePauseByDivided> {};
    DividedTimePaymentSolution scratch;
    const QList<DividedTimeSegment> segments
        = splitTimeSegments(start, end, rules, setting, card, settingSnapshotId, pauses, scratch, 1.0);
    // The bill uses the rule prices even though the cut was made with the card, so a member price
    // does not alter the worth.
    const QList<double> bill = segmentBill(segments, setting, scratch.billedSeconds);
    double total = 0;
    double worth = 0;
    for (int i = 0; i < segments.size(); ++i) {
        const DividedTimeSegment &s = segments[i];
        total += bill[i];
        if (s.coveredSeconds <= 0)
            continue;
        // A fully covered segment is worth its whole bill, including any starting fare in it.
        // Otherwise the rest is held to the bill, because the cap may have pushed the bill below
        // the block price and the worth would turn negative.
        const double rest = s.coveredSeconds >= s.seconds
            ? 0.0
            : std::min(bill[i],
                calculateSectionPrice(s.sectionTime, s.price, s.sectionType, s.sectionChargeType,
                    s.seconds - s.coveredSeconds));
        worth += bill[i] - rest;
    }
    return { total, worth };
}

// Gives the part of the bill that the card's time covers, not the whole fee;
// calculateSegmentFeeLeft gives the remainder.
double DividedTimeBillingMgr::calculateSegmentFee(const QDateTime &start, const QDateTime &end,
    const BillingMemberCard &card, const QJsonObject &rules, const QJsonObject &setting, int billingId,
    int settingSnapshotId)
{
    return segmentBillAndCardWorth(start, end, card, rules, setting, billingId, settingSnapshotId).second;
}

// Together with calculateSegmentFee this makes up the whole bill for the same arguments. Each of
// the two cuts and prices the period anew, so a caller needing both does the work twice.
double DividedTimeBillingMgr::calculateSegmentFeeLeft(const QDateTime &start, const QDateTime &end,
    const BillingMemberCard &card, const QJsonObject &rules, const QJsonObject &setting, int billingId,
    int settingSnapshotId)
{
    const QPair<double, double> fee
        = segmentBillAndCardWorth(start, end, card, rules, setting, billingId, settingSnapshotId);
    return fee.first - fee.second;
}
