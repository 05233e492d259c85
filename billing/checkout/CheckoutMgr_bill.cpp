/*
 * Carries out the separate steps that surround the settling of a bill. The coupon, payment,
 * assistant and goods steps each write their own tables, and coupons, goods and the spoken
 * payments first widen the bill to its related bills. None of them opens a transaction, so the
 * caller has to hold one and roll it back when a step answers false, since earlier statements of
 * that step may already have run. The notices take their figures from the checkout context: the
 * log step also queues the customer message for after the commit, while the spoken text is only
 * built and returned.
 */
#include "billing/checkout/CheckoutMgr.h"
#include "billing/stock/StockDeduction.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/payRecord.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

// The records around a settled bill (coupons, payment rows, assistants, purchases) and the
// notices of a settlement. The writes answer false when a statement failed; the notices are
// built inside the checkout and sent only after it was stored.

bool CheckoutMgr::processCoupons(
    QJsonObject coupon, int isFree, int billingId, QString time, QJsonObject result, double *total)
{
    Q_UNUSED(coupon)
    Q_UNUSED(time)
    Q_UNUSED(result)
    *total = 0;
    // total is already 0 at this point, so the early returns hand back a defined sum. A free bill
    // leaves its coupon rows as they are.
    if (isFree != 0)
        return true;
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString ids = Database::relatedBillingIds(QString::number(billingId));
    if (ids.isEmpty())
        return true;
    // Each coupon is booked at what the pricing just before took off the bill (its seven
    // columns), not at its face value spread over the table fee: a coupon capped below its face,
    // or one that covers goods or assistants, must not book money the customer still paid.
    const QString taken = QStringLiteral(
        "round(table_deduct+assistant_deduct+leave_deduct+rant_deduct+commodity_deduct+card_deduct+"
        "renew_deduct, 2)");
    // The rows are collected first and updated afterwards, so no update runs while the select on
    // the same table is still being read. A coupon that took 30 off the table and 12.5 off goods
    // arrives here as 42.5.
    QList<QPair<qint64, double>> rows;
    Database::forEachRow(
        QStringLiteral("select id, %1 from billingCouponRecord where billing_id in (%2) order by id")
            .arg(taken, ids),
        [&](const QSqlQuery &q) {
            rows.append({ q.value(0).toLongLong(), q.value(1).toDouble() });
        });
    // All rows get the same pay time, read once above. total grows only after a row is stored, so
    // after a failure it holds a partial sum that must not be used.
    for (const auto &row : rows) {
        if (!Write::run(
                QStringLiteral(
                    "update billingCouponRecord set realCostOfBill = %1,billing_pay_time='%2' where id =%3;")
                    .arg(Money::fixed(row.second), now)
                    .arg(row.first),
                Mirror::Update, "CheckoutMgr::processCoupons", __LINE__))
            return false;
        *total += row.second;
    }
    return true;
}

// A free bill or one without payment lines is a success with nothing stored, for instance when
// cards covered it all. Otherwise one base line holds what the lines share, and insertPayLines
// combines it with the entries of pay.
bool CheckoutMgr::insertCheckoutPayRecords(QJsonObject pay, int billingId, int userId, int isFree)
{
    logJsonObject(pay);
    if (isFree != 0 || pay.isEmpty())
        return true;
    tables::payRecord::Line base;
    base.ownerId = billingId;
    base.kind = 1;
    base.isPay = true;
    base.userId = userId;
    // Stamped once on the base, so the lines of one payment do not differ in time.
    base.stamp(SystemClock::now());
    return tables::payRecord::insertPayLines(pay, base, "CheckoutMgr::insertCheckoutPayRecords", __LINE__);
}

// Marks the assistants of the given bills as paid, then ties their lines to the order.
// billingRecordIds goes straight into the SQL, so it must be a comma-separated list of ids such as
// 12,15; an empty one is a success with nothing to do.
bool CheckoutMgr::processAssistantRecords(
    QString billingRecordIds, int recordType, QString payTime, QJsonObject data)
{
    Q_UNUSED(recordType)
    qInfo() << "开始处理助教记录，billing_record_id: " << billingRecordIds;
    if (billingRecordIds.isEmpty())
        return true;
    // The pay time is stored twice, as text and as seconds since the epoch; deriving the second
    // from the first keeps the two columns in step.
    const qint64 seconds = TimeText::parse(payTime).toSecsSinceEpoch();
    QString set = QStringLiteral("status = 1, pay_time = '%1', payTime = %2").arg(payTime).arg(seconds);
    // Only is_free equal to 1 clears the venue's part; a missing key or another value leaves
    // stadium_price untouched.
    if (data.contains(QStringLiteral("is_free"))
        && JsonRead::integerOr(data.value(QStringLiteral("is_free")), 0) == 1)
        set += QStringLiteral(", stadium_price = 0");
    const auto changed = Write::runCounted(
        QStringLiteral(
            "UPDATE assistantRecord SET %1 WHERE status IN (0, 1, 2, 3) AND billing_record_id IN (%2)")
            .arg(set, billingRecordIds),
        Mirror::Update, "CheckoutMgr::processAssistantRecords", __LINE__);
    // Tests whether the statement ran, not how many rows it changed: a bill without assistants
    // changes 0 rows and is still a success.
    if (!changed) {
        qCritical() << "助教记录更新失败: " << billingRecordIds;
        return false;
    }
    qInfo() << "助教记录更新成功，更新记录数: " << *changed;
    // The order id comes from data and is 0 when the key is missing. Unlike the update above, this
    // one does not look at the status of a record.
    const qint64 orderId = JsonRead::integerOr(data.value(QStringLiteral("id")), 0);
    if (!Write::run(
            QStringLiteral("UPDATE assistantRecordLine SET order_id = %1 WHERE billing_record_id IN (%2)")
                .arg(orderId)
                .arg(billingRecordIds),
            Mirror::Update, "CheckoutMgr::processAssistantRecords", __LINE__)) {
        qCritical() << "助教记录行更新失败: " << billingRecordIds;
        return false;
    }
    qDebug() << "助教记录行更新成功";
    return true;
}

// Links the bought goods to the order, then takes them out of stock. It returns true when there is
// nothing to take, and false when the link cannot be written or the stock step reports a failure.
bool CheckoutMgr::processCommodityInventory(
    int orderId, const BillingSnapshot &info, const QList<CheckoutCard> &cards, QJsonObject result)
{
    const QString ids = Database::relatedBillingIds(QString::number(info.id));
    if (ids.isEmpty())
        return true;
    // The purchase lines hang on the purchase records rather than on the bill, so the record ids
    // are needed first. Only lines with status 0 receive the order id.
    const QString bought = Database::selectListId(
        QStringLiteral("select id from userBuyRecord where billing_record_id in (%1);").arg(ids));
    if (!bought.isEmpty()) {
        const QString sql = QStringLiteral(
            "update userBuyRecordLine set order_id = %1 where status = 0 and record_id in (%2)")
                                .arg(orderId)
                                .arg(bought);
        qDebug() << sql << "CheckoutMgr::processCommodityInventory";
        if (!Write::run(sql, Mirror::Update, "CheckoutMgr::processCommodityInventory", __LINE__))
            return false;
    }
    // Refunded purchases are left out, and the rest is added up per commodity and area: 2 and 3 of
    // one item from the same area go out as one row of 5, while the same item from another area
    // stays a row of its own.
    const QString stock
        = QStringLiteral("SELECT commodity_id, SUM(number) as number, buy_unit_price,unit_price, area_id "
                         "FROM userBuyRecord WHERE billing_record_id in (%1) AND is_refund = 0 GROUP BY "
                         "commodity_id, area_id")
              .arg(ids);
    qDebug() << "查询商品库存SQL: " << stock;
    const QJsonObject rows = Database::selectList(stock);
    if (rows.isEmpty() || rows.contains(QStringLiteral("message"))) {
        qInfo() << "无商品购买记录，订单: " << orderId;
        return true;
    }
    // What the goods brought: the part still due in money and what the cards paid for them (goods
    // paid by card are no loss).
    double payPrice = JsonRead::moneyOr(result.value(QStringLiteral("comm_actual_pay")), 0);
    const QJsonObject members = result.value(QStringLiteral("member")).toObject();
    // With 20 due in money and two cards that paid 15 and 5 towards goods, the goods brought 40.
    // Rounding to cents comes after the last addition, so the rounding of single parts does not
    // add up.
    for (auto it = members.begin(); it != members.end(); ++it)
        payPrice += JsonRead::moneyOr(it.value().toObject().value(QStringLiteral("comm_deducted")), 0);
    payPrice = Money::cents(payPrice, Money::Rounding::Binary);
    const int memberStatus = cards.isEmpty() ? 0 : 1;
    const StockDeduction::Outcome taken
        = StockDeduction::commodityInventoryRecordSurplus(rows, orderId, 1, memberStatus, payPrice);
    // A shortfall fails the whole step, and the caller is expected to give up the checkout rather
    // than settle goods that could not be taken out.
    if (!taken.ok())
        qCritical() << "商品出库失败，订单: " << orderId << StockDeduction::shortfallMessage(taken);
    return taken.ok();
}

// ---- Notices ----

void CheckoutMgr::logCheckoutOperation(const BillingSnapshot &info, const CheckoutContext &context,
    double storedBalanceTotal, QString time)
{
    // One entry is logged for the way of paying, chosen by the number of cards; no card at all
    // counts as cash. A second entry follows when at least one card belongs to a chain store, and
    // it reports storedBalanceTotal instead of the cost in the context.
    QStringList names;
    bool chain = false;
    for (const CheckoutCardDetail &card : context.cards) {
        names << card.card_name;
        if (card.origin_stadium > 0)
            chain = true;
    }
    const int n = context.cards.size();
    const QString important = QStringLiteral("重要");
    if (n >= 2)
        Database::operationLog(important, QStringLiteral("营业"), QStringLiteral("多卡结账"),
            QStringLiteral("%1卡结账，总扣费%2元").arg(n).arg(Money::fixed(context.cardActualCost)));
    else if (n == 1)
        Database::operationLog(important, QStringLiteral("营业"), QStringLiteral("单卡结账"),
            QStringLiteral("单卡结账，扣费%1元").arg(Money::fixed(context.cardActualCost)));
    else
        Database::operationLog(
            important, QStringLiteral("营业"), QStringLiteral("现金结账"), QStringLiteral("现金结账成功"));
    if (chain)
        Database::operationLog(important, QStringLiteral("连锁店"), QStringLiteral("会员扣减"),
            QStringLiteral("连锁店扣减%1元").arg(Money::fixed(storedBalanceTotal)));
    // Without a card there is no card consumption to tell the customer about.
    if (n == 0)
        return;
    const CheckoutCardDetail &first = context.cards.first();
    // A single card is sent as kind 0, which makes sendConsumeMessage state the amount in money.
    // With two or more, the first card decides the unit for the whole message.
    const int kind = n >= 2 ? first.member_type : 0;
    const int seconds = n >= 2 ? first.deduct_second : 0;
    const int cloud = n >= 2 ? first.origin_stadium : 0;
    const int orderId = info.order_id;
    const QString table = info.number;
    const double amount = context.cardActualCost;
    const QString cardNames = names.join(QLatin1Char('-'));
    // The values are copied into locals above because info and context are references that may no
    // longer be valid when the commit runs this.
    TransactionScope::afterCommit([this, orderId, table, kind, seconds, amount, cardNames, time, cloud] {
        sendConsumeMessage(orderId, table, kind, seconds, amount, cardNames, time, cloud);
    });
}

// Tells one customer what was taken from the cards. It is a courtesy after the checkout: a failed
// query, no bound user or an empty phone number ends it silently, with no effect on the stored
// bill.
void CheckoutMgr::sendConsumeMessage(int orderId, QString poolTableId, int cardKind, int seconds,
    double amount, QString cardName, QString expenseTime, int isCloud)
{
    QString expense = Money::fixed(amount);
    // These kinds are counted in time, so the seconds replace the amount: 5400 seconds are
    // reported as 1.5 hours.
    if (cardKind == 2 || cardKind == 3 || cardKind == 4)
        expense = Money::fixed(seconds / 3600.0) + QStringLiteral("小时");
    QSqlQuery q(g_dbLocal);
    const QString sql
        = QStringLiteral("select u.tel,b.user_id from %1 u inner join (select distinct order_id, user_id "
                         "from memberBindingOrder where order_id = %2)b on u.id = b.user_id;")
              .arg(isCloud != 0 ? QStringLiteral("userCloud") : QStringLiteral("user"))
              .arg(orderId);
    // Only the first row is read, so an order bound to several users notifies just one of them.
    if (!q.exec(sql) || !q.next())
        return;
    const QString tel = q.value(0).toString();
    if (tel.isEmpty())
        return;
    const QJsonObject data { { QStringLiteral("tel"), tel },
        { QStringLiteral("cardType"), QStringLiteral("0") },
        { QStringLiteral("venue_name"), g_strStadiumName }, { QStringLiteral("venue_id"), g_strStadiumId },
        { QStringLiteral("card_name"), cardName }, { QStringLiteral("card_expense"), expense },
        { QStringLiteral("expense_time"), expenseTime }, { QStringLiteral("order_id"), orderId },
        { QStringLiteral("user_id"), QString::number(q.value(1).toLongLong()) },
        { QStringLiteral("poolTableId"), poolTableId } };
    // Closes the result before the notification starts; data already holds copies of both columns.
    q.finish();
    Construct::runMessageNotification(12, data);
}

// Joins the total, the card part and the payment part into one text in that order, and returns an
// empty string when the voice is off, which also spares the queries behind the parts.
QString CheckoutMgr::speakCheckout(const BillingSnapshot &info, const CheckoutContext &context)
{
    if (g_nPayVoice == 0)
        return QString();
    const QString text
        = speechTotalText(info, context) + speechCardText(info, context) + speechPaymentText(info, context);
    qDebug() << text << "ttsString+ttsPay+ttsMember";
    return text;
}

// The total is what was due in money plus what the cards paid: 40 and 60 are announced as 100.
QString CheckoutMgr::speechTotalText(const BillingSnapshot &info, const CheckoutContext &context)
{
    return info.poolNumber + QStringLiteral("号台一共消费")
        + Money::fixed(context.stillPay + context.cardActualCost) + QStringLiteral("元，");
}

// Each matching card replaces the text instead of adding to it, so the last one that matches is
// spoken. Cards of kinds 2 and 3 speak of times and hours from the bill's member_time and stay
// silent when it is 0.
QString CheckoutMgr::speechCardText(const BillingSnapshot &info, const CheckoutContext &context)
{
    QString text;
    for (const CheckoutCardDetail &card : context.cards) {
        if ((card.member_type == 1 || card.member_type == 5)
            && Money::isPositive(card.actual_cost, Money::Precision::TenthOfCent))
            text = QStringLiteral("会员卡扣除") + Money::fixed(card.actual_cost)
                + QStringLiteral("元，会员卡剩余") + Money::fixed(card.remaining) + QStringLiteral("元");
        else if (card.member_type == 2 && info.member_time > 0)
            text = QStringLiteral("次卡扣除%1次，会员卡剩余%2次")
                       .arg(info.member_time)
                       .arg(memberTimes(card.member_id, card.origin_stadium, card.origin_stadium > 0));
        else if (card.member_type == 3 && info.member_time > 0)
            text = QStringLiteral("小时扣除%1小时，会员卡剩余%2小时")
                       .arg(info.member_time)
                       .arg(memberTimes(card.member_id, card.origin_stadium, card.origin_stadium > 0));
    }
    return text;
}

// Reads the stored payment rows, so it has to run after insertCheckoutPayRecords; before that the
// payments would be missing from the text.
QString CheckoutMgr::speechPaymentText(const BillingSnapshot &info, const CheckoutContext &context)
{
    // The position in the list is the pay_type, and the blank entry at 0 keeps the two aligned. A
    // new label also needs the upper bound of the range check below raised.
    static const QStringList labels { QString(), QStringLiteral("微信支付"), QStringLiteral("支付宝支付"),
        QStringLiteral("现金支付"), QStringLiteral("银联支付"), QStringLiteral("聚合支付") };
    QString text;
    const QString ids = Database::relatedBillingIds(QString::number(info.id));
    if (!ids.isEmpty())
        Database::forEachRow(
            QStringLiteral("SELECT sum(money) as money, pay_type from payRecord where billing_record_id "
                           "in (%1) and type = 1 GROUP BY pay_type;")
                .arg(ids),
            [&](const QSqlQuery &q) {
                const int type = q.value(1).toInt();
                // Types without a label are left out of the speech. The sums run over all related
                // bills, so 20 and 30 paid in cash on two of them are spoken as one payment of 50.
                if (type >= 1 && type <= 5)
                    text
                        += labels.at(type) + Money::centsText(q.value(0).toDouble()) + QStringLiteral("元，");
            });
    if (Money::isPositive(context.eraseApplied, Money::Precision::TenthOfCent))
        text += QStringLiteral("抹零") + Money::centsText(context.eraseApplied) + QStringLiteral("元，");
    if (context.isFree != 0)
        text += QStringLiteral("全部免单，");
    return text;
}
