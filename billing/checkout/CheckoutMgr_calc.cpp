#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/pass/CouponCalls.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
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

// The first row of a statement of sums; every column 0 when it fails.
QSqlQuery firstRow(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(sql))
        q.next();
    return q;
}

double sum(const QSqlQuery &q, const char *column)
{
    return q.isValid() ? q.value(QLatin1String(column)).toDouble() : 0.0;
}

// What each fee kind takes in money, as the income rows keep it.
void setPayFigures(CheckoutContext &context)
{
    context.paySite = Money::fixed(context.siteDue);
    context.payComm = Money::fixed(context.commDue);
    context.payServer = Money::fixed(context.serveDue);
    context.payAssistant = Money::fixed(context.assistantDue);
    context.paySuperAssistant = Money::fixed(context.superAssistantDue);
    context.payLease = Money::fixed(context.leaseDue);
}

} // namespace

QJsonObject CheckoutMgr::calculateCheckout(QJsonObject request)
{
    CheckoutContext context;
    return calculateMultiCardCheckout(request, context);
}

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
    if (billingIds.isEmpty())
        return errorResult(QStringLiteral("未找到计费记录"), 400);

    qDebug() << "计费记录ID集合:" << billingIds;
    const QList<CheckoutBinding> bindings = loadMemberBindings(billingIds);
    try {
        return computeCheckoutResult(request, billingIds, mainId, bindings, context);
    } catch (const std::exception &e) {
        qCritical() << "结账计算异常:" << e.what();
        return errorResult(QStringLiteral("结账计算异常: %1").arg(QString::fromLocal8Bit(e.what())), 400);
    }
}

CheckoutMgr::BillFees CheckoutMgr::readBillFees(const QString &billingIds, QList<CouponDeduct> &coupons)
{
    BillFees bill;
    bill.sums = loadOrderFeeSums(billingIds);
    const QSqlQuery sums = firstRow(QStringLiteral(
        "SELECT sum(original_price) as original, sum(comm) as comm, sum(buy_fee) as buy_fee, "
        "sum(origin_comm) as origin_comm, sum(origin_buy_fee) as origin_buy_fee, sum(serve_price) as "
        "serve, sum(origin_serve_price) as origin_serve_price FROM billingRecord WHERE id IN (%1)")
                                        .arg(billingIds));
    const double tableOriginal = sum(sums, "original");
    const double comm = sum(sums, "comm");
    const double buyFee = sum(sums, "buy_fee");
    const double commodityOriginal = sum(sums, "origin_buy_fee") + sum(sums, "origin_comm");
    const double serve = sum(sums, "serve");
    const double serveOriginal = sum(sums, "origin_serve_price");

    const QSqlQuery assistantSums = firstRow(QStringLiteral(
        "SELECT sum(CASE WHEN type = 0 AND number = 0 THEN assistant_money ELSE 0 END) as "
        "assistant_money, sum(CASE WHEN type = 0 AND number = 0 THEN assistant_origin_money ELSE 0 "
        "END) as assistant_origin_money, sum(CASE WHEN type = 1 THEN assistant_money ELSE 0 END) as "
        "lease_money, sum(CASE WHEN type = 1 THEN assistant_origin_money ELSE 0 END) as "
        "lease_origin_money FROM assistantRecord WHERE billing_record_id IN (%1) AND status IN "
        "(0,1,2,3)")
                                                 .arg(billingIds));
    const double assistant = sum(assistantSums, "assistant_money");
    const double assistantOriginal = sum(assistantSums, "assistant_origin_money");
    const double lease = sum(assistantSums, "lease_money");
    const double leaseOriginal = sum(assistantSums, "lease_origin_money");

    // Super assistants, with the coupons that cover them (item kind 3).
    double superTotal = 0;
    double superOriginal = 0;
    Database::forEachRow(
        QStringLiteral(
            "SELECT assistant_level_id,assistant_user_id,single_assistant_price,number FROM "
            "assistantRecord WHERE type = 0 AND number > 0 AND billing_record_id IN (%1) AND status IN "
            "(0,1,2,3)")
            .arg(billingIds),
        [&](const QSqlQuery &q) {
            const int level = q.value(0).toInt();
            const int assistantId = q.value(1).toInt();
            const double price = q.value(2).toDouble();
            const int count = int(q.value(3).toDouble());
            double amount = price * count;
            int units = count;
            superTotal += amount;
            for (CouponDeduct &coupon : coupons) {
                if (!CouponCalls::checkCouponApplicable(3, level, 0, coupon))
                    continue;
                const int mode = coupon.conditions.value(3).deduct;
                if (mode == 1) {
                    const double share = CouponCalls::calcCouponDeduct(3, level, assistantId, amount, coupon);
                    if (share > 0) {
                        coupon.addAmount(CouponLeave, share);
                        amount -= share;
                        superTotal -= share;
                    }
                } else if (mode == 2) {
                    const double granted
                        = CouponCalls::calcCouponDeduct(3, level, assistantId, units, coupon);
                    if (granted > 0) {
                        const double share = std::min(price * granted, superTotal);
                        coupon.addAmount(CouponLeave, share);
                        amount -= share;
                        superTotal -= share;
                        units -= int(granted);
                    }
                }
            }
            superOriginal += price * count;
        });

    const double tableFee = std::max(0.0, bill.sums.table.actual);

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
    summary.payableTotal = buyFee + comm + tableFee + serve + assistant + superTotal + lease;
    return bill;
}

std::optional<CheckoutContext> CheckoutMgr::paidBillFigures(qint64 billingId, double waived)
{
    const QSqlQuery record
        = firstRow(QStringLiteral("SELECT type FROM billingRecord WHERE id = %1").arg(billingId));
    if (!record.isValid() || record.value(0).toInt() != 1)
        return std::nullopt;
    const QString billingIds = Database::relatedBillingIds(QString::number(billingId));
    if (billingIds.isEmpty())
        return std::nullopt;
    // The coupons' shares are worked out as the checkout did, and not written back.
    QList<CouponDeduct> coupons = loadCoupons(billingIds, 0, couponKind(CouponLeave));
    const BillFees bill = readBillFees(billingIds, coupons);
    // What was waived was granted when the bill was paid: no cashier's limit applies to it now.
    CheckoutContext context
        = CheckoutPlan::planWithoutCards(bill.fees, 0, waived, 0, bill.fees.total());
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
    double entireDiscount = 1.0;
    if (hasEntire) {
        if (!JsonRead::money(request.value(QStringLiteral("entire_discount")), &entireDiscount)
            || entireDiscount <= 0 || entireDiscount > 1)
            return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);
    }
    // Money tendered comes in the entries "0" to "3"; a pay object with others is refused
    // rather than counted short.
    if (!isPayObject(request.value(QStringLiteral("pay"))))
        return errorResult(QStringLiteral("参数错误，请刷新后重新结账"), 400);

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
        if (q.isValid())
            billDiscount = q.value(0).toDouble();
    }

    const double erasePrice = JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0);
    const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));
    const double alreadyPaid
        = sum(firstRow(QStringLiteral(
                  "SELECT sum(already_pay_price) as already_paid FROM billingRecord WHERE id IN (%1)")
                           .arg(billingIds)),
            "already_paid");
    const double tendered = requestPayMoney(request);
    const int setMealInOut = hasMembers ? record.value(QStringLiteral("set_meal_in_out")).toInt() : 0;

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

    const bool assistantsPresent
        = Database::selectCount(QStringLiteral("select count() as count from assistantRecord where "
                                               "assistantRecord.billing_record_id in (")
              + billingIds + QStringLiteral(") and assistantRecord.status in (0,2,3);"))
        != 0;

    const auto setting = chargeSettingAndRules(chargeId, settingId);
    const BillFees bill = readBillFees(billingIds, coupons);
    const FeeAmounts &fees = bill.fees;
    if (hasMembers)
        context = calculateCardPlan(bindings, bill.sums, fees, alreadyPaid, erasePrice, setMealInOut,
            billingIds, setting.second, setting.first, settingId, isFree);
    else
        context = planWithoutCards(fees.table, fees.buyFee, fees.comm, fees.serve, fees.assistant,
            fees.superAssistant, fees.lease, alreadyPaid, erasePrice, isFree);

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

    const double roundAmount = CheckoutPlan::applyRounding(context, isFree, g_nRoundNumbers);

    setPayFigures(context);

    QJsonObject result = buildResult(context, summary, hasMembers, summary.originalTotal,
        summary.originalTotal - context.orderReceivable, alreadyPaid, isQuota, quotaSum, tendered,
        roundAmount, orderId);
    result.insert(QStringLiteral("is_chain"), g_strIsChain);
    result.insert(QStringLiteral("ids"), billingIds);
    result.insert(QStringLiteral("couponInt"), coupons.isEmpty() ? 0 : 1);
    result.insert(QStringLiteral("is_assistant"), assistantsPresent ? 1 : 0);
    result.insert(QStringLiteral("allDiscount"), Money::fixed(billDiscount));

    qDebug() << "=== 结账计算结束 ===";
    storeCoupons(coupons);
    qDebug() << result;
    return result;
}
