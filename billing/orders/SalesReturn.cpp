#include "billing/orders/SalesReturn.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/orders/OrderMgr.h"
#include "billing/stock/StockDeduction.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "db/tables/paymentAsk.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/NowOrLater.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const char *const kFunction = "Orders::commoditySalesReturn";

QJsonObject refused(const QString &message)
{
    const QJsonObject reply = BridgeReply::fail(message);
    qDebug() << reply << kFunction;
    return reply;
}

qint64 centsOf(double amount)
{
    return Money::wholeCents(amount, Money::Rounding::Scaled);
}

QString yuan(qint64 cents)
{
    return Money::fixed(cents / 100.0);
}

bool run(const QString &sql, int line, Mirror mirror = Mirror::Update)
{
    return Write::run(sql, mirror, kFunction, line);
}

// The purchases returned: paid, not yet returned, of the commodity (and its option pair).
struct Purchase
{
    qint64 id = 0;
    qint64 billingRecordId = 0;
    int number = 0;
    qint64 totalCents = 0;
    QString name;
    bool cardPayable = false;
};

// The refunds the service reported kept, and the rows asked for them settled, in a transaction of
// their own after the return's rolled back: that money left all the same.
void keepAnswered(const std::function<QJsonObject()> &book)
{
    TransactionScope keep("SalesReturn::keepAnswered");
    book();
    keep.commit();
}

// A share of the online refund: one transaction of the order and what it gives back.
struct Share
{
    qint64 transaction = 0;
    qint64 cents = 0;
};

// The return written in one transaction. Without `book`, one with an online share is only tried:
// everything is checked and written, then rolled back, and the refund it would ask is handed out
// in `refundRequest`; with `book` (the service's answer, its refunds kept in the same transaction)
// it is written and committed with them. `booked` tells whether `book` ran.
QJsonObject returnGoods(const QJsonObject &value, const std::function<QJsonObject()> *book,
    QJsonObject *refundRequest, bool *booked);

// The return once the service answered its online share (`answer`).
QJsonObject returnAnswered(const QJsonObject &value, const OrderMgr::RefundAnswer &answer);

} // namespace

std::optional<QJsonObject> SalesReturn::commoditySalesReturn(
    const QJsonObject &value, std::function<void(const QJsonObject &)> done)
{
    QJsonObject request;
    bool booked = false;
    const QJsonObject tried = returnGoods(value, nullptr, &request, &booked);
    if (request.isEmpty())
        return tried;
    // The online share is asked of the service outside the return's transaction: its refund rows
    // are on file, committed, before it is sent, whatever becomes of the answer or of this
    // program. Answered, the return is written with the refunds in one transaction; unanswered,
    // the rows stay asked, the order waits, and the re-check books the return once it finds the
    // money went back (bookFound).
    request.insert(QStringLiteral("road"), QStringLiteral("commoditySalesReturn"));
    request.insert(QStringLiteral("reversal"),
        QJsonObject { { QStringLiteral("road"), QStringLiteral("commoditySalesReturn") },
            { QStringLiteral("request"), value } });
    // A refusal before anything is sent is answered now; the service's answer later.
    NowOrLater call(std::move(done));
    OrderMgr::refundBatchNow(request, [value, answer = call.answer()](const OrderMgr::RefundAnswer &refund) {
        answer(returnAnswered(value, refund));
    });
    return call.now();
}

namespace {

QJsonObject returnAnswered(const QJsonObject &value, const OrderMgr::RefundAnswer &answer)
{
    if (answer.outcome == OrderMgr::RefundAnswer::Answered)
        return SalesReturn::bookFound(value, answer.book);
    // Refused, or a refund failed: what the service reports is kept (money that left is on
    // file) and nothing of the return is written. Not answered: the rows stay asked, and the
    // sender is told the outcome is being checked.
    QJsonObject reply = BridgeReply::fail(QStringLiteral("商品退款失败"));
    if (answer.book) {
        TransactionScope keep("SalesReturn::refundNotMade");
        reply = answer.book();
        keep.commit();
    }
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        reply = BridgeReply::fail(QStringLiteral("退款失败，请手动进行退款"));
    qDebug() << reply << kFunction;
    return reply;
}

} // namespace

QJsonObject SalesReturn::bookFound(const QJsonObject &value, const std::function<QJsonObject()> &book)
{
    bool booked = false;
    const QJsonObject reply = returnGoods(value, &book, nullptr, &booked);
    if (booked || reply.value(QStringLiteral("status")).toInt() == 200)
        return reply;
    // Refused before its refunds were kept (the order changed meanwhile): the money has gone back
    // all the same. The refunds are kept, and the cashier is told.
    TransactionScope tx("SalesReturn::bookFound");
    book();
    Database::recordError(QStringLiteral("商品退货未完成，在线支付已退款：订单")
            + JsonRead::textOr(value.value(QStringLiteral("order_id"))) + QStringLiteral("：")
            + reply.value(QStringLiteral("message")).toString(),
        QLatin1String(kFunction), __LINE__);
    tx.commit();
    return BridgeReply::fail(QStringLiteral("商品退款失败，在线支付已退款，请联系管理员处理"));
}

namespace {

QJsonObject returnGoods(const QJsonObject &value, const std::function<QJsonObject()> *book,
    QJsonObject *refundRequest, bool *booked)
{
    qInfo().noquote() << QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)) << kFunction;
    const QDateTime clock = SystemClock::now();
    const QString time = clock.toString(TimeText::kDateTime);
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("商品退款失败"));

    qint64 orderId = 0;
    qint64 commodityId = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("order_id")), &orderId)
        || !JsonRead::integer(value.value(QStringLiteral("commodity_id")), &commodityId) || orderId <= 0
        || commodityId <= 0)
        return refused(QStringLiteral("商品退款失败"));
    const QString attribute = JsonRead::textOr(value.value(QStringLiteral("attribute")));
    const QString specification = JsonRead::textOr(value.value(QStringLiteral("specification")));
    const bool narrowed = !attribute.isEmpty() && !specification.isEmpty() && attribute != QLatin1String("null")
        && specification != QLatin1String("null");
    // Every refund line is money of a known pay type, and every one of them is booked.
    const QJsonValue payValue = value.value(QStringLiteral("pay"));
    if (!payValue.isUndefined() && !payValue.isNull() && !payValue.isObject())
        return refused(QStringLiteral("退款金额有误"));
    const QJsonObject pay = payValue.toObject();
    if (!CheckoutMgr::payMoneyValid(pay))
        return refused(QStringLiteral("退款金额有误"));
    qint64 refundCents = 0;
    bool online = false;
    bool offline = false;
    for (int i = 0; i < pay.size(); ++i) {
        if (!pay.contains(QString::number(i)))
            return refused(QStringLiteral("退款金额有误"));
        const QJsonObject line = pay.value(QString::number(i)).toObject();
        const qint64 cents = centsOf(JsonRead::moneyOr(line.value(QStringLiteral("money")), 0));
        if (cents == 0)
            continue;
        const qint64 type = JsonRead::integerOr(line.value(QStringLiteral("type")), 0);
        if (type == 0)
            return refused(QStringLiteral("退款金额有误"));
        refundCents += cents;
        (PayType::needsTransaction(type) ? online : offline) = true;
    }
    // One refund: online money goes back through the payment service alone; the rest (the fixed
    // code's too) is given back by hand.
    if (online && offline)
        return refused(QStringLiteral("聚合退款不可与其他退款方式同时使用，请使用反结账"));

    TransactionScope tx(kFunction);
    if (!tx.isActive())
        return failed;

    // The order.
    const std::optional<QSqlRecord> order = firstRow(
        QStringLiteral("select is_free, type, pay_price, erase_price, user_cloud_id, origin_stadium from orders "
                       "where id = ?"),
        { orderId }, kFunction);
    if (!order)
        return refused(QStringLiteral("未查询到订单"));
    const int isFree = order->value(0).toInt();
    const int type = order->value(1).toInt();
    const qint64 payCents = centsOf(order->value(2).toDouble());
    if (type != 1 && type != 2)
        return refused(QStringLiteral("订单不可退"));
    // A card of another venue of the chain paid at its home venue, which a return here cannot
    // credit: such an order is not returned, as it is not reversed.
    if (order->value(4).toLongLong() != 0 || order->value(5).toLongLong() != 0
        || firstRow(QStringLiteral("select id from memberBindingOrder where order_id = ? and order_type = ? and "
                                   "origin_stadium <> 0"),
            { orderId, type }, kFunction))
        return refused(QStringLiteral("跨店消费不允许退货"));
    if (centsOf(order->value(3).toDouble()) > 0)
        return refused(QStringLiteral("订单存在抹零不可退，请使用反结账"));

    // How it was paid: the payment rows and the card uses of its bill group or of the order.
    qint64 checkedOut = 0;
    QList<qint64> bills;
    if (type == 1) {
        const std::optional<QSqlRecord> bill = firstRow(
            QStringLiteral("select id from billingRecord where type = 1 and order_id = ? order by id"), { orderId },
            kFunction);
        if (!bill)
            return refused(QStringLiteral("支付失败，未查询到台费记录信息"));
        checkedOut = bill->value(0).toLongLong();
        if (!IdList::parse(Database::relatedBillingIds(QString::number(checkedOut)), &bills) || bills.isEmpty())
            bills = { checkedOut };
    }
    const QString owners = type == 1 ? SqlQuote::integers(bills) : SqlQuote::integer(orderId);
    const int useStatus = type == 1 ? 1 : 2;
    const QString useOwners = type == 1
        ? QStringLiteral("billing_id in (select id from billingRecord where order_id = ") + SqlQuote::integer(orderId)
            + QLatin1Char(')')
        : QStringLiteral("billing_id = ") + SqlQuote::integer(orderId);
    QSet<qint64> payTypes;
    int payRows = 0;
    if (!eachRow(QStringLiteral("select pay_type from payRecord where billing_record_id in (") + owners
                + QStringLiteral(") and type = ") + QString::number(type),
            {}, kFunction, [&](const QSqlQuery &q) {
                ++payRows;
                payTypes.insert(q.value(0).toLongLong());
            }))
        return failed;
    if (payRows >= 2 && payTypes.contains(5) && payTypes.size() > 1)
        return refused(QStringLiteral("聚合联合支付无法单独商品退货，请使用反结账"));
    QList<qint64> cardMembers;
    qint64 cardPaidCents = 0; // of the card's own money, less what earlier returns gave back
    qint64 giftPaidCents = 0; // of its gift balance, the same
    // The cards whose uses still stand: a use a reversal gave back whole (the bill paid again
    // without the card) pays nothing of the order now.
    if (!eachRow(QStringLiteral(
                     "select member_id, sum(value), sum(give_value) from memberCardUseRecord where status = ")
                + QString::number(useStatus) + QStringLiteral(" and ") + useOwners
                + QStringLiteral(" group by member_id having round(sum(value) * 100) <> 0 or "
                                 "round(sum(give_value) * 100) <> 0 order by min(id)"),
            {}, kFunction, [&](const QSqlQuery &q) {
                cardMembers << q.value(0).toLongLong();
                cardPaidCents += centsOf(q.value(1).toDouble());
                giftPaidCents += centsOf(q.value(2).toDouble());
            }))
        return failed;
    // Online money given back that no return booked (a refund the service made only in part, or
    // one made outside a return) would be given a second time by any return: the reversal,
    // which refunds only what each payment has left, settles such an order.
    {
        const std::optional<QSqlRecord> given = firstRow(
            QStringLiteral("select coalesce(sum(refund_amt), 0) from online_pay_order_record where orders_tb_id = ? "
                           "and source = 0"),
            { orderId }, kFunction);
        const std::optional<QSqlRecord> booked = firstRow(
            QStringLiteral("select coalesce(-sum(money), 0) from payRecord where billing_record_id in (") + owners
                + QStringLiteral(") and type = ") + QString::number(type) + QStringLiteral(" and pay_type = 5 and money < 0"),
            {}, kFunction);
        if (!given || !booked)
            return failed;
        if (centsOf(given->value(0).toDouble()) > centsOf(booked->value(0).toDouble()))
            return refused(QStringLiteral("订单存在未入账的在线退款，请使用反结账"));
    }
    if (payRows > 0 && !cardMembers.isEmpty())
        return refused(QStringLiteral("商品退款失败，存在联合支付，请使用反结账"));
    if (cardMembers.size() >= 2)
        return refused(QStringLiteral("订单存在多卡支付不可退，请使用反结账"));
    const qint64 member = cardMembers.isEmpty() ? 0 : cardMembers.first();

    // The purchases.
    const QString narrowing = narrowed
        ? QStringLiteral(" and userBuyRecord.attribute = ? and userBuyRecord.specification = ?")
        : QString();
    QVariantList binds { orderId, commodityId };
    if (narrowed)
        binds << attribute << specification;
    QList<Purchase> purchases;
    int units = 0;
    qint64 totalCents = 0;
    if (!eachRow(QStringLiteral("select userBuyRecord.id, userBuyRecord.billing_record_id, userBuyRecord.number, "
                                "userBuyRecord.total_price, userBuyRecord.commodity_name, "
                                "commodity.allow_mumber_card_pay from userBuyRecord left join commodity on "
                                "commodity.id = userBuyRecord.commodity_id where userBuyRecord.is_pay = 1 and "
                                "userBuyRecord.is_refund = 0 and userBuyRecord.order_id = ? and "
                                "userBuyRecord.commodity_id = ?")
                + narrowing + QStringLiteral(" order by userBuyRecord.id"),
            binds, kFunction, [&](const QSqlQuery &q) {
                Purchase p;
                p.id = q.value(0).toLongLong();
                p.billingRecordId = q.value(1).toLongLong();
                p.number = q.value(2).toInt();
                p.totalCents = centsOf(q.value(3).toDouble());
                p.name = q.value(4).toString();
                p.cardPayable = q.value(5).toInt() == 1;
                units += p.number;
                totalCents += p.totalCents;
                purchases << p;
            }))
        return failed;
    if (purchases.isEmpty() || units == 0)
        return refused(QStringLiteral("商品已退，不可重复退单"));
    QList<qint64> purchaseIds;
    for (const Purchase &p : qAsConst(purchases))
        purchaseIds << p.id;
    bool lastOfOrder = false;
    if (type == 2) {
        const std::optional<QSqlRecord> left = firstRow(
            QStringLiteral("select count(*) from userBuyRecord where is_pay = 1 and is_refund = 0 and order_id = ?"),
            { orderId }, kFunction);
        if (!left)
            return failed;
        lastOfOrder = left->value(0).toInt() == purchases.size();
    }

    // One refund, to the cent: the card that paid takes the goods back on its balance, no line
    // beside it; otherwise the lines give back exactly the goods (nothing for a free order).
    std::optional<QSqlRecord> card;
    if (member != 0) {
        if (refundCents != 0)
            return refused(QStringLiteral("会员卡支付的订单只可退回会员卡"));
        card = firstRow(QStringLiteral("select balance, integral from userMember where id = ?"), { member }, kFunction);
        if (!card)
            return refused(QStringLiteral("未查询到会员卡，请使用反结账"));
        if (totalCents > cardPaidCents + std::max<qint64>(giftPaidCents, 0))
            return refused(QStringLiteral("退款金额超出会员卡实付金额，请使用反结账"));
    } else {
        if (refundCents != (isFree != 0 ? 0 : totalCents))
            return refused(QStringLiteral("订单不可退，商品金额与退款金额不一致"));
        if (refundCents > payCents)
            return refused(QStringLiteral("退款金额不能超过实收金额"));
    }

    // The online refund's shares, each within what its transaction has left.
    QList<Share> shares;
    if (online) {
        qint64 left = refundCents;
        bool any = false;
        if (!eachRow(QStringLiteral("select id, pay_amt - refund_amt from online_pay_order_record where "
                                    "orders_tb_id = ? and status in (8,1017) and source = 0 and "
                                    "pay_amt - refund_amt > 0 order by id"),
                { orderId }, kFunction, [&](const QSqlQuery &q) {
                    any = true;
                    const qint64 has = centsOf(q.value(1).toDouble());
                    if (left <= 0 || has <= 0)
                        return;
                    const qint64 take = std::min(has, left);
                    shares << Share { q.value(0).toLongLong(), take };
                    left -= take;
                }))
            return failed;
        if (!any)
            return refused(QStringLiteral("不可使用聚合退款，请更换退款方式"));
        if (left > 0)
            return refused(QStringLiteral("在线支付可退金额不足，请更换退款方式"));
    }

    // ---- writes ----
    // The order as paid stays on the day and shift it was paid: what the return takes off it is
    // kept, dated at the return, with the journal's row of it before any row changes (a return
    // that leaves nothing of a counter sale takes the order back as a reversal does).
    const QJsonObject asPaid = OrderMgr::journalRowOf(orderId);
    if (!tables::orders::keepReturn(
            orderId, lastOfOrder, totalCents / 100.0, refundCents / 100.0, time, kFunction, __LINE__)
        || (!asPaid.isEmpty()
            && !Write::run(Write::Statement(QStringLiteral("update orderReversal set paid_row = ? where "
                                                           "order_id = ? and time = ? and paid_row is null"),
                               { QString::fromUtf8(QJsonDocument(asPaid).toJson(QJsonDocument::Compact)),
                                   orderId, time }),
                Mirror::None, kFunction, __LINE__)))
        return failed;
    if (type == 1) {
        for (const Purchase &p : qAsConst(purchases)) {
            const QString t = yuan(p.totalCents);
            const QString c = p.cardPayable ? QStringLiteral("0") : t;
            const QString b = p.cardPayable ? t : QStringLiteral("0");
            if (!run(QStringLiteral("update billingRecord set price=price-%1,comm=comm-%2,buy_fee=buy_fee-%3,"
                                    "origin_buy_fee=origin_buy_fee-%3 where id = %4")
                         .arg(t, c, b, SqlQuote::integer(p.billingRecordId)),
                    __LINE__))
                return failed;
        }
    }
    if (!pay.isEmpty()) {
        tables::payRecord::Line base;
        base.ownerId = type == 1 ? checkedOut : orderId;
        base.kind = type;
        base.refund = true;
        base.isPay = true;
        base.stamp(clock);
        if (!tables::payRecord::insertPayLines(pay, base, kFunction, __LINE__, nullptr, pay.size()))
            return failed;
    }
    // The lines given back stay sold on the day and shift they were paid; the return's own show
    // them back, as a reversal's do.
    if (!tables::userBuyRecord::keepReversal(orderId, time, kFunction, __LINE__, purchaseIds))
        return failed;
    if (!run(QStringLiteral("update userBuyRecord set is_refund = 1 where id in (") + SqlQuote::integers(purchaseIds)
                + QLatin1Char(')'),
            __LINE__))
        return failed;

    // Stock back to the batches the sale took it from, their cost rows kept for what stays sold.
    struct Profit
    {
        qint64 id;
        qint64 batch;
        int number;
        double price;
    };
    QList<Profit> profits;
    // Only the sale's own rows: a points exchange's rows may carry the same number.
    if (!eachRow(QStringLiteral(
                     "select id, inventory_id, number, price from commodityProfit where commodity_id = ? "
                     "and order_id = ? and type = ? order by id"),
            { commodityId, orderId, StockDeduction::kSale }, kFunction, [&](const QSqlQuery &q) {
                profits << Profit { q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toInt(),
                    q.value(3).toDouble() };
            }))
        return failed;
    int q = units;
    for (const Profit &row : qAsConst(profits)) {
        if (q <= 0)
            break;
        const int back = std::min(row.number, q);
        if (!run(QStringLiteral("update commodityInventoryRecord set surplus = surplus+%1 where id = %2")
                     .arg(back)
                     .arg(row.batch),
                __LINE__))
            return failed;
        if (back == row.number) {
            if (!run(QStringLiteral("delete from commodityProfit where id = %1").arg(row.id), __LINE__, Mirror::Delete))
                return failed;
        } else {
            const double kept = row.price * (row.number - back) / row.number;
            if (!run(QStringLiteral("update commodityProfit set number = number-%1, price = %2 where id = %3")
                         .arg(back)
                         .arg(Money::fixed(kept))
                         .arg(row.id),
                    __LINE__))
                return failed;
        }
        q -= back;
    }
    if (!run(QStringLiteral("update commodity set repertory = repertory+%1 where id = %2").arg(units).arg(commodityId),
            __LINE__))
        return failed;

    if (!run(QStringLiteral("update orders set %1pay_price = pay_price-%2,order_price = order_price-%3 where id = %4")
                 .arg(lastOfOrder ? QStringLiteral("status = 4,") : QString(), yuan(refundCents), yuan(totalCents))
                 .arg(orderId),
            __LINE__))
        return failed;

    // The card: its money back, the points the returned goods earned taken back.
    if (card) {
        const std::optional<QSqlRecord> earned
            = firstRow(QStringLiteral("select sum(integral) from userMemberIntegral where member_id = ? and order_id = ?"),
                { member, orderId }, kFunction);
        const qint64 points = earned ? earned->value(0).toLongLong() : 0;
        const qint64 taken = points >= 1 && payCents > 0 ? points * totalCents / payCents : 0;
        if (taken >= 1
            && !Write::insert(QStringLiteral("insert into userMemberIntegral (member_id,integral,type,order_id,time) "
                                             "values(%1,-%2,2,%3,'%4')")
                                  .arg(member)
                                  .arg(taken)
                                  .arg(orderId)
                                  .arg(time),
                QStringLiteral("userMemberIntegral"), kFunction, __LINE__))
            return failed;
        // Gift money the card paid comes back as gift first (it was spent after the card's own
        // money), the rest as the card's own money: gift never turns into money a member can take out.
        const qint64 giftBack = std::min(totalCents, std::max<qint64>(giftPaidCents, 0));
        const qint64 moneyBack = totalCents - giftBack;
        const qint64 balanceCents = centsOf(card->value(0).toDouble());
        if (!Write::insert(QStringLiteral("insert into memberCardUseRecord (billing_id,`value`,give_value,member_id,"
                                          "date,type,status,balance) values(%1,-%2,-%3,%4,'%5',1,%6,%7)")
                               .arg(type == 1 ? checkedOut : orderId)
                               .arg(yuan(moneyBack), yuan(giftBack))
                               .arg(member)
                               .arg(time)
                               .arg(useStatus)
                               .arg(yuan(balanceCents + moneyBack)),
                QStringLiteral("memberCardUseRecord"), kFunction, __LINE__))
            return failed;
        const QJsonObject after = Database::calculateMemberBalance(
            QString::number(member), yuan(moneyBack), int(-taken), 0, yuan(giftBack));
        if (after.isEmpty()
            || !run(QStringLiteral("update userMember set balance = %1,give_balance = %2,integral = %3 where id = %4")
                        .arg(after.value(QStringLiteral("balance")).toString(),
                            after.value(QStringLiteral("give_balance")).toString(),
                            after.value(QStringLiteral("integral")).toString())
                        .arg(member),
                __LINE__))
            return failed;
    }

    // Return lines and the commissions answered.
    QStringList divideColumns = Database::tableColumns(QStringLiteral("divideRecord"));
    divideColumns.removeOne(QStringLiteral("id"));
    for (const Purchase &p : qAsConst(purchases)) {
        qint64 pool = 0;
        if (p.billingRecordId != 0) {
            const std::optional<QSqlRecord> bill
                = firstRow(QStringLiteral("select number from billingRecord where id = ?"), { p.billingRecordId }, kFunction);
            pool = bill ? bill->value(0).toLongLong() : 0;
        }
        if (!Write::insert({ QStringLiteral("insert into userBuyRecordLine (pool_id,status,order_id,record_id,number,"
                                            "time,commodity_id,commodity_name,admin_id,admin_name,type) "
                                            "values(?,?,?,?,?,?,?,?,?,?,1)"),
                               { pool, type == 2 ? 1 : 0, orderId, p.id, -p.number,
                                   SystemClock::now().toString(TimeText::kDateTime), commodityId, p.name,
                                   g_strAdminId.toLongLong(), g_strOperatorName } },
                QStringLiteral("userBuyRecordLine"), kFunction, __LINE__))
            return failed;
        QList<QJsonObject> commissions;
        if (!eachRow(QStringLiteral("select * from divideRecord where parent_id = ? and dividePrice > 0 order by id"),
                { p.id }, kFunction, [&](const QSqlQuery &row) {
                    QJsonObject copy;
                    const QSqlRecord record = row.record();
                    for (int i = 0; i < record.count(); ++i)
                        copy.insert(record.fieldName(i), QJsonValue::fromVariant(row.value(i)));
                    commissions << copy;
                }))
            return failed;
        for (QJsonObject row : commissions) {
            row.remove(QStringLiteral("id"));
            row.insert(QStringLiteral("dividePrice"),
                QStringLiteral("-") + Money::fixed(row.value(QStringLiteral("dividePrice")).toDouble(), 4));
            row.insert(QStringLiteral("actual_price"),
                QStringLiteral("-") + Money::fixed(row.value(QStringLiteral("actual_price")).toDouble(), 4));
            row.insert(QStringLiteral("time"), time);
            if (!Write::insert(Database::buildInsertSql(QStringLiteral("divideRecord"), row, divideColumns),
                    QStringLiteral("divideRecord"), kFunction, __LINE__))
                return failed;
        }
    }

    // The day's goods takings come down by the goods returned, as a reversal lowers them. Only a
    // commodity order's goods were counted there (its sale or its payment added them); a table's
    // close counts its goods with the bill, never in that figure.
    if (type == 2 && totalCents > 0
        && !Database::statement(time,
            QStringLiteral("UPDATE statement SET commodityPrice = commodityPrice - ") + yuan(totalCents)
                + QStringLiteral(" WHERE date = '") + time.left(10) + QLatin1Char('\'')))
        return failed;

    // Money leaves the venue last: the service gives the online share back only once every row
    // is written, and its refusal undoes the return.
    QJsonArray refunded;
    if (online) {
        QJsonArray transactions;
        for (const Share &s : qAsConst(shares))
            transactions.append(QJsonObject { { QStringLiteral("money"), s.cents / 100.0 },
                { QStringLiteral("orders_tb_id"), orderId }, { QStringLiteral("transaction_id"), s.transaction } });
        const QJsonObject request { { QStringLiteral("transaction"), transactions },
            { QStringLiteral("amount"), refundCents / 100.0 }, { QStringLiteral("orders_id"), orderId },
            { QStringLiteral("remark"), QStringLiteral("商品单独退货") } };
        if (!book) {
            // Tried only: the refund is asked outside this transaction, then the return written
            // again with its answer.
            tx.rollback();
            *refundRequest = request;
            return BridgeReply::ok(QStringLiteral("商品退款成功"));
        }
        *booked = true;
        QJsonObject answer = (*book)();
        const QJsonArray reported = answer.take(QStringLiteral("refunds")).toArray();
        QSet<qint64> made;
        QJsonArray moved; // money that left, or may have: every refund but a failed one
        for (const QJsonValue &entry : reported) {
            const QJsonObject r = entry.toObject();
            const int state = r.value(QStringLiteral("status")).toInt();
            if (state != 9)
                moved.append(r);
            if (state == 8)
                made.insert(JsonRead::integerOr(r.value(QStringLiteral("transaction_id")), 0));
        }
        bool all = answer.value(QStringLiteral("status")).toInt() == 200
            && answer.value(QStringLiteral("message")).toString() == QStringLiteral("退款成功");
        for (const Share &s : qAsConst(shares))
            all = all && made.contains(s.transaction);
        if (!all) {
            tx.rollback();
            keepAnswered(*book);
            if (answer.value(QStringLiteral("status")).toInt() == 200)
                answer = BridgeReply::fail(QStringLiteral("退款失败，请手动进行退款"));
            qDebug() << answer << kFunction;
            return answer;
        }
        refunded = moved;
    }
    if (!tx.commit()) {
        if (!refunded.isEmpty()) {
            // The service gave the money back but the return is not stored: its refunds are, and
            // the cashier is told.
            keepAnswered(*book);
            Database::recordError(QStringLiteral("商品退货提交失败，在线支付已退款：订单") + QString::number(orderId)
                    + QStringLiteral("，金额") + yuan(refundCents),
                QLatin1String(kFunction), __LINE__);
            return refused(QStringLiteral("商品退款失败，在线支付已退款") + yuan(refundCents)
                + QStringLiteral("元，请联系管理员处理"));
        }
        return refused(QStringLiteral("商品退款失败"));
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("商品退款成功"));
    qDebug() << reply << kFunction;
    return reply;
}

} // namespace
