/*
 * Turns a checkout request for a table's bill into the figures shown before payment. The request
 * is checked and resolved to a set of bill ids, the bill is repriced, and its fee rows are read
 * and summed with coupon shares taken off. Those sums feed either the card plan or the money plan,
 * whose context is then rounded and copied into the answer. The caller's CheckoutContext carries
 * the plan out beside the JSON. The order matters: repricing comes before every read of a price,
 * and coupon shares are stored last.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/CouponCalls.h"
#include "db/Database.h"
#include "db/tables/billingEntireDiscountRecord.h"
#include "db/tables/billingRecord.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlQuery>

#include <exception>

// The calculation of a table's bill: reprice it, load its cards, plan them (or plan for money),
// round, and answer the page's figures. Nothing is written here but what the repricing and the
// coupon write-back store. The figures of a bill already paid come from the same reads of its
// fees, without either.

namespace {

// The first row of a statement; not valid when it fails.
QSqlQuery firstRow(const QString &sql)
{
    // When the statement fails or finds no row the query stands on no record, so callers test
    // isValid() before they take a value.
    QSqlQuery q(g_dbLocal);
    if (q.exec(sql))
        q.next();
    return q;
}

// What each fee kind takes in money, as the income rows keep it.
void setPayFigures(CheckoutContext &context)
{
    // These texts are copies of the dues, so this has to run after the last step that may change
    // the plan. A due altered later would leave its pay text behind.
    context.paySite = Money::fixed(context.siteDue);
    context.payComm = Money::fixed(context.commDue);
    context.payServer = Money::fixed(context.serveDue);
    context.payAssistant = Money::fixed(context.assistantDue);
    context.paySuperAssistant = Money::fixed(context.superAssistantDue);
    context.payLease = Money::fixed(context.leaseDue);
}

} // namespace

// For callers that want only the answer: the plan is built in a local context and dropped on
// return.
QJsonObject CheckoutMgr::calculateCheckout(QJsonObject request)
{
    CheckoutContext context;
    return calculateMultiCardCheckout(request, context);
}

// Settles which bills are being paid, then hands over to computeCheckoutResult. An error answered
// from here leaves the caller's context as it was passed in, so the context means something only
// after a successful answer.
QJsonObject CheckoutMgr::calculateMultiCardCheckout(QJsonObject request, CheckoutContext &context)
{
    qDebug() << "=== 开始多卡结账计算（包含单卡场景） ===";
    qDebug() << SystemClock::now().toString(TimeText::kLogStamp);
    qDebug() << "请求数据:" << request;

    const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    if (id == 0)
        return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);
    QString message;
    if (!validateOrderStatus(int(id), message))
        return errorResult(message, 400);

    QString billingIds;
    QString mainId;
    // With aa at 1 the request itself lists the bills and the first one listed is the main bill;
    // otherwise the database supplies the bills related to the single id. A list that is not text,
    // does not parse or is empty leaves billingIds empty and ends in the error below.
    if (JsonRead::integerOr(request.value(QStringLiteral("aa")), 0) == 1) {
        // The ids come as text; only whole numbers reach the statements.
        const QJsonValue ids = request.value(QStringLiteral("id"));
        QList<qint64> parsed;
        if (ids.isString() && IdList::parse(ids.toString(), &parsed) && !parsed.isEmpty()) {
            billingIds = IdList::join(parsed);
            mainId = QString::number(parsed.first());
        }
    } else {
        billingIds = Database::relatedBillingIds(QString::number(id));
        mainId = QString::number(id);
    }
    // The ids are pasted into IN (...) clauses further on, so an empty set has to stop here.
    if (billingIds.isEmpty())
        return errorResult(QStringLiteral("未找到计费记录"), 400);

    qDebug() << "计费记录ID集合:" << billingIds;
    // An empty list is not an error: it selects the plan for money in computeCheckoutResult.
    const QList<CheckoutBinding> bindings = loadMemberBindings(billingIds);
    try {
        return computeCheckoutResult(request, billingIds, mainId, bindings, context);
    } catch (const std::exception &e) {
        qCritical() << "结账计算异常:" << e.what();
        return errorResult(QStringLiteral("结账计算异常: %1").arg(QString::fromLocal8Bit(e.what())), 400);
    }
}

// Reading is kept apart from the arithmetic, so billFees can work on rows from either an open or a
// paid bill.
CheckoutMgr::BillFeeRows CheckoutMgr::readBillFeeRows(const QString &billingIds)
{
    BillFeeRows rows;
    Database::forEachRow(
        QStringLiteral("SELECT id, original_price, site_use_fee, comm, buy_fee, origin_comm, origin_buy_fee, "
                       "serve_price, origin_serve_price FROM billingRecord WHERE id IN (%1) ORDER BY id")
            .arg(billingIds),
        [&rows](const QSqlQuery &q) {
            // Values are taken by position, so the column order of the SELECT and the field order
            // of Record must change together.
            rows.records.append({ q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toDouble(),
                q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(),
                q.value(7).toDouble(), q.value(8).toDouble() });
        });
    // billFees walks these rows with a running total that coupons reduce, so the fixed order, with
    // rowid as the last tie-break, lets a repeated calculation meet the bookings in the same
    // sequence.
    Database::forEachRow(
        QStringLiteral("SELECT rowid, billing_record_id, type, number, assistant_money, assistant_origin_money, "
                       "assistant_level_id, assistant_user_id, single_assistant_price FROM assistantRecord "
                       "WHERE billing_record_id IN (%1) AND status IN (0,1,2,3) "
                       "ORDER BY billing_record_id, status, rowid")
            .arg(billingIds),
        [&rows](const QSqlQuery &q) {
            rows.assistants.append({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toInt(),
                q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toInt(),
                q.value(7).toInt(), q.value(8).toDouble() });
        });
    return rows;
}

CheckoutMgr::BillFees CheckoutMgr::readBillFees(const QString &billingIds, QList<CouponDeduct> &coupons)
{
    return billFees(readBillFeeRows(billingIds), coupons);
}

// Works only on the rows given and stores nothing. It does change the coupons: each share granted
// is added to the coupon's CouponLeave amount, so a list passed in twice would collect its shares
// twice.
CheckoutMgr::BillFees CheckoutMgr::billFees(const BillFeeRows &rows, QList<CouponDeduct> &coupons)
{
    BillFees bill;
    OrderFeeSums &sums = bill.sums;
    double comm = 0, buyFee = 0;
    for (const BillFeeRows::Record &r : rows.records) {
        sums.table.original += r.original;
        sums.table.actual += r.siteUseFee;
        sums.commodities.original += r.originBuyFee + r.originComm;
        sums.serve.original += r.originServe;
        sums.serve.actual += r.serve;
        // Kept as two figures because the plans take comm and buyFee separately; only the summary
        // adds them together.
        comm += r.comm;
        buyFee += r.buyFee;
    }
    const double tableOriginal = sums.table.original;
    const double commodityOriginal = sums.commodities.original;
    const double serve = sums.serve.actual;
    const double serveOriginal = sums.serve.original;

    // Timed assistants (number 0), those booked by the hour (number > 0) and leases (type 1);
    // the ones booked by the hour with the coupons that cover them (item kind 3).
    double superTotal = 0;
    double superOriginal = 0;
    for (const BillFeeRows::Assistant &a : rows.assistants) {
        // The sums take the money stored on the row, while the payable figure for assistants
        // booked by the hour is worked out again below from price and count. A type other than 0
        // or 1 gives nullptr and enters no sum.
        FeeSum *kind = a.type == 1 ? &sums.lease
            : a.type == 0          ? (a.number == 0 ? &sums.assistants : &sums.superAssistants)
                                   : nullptr;
        if (kind) {
            kind->original += a.originMoney;
            kind->actual += a.money;
        }
        if (a.type != 0 || !(a.number > 0))
            continue;
        const double price = a.singlePrice;
        const int count = int(a.number);
        double amount = price * count;
        int units = count;
        // The full amount goes in first and each coupon then lowers both amount and superTotal. At
        // a price of 50 for 3 hours, 150 is added here.
        superTotal += amount;
        for (CouponDeduct &coupon : coupons) {
            if (!CouponCalls::checkCouponApplicable(3, a.level, 0, coupon))
                continue;
            // Mode 1 grants money and mode 2 grants units; under another value the coupon takes
            // nothing off this booking.
            const int mode = coupon.conditions.value(3).deduct;
            if (mode == 1) {
                // The coupon is offered what earlier ones left. If the first takes 30 off 150, the
                // next is asked about 120.
                const double share = CouponCalls::calcCouponDeduct(3, a.level, a.user, amount, coupon);
                if (share > 0) {
                    coupon.addAmount(CouponLeave, share);
                    amount -= share;
                    superTotal -= share;
                }
            } else if (mode == 2) {
                // Here the coupon is offered the remaining units and answers in units. One unit
                // granted at 50 is a share of 50, and 3 units become 2 for the next coupon.
                const double granted = CouponCalls::calcCouponDeduct(3, a.level, a.user, units, coupon);
                if (granted > 0) {
                    // The cap keeps this subtraction from taking the running total below zero.
                    const double share = std::min(price * granted, superTotal);
                    coupon.addAmount(CouponLeave, share);
                    amount -= share;
                    superTotal -= share;
                    units -= int(granted);
                }
            }
        }
        // Price before coupons, so the summary can show 150 as the original beside a lower payable
        // figure.
        superOriginal += price * count;
    }
    const double assistant = sums.assistants.actual;
    const double assistantOriginal = sums.assistants.original;
    const double lease = sums.lease.actual;
    const double leaseOriginal = sums.lease.original;
    // A negative sum of table fees counts as zero, both in the plan and in the summary.
    const double tableFee = std::max(0.0, sums.table.actual);

    // Only what is payable goes to the plans; the summary below pairs it with the original prices
    // for the page.
    FeeAmounts &fees = bill.fees;
    fees.table = tableFee;
    fees.buyFee = buyFee;
    fees.comm = comm;
    fees.serve = serve;
    fees.assistant = assistant;
    fees.superAssistant = superTotal;
    fees.lease = lease;

    CheckoutFeeSummary &summary = bill.summary;
    summary.table = { tableOriginal, tableFee };
    summary.commodities = { commodityOriginal, buyFee + comm };
    summary.serve = { serveOriginal, serve };
    summary.assistants = { assistantOriginal, assistant };
    summary.superAssistants = { superOriginal, superTotal };
    summary.lease = { leaseOriginal, lease };
    summary.originalTotal = tableOriginal + commodityOriginal + serveOriginal + assistantOriginal
        + superOriginal + leaseOriginal;
    // Built from the same figures as the fees, after coupons but before any card, waiver or
    // rounding.
    summary.payableTotal = buyFee + comm + tableFee + serve + assistant + superTotal + lease;
    return bill;
}

// Answers nothing when the bill is not found, its type is not 1, or it has no related ids.
std::optional<CheckoutContext> CheckoutMgr::paidBillFigures(qint64 billingId, double waived)
{
    const QSqlQuery record
        = firstRow(QStringLiteral("SELECT type FROM billingRecord WHERE id = %1").arg(billingId));
    if (!record.isValid() || record.value(0).toInt() != 1)
        return std::nullopt;
    const QString billingIds = Database::relatedBillingIds(QString::number(billingId));
    if (billingIds.isEmpty())
        return std::nullopt;
    return paidBillFigures(readBillFeeRows(billingIds), loadCoupons(billingIds, 0, couponKind(CouponLeave)), waived);
}

// The coupons come by value because billFees adds shares to the list it is given; here they land
// on a copy that ends with the call.
CheckoutContext CheckoutMgr::paidBillFigures(const BillFeeRows &rows, QList<CouponDeduct> coupons, double waived)
{
    // The coupons' shares are worked out as the checkout did, and not written back.
    const BillFees bill = billFees(rows, coupons);
    // What was waived was granted when the bill was paid: no cashier's limit applies to it now.
    CheckoutContext context = CheckoutPlan::planWithoutCards(bill.fees, 0, waived, 0, bill.fees.total());
    setPayFigures(context);
    return context;
}

QJsonObject CheckoutMgr::computeCheckoutResult(QJsonObject request, QString billingIds, QString mainId,
    QList<CheckoutBinding> bindings, CheckoutContext &context)
{
    const bool hasMembers = !bindings.isEmpty();
    const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    if (id == 0)
        return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);

    // A whole-bill rate is a factor in (0, 1]; anything else would price the bill for nothing.
    const bool hasEntire = request.contains(QStringLiteral("entire_discount"));
    // The factor 1.0 stands for no rate given, and hasEntire goes along so that repricing can tell
    // an absent rate from an explicit 1.
    double entireDiscount = 1.0;
    if (hasEntire) {
        // A rate of 0.85 passes, while 85 or 0 is refused.
        if (!JsonRead::money(request.value(QStringLiteral("entire_discount")), &entireDiscount)
            || entireDiscount <= 0 || entireDiscount > 1)
            return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);
    }
    // Money tendered comes in the entries "0" to "3"; a pay object with others is refused
    // rather than counted short.
    if (!isPayObject(request.value(QStringLiteral("pay"))))
        return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);
    // A waiver is an amount of money, like any other: one below zero is refused, not read as none.
    const QJsonValue eraseValue = request.value(QStringLiteral("erase_price"));
    double erasePrice = 0;
    // A missing or null waiver means none and leaves 0.
    if (!eraseValue.isUndefined() && !eraseValue.isNull() && !JsonRead::amount(eraseValue, &erasePrice))
        return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);

    // The request checks stand above this call so that a refused request changes no price. The
    // records, coupons, discount and fees are read below it so that they see the new prices.
    repriceForCheckout(int(id), entireDiscount, hasEntire);

    const QList<CheckoutRecordEntry> entries = loadRecordEntries(int(id));
    if (entries.isEmpty())
        return errorResult(QStringLiteral("未找到计费记录"), 400);
    const QJsonObject record = entries.first().record;
    const int orderId = record.value(QStringLiteral("order_id")).toInt();
    const int chargeId = record.value(QStringLiteral("charge_id")).toInt();
    const int settingId = record.value(QStringLiteral("setting_id")).toInt();

    QList<CouponDeduct> coupons = loadCoupons(billingIds, 0, couponKind(CouponLeave));

    double billDiscount = 1;
    {
        QSqlQuery q
            = firstRow(QStringLiteral("SELECT discount FROM billingRecord WHERE id = %1").arg(mainId));
        // Without a row the discount stays 1; reading the value anyway would give 0.
        if (q.isValid())
            billDiscount = q.value(0).toDouble();
    }

    const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));
    // Paid on the bill is what it still holds: money given back from any door is no longer paid.
    const double alreadyPaid = double(tables::billingRecord::heldCents(billingIds)) / 100;
    const double tendered = requestPayMoney(request);
    const int setMealInOut = hasMembers ? record.value(QStringLiteral("set_meal_in_out")).toInt() : 0;

    // One bill with a quota sets the flag for the whole set, and the amounts of such bills add up:
    // 100 and 50 give 150. Neither figure enters the plan; they go only to the answer.
    int isQuota = 0;
    double quotaSum = 0;
    Database::forEachRow(
        QStringLiteral("SELECT is_quota, quota_pirce FROM billingRecord WHERE id IN (%1)").arg(billingIds),
        [&](const QSqlQuery &q) {
            if (q.value(0).toInt() != 0) {
                isQuota = 1;
                quotaSum += q.value(1).toDouble();
            }
        });

    // Status 1 is left out here though the fee rows include it, so this flag does not tell whether
    // assistants are charged on the bill.
    const bool assistantsPresent
        = Database::selectCount(QStringLiteral("select count() as count from assistantRecord where "
                                               "assistantRecord.billing_record_id in (")
              + billingIds + QStringLiteral(") and assistantRecord.status in (0,2,3);"))
        != 0;

    const auto setting = chargeSettingAndRules(chargeId, settingId);
    // This also fills in the coupons' shares, which storeCoupons keeps at the end.
    const BillFees bill = readBillFees(billingIds, coupons);
    const FeeAmounts &fees = bill.fees;
    if (hasMembers)
        context = calculateCardPlan(bindings, bill.sums, fees, alreadyPaid, erasePrice, setMealInOut,
            billingIds, setting.second, setting.first, settingId, isFree);
    else
        context = planWithoutCards(fees.table, fees.buyFee, fees.comm, fees.serve, fees.assistant,
            fees.superAssistant, fees.lease, alreadyPaid, erasePrice, isFree);

    // A free bill takes nothing from cards or in money. Clearing the cards matters as much as the
    // zeros, since the settlement charges whatever cards the context lists.
    if (isFree == 1) {
        context.cardDeductible = 0;
        context.cardActualCost = 0;
        context.cardDiscount = 0;
        context.stillPay = 0;
        context.cards.clear();
        context.isFree = 1;
    }

    const CheckoutFeeSummary &summary = bill.summary;
    qDebug() << "应付总额:" << summary.payableTotal;

    // Runs before the pay texts and the answer are made, so that both are drawn from the context
    // as rounding leaves it.
    const double roundAmount = CheckoutPlan::applyRounding(context, isFree, g_nRoundNumbers);

    setPayFigures(context);

    // The discount shown is the original total less what is receivable: 200 against 170 gives 30,
    // whatever mix of reductions led there.
    QJsonObject result = buildResult(context, summary, hasMembers, summary.originalTotal,
        summary.originalTotal - context.orderReceivable, alreadyPaid, isQuota, quotaSum, tendered,
        roundAmount, orderId);
    result.insert(QStringLiteral("is_chain"), g_strIsChain);
    result.insert(QStringLiteral("ids"), billingIds);
    // Tells that coupons were loaded for the bill, even if none of them granted a share.
    result.insert(QStringLiteral("couponInt"), coupons.isEmpty() ? 0 : 1);
    result.insert(QStringLiteral("is_assistant"), assistantsPresent ? 1 : 0);
    result.insert(QStringLiteral("allDiscount"), Money::fixed(billDiscount));
    // A bill reversed after a whole-bill discount is priced again in full: the checkout says which
    // discount it was given, for the cashier to give it again.
    const QHash<qint64, double> given = tables::billingEntireDiscountRecord::givenBefore(
        { mainId.toLongLong() }, "CheckoutMgr::calculateCheckout");
    if (given.contains(mainId.toLongLong()))
        result.insert(
            QStringLiteral("entire_discount_before"), Money::shortText(given.value(mainId.toLongLong())));

    qDebug() << "=== 结账计算结束 ===";
    // Left to the end so that an error or exception on the way stores no shares for a calculation
    // that gave no figures.
    storeCoupons(coupons);
    qDebug() << result;
    return result;
}
