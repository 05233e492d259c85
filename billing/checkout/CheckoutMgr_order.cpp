/*
 * Prices an order by its type and returns the figures as JSON. calculateOrderPrice checks the
 * request, loads the order and passes it to the method for its type. A table bill goes through the
 * multi-card checkout, while goods and super-assistant orders plan their cards, or plan without
 * them, and meet again in finishOrderPrice. Opening, renewal and refund orders are worked out
 * directly from the stored order price. A free order is priced normally first, and
 * applyFreeOrderPrice then overwrites the amounts in the finished result.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/kernel/Money.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>

#include <algorithm>
#include <exception>

// The price of an order before it is paid, by its type: 1 a table's bill, 2 commodities,
// 3 to 5 card opening, renewal and refund, 6 super assistants.

namespace {

QString text(double amount)
{
    return Money::fixed(amount);
}

} // namespace

QJsonObject CheckoutMgr::calculateOrderPrice(QJsonObject request)
{
    try {
        qDebug() << "=== 计算订单价格 ===";
        qDebug() << "请求数据:" << request;
        const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
        // A missing id falls back to 0, so this one test covers both an absent and a zero id.
        if (id == 0)
            return errorResult(QStringLiteral("参数错误，请刷新后重新计算"), 400);
        // The shape of pay is checked before requestPayMoney reads the amounts from it.
        if (!isPayObject(request.value(QStringLiteral("pay"))))
            return errorResult(QStringLiteral("参数错误，请刷新后重新计算"), 400);
        const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));
        const double erase = JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0);
        const double tendered = requestPayMoney(request);
        qDebug() << "抹零金额:" << erase << "已支付金额:" << tendered;

        const OrderInfo order = loadOrderInfo(int(id));
        // loadOrderInfo fills in the id only after it has read a row, so 0 means that the order
        // was not found or the query failed.
        if (order.id == 0)
            return errorResult(QStringLiteral("订单不存在"), 400);
        qDebug() << "订单类型:" << order.type << "总价:" << order.order_price << "商品费:" << order.comm;
        // This check is what lets the default branch of the switch stand for exactly the types 3,
        // 4 and 5.
        if (order.type < 1 || order.type > 6)
            return errorResult(QStringLiteral("不支持的订单类型: %1").arg(order.type), 400);

        QJsonObject price;
        switch (order.type) {
        case 1:
            price = calculateTableOrderPrice(request, order.id);
            // A bill that cannot be calculated (paid, split, gone) is refused as such.
            if (price.value(QStringLiteral("status")).toInt() != 200)
                return price;
            break;
        case 2:
            price = calculateCommodityOrderPrice(request, order.id);
            break;
        case 6:
            price = calculateSuperAssistantOrderPrice(request, order.id);
            break;
        // Types 3 to 5 share one calculation, and the type is passed along because it selects the
        // name shown for the order.
        default:
            price = calculateMemberServiceOrderPrice(request, order.id, order.type);
            break;
        }
        // This comes after the pricing because it copies the calculated order_price into the
        // discount. Applied earlier, there would be no price to copy.
        if (isFree == 1)
            price = applyFreeOrderPrice(price, order.type);
        const QJsonObject reply = successReply(price);
        qDebug() << "订单价格计算完成" << reply;
        return reply;
    } catch (const std::exception &e) {
        // An exception from any of the steps above ends here and becomes an ordinary error reply,
        // so the caller gets JSON in either case.
        qCritical() << "计算订单价格异常:" << e.what();
        return errorResult(QStringLiteral("计算异常: %1").arg(QString::fromLocal8Bit(e.what())), 400);
    }
}

OrderInfo CheckoutMgr::loadOrderInfo(int orderId)
{
    OrderInfo order;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("SELECT type, order_price, comm, member_id, user_cloud_id, user_member_cloud_id, "
                           "origin_stadium FROM orders WHERE id = %1")
                .arg(orderId))
        || !q.next()) {
        qWarning() << "加载订单信息失败，ID:" << orderId;
        // The order goes back with its default values, and callers recognise the failure by the id
        // that was not set.
        return order;
    }
    // The id comes from the argument, as the SELECT does not return it. The columns below are read
    // by position, so changing the SELECT list means renumbering them.
    order.id = orderId;
    order.type = q.value(0).toInt();
    order.order_price = q.value(1).toDouble();
    order.comm = q.value(2).toDouble();
    order.member_id = q.value(3).toInt();
    order.user_cloud_id = q.value(4).toInt();
    order.user_member_cloud_id = q.value(5).toInt();
    order.origin_stadium = q.value(6).toInt();
    qDebug() << "加载订单信息 ID:" << orderId << "类型:" << order.type << "价格:" << order.order_price
             << "商品费:" << order.comm;
    return order;
}

QJsonObject CheckoutMgr::calculateTableOrderPrice(QJsonObject request, int orderId)
{
    qDebug() << "=== 计算台费订单价格 ===";
    const double tendered = requestPayMoney(request);
    qDebug() << "已支付金额 (checkPrice):" << tendered;
    QSqlQuery q(g_dbLocal);
    // The bill is reached through the order's billing record with both merge_id and exchange_id at
    // 0. If several rows match, the first one returned is used.
    if (!q.exec(QStringLiteral(
            "SELECT id FROM billingRecord WHERE merge_id = 0 AND exchange_id = 0 AND order_id = %1")
                    .arg(orderId))
        || !q.next())
        return errorResult(QStringLiteral("未找到计费记录"), 400);
    // The request carries the order's id, while the multi-card checkout is given the billing
    // record's id, so the copy replaces it. The other request fields pass through, except aa,
    // which is set to 0 whatever the request held.
    QJsonObject bill = request;
    bill.insert(QStringLiteral("id"), q.value(0).toLongLong());
    bill.insert(QStringLiteral("aa"), 0);
    // The record id is already copied into the bill, so the statement can be released before the
    // long calculation starts.
    q.finish();
    CheckoutContext context;
    const QJsonObject result = calculateMultiCardCheckout(bill, context);
    qDebug() << result;
    if (result.value(QStringLiteral("status")).toInt() == 200) {
        qDebug() << "台费订单计算结果:"
                 << "  stillPay (来自多卡):" << result.value(QStringLiteral("stillPay"))
                 << "  checkPrice:" << tendered
                 << "  payable (扣减checkPrice后):" << result.value(QStringLiteral("payable"));
    }
    // Returned as it is, success or not. The caller tests the status and passes a refusal on
    // without wrapping it as a success.
    return result;
}

QJsonObject CheckoutMgr::finishOrderPrice(CheckoutContext &context, const CheckoutFeeSummary &fees,
    bool hasMembers, double originalTotal, double erase, double tendered, int isFree, int orderId)
{
    // The card amounts and the card list are emptied before the result is built, so a free order
    // shows no card as charged.
    if (isFree == 1) {
        context.cardActualCost = 0;
        context.cardDiscount = 0;
        context.cardDeductible = 0;
        context.stillPay = 0;
        context.cards.clear();
    }
    // This is the discount before the remaining erase: list price minus what the plan left
    // receivable. An original of 100 with 80 receivable starts at 20.
    double discountTotal = originalTotal - context.orderReceivable;
    if (isFree == 0) {
        // Only the part of the erase the plan has not placed yet is spread by fee kind, so an
        // erase is never taken twice; the whole erase stays within one limit of what was due.
        const double before = context.eraseApplied;
        // The limit is taken on stillPay plus the part already erased, which is the amount due
        // before any erase. With erase 8, 3 already placed and a limit of 5, min(8, 5) - 3 leaves
        // 2 to spread, and eraseApplied ends at 5.
        double e = std::min(erase, calculateMaxErase(context.stillPay + before)) - before;
        if (Money::isPositive(e, Money::Precision::TenthOfCent)) {
            applyEraseByFeeKind(context, e, 0);
            // The erase counts as a discount too, so both totals must move by the same e.
            discountTotal += e;
            context.eraseApplied = before + e;
        } else {
            // Nothing is left to spread, which includes a negative e when the plan has already
            // placed more than the limit allows. The earlier value stays.
            context.eraseApplied = before;
        }
    }
    return buildResult(
        context, fees, hasMembers, originalTotal, discountTotal, 0, 0, 0, tendered, 0, orderId);
}

QJsonObject CheckoutMgr::calculateCommodityOrderPrice(QJsonObject request, int orderId)
{
    // The bindings are loaded first because the cards are looked up from them.
    const QList<CheckoutBinding> bindings = loadOrderMemberBindings(orderId);
    const QList<BillingMemberCard> cards = loadOrderBillingCards(orderId, bindings);
    QList<CouponDeduct> coupons = loadCoupons(QString(), orderId, couponKind(CouponCommodity));
    BillingMgr &engine = BillingMgr::GetInstance();
    // The goods at refreshed unit prices and the buy prices their cards leave; the cards' own
    // plan below starts from their balances as loaded.
    QList<BillingMemberCard> pricingCards = cards;
    // This step has to come before the totals: they are requested by order id alone and so depend
    // on the prices refreshed here. It also receives the coupon list that is stored at the end.
    engine.calculateOrderCommodityFee(orderId, pricingCards, coupons);
    const CommodityAmounts totals = engine.calculateOrderCommodityTotals(orderId);
    const double b1 = totals.card_payable_amount;
    const double b2 = totals.other_amount;
    const double original = totals.card_payable_original + totals.other_original;

    const double tendered = requestPayMoney(request);
    const double erase = JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0);
    const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));

    CheckoutContext context;
    FeeAmounts fees;
    // The part that cards may pay goes into buyFee and the rest into comm. The two stay apart
    // because the card plans treat them differently.
    fees.buyFee = b1;
    fees.comm = b2;
    // The loaded cards only decide which plan is used, while the plan itself receives the
    // bindings. If no bound card can be loaded, the order is priced as if it had none.
    if (!cards.isEmpty()) {
        OrderFeeSums sums;
        sums.commodities.original = original;
        context = calculateCardPlan(bindings, sums, fees, 0, erase, 0, QString(), {}, {}, 0, isFree);
    } else {
        context = planWithoutCards(0, b1, b2, 0, 0, 0, 0, 0, erase, isFree);
    }
    CheckoutFeeSummary summary;
    // The pair holds the list price first and the price after discounts second, as for the super
    // assistants below.
    summary.commodities = { original, b1 + b2 };
    summary.originalTotal = original;
    summary.payableTotal = b1 + b2;
    const QJsonObject result
        = finishOrderPrice(context, summary, !cards.isEmpty(), original, erase, tendered, isFree, orderId);
    // Pricing a goods order is not a pure read: the coupons are written back once the result is
    // built, in the state the fee calculation left them.
    storeCoupons(coupons);
    return result;
}

QJsonObject CheckoutMgr::calculateSuperAssistantOrderPrice(QJsonObject request, int orderId)
{
    const double tendered = requestPayMoney(request);
    const double erase = JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0);
    const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));
    const QList<CheckoutBinding> bindings = loadOrderMemberBindings(orderId);
    const QList<BillingMemberCard> cards = loadOrderBillingCards(orderId, bindings);
    const QPair<double, double> sums = loadSuperAssistantSums(orderId);
    // The pair holds the original sum first and the actual sum second. Swapping them would turn
    // the discount negative.
    const double original = sums.first;
    const double actual = sums.second;

    CheckoutContext context;
    // Cards take part only when the global setting allows them to pay for super assistants. With
    // the setting at 0 the order is planned without cards, yet finishOrderPrice is still told that
    // member cards exist.
    if (!cards.isEmpty() && g_nSuperAssistantDeduction != 0) {
        OrderFeeSums feeSums;
        feeSums.superAssistants.original = original;
        FeeAmounts fees;
        fees.superAssistant = actual;
        context = calculateCardPlan(bindings, feeSums, fees, 0, erase, 0, QString(), {}, {}, 0, isFree);
    } else {
        context = planWithoutCards(0, 0, 0, 0, 0, actual, 0, 0, erase, isFree);
    }
    CheckoutFeeSummary summary;
    summary.superAssistants = { original, actual };
    summary.originalTotal = original;
    summary.payableTotal = actual;
    return finishOrderPrice(context, summary, !cards.isEmpty(), original, erase, tendered, isFree, orderId);
}

QJsonObject CheckoutMgr::calculateMemberServiceOrderPrice(QJsonObject request, int orderId, int type)
{
    qDebug() << "=== 计算会员服务订单价格 ===";
    const OrderInfo order = loadOrderInfo(orderId);
    if (order.id == 0)
        return {};
    const double p = order.order_price;
    // The limit is calculated from the full order price, before anything paid is taken off, and it
    // is also returned as maxErase.
    const double maxErase = calculateMaxErase(p);
    // The erase within the administrator's limit, as for every other bill.
    const double e = std::max(
        0.0, std::min(JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0), maxErase));
    const double m = requestPayMoney(request);
    const QString name = type == 3 ? QStringLiteral("开卡")
        : type == 4                ? QStringLiteral("续费")
                                   : QStringLiteral("退费");
    // With price 200, erase 5 and 50 paid, payable is 145, while accountReceivable and stillPay
    // are both 195. If 300 was paid, payable stops at 0 and stillPay shows the 300.
    const double payable = std::max(p - e - m, 0.0);
    QJsonObject price;
    price.insert(QStringLiteral("order_price"), text(p));
    price.insert(QStringLiteral("order_type_name"), name);
    // A card service has none of these fees, but the keys are still written as zero so that a
    // reader finds them for this order type too.
    for (const char *key : { "poolTable", "commodity", "assistant", "lease", "server", "allDiscount" })
        price.insert(QLatin1String(key), QStringLiteral("0.00"));
    price.insert(QStringLiteral("balanceStatus"), 1);
    price.insert(QStringLiteral("deduction"), QStringLiteral("0.00"));
    price.insert(QStringLiteral("accountReceivable"), text(std::max(p - e, 0.0)));
    price.insert(QStringLiteral("payable"), text(payable));
    price.insert(QStringLiteral("stillPay"), text(payable + m));
    price.insert(QStringLiteral("discount"), text(e));
    price.insert(QStringLiteral("imprest"), text(m));
    price.insert(QStringLiteral("maxErase"), text(maxErase));
    return price;
}

// insert replaces the value of an existing key, so the other fields of the price stay as
// calculated. Types 3 to 5 only have payable and stillPay set to zero.
QJsonObject CheckoutMgr::applyFreeOrderPrice(QJsonObject price, int type)
{
    const QString zero = QStringLiteral("0.00");
    price.insert(QStringLiteral("payable"), zero);
    price.insert(QStringLiteral("stillPay"), zero);
    if (type == 1) {
        price.insert(QStringLiteral("deduction"), zero);
        // The whole order price becomes the discount, replacing the smaller discount calculated
        // before: a table bill of 120 with a discount of 20 now shows 120.
        price.insert(QStringLiteral("discount"), price.value(QStringLiteral("order_price")));
    } else if (type == 2 || type == 6) {
        price.insert(QStringLiteral("accountReceivable"), zero);
        price.insert(QStringLiteral("discount"), price.value(QStringLiteral("order_price")));
    }
    return price;
}

QList<BillingMemberCard> CheckoutMgr::loadOrderBillingCards(
    int orderId, const QList<CheckoutBinding> &bindings)
{
    Q_UNUSED(orderId)
    QList<BillingMemberCard> cards;
    // A binding whose card is not found or not active is skipped, so the result can be shorter
    // than the bindings, and the two lists must not be matched by index.
    for (const CheckoutBinding &b : bindings) {
        BillingMemberCard card;
        card.id = b.id;
        card.member_id = b.member_id;
        card.member_type = b.member_type;
        card.origin_stadium = b.origin_stadium;
        card.order_type = b.order_type;
        // The same test selects the SQL below, so the flag and the table the card was read from
        // agree.
        card.is_cloud = b.origin_stadium > 0;
        // The level is joined with LEFT JOIN, so a card without a level row is still loaded. The
        // discount and status fields come from the level's columns, read by name below.
        const QString sql = b.origin_stadium > 0
            ? QStringLiteral(
                "SELECT umc.balance, umc.level_id,umc.second, umc.hour, umlc.* FROM userMemberCloud umc "
                "LEFT JOIN userMemberLevelCloud umlc ON umlc.id = umc.level_id WHERE umc.status = 1 AND "
                "umc.stadium_id = %1 AND umc.id = %2")
                  .arg(b.origin_stadium)
                  .arg(b.member_id)
            : QStringLiteral(
                "SELECT um.balance, um.level_id,um.second, um.hour, uml.* FROM userMember um LEFT JOIN "
                "userMemberLevel uml ON uml.id = um.level_id WHERE um.status = 1 AND um.id = %1")
                  .arg(b.member_id);
        QSqlQuery q(g_dbLocal);
        if (!q.exec(sql) || !q.next())
            continue;
        // Both readers turn NULL into 0, so a card without a level row gets 0 in its discount and
        // status fields.
        const auto d = [&q](const char *c) { return q.value(QLatin1String(c)).toDouble(); };
        const auto i = [&q](const char *c) { return q.value(QLatin1String(c)).toInt(); };
        card.balance = d("balance");
        card.play_discount = d("play_discount");
        card.comm_discount = d("comm_discount");
        card.serve_discount = d("serve_discount");
        card.play_with_discount = d("play_with_discount");
        card.rent_out_discount = d("rent_out_discount");
        card.zero_play_discount = d("zero_play_discount");
        card.zero_comm_discount = d("zero_comm_discount");
        card.zero_serve_discount = d("zero_serve_discount");
        card.zero_play_with_discount = d("zero_play_with_discount");
        card.zero_rent_out_discount = d("zero_rent_out_discount");
        card.play_status = i("play_status");
        card.comm_status = i("comm_status");
        card.serve_status = i("serve_status");
        card.play_with_status = i("play_with_status");
        card.rent_out_status = i("rent_out_status");
        card.zero_play_status = i("zero_play_status");
        card.zero_comm_status = i("zero_comm_status");
        card.zero_serve_status = i("zero_serve_status");
        card.zero_play_with_status = i("zero_play_with_status");
        card.zero_rent_out_status = i("zero_rent_out_status");
        cards.append(card);
    }
    return cards;
}

QPair<double, double> CheckoutMgr::loadSuperAssistantSums(int orderId)
{
    QSqlQuery q(g_dbLocal);
    // Only rows of type 0 with a positive number add to the sums, and the status filter applies
    // before that. An aggregate without matching rows still returns one row of NULLs, which read
    // as 0, so an order without assistants gives 0 and 0.
    if (!q.exec(
            QStringLiteral("SELECT sum(CASE WHEN type = 0 AND number > 0 THEN assistant_money ELSE 0 END) as "
                           "super_assistant_money, sum(CASE WHEN type = 0 AND number > 0 THEN "
                           "assistant_origin_money ELSE 0 END) as super_assistant_origin_money FROM "
                           "assistantRecord WHERE order_id = %1 AND status IN (0,2,3)")
                .arg(orderId))
        || !q.next())
        return { 0, 0 };
    // The SELECT returns the actual sum first and the original second. The pair turns them round,
    // because the caller expects the original first.
    return { q.value(1).toDouble(), q.value(0).toDouble() };
}
