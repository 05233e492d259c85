/*
 * Answers small questions for the checkout from the local database: whether a charge setting lets
 * cards pay, what a bound card is called, holds and grants, which limits a card has, and what an
 * order's unpaid goods cost at internal, member or list price. The lookups run one SELECT, read
 * its first row and fall back to a fixed default, so a caller often cannot tell a missing row from
 * a stored value equal to that default. Cards come from the local tables or, for a positive origin
 * stadium, from the cloud tables. The remaining methods are plain arithmetic on amounts passed in.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/CheckoutRounding.h"
#include "billing/kernel/Money.h"
#include "db/Write.h"
#include "services/IdList.h"
#include "services/ProcessLog.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QSqlError>

#include <algorithm>
#include <cmath>

// Lookups over the charge settings and the member cards, the older price variants and the
// conversions between a checkout context and JSON. The live calculation has its own steps for
// all of them; these stay part of the manager's interface.

namespace {

// Amounts enter the JSON results as strings from this one formatter, so the fields of a result
// share one layout.
QString text(double amount)
{
    return Money::fixed(amount);
}

// The position is the kind number minus one: kind 1 is the first name, kind 6 the last.
// cardKindName and cardKindFromName both depend on that order, so a new name belongs at the end,
// and the upper bound in cardKindName has to grow with it.
const QStringList kKindNames { QStringLiteral("储值卡"), QStringLiteral("次卡"), QStringLiteral("小时卡"),
    QStringLiteral("期限卡"), QStringLiteral("台费卡"), QStringLiteral("折扣卡") };

} // namespace

// ---- Query steps ----

QSqlQuery CheckoutMgr::execQuery(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        qWarning() << "SQL执行失败:" << q.lastError().text();
        qWarning() << "SQL:" << sql;
    }
    // A failed statement is logged, not thrown. The query is returned all the same and next() on
    // it yields false, so callers handle a failure exactly like an empty result.
    return q;
}

// Reads the first column of the first row. The result 0 can mean a stored 0, NULL, no row or a
// failed statement.
int CheckoutMgr::queryInt(const QString &sql)
{
    QSqlQuery q = execQuery(sql);
    return q.next() ? q.value(0).toInt() : 0;
}

// No row gives an invalid QVariant, and so does a column name that the SELECT does not return.
// Callers can test isValid() to tell this from a stored value.
QVariant CheckoutMgr::queryValue(const QString &sql, const QString &column)
{
    QSqlQuery q = execQuery(sql);
    return q.next() ? q.value(column) : QVariant();
}

// ---- Card-pay rules of the charge settings ----

namespace {

// A non-zero settingId switches to the _copy1 table and ignores id: settingId 7 with chargeSetting
// reads chargeSetting_copy1 where setting_id is 7. With settingId 0 the live table is read by
// liveKey. Column, table and key names are pasted into the SQL, so they must be constants from the
// code, as in the three callers below.
bool ruleIsOne(CheckoutMgr &mgr, const QString &column, const QString &table, const QString &liveKey, int id,
    int settingId)
{
    const QString sql = settingId != 0
        ? QStringLiteral("SELECT %1 FROM %2_copy1 WHERE setting_id = %3").arg(column, table).arg(settingId)
        : QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4").arg(column, table, liveKey).arg(id);
    QSqlQuery q = mgr.execQuery(sql);
    // The value has to be exactly 1. NULL, another number, a missing row or a failed query all
    // mean that the rule is off.
    return q.next() && q.value(0).toInt() == 1;
}

} // namespace

// The live row is matched by set_id here, while the two chargeSetting rules below match on id, so
// the id passed in has a different meaning.
bool CheckoutMgr::serveCostAllowsBalanceDeduct(int id, int settingId)
{
    return ruleIsOne(*this, QStringLiteral("is_allow_balance_deduct"), QStringLiteral("chargeServeCost"),
        QStringLiteral("set_id"), id, settingId);
}

bool CheckoutMgr::chargeSettingMemberCardDeduct(int id, int settingId)
{
    return ruleIsOne(*this, QStringLiteral("member_card_deduct"), QStringLiteral("chargeSetting"),
        QStringLiteral("id"), id, settingId);
}

bool CheckoutMgr::chargeSettingMemberCardDiscount(int id, int settingId)
{
    return ruleIsOne(*this, QStringLiteral("member_card_discount"), QStringLiteral("chargeSetting"),
        QStringLiteral("id"), id, settingId);
}

// ---- Card and member lookups ----

bool CheckoutMgr::hourCardCanPayCommodity(int cardId)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("SELECT can_pay_commodity FROM hour_card_config WHERE card_id = ?"));
    q.addBindValue(cardId);
    // Paying for goods is the default: a card without a configuration row may do it, and a failed
    // query gives the same answer. It takes a stored row with a value other than 1 to forbid it.
    if (!q.exec() || !q.next())
        return true;
    return q.value(0).toInt() == 1;
}

QString CheckoutMgr::bindingCardName(const CheckoutBinding &binding)
{
    // Below 1 the member id refers to the local table. Otherwise the cloud row is matched by id
    // and stadium together, and the other binding lookups split the same way.
    const QString sql = binding.origin_stadium < 1
        ? QStringLiteral("SELECT name FROM userMember WHERE id = %1").arg(binding.member_id)
        : QStringLiteral("SELECT name FROM userMemberCloud WHERE id = %1 AND stadium_id = %2")
              .arg(binding.member_id)
              .arg(binding.origin_stadium);
    QSqlQuery q = execQuery(sql);
    // The generic word stands in when no row is found. A row with an empty name still returns the
    // empty name.
    return q.next() ? q.value(QStringLiteral("name")).toString() : QStringLiteral("会员卡");
}

double CheckoutMgr::bindingCardBalance(const CheckoutBinding &binding)
{
    // The status condition is what separates this from the name lookup: a card whose status is not
    // 1 still has a name but reports a balance of 0.
    const QString sql = binding.origin_stadium <= 0
        ? QStringLiteral("SELECT balance FROM userMember WHERE id = %1 AND status = 1").arg(binding.member_id)
        : QStringLiteral(
            "SELECT balance FROM userMemberCloud WHERE id = %1 AND stadium_id = %2 AND status = 1")
              .arg(binding.member_id)
              .arg(binding.origin_stadium);
    QSqlQuery q = execQuery(sql);
    return q.next() ? q.value(QStringLiteral("balance")).toDouble() : 0;
}

double CheckoutMgr::bindingPlayDiscount(const CheckoutBinding &binding)
{
    const QString sql = binding.origin_stadium <= 0
        ? QStringLiteral(
            "SELECT uml.play_discount FROM userMember um LEFT JOIN userMemberLevel uml ON um.level_id = "
            "uml.id WHERE um.id = %1")
              .arg(binding.member_id)
        : QStringLiteral(
            "SELECT umlc.play_discount FROM userMemberCloud umc LEFT JOIN userMemberLevelCloud umlc ON "
            "umc.level_id = umlc.id WHERE umc.id = %1 AND umc.stadium_id = %2")
              .arg(binding.member_id)
              .arg(binding.origin_stadium);
    QSqlQuery q = execQuery(sql);
    // Without a card row the rate is 1.0, which leaves a price unchanged when multiplied or
    // divided, where a default of 0 would wipe it out or break the division.
    return q.next() ? q.value(0).toDouble() : 1.0;
}

CheckoutCard CheckoutMgr::loadOrderMemberCard(const OrderInfo &order)
{
    CheckoutCard card;
    // One reader serves both tables because the two SELECTs return the same five column names. A
    // column added here has to be added to both statements, and next() must have succeeded first.
    const auto fill = [&card](QSqlQuery &q) {
        card.id = q.value(QStringLiteral("id")).toInt();
        card.type = q.value(QStringLiteral("type")).toInt();
        card.balance = q.value(QStringLiteral("balance")).toDouble();
        card.status = q.value(QStringLiteral("status")).toInt();
        card.end_time = q.value(QStringLiteral("end_time")).toString();
    };
    // The local member id takes precedence. The cloud reference is tried only when that id is not
    // positive, not when the local lookup comes back empty. Status is not filtered, so the caller
    // has to check card.status and card.end_time itself, and with no match it gets a default card.
    if (order.member_id > 0) {
        QSqlQuery q = execQuery(
            QStringLiteral("SELECT id, type, balance, status, end_time FROM userMember WHERE id = %1")
                .arg(order.member_id));
        if (q.next()) {
            fill(q);
            qDebug() << "加载本地会员 ID:" << card.id << "类型:" << card.type << "余额:" << card.balance;
        }
    } else if (order.user_member_cloud_id > 0 && order.origin_stadium > 0) {
        QSqlQuery q = execQuery(
            QStringLiteral("SELECT id, type, balance, status, end_time FROM userMemberCloud WHERE "
                           "stadium_id = %1 AND id = %2")
                .arg(order.origin_stadium)
                .arg(order.user_member_cloud_id));
        if (q.next()) {
            fill(q);
            qDebug() << "加载云会员 ID:" << card.id << "类型:" << card.type << "余额:" << card.balance;
        }
    }
    // An overdrawn card counts as empty, so a balance of -12.5 becomes 0 and later sums do not add
    // the debt to the bill.
    if (card.balance < 0) {
        card.balance = 0;
        qDebug() << "修正负数余额为0，会员ID:" << card.id;
    }
    return card;
}

int CheckoutMgr::timesCardDeductTimes(CheckoutCardDetail &detail)
{
    const int used = memberTime(QString::number(detail.billingId));
    const int left = memberTimes(detail.member_id, detail.origin_stadium, detail.origin_stadium > 0);
    // The smaller of the two counts is stored in the detail and returned: 90 used with 60 left
    // gives 60. If either is zero or less, the detail stays as it was and the count left is the
    // result.
    if (used > 0 && left > 0) {
        detail.deduct_second = std::min(used, left);
        return detail.deduct_second;
    }
    return left;
}

double CheckoutMgr::chargeRulePrice(int ruleId)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("SELECT price FROM chargeRule WHERE id = ?"));
    q.addBindValue(ruleId);
    // A missing rule and a failed query both read as price 0, which hourCardLabel then shows as it
    // is.
    return q.exec() && q.next() ? q.value(0).toDouble() : 0;
}

QString CheckoutMgr::hourCardLabel(const HourCardRecord &card)
{
    if (!card.name.isEmpty())
        return card.name;
    // The 'g' format with six digits drops trailing zeros: 10 hours at 25.50 is shown as
    // 10小时卡(25.5元/小时). Values of a million or more would switch to exponent notation.
    return QStringLiteral("%1小时卡(%2元/小时)")
        .arg(QString::number(card.hours, 'g', 6), QString::number(chargeRulePrice(card.rule_id), 'g', 6));
}

double CheckoutMgr::cardCommodityLimit(const CardLimitRecord &card)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("SELECT commodity_limit FROM time_card_limits WHERE card_id = ?"));
    q.addBindValue(card.card_id);
    // A stored limit wins only when it is above 0. A stored 50 for class 2 gives 50, while a
    // stored 0 for the same class falls through to 300.
    if (q.exec() && q.next() && q.value(0).toDouble() > 0)
        return q.value(0).toDouble();
    switch (card.limit_class) {
    case 1:
        return 100;
    case 2:
        return 300;
    case 3:
        return 1000;
    case 5:
        return 999999;
    // Classes not listed above, 4 among them, get a limit of 0.
    default:
        return 0;
    }
}

double CheckoutMgr::cardFeeLimit(int cardId, const QString &feeType)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(
        QStringLiteral("SELECT limit_amount FROM time_card_fee_limits WHERE card_id = ? AND fee_type = ?"));
    q.addBindValue(cardId);
    q.addBindValue(feeType);
    // A stored row is final here even when it holds 0, unlike in cardCommodityLimit, so a fee type
    // can be switched off for one card. The defaults below apply only without a row or after a
    // failed query, and an unlisted fee type gets 0.
    if (q.exec() && q.next())
        return q.value(0).toDouble();
    if (feeType == QLatin1String("assistant"))
        return 50;
    if (feeType == QLatin1String("super_assistant"))
        return 100;
    if (feeType == QLatin1String("lease"))
        return 200;
    return 0;
}

QString CheckoutMgr::cardKindName(int kind)
{
    // The range check keeps the index within the list: kind 6 reads index 5, and kinds such as 0
    // or 7 get the general name.
    return kind >= 1 && kind <= 6 ? kKindNames.at(kind - 1) : QStringLiteral("通用卡");
}

int CheckoutMgr::cardKindFromName(const QString &name)
{
    const int index = kKindNames.indexOf(name);
    // An unknown name becomes kind 1. The two conversions are therefore not exact inverses: kind 9
    // turns into 通用卡, and that name turns back into 1.
    return index < 0 ? 1 : index + 1;
}

// ---- Order price variants ----

double CheckoutMgr::interiorCommodityTotal(int orderId)
{
    qDebug() << "计算内部商品价格，订单ID:" << orderId;
    QSqlQuery q(g_dbLocal);
    // Prices come from the goods table as it stands now, not from the purchase. Refunded and paid
    // purchases are left out, and the inner join drops a purchase whose goods row no longer
    // exists.
    if (!q.exec(QStringLiteral(
            "SELECT ub.commodity_id, c.interior_price, ub.number FROM userBuyRecord ub JOIN "
            "commodity c ON c.id = ub.commodity_id WHERE ub.is_refund = 0 AND ub.is_pay = 0 AND "
            "ub.order_id = %1")
                    .arg(orderId))) {
        qWarning() << "查询内部商品价格失败:" << q.lastError().text();
        // The order's own stored amounts replace the sum only when the statement fails. An order
        // without open purchases runs through the loop below and gives 0.
        const OrderInfo order = loadOrderInfo(orderId);
        return order.order_price + order.comm;
    }
    double total = 0;
    while (q.next())
        total += q.value(1).toDouble() * q.value(2).toDouble();
    qDebug() << "内部商品总价:" << total;
    return total;
}

QPair<double, double> CheckoutMgr::memberCommodityTotals(int orderId)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
                    "select userBuyRecord.id,userBuyRecord.commodity_id,commodity.member_price,"
                    "commodity.price,userBuyRecord.number,commodity.allow_mumber_card_pay from "
                    "userBuyRecord join commodity on commodity.id = userBuyRecord.commodity_id where "
                    "userBuyRecord.is_refund = 0 and userBuyRecord.is_pay = 0 and userBuyRecord.order_id = ")
            + QString::number(orderId))) {
        // The fallback keeps the shape of the normal result: comm stands for the second number and
        // is also contained in the first.
        const OrderInfo order = loadOrderInfo(orderId);
        return { order.order_price + order.comm, order.comm };
    }
    double cardPayable = 0;
    double other = 0;
    while (q.next()) {
        const double amount = q.value(QStringLiteral("member_price")).toDouble()
            * q.value(QStringLiteral("number")).toDouble();
        if (q.value(QStringLiteral("allow_mumber_card_pay")).toInt() == 0)
            other += amount;
        else
            cardPayable += amount;
    }
    // The first number already includes the second. Goods of 30 that a card may pay and 12 that it
    // may not give 42 and 12, so the two must not be added together.
    return { cardPayable + other, other };
}

double CheckoutMgr::listCommodityTotal(int orderId)
{
    qDebug() << "计算普通商品价格，订单ID:" << orderId;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
            "SELECT ub.commodity_id, c.price, ub.number, c.allow_member_card_pay FROM userBuyRecord "
            "ub JOIN commodity c ON c.id = ub.commodity_id WHERE ub.is_refund = 0 AND ub.is_pay = "
            "0 AND ub.order_id = %1")
                    .arg(orderId))) {
        qWarning() << "查询普通商品价格失败:" << q.lastError().text();
        // A failure yields 0 here, with no fallback to the order's stored amounts as in the two
        // methods above.
        return 0;
    }
    double total = 0;
    while (q.next())
        total += q.value(1).toDouble() * q.value(2).toDouble();
    qDebug() << "普通商品总价:" << total;
    return total;
}

QJsonObject CheckoutMgr::storedValuePayment(double total, double balance, const QJsonObject &request)
{
    qDebug() << "计算储值卡支付，总价:" << total << "余额:" << balance;
    const double erase = request.value(QStringLiteral("erase_price")).toDouble();
    const double paid = requestPayMoney(request);
    QJsonObject result;
    if (total <= paid + balance) {
        // Payment and balance together cover the total. With total 100, balance 80, paid 30 and
        // erase 5, the card gives 65, the receivable is 95, nothing is payable and stillPay shows
        // the 30 already paid.
        result.insert(QStringLiteral("balanceStatus"), 1);
        result.insert(QStringLiteral("deduction"), text(std::max(total - erase - paid, 0.0)));
        result.insert(QStringLiteral("accountReceivable"), text(std::max(total - erase, 0.0)));
        result.insert(QStringLiteral("payable"), text(0));
        result.insert(QStringLiteral("stillPay"), text(paid));
    } else {
        // The card is used up and the rest stays open. With total 100, balance 50, paid 20 and
        // erase 5, payable is 25 and stillPay is 45, since stillPay includes what was already
        // paid.
        const double payable = std::max(total - balance - paid - erase, 0.0);
        result.insert(QStringLiteral("balanceStatus"), 0);
        result.insert(QStringLiteral("deduction"), text(balance));
        result.insert(QStringLiteral("accountReceivable"), text(std::max(total - erase, 0.0)));
        result.insert(QStringLiteral("payable"), text(payable));
        result.insert(QStringLiteral("stillPay"), text(payable + paid));
    }
    return result;
}

double CheckoutMgr::remainingToPay(const CheckoutContext &context, double table, double comm, double serve,
    double assistant, double superAssistant, double lease, double discount, double paid)
{
    // Fees of 120 with a discount of 20, a card share of 50 and 30 paid leave 20. Of the context
    // only cardDeductible is read, and the result does not drop below 0.
    const double sum = table + comm + serve + assistant + superAssistant + lease;
    return std::max(std::max(sum - discount, 0.0) - context.cardDeductible - paid, 0.0);
}

double CheckoutMgr::discountTotalOf(double tableOriginal, double tableActual, double serveOriginal,
    double serveActual, double coupon, double cardDiscount)
{
    const double table = tableOriginal - tableActual;
    const double serve = serveOriginal - serveActual;
    qDebug() << "  台费折扣:" << table;
    qDebug() << "  服务费折扣:" << serve;
    qDebug() << "  优惠券折扣:" << coupon;
    qDebug() << "  会员卡折扣:" << cardDiscount;
    // The parts are summed before the clamp, so an increase in one offsets a saving in another:
    // table 100 to 80, service 10 to 15 and a card discount of 5 give 20 - 5 + 5 = 20.
    return std::max(table + serve + cardDiscount, 0.0);
}

double CheckoutMgr::addDiscountSaving(double &total, double amount, double rate)
{
    // The amount is the price after the discount, so dividing by the rate restores the list price:
    // 80 at 0.8 is 100, a saving of 20. The rate must be above 0.
    const double saving = amount / rate - amount;
    if (Money::isPositive(saving, Money::Precision::TenthOfCent)) {
        total += saving;
        return total;
    }
    return saving;
}
