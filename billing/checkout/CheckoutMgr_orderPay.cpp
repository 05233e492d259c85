#include "billing/checkout/CheckoutMgr.h"
#include "billing/stock/StockDeduction.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCardMgr.h"
#include "billing/payment/DivideMgr.h"
#include "billing/rights/MoneyRights.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "db/tables/paymentAsk.h"
#include "db/tables/paymentRequest.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlQuery>

// Paying an order at the counter: a commodity order completely (payment rows, order, statement,
// commissions, member cards, purchases), a table order only its payment rows. One unit: a write
// that fails undoes the payment.

namespace {

// Amounts as spoken; SQL text takes Money::fixed.
QString spoken(double value)
{
    return Money::centsText(value);
}

QJsonObject failed(TransactionScope &tx)
{
    tx.rollback();
    return BridgeReply::fail(QStringLiteral("支付失败"));
}

// An amount of the request (a card's part, the erase), through the one amount reader; nothing
// for anything else.
bool cardAmount(const QJsonValue &value, double *out)
{
    if (value.isUndefined() || value.isNull()) {
        *out = 0;
        return true;
    }
    return JsonRead::amount(value, out);
}

// The card entries' money: what stored-value cards give from their balance and, for the venue's
// own cards, their gift balance.
// Times, hours and term cards pay in units, never money.
double cardMoney(const QJsonObject &members)
{
    double total = 0;
    for (int i = 0; i < members.size(); ++i) {
        const QJsonObject entry = members.value(QString::number(i)).toObject();
        const qint64 kind = JsonRead::integerOr(entry.value(QStringLiteral("member_type")), 0);
        if (kind == 2 || kind == 3 || kind == 4)
            continue;
        double pay = 0;
        double give = 0;
        cardAmount(entry.value(QStringLiteral("card_pay")), &pay);
        // A chain card is charged its balance only (chargeOrderCard): a gift part named for it
        // would cover goods that nobody pays.
        if (JsonRead::integerOr(entry.value(QStringLiteral("origin_stadium")), 0) <= 0)
            cardAmount(entry.value(QStringLiteral("give_card_pay")), &give);
        // Each at the cents the charge takes (its amounts are written with two decimals).
        total += Money::cents(pay, Money::Rounding::Binary) + Money::cents(give, Money::Rounding::Binary);
    }
    return total;
}

// The money a request's pay lines bring, as sent: a request sent again brings the same.
qint64 sentCents(const QJsonObject &pay)
{
    qint64 cents = 0;
    for (const QString &key : CheckoutMgr::payKeys())
        cents += Money::wholeCents(
            JsonRead::moneyOr(pay.value(key).toObject().value(QStringLiteral("money")), 0),
            Money::Rounding::Scaled);
    return cents;
}

// What a goods order's payment asks, by which a repeat under its number is told from other money.
tables::paymentRequest::Asked goodsAsked(const QJsonObject &request, qint64 orderId)
{
    return { tables::paymentRequest::GoodsOrder, orderId,
        sentCents(request.value(QStringLiteral("pay")).toObject()) };
}

QJsonObject paidReply(qint64 changeCents)
{
    QJsonObject reply = BridgeReply::ok(QStringLiteral("支付成功"));
    if (changeCents > 0)
        reply.insert(QStringLiteral("change"), Money::fixed(double(changeCents) / 100.0));
    return reply;
}

// A goods order's payment books what is due, the unpaid goods less the erase: the erase within
// the limit, the cards never above what is due, the pay lines the rest to the cent (cash above
// it given back as change, `pay` left as booked). The refusal, or nothing and the change.
std::optional<QJsonObject> bookGoodsDue(
    int orderId, double erase, QJsonObject &pay, const QJsonObject &members, qint64 *changeCents)
{
    double total = 0;
    {
        QSqlQuery sum(g_dbLocal);
        if (sum.exec(QStringLiteral("select sum(total_price) from userBuyRecord where is_pay = 0 and "
                                    "is_refund = 0 and order_id = %1")
                         .arg(orderId))
            && sum.next())
            total = sum.value(0).toDouble();
    }
    if (Money::exceeds(erase, CheckoutMgr::GetInstance().calculateMaxErase(total), Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("抹零金额超出最大抹零额度"));
    // What is due is the goods less the erase; the cards pay of it, never above it (a card charged
    // more than the goods pays for nothing), and the pay lines the rest.
    const qint64 due = Money::wholeCents(total, Money::Rounding::Binary)
        - Money::wholeCents(erase, Money::Rounding::Binary);
    const qint64 cards = Money::wholeCents(cardMoney(members), Money::Rounding::Binary);
    if (due < 0 || cards > due)
        return BridgeReply::fail(QStringLiteral("支付金额超出应付金额"));
    const tables::payRecord::Due booking
        = tables::payRecord::bookDue(pay, due - cards, CheckoutMgr::payKeys());
    if (booking.outcome == tables::payRecord::Due::Short)
        return BridgeReply::fail(QStringLiteral("支付金额不足，仍需支付%1元")
                                     .arg(Money::fixed(double(booking.shortCents) / 100.0)));
    if (booking.outcome == tables::payRecord::Due::Over)
        return BridgeReply::fail(QStringLiteral("支付金额超出应付金额"));
    *changeCents = booking.changeCents;
    return std::nullopt;
}

} // namespace

bool CheckoutMgr::chargeOrderCard(
    int orderId, const QJsonObject &entry, int points, QString &spoken, const CardBooking &booking)
{
    const int memberId = int(JsonRead::integerOr(entry.value(QStringLiteral("member_id")), 0));
    const int origin = int(JsonRead::integerOr(entry.value(QStringLiteral("origin_stadium")), 0));
    const int type = int(JsonRead::integerOr(entry.value(QStringLiteral("member_type")), 0));
    double cardPay = 0;
    double givePay = 0;
    if (memberId <= 0 || !cardAmount(entry.value(QStringLiteral("card_pay")), &cardPay)
        || !cardAmount(entry.value(QStringLiteral("give_card_pay")), &givePay))
        return false;
    const bool cloud = origin > 0;
    // The use record carries an hours card's hours, a term or discount card's length in days.
    int times = 0;
    if (type == 4 || type == 6)
        times = memberTermDays(memberId, origin, cloud);
    else if (type == 3)
        times = memberTimes(memberId, origin, cloud);
    // A chain card whose home venue confirmed the order's deduction has paid there already.
    bool homeDeducted = false;
    if (cloud) {
        const tables::multipleShopMemberDeduct::Newest deduction = tables::multipleShopMemberDeduct::newest(orderId);
        if (!deduction.read)
            return false;
        homeDeducted = deduction.found && deduction.status == 1;
    }
    return MemberCardMgr::GetInstance().updateMemberCardBalance(orderId, memberId, cardPay,
        cloud ? 0 : givePay, points, spoken, origin, booking.useStatus, booking.pointsType, times, homeDeducted);
}

// An order payment as read from its request, and what its steps work out on the way.
struct CheckoutMgr::OrderPayment
{
    QJsonObject request; // without the money fields when the order is free
    int id = 0; // the order
    int type = 0; // 1 a table order, 2 goods
    int isFree = 0;
    bool repeated = false; // sent again under the number of a payment made before
    double erase = 0;
    double deduction = 0;
    QJsonObject pay;
    QJsonObject members;
    int hasCloudMember = 0;
    int payUser = 0;
    int billingRecordId = 0; // the owner of the pay lines
    QDateTime clock;
    QString now;
    qint64 unixSeconds = 0;

    // Worked out by the steps.
    double paid = 0;
    double total = 0; // the unpaid goods
    double cardPaid = 0; // what the cards' balances paid for the goods
    qint64 changeCents = 0; // cash given back above what was due
    QString key; // the request's own number, if any
    tables::paymentRequest::Asked asked;
    QStringList cardNames;
    QString spokenCards;
};

QJsonObject CheckoutMgr::payTheBill(QJsonObject request, double *paid, bool *repeated)
{
    logJsonObject(request);
    OrderPayment p;
    if (const std::optional<QJsonObject> refusal = readOrderPayment(request, &p)) {
        if (repeated)
            *repeated = p.repeated;
        return *refusal;
    }

    TransactionScope tx("CheckoutMgr::payTheBill", TransactionScope::Savepoint);
    if (!tx.isActive())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    const QJsonObject &members = p.members;
    p.deduction = JsonRead::moneyOr(p.request.value(QStringLiteral("deduction")), 0);
    p.pay = p.request.value(QStringLiteral("pay")).toObject();
    p.hasCloudMember = int(JsonRead::integerOr(p.request.value(QStringLiteral("has_cloud_member")), 0));
    p.payUser = int(JsonRead::integerOr(p.request.value(QStringLiteral("user_id")), 0));
    if (!p.pay.isEmpty() && !members.isEmpty())
        p.payUser = int(JsonRead::integerOr(
            members.value(QStringLiteral("0")).toObject().value(QStringLiteral("user_id")), 0));
    p.clock = SystemClock::now();
    p.now = p.clock.toString(TimeText::kDateTime);
    p.unixSeconds = p.clock.toSecsSinceEpoch();

    // Every order pays its lines; a table order no more (its table's checkout settles the rest),
    // goods completely: the buyer, the totals, the cards, the purchases paid, the notices.
    if (!bookOrderPayLines(p))
        return failed(tx);
    if (p.type == 2) {
        if (!recordGoodsBuyer(p) || !bookGoodsTotal(p)
            || !DivideMgr::GetInstance().UpdateOrderDivide(p.id, p.isFree != 0) || !chargeGoodsCards(p)
            || !markGoodsPaid(p) || !announceGoodsPayment(p))
            return failed(tx);
    }
    // The chain's card use is refreshed from the cloud by the venue's sync, which is not in place
    // here yet.

    if (!tables::paymentRequest::keep(
            p.key, p.asked, p.changeCents, p.now, "CheckoutMgr::payTheBill", __LINE__))
        return failed(tx);
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    if (paid)
        *paid = p.paid;
    return paidReply(p.changeCents);
}

std::optional<QJsonObject> CheckoutMgr::repeatedGoodsPayment(
    const QJsonObject &request, qint64 orderId, QString *number)
{
    QString key;
    if (!JsonRead::requestNumber(request, &key))
        return BridgeReply::fail(JsonRead::numberRefusal());
    if (number)
        *number = key;
    const tables::paymentRequest::Asked asked = goodsAsked(request, orderId);
    const tables::paymentRequest::First first
        = tables::paymentRequest::first(key, asked, "CheckoutMgr::payTheBill");
    if (!first.read || (first.found && !first.same))
        return BridgeReply::fail(QStringLiteral("支付失败"));
    if (!first.found)
        return std::nullopt;
    qInfo() << "CheckoutMgr::payTheBill: order" << orderId << "paid again under" << key
            << "- answered as the first";
    return paidReply(first.changeCents);
}

// The checks made before anything is written: the order exists, is unpaid and of the kind
// asked; its amounts are sound; goods are covered in full. A reply when the payment ends here.
std::optional<QJsonObject> CheckoutMgr::readOrderPayment(QJsonObject request, OrderPayment *p)
{
    const int id = int(JsonRead::integerOr(request.value(QStringLiteral("id")), 0));
    const int type = int(JsonRead::integerOr(request.value(QStringLiteral("type")), 0));
    if (id == 0) {
        const QJsonObject reply = BridgeReply::fail(QStringLiteral("请求错误，请退出重试"));
        qDebug() << reply << "subList";
        return reply;
    }
    if (type != 1 && type != 2)
        return BridgeReply::fail(QStringLiteral("支付失败，当前订单无法挂单支付"));
    QSqlQuery order(g_dbLocal);
    if (!order.exec(QStringLiteral("select status, type from orders where id = %1").arg(id)) || !order.next()) {
        const QJsonObject reply
            = BridgeReply::fail(QStringLiteral("请求错误，未查询到当前订单，请重新创建订单或联系客服"));
        qDebug() << reply << "subList";
        return reply;
    }
    // A paid order is paid once: a second submission would book its money and cards again. One
    // sent again under its own number (after a lost reply) is answered as the first was.
    const int status = order.value(0).toInt();
    const int storedType = order.value(1).toInt();
    order.finish();
    QString key;
    if (std::optional<QJsonObject> repeat = repeatedGoodsPayment(request, id, &key)) {
        p->repeated = repeat->value(QStringLiteral("status")).toInt() == 200;
        return repeat;
    }
    // Kept with the payment as sent, before the lines are read as booked.
    const tables::paymentRequest::Asked asked = goodsAsked(request, id);
    if (status == 1)
        return BridgeReply::fail(QStringLiteral("订单已支付成功"));
    // As for any order payment: a cancelled or merged order, or a reversed one whose goods or
    // services went back or to an order of their own, would take money for nothing.
    if (!tables::orders::payable(status, storedType))
        return BridgeReply::fail(QStringLiteral("当前订单状态不可支付"));
    // A reversed table order waits as its parked bill: this road books a table order's lines
    // without settling it, so the bill would stay unpaid with its money taken. It is paid where
    // the bill is settled.
    if (status == 5)
        return BridgeReply::fail(QStringLiteral("台费订单已反结账，请在挂单中结账"));
    // The kind decides what the payment books: a table order paid as goods would be settled
    // a second time, outside its table's checkout.
    if (storedType != type)
        return BridgeReply::fail(QStringLiteral("支付失败"));
    // Goods take their units as they are paid: never units that other open lines hold (an order
    // that held none finds here whether the stock still has them).
    if (type == 2) {
        QString shortName;
        if (!tables::commodityInventoryRecord::coversOrder(id, &shortName, "CheckoutMgr::payTheBill", __LINE__))
            return BridgeReply::fail(
                shortName.isEmpty() ? QStringLiteral("支付失败") : StockDeduction::notEnoughText(shortName));
    }

    const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));
    if (isFree == 1)
        for (const char *key : { "coupon", "pay", "erase_price", "entire_id", "entire_discount" })
            request.remove(QLatin1String(key));

    // The order is not paid beside a payment by code of it, in progress or paid; a paid one
    // only by the payment that books it.
    if (const std::optional<QJsonObject> waiting
        = scanPaymentRefusal(id, request.value(QStringLiteral("pay")).toObject()))
        return waiting;

    if (const std::optional<QJsonObject> refusal = MoneyRights::checkScreenPayment(request))
        return refusal;
    double erase = 0;
    if (!cardAmount(request.value(QStringLiteral("erase_price")), &erase) || erase < 0
        || !payMoneyValid(request.value(QStringLiteral("pay")).toObject())
        // The smart screen's own payment ("source", from its sender alone) brings its transaction
        // beside the lines.
        || (type == 2 && JsonRead::integerOr(request.value(QStringLiteral("source")), 0) == 0
            && !onlineLinesNamed(request.value(QStringLiteral("pay")).toObject())))
        return BridgeReply::fail(QStringLiteral("支付失败"));

    const QJsonObject members = request.value(QStringLiteral("member")).toObject();
    for (int i = 0; i < members.size(); ++i) {
        const QJsonObject entry = members.value(QString::number(i)).toObject();
        double a = 0;
        double b = 0;
        // A negative card amount would credit the card.
        if (!cardAmount(entry.value(QStringLiteral("card_pay")), &a)
            || !cardAmount(entry.value(QStringLiteral("give_card_pay")), &b) || a < 0 || b < 0)
            return BridgeReply::fail(QStringLiteral("支付失败"));
    }

    // Goods are paid in full here: the erase stays within the administrator's limit, as at the
    // table checkout and the assistant bills, and the money, the erase and the cards together
    // cover the goods. Anything else would book a shortfall into the day's figures as paid.
    qint64 change = 0;
    if (type == 2 && isFree != 1) {
        // The pay lines as booked: cash above what is due leaves as change.
        QJsonObject pay = request.value(QStringLiteral("pay")).toObject();
        if (const std::optional<QJsonObject> refusal = bookGoodsDue(id, erase, pay, members, &change))
            return refusal;
        request.insert(QStringLiteral("pay"), pay);
    }

    p->request = request;
    p->id = id;
    p->type = type;
    p->isFree = isFree;
    p->erase = erase;
    p->members = members;
    p->changeCents = change;
    p->key = key;
    p->asked = asked;
    return std::nullopt;
}

// The pay lines, owned by the table's billing record for a table order, by the order for goods.
bool CheckoutMgr::bookOrderPayLines(OrderPayment &p)
{
    p.billingRecordId = p.id;
    if (p.type == 1) {
        QSqlQuery q(g_dbLocal);
        p.billingRecordId
            = q.exec(QStringLiteral("select id from billingRecord where order_id = %1").arg(p.id)) && q.next()
            ? q.value(0).toInt()
            : 0;
    }
    tables::payRecord::Line base;
    base.ownerId = p.billingRecordId;
    base.kind = p.type;
    base.isPay = true;
    base.userId = p.payUser;
    base.stamp(p.clock);
    return tables::payRecord::insertPayLines(p.pay, base, "CheckoutMgr::payTheBill", __LINE__, &p.paid);
}

// Who bought the goods: the one card's holder when a single card pays, else the request's
// member; a card of another venue of the chain is kept in the cloud columns.
bool CheckoutMgr::recordGoodsBuyer(const OrderPayment &p)
{
    const QJsonObject &request = p.request;
    const QJsonObject &members = p.members;
    const int pending = int(JsonRead::integerOr(request.value(QStringLiteral("pending")), 0));
    int memberUser = p.payUser;
    int memberId = int(JsonRead::integerOr(request.value(QStringLiteral("member_id")), 0));
    int origin = int(JsonRead::integerOr(request.value(QStringLiteral("origin_stadium")), 0));
    if (members.size() == 1) {
        const QJsonObject only = members.value(QStringLiteral("0")).toObject();
        memberUser = int(JsonRead::integerOr(only.value(QStringLiteral("user_id")), 0));
        memberId = int(JsonRead::integerOr(only.value(QStringLiteral("member_id")), 0));
        origin = int(JsonRead::integerOr(only.value(QStringLiteral("origin_stadium")), 0));
    }
    const bool chainMember = origin > 0;
    return Write::run(
        QStringLiteral("update orders set pending=%1,is_temporary=0,is_free = %2,user_id = %3,member_id = "
                       "%4,user_cloud_id = %5,user_member_cloud_id = %6,origin_stadium = %7 where id = %8")
            .arg(pending)
            .arg(p.isFree)
            .arg(chainMember ? 0 : memberUser)
            .arg(chainMember ? 0 : memberId)
            .arg(chainMember ? memberUser : 0)
            .arg(chainMember ? memberId : 0)
            .arg(origin)
            .arg(p.id),
        Mirror::Update, "CheckoutMgr::payTheBill", __LINE__);
}

// The order's figures (paid, goods, erase) and the goods in the day's statement.
bool CheckoutMgr::bookGoodsTotal(OrderPayment &p)
{
    QSqlQuery sum(g_dbLocal);
    const bool summed
        = sum.exec(QStringLiteral("select sum(total_price) as total_price from userBuyRecord where "
                                  "is_pay = 0 and is_refund = 0 and order_id = %1")
                       .arg(p.id))
        && sum.next();
    if (summed)
        p.total = sum.value(0).toDouble();
    sum.finish();
    if (!summed)
        return true;
    if (!Write::run(
            QStringLiteral("update orders set pay_price = %1,order_price = %2,erase_price = %3 where id = %4")
                .arg(Money::fixed(p.paid), Money::fixed(p.total), Money::fixed(p.erase))
                .arg(p.id),
            Mirror::Update, "CheckoutMgr::payTheBill", __LINE__))
        return false;
    return p.total == 0
        || Database::statement(p.now,
            QStringLiteral("update statement set commodityPrice = commodityPrice +%1 where date = '%2';")
                .arg(Money::fixed(p.total), p.now.left(10)));
}

// The cards that pay, each charged once; points on what the cards paid of the goods go to the
// first local card charged.
bool CheckoutMgr::chargeGoodsCards(OrderPayment &p)
{
    const double base = p.hasCloudMember != 0 ? p.paid : p.erase;
    const double difference = p.total - double(qint64(base));
    const int rate = g_jsonIntegralSetting.value(QStringLiteral("commodity")).toVariant().toInt();
    // Never below nothing: an erase or payment above the goods must not take points away.
    int points = difference > 0 && rate > 0 ? int(difference / rate) : 0;

    for (int i = 0; i < p.members.size(); ++i) {
        const QJsonObject entry = p.members.value(QString::number(i)).toObject();
        logJsonObject(entry);
        p.cardNames << entry.value(QStringLiteral("card_name")).toString();
        double a = 0;
        double b = 0;
        cardAmount(entry.value(QStringLiteral("card_pay")), &a);
        cardAmount(entry.value(QStringLiteral("give_card_pay")), &b);
        if (Money::isPositive(a, Money::Precision::TenthOfCent)
            || Money::isPositive(b, Money::Precision::TenthOfCent)
            || JsonRead::integerOr(entry.value(QStringLiteral("is_use")), 0) != 0) {
            const int origin = int(JsonRead::integerOr(entry.value(QStringLiteral("origin_stadium")), 0));
            if (!chargeOrderCard(p.id, entry, origin > 0 ? 0 : points, p.spokenCards))
                return false;
            p.cardPaid += a;
            if (origin <= 0)
                points = 0;
        }
    }
    return true;
}

// The purchases, their commissions and the order paid.
bool CheckoutMgr::markGoodsPaid(const OrderPayment &p)
{
    const QString now = p.now;
    // A reversal's copy holds no units until it is paid: its goods leave the running count now.
    if (!tables::userBuyRecord::holdAgain(p.id, "CheckoutMgr::payTheBill", __LINE__))
        return false;
    if (!Write::run(QStringLiteral("update userBuyRecord set pay_time = '%1',payTime = %2, is_pay = 1 where "
                                   "is_refund = 0 and order_id = %3")
                        .arg(now)
                        .arg(p.unixSeconds)
                        .arg(p.id),
            Mirror::Update, "CheckoutMgr::payTheBill", __LINE__))
        return false;
    const QString bought = Database::selectListId(
        QStringLiteral("select id from userBuyRecord where order_id = %1").arg(p.id));
    if (!bought.isEmpty()
        && !Write::run(
            QStringLiteral("update divideRecord set %1status = 1,time='%2',order_id = %3 where parent_id "
                           "in (%4) and type = 1;")
                .arg(p.isFree != 0 ? QStringLiteral("dividePrice=0,")
                                   : QStringLiteral("actual_price=total_price,"),
                    now)
                .arg(p.id)
                .arg(bought),
            Mirror::None, "CheckoutMgr::payTheBill", __LINE__))
        return false;
    const QString remark = p.request.contains(QStringLiteral("remark")) ? QStringLiteral("remark=")
            + SqlQuote::text(p.request.value(QStringLiteral("remark")).toString()) + QLatin1Char(',')
                                                                        : QString();
    // The goods leave the stock batches of their areas, the paid amount allotted to them: the pay
    // lines and the cards' balances (goods paid by card are no loss).
    const StockDeduction::Outcome taken = StockDeduction::commodityInventoryRecordSurplus(
        Database::selectList(QStringLiteral("select commodity_id,sum(number) as number,buy_unit_price,unit_price,"
                                            "area_id from userBuyRecord where order_id = %1 and billing_record_id "
                                            "= 0 and is_refund = 0 group by commodity_id,area_id")
                                 .arg(p.id)),
        p.id, 1, p.members.isEmpty() ? 0 : 1, Money::cents(p.paid + p.cardPaid, Money::Rounding::Binary));
    if (!taken.ok())
        return false;
    return Write::run(
        QStringLiteral("update orders set %1is_temporary=0,status = 1,pay_time = '%2',payTime = %3 "
                       "where id = %4")
            .arg(remark, now, QString::number(p.unixSeconds), QString::number(p.id)),
        Mirror::Update, "CheckoutMgr::payTheBill", __LINE__);
}

// After the commit the card holder is told; the erase goes into the day's statement and the
// payment is spoken.
bool CheckoutMgr::announceGoodsPayment(const OrderPayment &p)
{
    const int id = p.id;
    if (!p.members.isEmpty()) {
        const QJsonObject first = p.members.value(QStringLiteral("0")).toObject();
        const int kind = int(JsonRead::integerOr(first.value(QStringLiteral("member_type")), 0));
        const int seconds = int(JsonRead::integerOr(first.value(QStringLiteral("deduct_second")), 0));
        const int chain = int(JsonRead::integerOr(first.value(QStringLiteral("origin_stadium")), 0));
        const QString cardNames = p.cardNames.join(QLatin1Char('-'));
        const QString time = SystemClock::now().toString(TimeText::kDateTime);
        const double deduction = p.deduction;
        TransactionScope::afterCommit([this, id, kind, seconds, deduction, cardNames, time, chain] {
            sendConsumeMessage(id, QString(), kind, seconds, deduction, cardNames, time, chain);
        });
    }

    QString payments;
    Database::forEachRow(
        QStringLiteral("SELECT sum(money) as money, pay_type from payRecord where billing_record_id "
                       "= %1 and type = 2 GROUP BY pay_type;")
            .arg(p.billingRecordId),
        [&](const QSqlQuery &q) {
            static const QStringList labels { QString(), QStringLiteral("微信支付"),
                QStringLiteral("支付宝支付"), QStringLiteral("现金支付"), QStringLiteral("银联支付"),
                QStringLiteral("聚合支付") };
            const int payType = q.value(1).toInt();
            if (payType >= 1 && payType <= 5)
                payments += labels.at(payType) + spoken(q.value(0).toDouble()) + QStringLiteral("元，");
        });
    if (p.erase != 0) {
        payments += QStringLiteral("抹零") + spoken(p.erase) + QStringLiteral("元，");
        if (!Database::statement(p.now,
                QStringLiteral("update statement set omitLooseChange = omitLooseChange+%1 where date = '%2';")
                    .arg(Money::fixed(p.erase), p.now.left(10))))
            return false;
    }
    if (p.isFree != 0)
        payments += QStringLiteral("全部免单");
    speakPayment(QStringLiteral("商品"), spoken(p.total), payments, p.spokenCards);
    return true;
}
