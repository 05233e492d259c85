/*
 * Turns the data of a shift report into the text lines of a printed slip and packs those lines for
 * the printer. The first function walks the report section by section and appends to one list, so
 * the order of its statements is the order on paper. No figure is added up here: totals are read
 * from the report just as the single amounts are. Lists inside the report arrive as objects keyed
 * "0", "1" and so on, and the packing function gives the finished lines the same shape. Nothing is
 * kept between calls, though two texts come from global variables.
 */
#include "billing/statements/HandoverReceipt.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "services/JsonRead.h"

namespace {

// Columns are parted by this fixed gap and not padded to a width, so a long name pushes the later
// columns to the right.
const QString kGap = QStringLiteral("    ");
// A spacer line holds one space, so it is not an empty string in the list.
const QString kBlank = QStringLiteral(" ");

// A figure the report carries as text; a number or nothing prints empty.
QString text(const QJsonObject &o, const char *key)
{
    // A number is dropped, not converted, so an amount read through here has to arrive as text:
    // "12.50" prints, 12.5 leaves its place empty.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// A figure as it is: a text unchanged, a number in its shortest form.
QString value(const QJsonObject &o, const char *key)
{
    return JsonRead::textOr(o.value(QLatin1String(key)));
}

// Rows are fetched by index because a QJsonObject iterates its keys in text order, where "10"
// comes before "2". The keys must run from "0" without a gap: with "0", "1" and "3" the size is 3,
// so index 2 gives an empty object and "3" is not reached. A missing `key` gives an empty list, on
// which the caller leaves the section out.
QList<QJsonObject> entries(const QJsonObject &data, const char *key)
{
    const QJsonObject rows = data.value(QLatin1String(key)).toObject();
    QList<QJsonObject> list;
    for (int i = 0; i < rows.size(); ++i)
        list << rows.value(QString::number(i)).toObject();
    return list;
}

} // namespace

QStringList HandoverReceipt::lines(const QJsonObject &d, int printCommodity, const QString &endTime)
{
    QStringList l;
    // The amount comes in ready-made, so the call decides whether a number may print (`value`) or
    // not (`text`); the count is looked up by its key and may be either.
    const auto row = [&l, &d](const QString &label, const QString &amount, const char *count) {
        l << label + amount + kGap + value(d, count);
    };

    // The operator is chosen by whether "current" is present, not by its content: an empty
    // "current" prints nothing after the label, and only a missing one falls back to the global
    // name. The id and the reserved cash fall back to 0.
    l << QStringLiteral("交接班")
      << QStringLiteral("交接班id：") + Money::shortText(JsonRead::moneyOr(d.value(QLatin1String("id")), 0))
      << kBlank << QStringLiteral("概况") << QStringLiteral("开始支付流水号：") + value(d, "pay_start_id")
      << QStringLiteral("结束支付流水号：") + value(d, "pay_end_id")
      << QStringLiteral("支付笔数：") + value(d, "totalTimes")
      << QStringLiteral("开始时间：") + text(d, "start_time") << QStringLiteral("结束时间：") + endTime
      << QStringLiteral("当班员工：")
            + (d.contains(QLatin1String("current")) ? text(d, "current") : g_strOperatorName)
      << QStringLiteral("预留金额：")
            + Money::fixed(JsonRead::moneyOr(d.value(QLatin1String("be_extant_money")), 0))
      << QStringLiteral("营业额：") + value(d, "turnover")
      << QStringLiteral("营业实收：") + value(d, "turnoverProceeds")
      << QStringLiteral("会员卡储值核销：") + value(d, "memberCardDeduct") + kGap
            + QString::number(JsonRead::integerOr(d.value(QLatin1String("memberCardDeductCount")), 0))
      << QStringLiteral("优惠券抵扣：") + value(d, "couponRealCostOfBill")
      << QStringLiteral("其他优惠：") + value(d, "elseDiscount");

    l << kBlank << QStringLiteral("营业实收  金额  支付笔数");
    row(QStringLiteral("微信： "), text(d, "wechat"), "wechatTimes");
    row(QStringLiteral("支付宝："), text(d, "ali"), "aliTimes");
    row(QStringLiteral("银联："), text(d, "unionpay"), "unionpayTimes");
    row(QStringLiteral("现金："), text(d, "cash"), "cashTimes");
    row(QStringLiteral("聚合："), text(d, "polymerization"), "polymerizationTimes");
    row(QStringLiteral("聚合固码："), text(d, "polymerizationImmobilization"),
        "polymerizationImmobilizationTimes");
    // Repeats the report's own total and payment count; the rows above are not summed, so a
    // channel added there does not change this line.
    row(QStringLiteral("营业实收合计："), text(d, "turnoverProceeds"), "totalTimes");

    l << kBlank << QStringLiteral("收入构成  收入额  支付笔数");
    row(QStringLiteral("办卡："), text(d, "payCard"), "payCardTimes");
    row(QStringLiteral("续卡："), text(d, "payRenew"), "payRenewTimes");
    row(QStringLiteral("台费："), text(d, "paySite"), "paySiteTimes");
    row(QStringLiteral("商品费："), text(d, "payComm"), "payCommTimes");
    row(QStringLiteral("教练费："), text(d, "payAssistant"), "payAssistantTimes");
    // This label is put together at print time from the configurable name, so the row follows a
    // change of that global.
    row(g_strSuperAssistantMessage + QStringLiteral("费："), text(d, "paySuperAssistant"),
        "paySuperAssistantTimes");
    row(QStringLiteral("租赁费："), text(d, "payLease"), "payLeaseTimes");
    row(QStringLiteral("服务费："), text(d, "payServer"), "payServerTimes");
    row(QStringLiteral("预付费："), text(d, "prepay"), "prepayTimes");

    // Built once because both coupon sections close with the same three figures, whichever of them
    // is printed.
    const QString couponTotals
        = text(d, "couponNumber") + kGap + text(d, "couponRealCostOfBill") + kGap + text(d, "couponPayPrice");
    const QList<QJsonObject> coupons = entries(d, "billingCouponRecord");
    if (!coupons.isEmpty()) {
        l << kBlank << QStringLiteral("优惠券   面值   数量   抵扣金额   销售金额");
        // `+` binds tighter than `<<`, so a coupon adds two lines, its title and its figures. Two
        // coupons make seven lines in all: spacer, heading, four lines and the total.
        for (const QJsonObject &c : coupons)
            l << text(c, "thirdPartyTicketName") + QLatin1Char('-') + text(c, "name")
              << value(c, "price") + kGap + value(c, "page") + kGap + value(c, "realCostOfBill") + kGap
                    + value(c, "pay_price");
        l << QStringLiteral("优惠券合计：——  ") + couponTotals;
    }
    // Tested apart from the coupon list, so this section can print without the one above. It has
    // no face value column.
    const QList<QJsonObject> kinds = entries(d, "billingCouponStat");
    if (!kinds.isEmpty()) {
        l << kBlank << QStringLiteral("优惠券分类   数量   抵扣金额   销售金额");
        for (const QJsonObject &c : kinds)
            l << text(c, "thirdPartyTicketName")
              << value(c, "page") + kGap + value(c, "realCostOfBill") + kGap + value(c, "pay_price");
        l << QStringLiteral("优惠券分类合计：") + couponTotals;
    }

    l << kBlank << QStringLiteral("其他优惠  金额  次数");
    row(QStringLiteral("免单："), text(d, "freePrice"), "freeTimes");
    row(QStringLiteral("手动优惠："), text(d, "erasePrice"), "eraseTimes");
    row(QStringLiteral("桌台场馆打折："), text(d, "poolDiscount"), "poolDiscountCount");
    row(QStringLiteral("会员权益/折扣："), text(d, "memberDiscount"), "memberDiscountCount");
    row(QStringLiteral("其他优惠合计："), value(d, "elseDiscount"), "elseDiscountCount");

    l << kBlank << QStringLiteral("连锁  金额  次数");
    row(QStringLiteral("连锁来店卡核销："), text(d, "come"), "comeCount");
    row(QStringLiteral("连锁离店卡核销："), text(d, "leave"), "leaveCount");
    row(QStringLiteral("来离店核销净额："), text(d, "toFro"), "toFroCount");

    l << kBlank << QStringLiteral("会员卡储值余额：") + value(d, "balance");
    l << kBlank << QStringLiteral("预付费：") + text(d, "prepay") + kGap + value(d, "prepayTimes");
    l << kBlank << QStringLiteral("退款：") + value(d, "returnPrice") + kGap + value(d, "returnCount");

    if (printCommodity != 0) {
        // Added even when all three goods lists are empty; it is the spacer for whichever section
        // comes first.
        l << kBlank;
        const QList<QJsonObject> sales = entries(d, "commodity");
        const QList<QJsonObject> stock = entries(d, "commodityInventoryRecord");
        const QList<QJsonObject> transfers = entries(d, "commodityAllot");
        if (!sales.isEmpty()) {
            l << QStringLiteral("商品销售明细")
              << QStringLiteral("名称     区域    出售量    待结量    库存");
            for (const QJsonObject &s : sales)
                l << text(s, "commodity_name") + kGap + text(s, "areaName") + kGap + value(s, "totalCount")
                        + kGap + value(s, "notPayCount") + kGap + value(s, "surplus");
        }
        if (!stock.isEmpty()) {
            // Without sales the spacer above already parts this section from the refunds, so a
            // second one would leave a double gap.
            if (!sales.isEmpty())
                l << kBlank;
            l << QStringLiteral("商品入库/减库") << QStringLiteral("名称    入库量    操作后库存    净库存");
            for (const QJsonObject &s : stock)
                l << text(s, "commodity_name") + kGap + value(s, "number") + kGap + value(s, "repertory")
                        + kGap + value(s, "total_repertory");
        }
        if (!transfers.isEmpty()) {
            if (!sales.isEmpty() && !stock.isEmpty())
                l << kBlank;
            l << QStringLiteral("商品调库") << QStringLiteral("名称    调出区域    调入区域    调出数量");
            // The fixed words stand between the two area names: from A to B prints as "A调出
            // 调入B".
            for (const QJsonObject &t : transfers)
                l << text(t, "name") + kGap + value(t, "beforAreaName") + QStringLiteral("调出    调入")
                        + value(t, "afterAreaName") + kGap + value(t, "number");
        }
    }

    // A remark that is missing, empty or not text leaves out both the line and its spacer.
    const QString remark = text(d, "remark");
    if (!remark.isEmpty())
        l << kBlank << QStringLiteral("备注：") + remark;
    return l;
}

QJsonObject HandoverReceipt::receiptData(const QStringList &lines)
{
    // Three lines give the keys "0", "1", "2" and the marker, four keys in all, so the size is one
    // more than the number of lines. The object keeps its keys in text order, so a reader has to
    // count up by number to get the lines in sequence.
    QJsonObject data;
    for (int i = 0; i < lines.size(); ++i)
        data.insert(QString::number(i), lines.at(i));
    data.insert(QStringLiteral("printHandover"), 1);
    return data;
}
