/*
 * Raises or lowers the quantity of an open purchase line and carries the difference to the
 * commodity's running count, to the session's bill or the counter order, and to the commission
 * rows. A request enters through change(), which loads the line once, refuses what is not allowed
 * and passes that snapshot to add() or giveBack(). A reversal goes to giveBack() by its own entry,
 * with fewer checks and the commissions left alone. Re-pricing is queued until the caller's
 * transaction commits. The Outcome that change() returns is what settle() needs to tell the
 * terminals.
 */
#include "billing/sale/PurchaseRefund.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/BillingMgr.h"
#include "billing/sale/PurchaseCommissions.h"
#include "billing/sale/SaleNotices.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QVariant>

namespace {

// Additions report under this label as well, so an entry naming refund may come from add().
const char *const kFunction = "Commodity::refund";

QJsonObject tooMany()
{
    return BridgeReply::fail(
        QStringLiteral("商品退款失败，退款数量请不要大于购买数量，如果多次购买同一件商品请分次退货"));
}

// The purchase line as it stood before the change. It is not refreshed after the updates, so the
// new totals are worked out from this old quantity plus or minus the units moved.
struct Line
{
    qint64 id = 0;
    // 0 marks a counter line, whose money sits on the order `orderId` instead of a session's bill.
    qint64 billingRecordId = 0;
    qint64 commodityId = 0;
    qint64 areaId = 0;
    qint64 orderId = 0;
    qint64 number = 0;
    // The price the line charged per unit; additions and returns are valued at it, not at today's
    // catalogue price.
    double buyUnitPrice = 0;
    double orgUnitPrice = 0;
    QString commodityName;
    bool paid = false;
};

// The line while it is not wholly refunded.
std::optional<Line> openLine(qint64 id)
{
    // Filtering on is_refund means a line returned whole is no longer found, so its units cannot
    // be given back a second time.
    const std::optional<QSqlRecord> r = firstRow(
        QStringLiteral("select * from userBuyRecord where is_refund = 0 and id = ?"), { id }, kFunction);
    if (!r)
        return std::nullopt;
    Line line;
    line.id = id;
    line.billingRecordId = r->value(QStringLiteral("billing_record_id")).toLongLong();
    line.commodityId = r->value(QStringLiteral("commodity_id")).toLongLong();
    line.areaId = r->value(QStringLiteral("area_id")).toLongLong();
    line.orderId = r->value(QStringLiteral("order_id")).toLongLong();
    line.number = r->value(QStringLiteral("number")).toLongLong();
    line.buyUnitPrice = r->value(QStringLiteral("buy_unit_price")).toDouble();
    line.orgUnitPrice = r->value(QStringLiteral("org_unit_price")).toDouble();
    line.commodityName = r->value(QStringLiteral("commodity_name")).toString();
    line.paid = r->value(QStringLiteral("is_pay")).toLongLong() != 0;
    return line;
}

// Whether the commodity's amounts sit on the bill's card-payable totals (price, buy_fee,
// origin_buy_fee) or on `comm`; nothing for a commodity without its type.
std::optional<bool> cardPayable(qint64 commodityId)
{
    const std::optional<QSqlRecord> r
        = firstRow(QStringLiteral("select commodity.allow_mumber_card_pay from commodity join commodityType "
                                  "on commodity.type = commodityType.id where commodity.id = ?"),
            { commodityId }, kFunction);
    if (!r)
        return std::nullopt;
    return r->value(0).toLongLong() != 0;
}

// The line number is passed in because __LINE__ taken here would be the same for every statement.
bool run(const QString &sql, int line)
{
    return Write::run(sql, Mirror::Update, kFunction, line);
}

QString whereId(qint64 id)
{
    return QStringLiteral(" where id = ") + SqlQuote::integer(id);
}

// The session is re-priced from its purchase lines once the change is stored; a counter line
// re-prices every running session, as the pass does for a record below 1.
void repriceAfterCommit(qint64 billingRecordId)
{
    // The id is captured by value, since the callback runs long after this function has returned.
    TransactionScope::afterCommit([billingRecordId] {
        BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(billingRecordId), 0);
    });
}

QJsonObject add(const Line &line, int number)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("商品添加失败"));
    // The stock is that of the line's own area and is checked before add() writes anything. Asking
    // for exactly what is available passes.
    const auto stock
        = tables::commodityInventoryRecord::counts(line.commodityId, line.areaId, kFunction, __LINE__);
    if (!stock)
        return failed;
    // The unpaid units of this very line already count as taken.
    if (stock->available() < number)
        return BridgeReply::fail(QStringLiteral("当前商品库存不足"));

    // The bill or order rises by the added units alone, while the line's total is worked out again
    // from its whole quantity. Adding 3 units to a line of 2 at 15.00 stores number 5 and total
    // 75.00 and raises the bill by 45.00.
    const double amount = number * line.buyUnitPrice;
    const QString p = SqlQuote::money(amount);
    if (!run(QStringLiteral("update userBuyRecord set number = number+") + SqlQuote::integer(number)
                + QStringLiteral(",total_price = ")
                + SqlQuote::money((line.number + number) * line.buyUnitPrice) + whereId(line.id),
            __LINE__))
        return failed;
    if (!run(QStringLiteral("update commodity set repertory = repertory - ") + SqlQuote::integer(number)
                + whereId(line.commodityId),
            __LINE__))
        return failed;
    // A table line raises the session's bill, on its card-payable totals or on `comm`. A counter
    // line raises its order, and an amount that is zero in cents skips that write.
    if (line.billingRecordId != 0) {
        const std::optional<bool> card = cardPayable(line.commodityId);
        if (card && *card
            && !run(QStringLiteral("update billingRecord set price = price + ") + p
                    + QStringLiteral(", buy_fee = buy_fee + ") + p
                    + QStringLiteral(", origin_buy_fee = origin_buy_fee + ") + p
                    + whereId(line.billingRecordId),
                __LINE__))
            return failed;
        if (card && !*card
            && !run(
                QStringLiteral("update billingRecord set comm = comm+") + p + whereId(line.billingRecordId),
                __LINE__))
            return failed;
    } else if (!Money::isZero(amount, Money::Precision::Cents)
        // A counter order owes what its lines charge: the addition raises what is to be paid.
        && !run(QStringLiteral("update orders set order_price = order_price+") + p + whereId(line.orderId),
            __LINE__)) {
        return failed;
    }
    // Must come after the line's update, because follow() reads the number and total back from the
    // row.
    if (!PurchaseCommissions::follow(line.id))
        return failed;
    // Queued last, so a failed write above returns without asking for a re-pricing.
    repriceAfterCommit(line.billingRecordId);
    return BridgeReply::ok(QStringLiteral("商品添加成功"));
}

// The order a return of a table purchase belongs to: the session's reversed table order, if any.
qint64 reversedTableOrder(qint64 billingRecordId)
{
    const QString ids = Database::relatedBillingIds(QString::number(billingRecordId));
    // With no related sessions there is nothing to search, and the query is not built around an
    // empty `in ()`.
    if (ids.isEmpty())
        return 0;
    // If several orders match, the one with the lowest id is taken.
    const std::optional<QSqlRecord> r
        = firstRow(QStringLiteral("select id from orders where type = 1 and status = 5 and billing_id in (")
                + ids + QStringLiteral(") order by id limit 1"),
            {}, kFunction);
    return r ? r->value(0).toLongLong() : 0;
}

// `commissions`: the line's unsettled commission lines follow the return. A reversal leaves
// them all in place: it answers every commission of the order with a negative row instead.
QJsonObject giveBack(const Line &line, int number, bool commissions = true)
{
    // change() has made this test already, but returnForReversal() has not, so it is needed here
    // to keep a quantity from going below zero.
    if (number > line.number)
        return tooMany();
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("商品退款失败"));
    // A whole return keeps the line's quantity and total and marks it refunded.
    const QString lineUpdate = number == line.number
        ? QStringLiteral("update userBuyRecord set is_refund = 1") + whereId(line.id)
        : QStringLiteral("update userBuyRecord set number = number - ") + SqlQuote::integer(number)
            + QStringLiteral(",total_price = ") + SqlQuote::money((line.number - number) * line.buyUnitPrice)
            + whereId(line.id);
    // Of a line of 5 at 12.00, returning 2 stores number 3 and total 36.00; returning all 5 leaves
    // 5 and 60.00 and only sets is_refund. This has to be stored before
    // PurchaseCommissions::follow() runs, which reads is_refund back to choose between deleting
    // the commission rows and rescaling them.
    if (!run(lineUpdate, __LINE__))
        return failed;

    const qint64 b = line.billingRecordId;
    if (b != 0) {
        const std::optional<QSqlRecord> record
            = firstRow(QStringLiteral("select number from billingRecord where id = ?"), { b }, kFunction);
        const qint64 pool = record ? record->value(0).toLongLong() : 0;
        // 0 when the session has no reversed order; the row below then gets order_id 0 and type 0
        // instead of the order's id and type 1.
        const qint64 order = reversedTableOrder(b);
        // Returned units are logged as a negative number, so giving back 2 writes -2. Counter
        // returns get no such row.
        if (!Write::insert(
                { QStringLiteral("insert into userBuyRecordLine (pool_id,status,order_id,record_id,number,"
                                 "time,commodity_id,commodity_name,admin_id,admin_name,type) "
                                 "values(?,0,?,?,?,?,?,?,?,?,?)"),
                    { pool, order, line.id, -static_cast<qint64>(number),
                        SystemClock::now().toString(TimeText::kDateTime), line.commodityId,
                        line.commodityName, g_strAdminId.toLongLong(), g_strOperatorName,
                        order != 0 ? 1 : 0 } },
                QStringLiteral("userBuyRecordLine"), kFunction, __LINE__))
            return failed;
    }
    // The units moved are added, not the line's stored number, which a whole return leaves
    // unchanged.
    if (!run(QStringLiteral("update commodity set repertory = repertory + ") + SqlQuote::integer(number)
                + whereId(line.commodityId),
            __LINE__))
        return failed;

    // Only the returned units are valued: 2 of 5 units at 12.00 take 24.00 off the bill or the
    // order.
    const double amount = number * line.buyUnitPrice;
    const QString r = SqlQuote::money(amount);
    if (b != 0) {
        const std::optional<bool> card = cardPayable(line.commodityId);
        if (card && *card
            && !run(QStringLiteral("update billingRecord set price = price - ") + r
                    + QStringLiteral(", buy_fee = buy_fee-") + r
                    + QStringLiteral(", origin_buy_fee = origin_buy_fee-")
                    + SqlQuote::money(number * line.orgUnitPrice) + whereId(b),
                __LINE__))
            return failed;
        if (card && !*card
            && !run(QStringLiteral("update billingRecord set comm = comm-") + r + whereId(b), __LINE__))
            return failed;
    } else if (!Money::isZero(amount, Money::Precision::Cents)
        && !run(QStringLiteral("update orders set order_price = order_price-") + r + whereId(line.orderId),
            __LINE__)) {
        return failed;
    }
    // Settled commission lines stay: they were paid out with the order.
    if (commissions && !PurchaseCommissions::follow(line.id))
        return failed;
    repriceAfterCommit(b);
    return BridgeReply::ok(QStringLiteral("商品退款成功"));
}

} // namespace

std::optional<PurchaseRefund::Addition> PurchaseRefund::tableAddition(qint64 id, int number, int type)
{
    if (type == 0 || number < 1)
        return std::nullopt;
    const std::optional<Line> line = openLine(id);
    if (!line || line->paid || line->billingRecordId == 0)
        return std::nullopt;
    return Addition { line->billingRecordId, number * line->buyUnitPrice };
}

// Type 0 is a return and any other value an addition, which also picks the wording of the
// refusals. The checks run from the missing line through the quantity to the paid state, and the
// first that fails decides the reply. `announce` is set for a missing line and for a return that
// reached giveBack(), but not for additions.
PurchaseRefund::Outcome PurchaseRefund::change(qint64 id, int number, int type)
{
    Outcome out;
    const std::optional<Line> line = openLine(id);
    if (!line) {
        out.reply = BridgeReply::fail(QStringLiteral("没有此购买记录"));
        out.announce = true;
        return out;
    }
    // Set ahead of the remaining checks, so a refused change still names its session.
    out.billingRecordId = line->billingRecordId;
    // The lines of a reversal's copy hold their units again before any of them changes.
    if (line->billingRecordId == 0 && !line->paid
        && !tables::userBuyRecord::holdAgain(line->orderId, kFunction, __LINE__)) {
        out.reply
            = BridgeReply::fail(type == 0 ? QStringLiteral("商品退款失败") : QStringLiteral("商品添加失败"));
        return out;
    }
    // A negative quantity would turn an addition into a reduction and a return into an increase,
    // so both stop here.
    if (number < 1) {
        out.reply
            = BridgeReply::fail(type == 0 ? QStringLiteral("商品退款失败") : QStringLiteral("商品添加失败"));
        return out;
    }
    // A paid line is closed to both directions on this path; returnForReversal() makes no such
    // test and can return paid lines.
    if (line->paid) {
        out.reply = BridgeReply::fail(
            type == 0 ? QStringLiteral("商品已支付，不能退货") : QStringLiteral("商品已支付，不能添加"));
        return out;
    }
    if (type != 0) {
        out.reply = add(*line, number);
        return out;
    }
    // A return asked for more than the line holds is refused before anything is told.
    if (number > line->number) {
        out.reply = tooMany();
        return out;
    }
    out.reply = giveBack(*line, number);
    // Set whatever giveBack() answered, so the reply's status does not decide whether settle()
    // speaks.
    out.announce = true;
    return out;
}

// The return used when a whole order is reversed. It accepts paid lines and leaves the commission
// rows as they are. It returns no Outcome for settle(), so it arranges the refresh of the
// commodity list itself.
QJsonObject PurchaseRefund::returnForReversal(qint64 id, int number)
{
    const std::optional<Line> line = openLine(id);
    if (!line)
        return BridgeReply::fail(QStringLiteral("没有此购买记录"));
    if (number < 1)
        return BridgeReply::fail(QStringLiteral("商品退款失败"));
    const QJsonObject reply = giveBack(*line, number, false);
    // The list is pushed only for a return that was stored, and not before the commit.
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        TransactionScope::afterCommit(&SaleNotices::pushCommodityList);
    return reply;
}

// Joins the terminal named by `server` with the kind of request. Other server numbers have no
// wording here, and settle() hands the result on without checking it.
QString PurchaseRefund::noticeText(int server, int type)
{
    const QString what = type == 0 ? QStringLiteral("商品退货请求") : QStringLiteral("商品购买请求");
    switch (server) {
    case 2:
        return QStringLiteral("收到小程序端") + what;
    case 3:
        return QStringLiteral("收到APP端") + what;
    case 4:
        return QStringLiteral("收到智慧屏端") + what;
    default:
        return QString();
    }
}

// Uses the Outcome of change() together with the same `server` and `type`, since the Outcome
// carries neither. Without `announce` it does nothing. Unlike the push in returnForReversal(),
// nothing here is queued for the commit: the notice and the list go out as soon as it is called.
void PurchaseRefund::settle(const Outcome &outcome, int server, int type)
{
    if (!outcome.announce)
        return;
    Database::multiportTtsAndNotification(server, noticeText(server, type), QStringLiteral("refunds"),
        QJsonObject { { QStringLiteral("billing_record_id"), outcome.billingRecordId },
            { QStringLiteral("type"), type } },
        QJsonObject());
    SaleNotices::pushCommodityList();
}
