#include "billing/session/Prepayments.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/kernel/PrepaymentRefund.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "db/tables/payRecord.h"
#include "db/tables/paymentRequest.h"
#include "services/BridgeReply.h"
#include "services/CashierQuestion.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

#include <algorithm>
#include <cmath>

namespace Prepayments {

namespace {

    const char *const kPayFunction = "BillingRecord::payBalance";
    const char *const kRefundFunction = "BillingRecord::returnPayBalance";
    const char *const kRowFunction = "BillingRecord::returnBalance";

    QString question(const QString &line)
    {
        return QStringLiteral(
                   "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
                   "300px;align-content: center;color: red'><b>")
            + line + QStringLiteral("</b></text></body>");
    }

    // The cashier's answer to a question about giving money back; a reply when it ends the operation.
    std::optional<QJsonObject> confirmed(const QString &line)
    {
        if (WebsocketC::servingRemoteCommand())
            return BridgeReply::fail(WebsocketC::counterOnlyMessage());
        const QString answer = CashierQuestion::ask(QStringLiteral("塔维计费系统"), question(line),
            { QStringLiteral("确定"), QStringLiteral("取消") });
        if (answer != QStringLiteral("确定"))
            return BridgeReply::ok(QStringLiteral("已取消"));
        return std::nullopt;
    }

    qint64 integerOf(const QJsonObject &data, const char *key)
    {
        return JsonRead::integerOr(data.value(QLatin1String(key)), 0);
    }

    // The records of the bill a record belongs to (merged, moved), the record itself first; empty
    // when there is no such record.
    QList<qint64> billOf(qint64 id)
    {
        return IdList::read(Database::relatedBillingIds(QString::number(id)));
    }

    // What can still be given back on a bill: what it still holds.
    double refundableOn(const QList<qint64> &bill)
    {
        return double(tables::billingRecord::heldCents(IdList::join(bill))) / 100;
    }

    // Giving back `asked` (positive) stays within what the bill can still give back.
    bool withinRefundable(const QList<qint64> &bill, double asked)
    {
        const double left = refundableOn(bill);
        return asked <= left || Money::equal(asked, left, Money::Precision::Cents);
    }

    // A record already paid or closed takes no more money in advance: the checkout has settled it,
    // so a prepayment would be takings on top of the bill and a payout money it no longer holds.
    using tables::billingRecord::settled;

    constexpr double kMaxPrepayment = 1000000;

} // namespace

bool lowerPrepaid(const QList<qint64> &bill, qint64 first, double amount, const char *function)
{
    QHash<qint64, qint64> held;
    Database::forEachRow(QStringLiteral("select id,already_pay_price from billingRecord where id in (")
            + IdList::join(bill) + QLatin1Char(')'),
        [&held](const QSqlQuery &q) {
            held.insert(
                q.value(0).toLongLong(), Money::wholeCents(q.value(1).toDouble(), Money::Rounding::Binary));
        });
    QList<qint64> order { first };
    for (const qint64 id : bill) {
        if (id != first)
            order << id;
    }
    qint64 left = Money::wholeCents(amount, Money::Rounding::Binary);
    for (const qint64 id : qAsConst(order)) {
        const qint64 take = std::min(std::max(held.value(id), qint64(0)), left);
        if (take <= 0)
            continue;
        if (!Write::run(QStringLiteral("update billingRecord set already_pay_price=already_pay_price+")
                    + SqlQuote::money(-double(take) / 100) + QStringLiteral(" where id = ")
                    + SqlQuote::integer(id),
                Mirror::Update, function, __LINE__))
            return false;
        left -= take;
    }
    return left <= 0;
}

std::optional<QJsonObject> preparePayment(const QJsonObject &data, Payment *p)
{
    qDebug() << data << kPayFunction;
    const QJsonObject refused = BridgeReply::fail(QStringLiteral("请求失败！"));
    double amount = 0;
    // Cents as typed, some money, and no more than a venue takes in advance; below zero is a
    // payout.
    JsonRead::Amount bounds;
    bounds.max = kMaxPrepayment;
    bounds.zero = false;
    bounds.negative = true;
    if (!JsonRead::integer(data.value(QStringLiteral("id")), &p->id)
        || !JsonRead::amount(data.value(QStringLiteral("price")), bounds, &amount)
        || Money::isZero(amount, Money::Precision::Cents))
        return refused;
    p->amount = Money::cents(amount, Money::Rounding::Binary);
    // A prepayment under its own number (the terminal's order number, the page's request number)
    // is booked once: sent again after a lost reply or a restart it answers as the first did.
    p->asked
        = { tables::paymentRequest::Prepayment, p->id, Money::wholeCents(amount, Money::Rounding::Binary) };
    if (!JsonRead::requestNumber(data, &p->key))
        return BridgeReply::fail(JsonRead::numberRefusal());
    const tables::paymentRequest::First first = tables::paymentRequest::first(p->key, p->asked, kPayFunction);
    if (!first.read || (first.found && !first.same))
        return refused;
    if (first.found) {
        qInfo() << kPayFunction << "prepayment asked again under" << p->key << "- answered as the first";
        return BridgeReply::ok(QStringLiteral("请求成功！"));
    }
    p->type = integerOf(data, "type");
    p->isOnlinePay = integerOf(data, "is_online_pay");
    p->isReturn = integerOf(data, "is_return");
    p->onlineId = integerOf(data, "online_id");
    p->source = integerOf(data, "source");
    p->orderId = JsonRead::textOr(data.value(QStringLiteral("order_id")));
    p->transactionId = integerOf(data, "transaction_id");
    // A known pay type; online money only as a payment the service confirms: the smart screen's
    // own, or the transaction it names, checked before booking. The fixed code is money taken and
    // given back by hand, as 微信 by hand: a line of it names no transaction.
    const bool paysBack = p->amount < 0 || p->isReturn != 0;
    if (!PayType::isKnown(p->type)
        || (PayType::needsTransaction(p->type) && p->source == 0 && (p->onlineId == 0 || paysBack))
        || (p->type == PayType::AggregateFixedCode && p->source == 0
            && (p->onlineId != 0 || p->isOnlinePay != 0)))
        return refused;
    if (PayType::needsTransaction(p->type) || p->source != 0)
        p->isOnlinePay = 1;

    // A payout needs a bill that holds as much in advance; no point asking about one that
    // cannot be made.
    const QList<qint64> bill = billOf(p->id);
    if (bill.isEmpty())
        return refused;
    if (settled(p->id))
        return BridgeReply::fail(QStringLiteral("账单已支付"));
    if (p->amount < 0 && !withinRefundable(bill, -p->amount))
        return BridgeReply::fail(QStringLiteral("退费金额不能大于预付金额"));

    if (p->amount < 0) {
        if (auto answer = confirmed(QStringLiteral("支付为负数，确定要支付给客户钱吗？")))
            return answer;
    }
    if (p->isReturn != 0 && p->amount > 0) {
        if (auto answer = confirmed(QStringLiteral("正在退款，确定要支付给客户钱吗？")))
            return answer;
        p->amount = -p->amount;
    }
    if (p->isReturn != 0 && p->amount < 0)
        return BridgeReply::ok(QStringLiteral("请求失败，参数错误，错误代码web266"));
    if (p->type == 0)
        return refused;
    return std::nullopt;
}

QJsonObject bookPayment(const Payment &p)
{
    const QJsonObject refused = BridgeReply::fail(QStringLiteral("请求失败！"));
    // Checked again inside the transaction: other requests ran while the question was open.
    const QList<qint64> bill = billOf(p.id);
    if (bill.isEmpty())
        return refused;
    if (settled(p.id))
        return BridgeReply::fail(QStringLiteral("账单已支付"));
    if (p.amount < 0 && !withinRefundable(bill, -p.amount))
        return BridgeReply::fail(QStringLiteral("退费金额不能大于预付金额"));
    if (p.amount > 0 && p.isOnlinePay != 0 && p.onlineId != 0 && p.source == 0) {
        // Money taken by the payment service: its transaction paid this bill's order what is
        // booked, and is booked once (the check says both).
        const QJsonObject order = Database::selectListOne(
            QStringLiteral("select order_id from billingRecord where id = ") + SqlQuote::integer(p.id));
        if (const auto refusal = CheckoutMgr::onlinePaymentRefusal(
                order.value(QStringLiteral("order_id")).toVariant().toLongLong(), p.onlineId, p.amount))
            return *refusal;
    }

    const QDateTime now = SystemClock::now();
    const QString amount = SqlQuote::money(p.amount);
    if (p.amount < 0) {
        // Paid out of what the bill holds, which after a move or a merge may sit on another of
        // its records.
        if (!lowerPrepaid(bill, p.id, -p.amount, kPayFunction))
            return refused;
    } else if (!Write::run(QStringLiteral("update billingRecord set already_pay_price=already_pay_price+")
                       + amount + QStringLiteral(" where id = ") + SqlQuote::integer(p.id),
                   Mirror::Update, kPayFunction, __LINE__)) {
        return refused;
    }
    tables::payRecord::Line line;
    line.money = p.amount;
    line.payType = p.type;
    line.ownerId = p.id;
    line.kind = 1;
    line.stamp(now);
    line.onlineId = p.onlineId;
    line.isOnlinePay = p.isOnlinePay;
    line.source = p.source;
    if (!tables::payRecord::insert(line, kPayFunction, __LINE__)
        || !tables::paymentRequest::keep(p.key, p.asked, 0, line.date, kPayFunction, __LINE__))
        return refused;
    return BridgeReply::ok(QStringLiteral("请求成功！"));
}

std::optional<QJsonObject> readRefund(const QJsonObject &data, Refund *r)
{
    qDebug() << data << kRefundFunction;
    const QJsonObject refused = BridgeReply::fail(QStringLiteral("请求错误"));
    double price = 0;
    if (!JsonRead::integer(data.value(QStringLiteral("id")), &r->id)
        || !JsonRead::integer(data.value(QStringLiteral("return_pay_id")), &r->returnPayId)
        || !JsonRead::amount(data.value(QStringLiteral("price")), &price))
        return refused;
    r->price = Money::cents(price, Money::Rounding::Binary);
    if (r->price <= 0 || Money::isZero(r->price, Money::Precision::Cents))
        return refused;
    r->type = integerOf(data, "type");
    r->source = integerOf(data, "source");
    r->isOnlinePay = integerOf(data, "is_online_pay");
    r->onlineId = integerOf(data, "online_id");
    // Online money goes back only through the payment service, which takes type 5; the fixed
    // code's is given back by hand, as 微信 by hand, and names no transaction.
    if (!PayType::isKnown(r->type)
        || (r->type == PayType::AggregateFixedCode && (r->isOnlinePay != 0 || r->onlineId != 0)))
        return refused;
    // The request's own number: a terminal's order number, else the page's request number. Without
    // either nothing tells a repeat from a second refund of the same row.
    if (!JsonRead::requestNumber(data, &r->key))
        return BridgeReply::fail(JsonRead::numberRefusal());
    return std::nullopt;
}

std::optional<QJsonObject> repeatedRefund(const Refund &r, const QString &otherMoney)
{
    if (r.key.isEmpty())
        return std::nullopt;
    const std::optional<QSqlRecord> first
        = firstRow(QStringLiteral("select billing_record_id,return_pay_id,price from prepaymentRefundRequest "
                                  "where request_key = ?"),
            { r.key }, kRefundFunction);
    if (!first)
        return std::nullopt;
    qInfo() << kRefundFunction << "refund asked again under" << r.key << "- answered as the first";
    const bool same = first->value(0).toLongLong() == r.id && first->value(1).toLongLong() == r.returnPayId
        && Money::equal(first->value(2).toDouble(), r.price, Money::Precision::Cents);
    return same ? BridgeReply::ok(QStringLiteral("退款成功！")) : BridgeReply::fail(otherMoney);
}

// The number stays with the refund it produced, so a restart still knows it.
static bool keepRefundNumber(const Refund &r, const char *function, int line)
{
    return r.key.isEmpty()
        || Write::run(Write::Statement(QStringLiteral("insert into prepaymentRefundRequest (request_key,"
                                                      "billing_record_id,return_pay_id,price,time) values "
                                                      "(?,?,?,?,?)"),
                          { r.key, r.id, r.returnPayId, SqlQuote::money(r.price),
                              SystemClock::now().toString(TimeText::kDateTime) }),
            Mirror::None, function, line);
}

// The checks of a refund of one prepayment row; the record that received it.
static std::optional<QJsonObject> checkRefund(const Refund &r, qint64 *rowRecordOut)
{
    const QJsonObject wrong = BridgeReply::fail(QStringLiteral("请求错误"));
    // The row refunded: a prepayment received on this bill, not yet given back beyond its amount,
    // nor beyond what the bill can still give back. A settled bill has taken its prepayments
    // into its checkout: nothing of it is refunded here, nor a pay line of the checkout itself.
    const QList<qint64> group = billOf(r.id);
    if (group.isEmpty())
        return wrong;
    if (settled(r.id))
        return BridgeReply::fail(QStringLiteral("账单已支付"));
    bool found = false, ofThisBill = false, receivedPrepayment = false;
    qint64 rowRecord = 0;
    double rowMoney = 0;
    // A row the bill still holds: a prepayment, unsettled (is_pay 0) until its bill's checkout, or
    // a line of a checkout that a reversal since took back and the bill kept (its paid mark stays
    // with the day that took it; an earlier version's reversal cleared it, read alike).
    bool keptByReversal = false;
    Database::forEachRow(
        QStringLiteral("select billing_record_id,type,status,money,is_pay,exists (select 1 from "
                       "billingReversal indexed by idx_billingReversal_line_id where billingReversal.line_id "
                       "= payRecord.billing_record_id and billingReversal.time >= payRecord.date) from "
                       "payRecord where id = ")
            + SqlQuote::integer(r.returnPayId),
        [&](const QSqlQuery &q) {
            found = true;
            rowRecord = q.value(0).toLongLong();
            ofThisBill = group.contains(rowRecord);
            keptByReversal = q.value(5).toLongLong() != 0;
            receivedPrepayment = q.value(1).toLongLong() == 1 && q.value(2).toLongLong() == 0
                && (q.value(4).toLongLong() == 0 || keptByReversal);
            rowMoney = q.value(3).toDouble();
        });
    if (!found || !ofThisBill || !receivedPrepayment || rowMoney <= 0 || settled(rowRecord)) {
        qWarning() << kRefundFunction << "refused: prepayment row" << r.returnPayId << "found" << found
                   << "of the bill" << ofThisBill << "a received prepayment" << receivedPrepayment;
        return wrong;
    }
    double refunded = 0;
    Database::forEachRow(
        QStringLiteral("select coalesce(sum(money),0) from payRecord where type = 1 and return_pay_id = ")
            + SqlQuote::integer(r.returnPayId) + QStringLiteral(" and billing_record_id in (")
            + IdList::join(group) + QLatin1Char(')'),
        [&refunded](const QSqlQuery &q) { refunded = -q.value(0).toDouble(); });
    double left = Money::cents(rowMoney - refunded, Money::Rounding::Binary);
    if (keptByReversal) {
        // The lines a reversal left together hold what they took less what it and the reversals
        // before it gave back (lines of no row of their own) and what was refunded of them since:
        // the bill's lines up to its last reversal and the refunds naming one of them.
        const QString ids = IdList::join(group);
        const QString upToReversal
            = QStringLiteral(".date <= (select max(time) from billingReversal where line_id in (") + ids
            + QStringLiteral("))");
        Database::forEachRow(
            QStringLiteral("select coalesce(sum(money),0) from payRecord p where p.type = 1 and "
                           "p.billing_record_id in (")
                + ids + QStringLiteral(") and (p") + upToReversal
                + QStringLiteral(" or p.return_pay_id in (select id from payRecord k where k.type = 1 and "
                                 "k.money > 0 and k.billing_record_id in (")
                + ids + QStringLiteral(") and k") + upToReversal + QStringLiteral("))"),
            [&left](const QSqlQuery &q) {
                left = std::min(left, Money::cents(q.value(0).toDouble(), Money::Rounding::Binary));
            });
    }
    if (Money::cents(r.price - left, Money::Rounding::Binary) > 0
        && !Money::equal(r.price, left, Money::Precision::Cents)) {
        qWarning() << kRefundFunction << "refused: refund" << SqlQuote::money(r.price) << "above what is left"
                   << SqlQuote::money(left) << "of row" << r.returnPayId;
        return wrong;
    }
    // Given back by the channel named, so within what the bill's lines hold: goods a card paid at
    // the table are no money of a line.
    if (Money::wholeCents(r.price, Money::Rounding::Binary)
        > tables::billingRecord::held(IdList::join(group)).lines) {
        qWarning() << kRefundFunction << "refused: refund" << SqlQuote::money(r.price)
                   << "above what the bill can still give back";
        return wrong;
    }

    *rowRecordOut = rowRecord;
    return std::nullopt;
}

std::optional<QJsonObject> onlineRefundRequests(const Refund &r, QJsonObject *service, QJsonObject *smartScreen)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("退款失败！"));
    qint64 rowRecord = 0;
    if (auto refused = checkRefund(r, &rowRecord))
        return refused;
    const QString ids = IdList::join(billOf(r.id));
    QList<qint64> orders;
    Database::forEachRow(
        QStringLiteral("select order_id from billingRecord where id in (") + ids + QLatin1Char(')'),
        [&orders](const QSqlQuery &q) { orders << q.value(0).toLongLong(); });
    QVector<PrepaymentRefund::OnlinePayment> payments;
    if (!orders.isEmpty())
        Database::forEachRow(
            QStringLiteral(
                "select source,order_id,id,pay_amt - refund_amt,orders_tb_id from "
                "online_pay_order_record where status in (8,1017) and pay_amt - refund_amt > 0 "
                "and orders_tb_id in (")
                + IdList::join(orders) + QStringLiteral(");"),
            [&payments](const QSqlQuery &q) {
                PrepaymentRefund::OnlinePayment p;
                p.smartScreen = q.value(0).toLongLong() != 0;
                p.orderId = q.value(1).toString();
                p.transactionId = q.value(2).toLongLong();
                p.money = q.value(3).toDouble();
                p.ordersTbId = q.value(4).toLongLong();
                payments << p;
            });
    const std::optional<PrepaymentRefund::Spread> planned = PrepaymentRefund::spread(r.price, payments);
    if (!planned) {
        qWarning() << kRefundFunction
                   << "online refund refused: a smart-screen order number is not a number";
        return failed;
    }
    const PrepaymentRefund::Spread &spread = *planned;
    // Never beyond what was paid online: a part no payment covers cannot go back this way.
    double covered = 0;
    for (const QJsonValue &line : spread.transaction)
        covered += line.toObject().value(QStringLiteral("money")).toDouble();
    for (const QJsonValue &line : spread.orderList)
        covered += line.toObject().value(QStringLiteral("amount")).toDouble();
    if (Money::exceeds(r.price, covered, Money::Precision::Cents)) {
        qWarning() << kRefundFunction << "online refund refused:" << SqlQuote::money(r.price)
                   << "above what the online payments hold" << SqlQuote::money(covered);
        return failed;
    }
    *service = QJsonObject {
        { QStringLiteral("transaction"), spread.transaction },
        { QStringLiteral("amount"), spread.amount },
        { QStringLiteral("remark"), QStringLiteral("预付款退款") },
    };
    *smartScreen = QJsonObject {
        { QStringLiteral("order_list"), spread.orderList },
        { QStringLiteral("venue_id"), g_strStadiumId },
        { QStringLiteral("remark"), QStringLiteral("智慧屏预付款退款") },
        { QStringLiteral("refund_type"), 1 },
        { QStringLiteral("billing_id"), QString::number(r.id) },
        { QStringLiteral("port_type"), r.source == 1 ? 1 : 2 },
    };
    return std::nullopt;
}

QJsonObject bookRefund(const Refund &r)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("退款失败！"));
    qint64 rowRecord = 0;
    if (auto refused = checkRefund(r, &rowRecord))
        return *refused;
    const QList<qint64> group = billOf(r.id);
    const QDateTime now = SystemClock::now();
    // Taken first from the record that received the prepayment.
    if (!lowerPrepaid(group, rowRecord, r.price, kRefundFunction))
        return failed;
    tables::payRecord::Line line;
    line.money = -r.price;
    line.payType = r.type;
    line.ownerId = r.id;
    line.returnPayId = r.returnPayId;
    line.kind = 1;
    line.refund = true;
    line.stamp(now);
    line.onlineId = r.onlineId;
    line.isOnlinePay = r.isOnlinePay;
    if (!tables::payRecord::insert(line, kRefundFunction, __LINE__))
        return failed;
    if (!keepRefundNumber(r, kRefundFunction, __LINE__))
        return failed;

    return BridgeReply::ok(QStringLiteral("退款成功！"));
}

QJsonObject refundRow(
    qint64 id, double price, qint64 type, qint64 isOnlinePay, qint64 onlineId, const QString &key)
{
    qDebug() << id << price << type << isOnlinePay << onlineId << kRowFunction;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("退款失败！"));
    // An amount in cents of a pay type given back at the counter: online money goes back only
    // through the payment service, so a line naming its money (online, or a transaction) is none
    // of this. The size given back is the amount's magnitude, whichever sign the app sends (its
    // request writes the row's money as sent, money out below zero); the row is money out.
    JsonRead::Amount bounds;
    bounds.zero = false;
    bounds.negative = true;
    double sent = 0;
    if (!PayType::bookedByHand(type) || isOnlinePay != 0 || onlineId != 0
        || !JsonRead::amount(QJsonValue(price), bounds, &sent))
        return failed;
    const double amount = -std::abs(Money::cents(sent, Money::Rounding::Binary));
    if (Money::isZero(amount, Money::Precision::Cents))
        return failed;
    // Kept beside the refunds of prepayment rows, as a refund of none (row 0).
    Refund asked;
    asked.id = id;
    asked.price = -amount;
    asked.key = key;
    if (const std::optional<QJsonObject> repeat = repeatedRefund(asked, QStringLiteral("退款失败！")))
        return *repeat;
    const QList<qint64> bill = billOf(id);
    if (bill.isEmpty())
        return failed;
    // Money given back of a running bill only, as at the counter: a bill settled at its close
    // holds nothing in advance any more.
    if (settled(id))
        return BridgeReply::fail(QStringLiteral("账单已支付"));
    if (!withinRefundable(bill, std::abs(amount))) {
        qWarning() << kRowFunction << "refused: refund" << SqlQuote::money(std::abs(amount))
                   << "above what the bill of record" << id << "can still give back";
        return failed;
    }
    // Booked as the counter's payout: the bill's own line of the moment and shift it is given
    // back in, the money out of what the bill holds in advance, so the shift, the payment
    // statement, the overview and the close read it by its channel like any money given back.
    // (Lines an earlier version wrote of kind 2 without a time keep being read by what the bill
    // still holds alone: tables::payRecord::givenBackByTerminal().)
    if (!lowerPrepaid(bill, id, std::abs(amount), kRowFunction))
        return failed;
    tables::payRecord::Line line;
    line.money = amount;
    line.payType = type;
    line.ownerId = id;
    line.kind = 1;
    line.stamp(SystemClock::now());
    line.onlineId = onlineId;
    line.isOnlinePay = isOnlinePay;
    if (!tables::payRecord::insert(line, kRowFunction, __LINE__)
        || !keepRefundNumber(asked, kRowFunction, __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("退款成功！"));
}

} // namespace Prepayments
