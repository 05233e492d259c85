/*
 * Member cards are sold, refilled and refunded in two steps: a pending call writes an order with
 * status 0, and a pay call later checks the money against that order, marks it paid and changes
 * the card. Between the steps the amounts wait in the database: a sale's in its card row, a
 * refill's in memberCardRefillRecord, a refund's in memberReturnPending. A pay call finds its
 * order by id and type, and its update repeats "status = 0", so a second payment of one order
 * changes no row and is refused. The methods open no transaction themselves and may report a
 * failure after some of their writes went through, so undoing those rests with the caller's scope.
 * Notices and speech wait for the commit.
 */
#include "billing/members/CardOrders.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/members/MemberSale.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// These names label the debug output and go with __LINE__ to the write helpers. They take no part
// in any decision.
const char *const kSalePending = "User::memberPending";
const char *const kSalePay = "User::memberPay";
const char *const kRefillPending = "User::refillMemberPending";
const char *const kRefillPay = "User::refillMemberPay";

// Reads an integer field of a request. What is absent or no integer gives 0, and the callers build
// on that: without "is_free" the order is one to be paid, and without "status" a refill goes by
// the amounts sent, not by the card's plan.
qint64 whole(const QJsonObject &value, const char *key)
{
    return JsonRead::integerOr(value.value(QLatin1String(key)), 0);
}

// An amount as sent; nothing when it is not a finite number (absent reads as 0).
std::optional<double> amountOf(const QJsonObject &value, const char *key)
{
    const QJsonValue v = value.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0.0;
    double out = 0;
    // Zero and nothing must stay apart: an absent amount is an ordinary 0, while one that is there
    // but unreadable has to reach the caller as nothing, so that the request is refused and not
    // booked as 0.
    if (!JsonRead::amount(v, &out))
        return std::nullopt;
    return out;
}

// A quantity of uses, hours or days counts whole: a fraction counts as none.
qint64 wholeQuantity(double quantity)
{
    // 3.0 gives 3, but 2.5 gives 0 and not 2. Callers that add two quantities get different
    // results by where they round: 1.5 and 1.5 taken one by one give 0, their sum gives 3.
    return std::floor(quantity) == quantity ? static_cast<qint64>(quantity) : 0;
}

double stored(const QJsonObject &row, const char *column)
{
    return row.value(QLatin1String(column)).toVariant().toDouble();
}

// The same for ids, kinds and states. An empty row answers 0 for each column, so code that needs
// to know whether a row was found must test the row itself.
qint64 storedId(const QJsonObject &row, const char *column)
{
    return row.value(QLatin1String(column)).toVariant().toLongLong();
}

// The terminal's order number (its operation refused one that is no key first), else a new one.
QString tradeNumber(const QJsonObject &value, int kind)
{
    const QString sent = MemberSale::tradeNumberOf(value).value_or(QString());
    // `kind` is the type that the caller also writes into the order: 3 for a sale, 4 for a refill,
    // 5 for a refund and 9 for a refill asked by another venue of the chain.
    return !sent.isEmpty() ? sent : Database::createOrderNumber(kind);
}

// The money received: the pay lines "0" to "3" as the one reader reads them, in cents, and what
// the aggregate lines book of each transaction they name; their spoken text when asked. A line of
// money names a known pay type; a cash line below zero is the change given back. False for
// anything else.
bool receivedCents(const QJsonValue &pay, const tables::payRecord::LineRules &rules, qint64 *cents,
    tables::payRecord::OnlineCents *online = nullptr, QString *spoken = nullptr)
{
    if (!tables::payRecord::readPayLines(pay, rules, cents, 4, online))
        return false;
    const QJsonObject lines = pay.toObject();
    // The reader above has already checked the lines and made the totals. This loop only builds
    // the spoken text, so without `spoken` it changes nothing. A line of zero, or of a type that
    // has no spoken name, is left out of the speech.
    for (const char *key : { "0", "1", "2", "3" }) {
        const QJsonObject line = lines.value(QLatin1String(key)).toObject();
        const double amount = JsonRead::moneyOr(line.value(QStringLiteral("money")), 0);
        const int type = static_cast<int>(whole(line, "type"));
        if (spoken && !Money::isZero(amount, Money::Precision::Cents)
            && !MemberSale::spokenPayName(type).isEmpty())
            *spoken += MemberSale::spokenPayName(type) + Money::centsText(amount) + QStringLiteral("元，");
    }
    return true;
}

// The order marked paid, only while it is still unpaid: false when it was paid meanwhile or the
// write failed.
bool markPaid(const QJsonObject &value, const QString &order, bool isFree, qint64 paidCents, double erase,
    const QDateTime &at, const char *function)
{
    // The remark is written only when the request has the key. A payment without one keeps what
    // the order already says, while an empty text that was sent replaces it.
    const QString remark = value.contains(QStringLiteral("remark")) ? QStringLiteral("remark=")
            + SqlQuote::text(value.value(QStringLiteral("remark")).toString()) + QLatin1Char(',')
                                                                    : QString();
    // Cents become an amount only here: 12345 is stored as 123.45. `pay_time` and `payTime` hold
    // the same moment, once as text and once as seconds since the epoch, so both must come from
    // `at`. A free order stores no waived amount, whatever `erase` holds.
    const std::optional<int> changed = Write::runCounted(QStringLiteral("update orders set ") + remark
            + QStringLiteral("is_temporary=0,is_free = ") + SqlQuote::integer(whole(value, "is_free"))
            + QStringLiteral(",status = 1,pay_price=") + SqlQuote::money(static_cast<double>(paidCents) / 100)
            + QStringLiteral(",erase_price=") + SqlQuote::money(isFree ? 0 : erase)
            + QStringLiteral(",pay_time=") + SqlQuote::text(at.toString(TimeText::kDateTime))
            + QStringLiteral(",payTime=") + SqlQuote::integer(at.toSecsSinceEpoch())
            + QStringLiteral(" where status = 0 and id = ") + order,
        Mirror::Update, function, __LINE__);
    return changed && *changed == 1;
}

// Marks the order's commission rows as settled. For a paid order the actual price becomes the full
// price, while a free order leaves that column as it was. The number of changed rows is not asked
// for, since an order made without "divedePerson" gets no commission from the pending step.
bool settleCommission(const QString &order, bool isFree, const QString &now, const char *function)
{
    return Write::run(QStringLiteral("update divideRecord set status = 1,time = ") + SqlQuote::text(now)
            + (isFree ? QString() : QStringLiteral(",actual_price=total_price"))
            + QStringLiteral(" where order_id = ") + order,
        Mirror::Update, function, __LINE__);
}

// The history row of the points a payment earned. Zero points write nothing and count as success,
// so callers can chain the call without testing first. Otherwise the id returned by the insert
// serves as the yes or no.
bool pointsRow(
    const QString &card, qint64 points, const QString &order, const QString &now, const char *function)
{
    return points == 0
        || Write::insert(
            QStringLiteral("insert into userMemberIntegral (member_id,integral,type,order_id,time) values(")
                + card + QLatin1Char(',') + SqlQuote::integer(points) + QStringLiteral(",3,") + order
                + QLatin1Char(',') + SqlQuote::text(now) + QStringLiteral(");"),
            QStringLiteral("userMemberIntegral"), function, __LINE__);
}

// The payment of an order of `type`: the order, or the refusal of an unknown, paid or uncovered
// one. `*paidCents` is the money received. Aggregate money is held to this venue's transactions
// of the order, but for a chain refill (9): the refilling venue took it through its own service,
// whose transactions this venue never sees.
QJsonObject payableOrder(
    QJsonObject &value, int type, qint64 *paidCents, double *erase, QString *spoken, QJsonObject *refusal)
{
    // `value` is changed in place on purpose: the callers later write the pay lines from the same
    // object, so taking "data" out here also keeps lines sent with a free order from being booked.
    if (whole(value, "is_free") == 1) {
        value.remove(QStringLiteral("data"));
        value.remove(QStringLiteral("erase_price"));
    }
    // The waived amount joins the received money in the cover check below, in whole cents: a price
    // of 99.90 is covered by 90.00 received and 9.90 waived, as 9990 = 9000 + 990. A negative
    // waiver is refused, because it would let 120 received and -20 waived pass for a price of 100.
    const std::optional<double> sentErase = amountOf(value, "erase_price");
    // Change only in cash, online money only as a confirmed transaction.
    tables::payRecord::LineRules rules;
    rules.online = true;
    rules.typeZero = false;
    rules.cashChange = true;
    tables::payRecord::OnlineCents online;
    if (!receivedCents(value.value(QStringLiteral("data")), rules, paidCents, &online, spoken) || !sentErase
        || Money::isNegative(*sentErase, Money::Precision::Cents)) {
        *refusal = BridgeReply::fail(QStringLiteral("数据异常，未获取到支付信息请刷新重试"));
        return {};
    }
    *erase = *sentErase;
    // The type is part of the search, so the id of a sale order sent to the refill payment is
    // answered as an unknown order and is never paid by the wrong method.
    const QJsonObject order = Database::selectListOne(QStringLiteral("select * from orders where type = ")
        + SqlQuote::integer(type) + QStringLiteral(" and id = ") + SqlQuote::integer(whole(value, "id")));
    if (order.isEmpty()) {
        *refusal = BridgeReply::fail(QStringLiteral("未查询到订单"));
        return {};
    }
    // This test gives the cashier a clear message. It does not replace the condition in markPaid,
    // which tests the state again at the moment of writing.
    if (storedId(order, "status") == 1) {
        *refusal = BridgeReply::fail(QStringLiteral("数据异常，已经支付"));
        return {};
    }
    // Each transaction the lines name paid this order what they book, and is booked once.
    for (const auto &paidOnline : type == 9 ? tables::payRecord::OnlineCents() : online)
        if (const std::optional<QString> refused
            = tables::onlinePayOrderRecord::paymentRefusal(storedId(order, "id"), paidOnline.first,
                static_cast<double>(paidOnline.second) / 100, "CardOrders::payableOrder")) {
            *refusal = BridgeReply::fail(*refused);
            return {};
        }
    // The price is covered to the cent by the money received and the amount waived.
    if (whole(value, "is_free") == 0
        && Money::wholeCents(stored(order, "order_price"), Money::Rounding::Decimal)
            != *paidCents + Money::wholeCents(*erase, Money::Rounding::Decimal)) {
        *refusal = BridgeReply::fail(QStringLiteral("数据异常，未获取到支付信息请刷新重试"));
        return {};
    }
    return order;
}

// What a refill asks: the top-up, the gift and the price as sent, or, for a renewal by the card's
// own plan (status not 0), the plan's terms: a card sold below them (given away, or at a
// discount) renews at the plan's price. None when a sent amount is unreadable or the plan is gone.
struct RefillAmounts {
    // Top-up and gift are in the card's own unit: money for kinds 1 and 5, uses, hours or days for
    // others. Both are credited to the card together, but recorded apart.
    double topUp = 0;
    double gift = 0;
    // What the member has to pay, in money for each kind of card. It becomes the price of the
    // order.
    double price = 0;
};

std::optional<RefillAmounts> refillAmounts(const QJsonObject &value, const QJsonObject &card)
{
    // The sent amounts are read even when the plan's terms will replace them, so a request with an
    // unreadable amount is refused in both cases.
    const std::optional<double> topUp = amountOf(value, "balance");
    const std::optional<double> gift = amountOf(value, "presenter_balance");
    const std::optional<double> price = amountOf(value, "order_price");
    if (!topUp || !gift || !price)
        return std::nullopt;
    // "status" is a field of the request here, not the state of the card. The plan is found
    // through the stored card's `card_id`, so the request cannot name a different plan for the
    // renewal.
    if (whole(value, "status") != 0) {
        const QJsonObject plan
            = Database::selectListOne(QStringLiteral("select * from memberCard where id = ")
                + SqlQuote::integer(storedId(card, "card_id")));
        if (plan.isEmpty())
            return std::nullopt;
        // The plan's `key` is what is bought, `value` what is given on top and `price` what it
        // costs. A plan with 500, 50 and 480 renews as a top-up of 500 and a gift of 50 for 480.
        return RefillAmounts { stored(plan, "key"), stored(plan, "value"), stored(plan, "price") };
    }
    return RefillAmounts { *topUp, *gift, *price };
}

// The payments name their pending order by "id" and do not read an "order_id" beside it (the
// payment service's completion passes its own there); one of a shape no peer sends (true, an
// array, an object, a number with a fraction) is refused as on the other money roads.
bool strangeNumber(const QJsonObject &value)
{
    // Text, null and an absent field pass, and so does a whole number; 12.5, true, an array or an
    // object does not. The local `whole` only receives the parsed number and hides the helper of
    // that name inside this function.
    const QJsonValue number = value.value(QStringLiteral("order_id"));
    qint64 whole = 0;
    return number.isBool() || number.isArray() || number.isObject()
        || (number.isDouble() && !JsonRead::integer(number, &whole));
}

// A pending order made before under the request's own trade number (type 3 a sale, 4 a refill):
// the same request again (the same member, and the same plan or card) answers that order and
// writes nothing; another request under that number is refused. Nothing without a number.
std::optional<QJsonObject> pendingRepeat(const QString &number, int type, qint64 userId,
    const QString &sameOrder, const QString &done, const QString &failed)
{
    // Without a number from the caller a repeat cannot be told from a new request, so the caller
    // goes on and makes a new order.
    if (number.isEmpty())
        return std::nullopt;
    // `sameOrder` is a piece of SQL set into the select as it stands: a count that may refer to
    // the order as `o`. Its author must quote the values in it. The order's status is not part of
    // the search, so a request repeated after the payment still gets the order it made.
    const QJsonObject first = Database::selectListOne(QStringLiteral("select o.id, o.user_id, (") + sameOrder
        + QStringLiteral(") as same from orders o where o.type = ") + SqlQuote::integer(type)
        + QStringLiteral(" and o.trade_no = ") + SqlQuote::text(number)
        + QStringLiteral(" order by o.id limit 1"));
    if (first.isEmpty())
        return std::nullopt;
    // The count has to be exactly 1. A number used by another member, or for another plan, card or
    // amount, gives 0 here and is refused, so two different requests never share one order.
    if (storedId(first, "user_id") != userId || storedId(first, "same") != 1)
        return BridgeReply::fail(failed + QStringLiteral("，订单号已被使用"));
    QJsonObject reply = BridgeReply::ok(done);
    reply.insert(QStringLiteral("order_id"), storedId(first, "id"));
    reply.insert(QStringLiteral("trade_no"), number);
    return reply;
}

} // namespace

// Writes the card first, with status 0, because the order needs its id as `member_id`, then the
// order of type 3 and, if asked, the commission. The card becomes usable when salePay finds it
// through that order and sets its status to 1.
QJsonObject CardOrders::salePending(QJsonObject value)
{
    qDebug() << value << "接口开始" << kSalePending;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败"));
    // There are three outcomes: nothing means that a number was sent but cannot be used, an empty
    // text that none was sent, and any other text is the number itself. Only the first is refused.
    const std::optional<QString> sentNumber = MemberSale::tradeNumberOf(value);
    if (!sentNumber)
        return BridgeReply::fail(JsonRead::numberRefusal());
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const qint64 userId = whole(value, "user_id");
    const qint64 planId = whole(value, "card_id");
    const qint64 levelId = whole(value, "level_id");
    // The repeat must be looked for before the checks below. Once the first request has been paid,
    // the member holds that very card with status 1, and the test for an equal card would refuse
    // the repeat instead of answering with its order.
    if (const std::optional<QJsonObject> repeat = pendingRepeat(*sentNumber, 3, userId,
            QStringLiteral("select count(*) from userMember m where m.id = o.member_id and m.card_id = ")
                + SqlQuote::integer(planId) + QStringLiteral(" and m.level_id = ")
                + SqlQuote::integer(levelId),
            QStringLiteral("添加成功"), QStringLiteral("添加失败")))
        return *repeat;

    if (!Database::selectExists(
            QStringLiteral("select id from user where status = 1 and id = ") + SqlQuote::integer(userId)))
        return BridgeReply::fail(QStringLiteral("没有此用户"));
    const QJsonObject plan = Database::selectListOne(
        QStringLiteral("select * from memberCard where id = ") + SqlQuote::integer(planId));
    if (plan.isEmpty())
        return BridgeReply::fail(QStringLiteral("没有此卡"));
    // The card holds what the plan sells, whatever the page sent.
    const int kind = static_cast<int>(storedId(plan, "type"));
    const double price = stored(plan, "price");
    const double key = stored(plan, "key");
    const double gift = stored(plan, "value");
    const QString name = plan.value(QStringLiteral("name")).toString();

    // Member, level, kind and plan must all match for a card to count as the same. Cards still
    // waiting for payment have status 0 and are not counted, so an unpaid sale does not block a
    // new one.
    if (Database::selectExists(QStringLiteral("select id from userMember where status = 1 and user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and level_id = ") + SqlQuote::integer(levelId)
            + QStringLiteral(" and type = ") + SqlQuote::integer(kind) + QStringLiteral(" and card_id = ")
            + SqlQuote::integer(planId)))
        return BridgeReply::fail(QStringLiteral("添加失败，此用户已有相同的卡、卡等级、卡类型"));

    // The two lists are matched by position, so a column added to one needs its value at the same
    // place in the other. kindColumns receives both, for what the kind of card needs beyond these.
    QStringList columns { "card_id", "user_id", "level_id", "status", "type", "buy_time", "`key`", "`value`",
        "price", "remark", "name" };
    QStringList values { SqlQuote::integer(planId), SqlQuote::integer(userId), SqlQuote::integer(levelId),
        QStringLiteral("0"), SqlQuote::integer(kind), SqlQuote::text(now), SqlQuote::money(key),
        SqlQuote::money(gift), SqlQuote::money(price),
        SqlQuote::text(value.value(QStringLiteral("remark")).toString()), SqlQuote::text(name) };
    // The total is passed twice, as an amount and as a whole count. The count rounds each part by
    // itself, so a plan with a key of 10 and a gift of 2.5 gives the amount 12.5 but the count 10.
    const MemberSale::CardShape shape = MemberSale::kindColumns(
        kind, plan, key + gift, wholeQuantity(key) + wholeQuantity(gift), at, columns, values);
    if (shape != MemberSale::CardShape::Ok) {
        const QString message = shape == MemberSale::CardShape::ReversedWindow
            ? QStringLiteral("卡设置限制使用时段错误，禁售")
            : QStringLiteral("添加失败");
        Database::operationLog(
            QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("添加会员卡"), message);
        return BridgeReply::fail(message);
    }
    // With status 0 the card cannot be refilled or refunded yet, since both pending steps look for
    // cards of status 1.
    const std::optional<qint64> cardId
        = Write::insert(QStringLiteral("insert into userMember (") + columns.join(QLatin1Char(','))
                + QStringLiteral(") values(") + values.join(QLatin1Char(',')) + QStringLiteral(");"),
            QStringLiteral("userMember"), kSalePending, __LINE__);
    if (!cardId)
        return failed;

    // If the request had no number, a new one is made and returned with the reply. It can be
    // recognised in a later request only if the caller sends it back.
    const QString tradeNo = tradeNumber(value, 3);
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (update_time,is_temporary,order_price,type,status,order_time,trade_no,"
            "user_id,member_id,admin_name) values(")
            + QStringList { SqlQuote::text(now), QStringLiteral("1"), SqlQuote::money(price),
                QStringLiteral("3"), QStringLiteral("0"), SqlQuote::text(now), SqlQuote::text(tradeNo),
                SqlQuote::integer(userId), SqlQuote::integer(*cardId), SqlQuote::text(g_strOperatorName) }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), kSalePending, __LINE__);
    if (!orderId)
        return failed;

    // The commission is recorded together with the order, as not yet paid and for the full price
    // of the plan. If it cannot be written, the sale is refused, so no order stays behind without
    // the people it was to be shared among.
    const QString dividers = value.value(QStringLiteral("divedePerson")).toString();
    if (!dividers.isEmpty()) {
        const QString member = Database::selectListName(
            QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId));
        const QJsonObject divide { { "order_id", QString::number(*orderId) }, { "id", *cardId },
            { "unit_price", price }, { "total_price", price }, { "number", 1 }, { "name", member },
            { "divedePerson", dividers }, { "units_id", QString::number(planId) }, { "units_name", name },
            { "ItemType", 4 }, { "is_pay", 0 }, { "is_free", 0 } };
        if (!Database::addDivede(divide))
            return failed;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("添加成功"));
    reply.insert(QStringLiteral("order_id"), *orderId);
    reply.insert(QStringLiteral("trade_no"), tradeNo);
    return reply;
}

// Takes the order through payableOrder, finds the waiting card, writes the pay lines, marks the
// order paid and then activates the card. Order and card are each changed only from status 0 and
// must each report one changed row, so neither can be paid or activated twice.
QJsonObject CardOrders::salePay(QJsonObject value)
{
    qDebug() << value << "接口开始" << kSalePay;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("支付失败"));
    if (strangeNumber(value))
        return BridgeReply::fail(JsonRead::numberRefusal());
    qint64 paidCents = 0;
    double erase = 0;
    QJsonObject refusal;
    const QJsonObject order = payableOrder(value, 3, &paidCents, &erase, nullptr, &refusal);
    if (order.isEmpty())
        return refusal;
    const bool isFree = whole(value, "is_free") == 1;
    // This is the money received, not the price. With a price of 100 and 10 waived it is 90, and
    // points, sales figure and notice all go by 90.
    const double paid = static_cast<double>(paidCents) / 100;
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const qint64 orderId = storedId(order, "id");
    // Card and member come from the stored order and not from the request, so a payment cannot
    // activate a card other than the one that was ordered.
    const qint64 cardId = storedId(order, "member_id");
    const qint64 userId = storedId(order, "user_id");
    const QString orderText = SqlQuote::integer(orderId);
    const QString card = SqlQuote::integer(cardId);

    // The money is booked only for the member's card still waiting for it.
    const QJsonObject cardRow
        = Database::selectListOne(QStringLiteral("select * from userMember where status = 0 and id = ") + card
            + QStringLiteral(" and user_id = ") + SqlQuote::integer(userId));
    if (cardRow.isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到会员卡信息"));
    const int kind = static_cast<int>(storedId(cardRow, "type"));
    const double key = stored(cardRow, "key");
    const double gift = stored(cardRow, "value");

    tables::payRecord::Line line;
    // The lines of a sale belong to the card's id, while those of a refill belong to the order's
    // id. refundableOf and the search for the last online payment rely on this difference, so
    // changing the owner here would hide the sale's money from a refund.
    line.ownerId = cardId;
    line.kind = 3;
    line.isPay = true;
    line.userId = userId;
    line.stamp(at);
    if (!tables::payRecord::insertPayLines(
            value.value(QStringLiteral("data")).toObject(), line, kSalePay, __LINE__))
        return failed;
    if (!markPaid(value, orderText, isFree, paidCents, erase, at, kSalePay))
        return failed;

    const qint64 points = MemberSale::pointsFor(paid);
    // The points are set and not added, because the card is new and has none. The condition on
    // status makes a card activated meanwhile change no row, which fails the payment.
    const std::optional<int> activated
        = Write::runCounted(QStringLiteral("update userMember set status = 1,integral = ")
                + SqlQuote::integer(points) + QStringLiteral(" where status = 0 and id = ") + card,
            Mirror::Update, kSalePay, __LINE__);
    if (!activated || *activated != 1)
        return failed;
    if (!settleCommission(orderText, isFree, now, kSalePay)
        || !pointsRow(card, points, orderText, now, kSalePay))
        return failed;

    // Money cards count what the card holds (bought and given) as deposit, and the gift apart.
    const bool money = kind == 1 || kind == 5;
    // A card with a key of 500 and a gift of 50, sold for 500, adds 550 to the deposits, 50 to the
    // gifts and 500 to the sales. For kinds counted in uses or days the first two stay unchanged,
    // but the new member and the money received are still counted.
    if (!Database::statement(now,
            QStringLiteral("update statement set memberGiveAmount = memberGiveAmount+")
                + (money ? SqlQuote::money(gift) : QStringLiteral("0"))
                + QStringLiteral(",memberDepositAmount = memberDepositAmount+")
                + (money ? SqlQuote::money(key + gift) : QStringLiteral("0"))
                + QStringLiteral(", newMemberCount = newMemberCount +1,memberPrice = memberPrice+")
                + SqlQuote::money(paid) + QStringLiteral(" where date = '")
                + at.date().toString(TimeText::kDate) + QStringLiteral("';")))
        return failed;
    // Type 1 marks the card's first filling. The refill steps write type 2 or 9, and refundableOf
    // asks for type 2, so this row does not bring the sale into its refill part a second time.
    if (!Write::insert(
            QStringLiteral("insert into memberCardRefillRecord (balance,user_id,member_id,top_up,give,type,"
                           "time,admin,order_id) values(")
                + QStringList { SqlQuote::money(key + gift), SqlQuote::integer(userId), card,
                    SqlQuote::money(key), SqlQuote::money(gift), QStringLiteral("1"), SqlQuote::text(now),
                    SqlQuote::text(g_strOperatorName), orderText }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            QStringLiteral("memberCardRefillRecord"), kSalePay, __LINE__))
        return failed;

    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("快捷添加会员卡"),
        QStringLiteral("添加成功"));
    const int member = static_cast<int>(userId);
    const int sold = static_cast<int>(cardId);
    // The lambda runs after this method has returned, so it takes copies of what it needs. Waiting
    // for the commit means that a sale rolled back sends no notice.
    TransactionScope::afterCommit(
        [=] { Construct::sendMemberCardMessage(2, member, sold, paid, key, gift); });
    return BridgeReply::ok(QStringLiteral("支付成功"));
}

// Checks the terms, works out the balance the card would reach and writes an order of type 4 with
// a refill record. The card itself stays untouched: the record keeps top-up and gift until
// refillPay credits them.
QJsonObject CardOrders::refillPending(QJsonObject value)
{
    qDebug() << value << "接口开始" << kRefillPending;
    const std::optional<QString> sentNumber = MemberSale::tradeNumberOf(value);
    if (!sentNumber)
        return BridgeReply::fail(JsonRead::numberRefusal());
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const qint64 userId = whole(value, "user_id");
    const qint64 cardId = whole(value, "member_id");
    const QJsonObject card
        = Database::selectListOne(QStringLiteral("select * from userMember where status = 1 and user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and id = ") + SqlQuote::integer(cardId));
    if (card.isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到会员卡信息"));

    const std::optional<RefillAmounts> asked = refillAmounts(value, card);
    if (!asked)
        return BridgeReply::fail(QStringLiteral("生成订单错误"));
    const double topUp = asked->topUp;
    const double gift = asked->gift;
    const double price = asked->price;
    // The amounts may be the request's or the plan's. Both go through the same tests, so a plan
    // with a negative term is refused too.
    if (Money::isNegative(topUp, Money::Precision::Cents) || Money::isNegative(gift, Money::Precision::Cents)
        || Money::isNegative(price, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("生成订单错误"));
    // Uses, hours and days are credited whole: a part of one would be paid for and never given.
    const qint64 cardKind = storedId(card, "type");
    const bool money = cardKind == 1 || cardKind == 5;
    if (!money && (std::floor(topUp) != topUp || std::floor(gift) != gift))
        return BridgeReply::fail(QStringLiteral("生成订单错误"));
    // Money credited by amount is the money paid for it, as at the counter; a gift comes on top.
    if (money && whole(value, "status") == 0 && !Money::equal(topUp, price, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("生成订单错误"));
    // Only a refill by amount is held to the card's refill terms. A renewal by plan skips this,
    // because its amounts were read from the plan and not from the request.
    if (whole(value, "status") == 0)
        if (const std::optional<QJsonObject> refused = MemberSale::refillTermsRefusal(card, topUp, gift))
            return *refused;

    // The balance written into the refill record. A money card with 80 on it, a top-up of 100 and
    // a gift of 20 gives 200; a card with 5 uses, 10 bought and 2 given shows 17. It is a forecast
    // made now, while refillPay credits the card as it stands then.
    double after = topUp + gift;
    switch (cardKind) {
    case 1:
    case 5:
        after += stored(card, "balance");
        break;
    case 2:
    case 3:
        after += stored(card, "times");
        break;
    // For these two kinds nothing on the card is added, so the record shows just what this refill
    // brings, top-up and gift together.
    case 4:
    case 6:
        break;
    default:
        after = topUp;
        break;
    }

    // The same card, price, top-up and gift under the same number is the same pending refill.
    if (const std::optional<QJsonObject> repeat = pendingRepeat(*sentNumber, 4, userId,
            QStringLiteral(
                "select count(*) from memberCardRefillRecord r where r.order_id = o.id and o.member_id = ")
                + SqlQuote::integer(cardId) + QStringLiteral(" and round(o.order_price * 100) = ")
                + SqlQuote::integer(Money::wholeCents(price, Money::Rounding::Decimal))
                + QStringLiteral(" and round(r.top_up * 100) = ")
                + SqlQuote::integer(Money::wholeCents(topUp, Money::Rounding::Decimal))
                + QStringLiteral(" and round(r.give * 100) = ")
                + SqlQuote::integer(Money::wholeCents(gift, Money::Rounding::Decimal)),
            QStringLiteral("订单生成成功"), QStringLiteral("生成订单错误")))
        return *repeat;

    // From here on the request is new: it either came without a number, or its number belongs to
    // no earlier refill order.
    const QString tradeNo = tradeNumber(value, 4);
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (update_time,is_temporary,order_price,type,status,order_time,pay_price,"
            "trade_no,user_id,member_id,admin_name) values(")
            + QStringList { SqlQuote::text(now), QStringLiteral("1"), SqlQuote::money(price),
                QStringLiteral("4"), QStringLiteral("0"), SqlQuote::text(now), QStringLiteral("0"),
                SqlQuote::text(tradeNo), SqlQuote::integer(userId), SqlQuote::integer(cardId),
                SqlQuote::text(g_strOperatorName) }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), kRefillPending, __LINE__);
    if (!orderId)
        return BridgeReply::fail(QStringLiteral("生成订单错误"));

    // Commission on a refill goes by its price, with plan id and name taken from the card. It is
    // written after the order because it needs the order's id, and refillPay settles it by that
    // id.
    const QString dividers = value.value(QStringLiteral("divedePerson")).toString();
    if (!dividers.isEmpty()) {
        const QString member = Database::selectListName(
            QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId));
        const QJsonObject divide { { "order_id", QString::number(*orderId) },
            { "id", QString::number(cardId) }, { "unit_price", SqlQuote::money(price) },
            { "total_price", SqlQuote::money(price) }, { "number", 1 }, { "name", member },
            { "divedePerson", dividers }, { "units_id", card.value(QStringLiteral("card_id")) },
            { "units_name", card.value(QStringLiteral("name")) }, { "ItemType", 5 } };
        if (!Database::addDivede(divide))
            return BridgeReply::fail(QStringLiteral("生成订单错误"));
    }
    // This row carries the refill from one step to the next: refillPay finds it by `order_id` and
    // reads back the card, the top-up and the gift. Type 2 is also what refundableOf looks for
    // when it adds up the card's refills.
    if (!Write::insert(
            QStringLiteral("insert into memberCardRefillRecord (balance,user_id,member_id,top_up,give,type,"
                           "time,admin,order_id) values(")
                + QStringList { SqlQuote::money(after), SqlQuote::integer(userId), SqlQuote::integer(cardId),
                    SqlQuote::money(topUp), SqlQuote::money(gift), QStringLiteral("2"), SqlQuote::text(now),
                    SqlQuote::text(g_strOperatorName), SqlQuote::integer(*orderId) }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            QStringLiteral("memberCardRefillRecord"), kRefillPending, __LINE__))
        return BridgeReply::fail(QStringLiteral("生成充值记录错误"));

    QJsonObject reply = BridgeReply::ok(QStringLiteral("订单生成成功"));
    reply.insert(QStringLiteral("order_id"), *orderId);
    reply.insert(QStringLiteral("trade_no"), tradeNo);
    return reply;
}

// Marks the order paid and credits the card before it writes lines, figures and points. `cardId`
// may be null; otherwise it receives the credited card's id, and only on success, so after a
// refusal the caller's variable is unchanged.
QJsonObject CardOrders::refillPay(QJsonObject value, qint64 *cardId)
{
    qDebug() << value << "接口开始" << kRefillPay;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("支付失败"));
    if (strangeNumber(value))
        return BridgeReply::fail(JsonRead::numberRefusal());
    qint64 paidCents = 0;
    double erase = 0;
    QString spokenPay;
    QJsonObject refusal;
    const QJsonObject order = payableOrder(value, 4, &paidCents, &erase, &spokenPay, &refusal);
    if (order.isEmpty())
        return refusal;
    const bool isFree = whole(value, "is_free") == 1;
    const double paid = static_cast<double>(paidCents) / 100;
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const QString orderText = SqlQuote::integer(storedId(order, "id"));

    // What is credited comes from the record made with the order. Amounts sent along with the
    // payment are not looked at, so the member gets what was ordered and priced.
    const QJsonObject record = Database::selectListOne(
        QStringLiteral("select member_id,top_up,give from memberCardRefillRecord where order_id = ")
        + orderText);
    // Without a record there is no card to look for, and both cases end in the same refusal. The
    // card must still have status 1, so one that was closed since the order is not credited.
    const QJsonObject card = record.isEmpty()
        ? QJsonObject()
        : Database::selectListOne(QStringLiteral("select * from userMember where status = 1 and id = ")
            + SqlQuote::integer(storedId(record, "member_id")));
    if (card.isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到会员卡信息"));
    const int kind = static_cast<int>(storedId(card, "type"));
    // An unknown kind is refused here, before the first write, since what to credit depends on the
    // kind.
    if (kind < 1 || kind > 6)
        return BridgeReply::fail(QStringLiteral("充值失败"));
    const qint64 userId = storedId(card, "user_id");
    const qint64 refilled = storedId(card, "id");
    const QString cardText = SqlQuote::integer(refilled);
    const double topUp = stored(record, "top_up");
    const double gift = stored(record, "give");
    const bool money = kind == 1 || kind == 5;
    // Money is rounded to the cent. Other kinds take the sum as a whole count, so 10 bought and 2
    // given credit 12. A sum with a fraction would credit 0, which is why the pending step refuses
    // fractions for them.
    const double credited
        = money ? Money::cents(topUp + gift, Money::Rounding::Decimal) : double(wholeQuantity(topUp + gift));
    const qint64 points = MemberSale::pointsFor(paid);

    // The order is marked first, and `||` stops at the first failure. If another payment took the
    // order meanwhile, markPaid says false and the card is not credited a second time.
    if (!markPaid(value, orderText, isFree, paidCents, erase, at, kRefillPay)
        || !MemberSale::creditCard(card, credited, points, at, kRefillPay)) {
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("续费"),
            QStringLiteral("支付失败"));
        return failed;
    }

    // This is empty for a free refill, because payableOrder removed "data" from `value`. The day's
    // renewal, gift and deposit figures are then left alone, although the card has been credited.
    const QJsonObject pay = value.value(QStringLiteral("data")).toObject();
    tables::payRecord::Line line;
    line.ownerId = storedId(order, "id");
    line.kind = 4;
    line.isPay = true;
    line.userId = userId;
    line.stamp(at);
    if (!tables::payRecord::insertPayLines(pay, line, kRefillPay, __LINE__))
        return failed;
    // Money cards count what was credited (top-up and gift) as deposit and the gift apart, as the
    // sale does.
    if (money && !pay.isEmpty()
        && !Database::statement(now,
            QStringLiteral("update statement set memberCardRenewPay = memberCardRenewPay+")
                + SqlQuote::money(paid) + QStringLiteral(", memberGiveAmount = memberGiveAmount+")
                + SqlQuote::money(gift) + QStringLiteral(",memberDepositAmount = memberDepositAmount+")
                + SqlQuote::money(credited) + QStringLiteral(" where date = '")
                + at.date().toString(TimeText::kDate) + QStringLiteral("';")))
        return failed;
    // The points already went to the card with creditCard. This adds their history row and must
    // use the same `points`, or card and history would disagree.
    if (!pointsRow(cardText, points, orderText, now, kRefillPay)
        || !settleCommission(orderText, isFree, now, kRefillPay))
        return failed;

    // The card is read again, because `card` still holds the values from before the credit. The
    // spoken balance adds `balance` and `give_balance`, while the change reported after the commit
    // carries `balance` alone.
    const QJsonObject after = Database::selectListOne(
        QStringLiteral("select balance,give_balance from userMember where id = ") + cardText);
    const double balance = stored(after, "balance") + stored(after, "give_balance");
    const QString spoken = QStringLiteral("会员卡续费") + spokenPay + QStringLiteral("余额")
        + Money::centsText(balance) + QStringLiteral("元");
    const int member = static_cast<int>(userId);
    const int notified = static_cast<int>(refilled);
    const QString balanceText = SqlQuote::money(stored(after, "balance"));
    // None of this can be taken back, so it waits for the commit. Speech depends on the voice
    // setting, and a changed balance is reported for money cards only.
    TransactionScope::afterCommit([=] {
        Construct::sendMemberCardMessage(2, member, notified, paid, topUp, gift);
        if (g_nPayVoice != 0)
            TTsMessageClass::instance()->speak(spoken);
        if (money)
            Database::memberBalanceChanged(notified, 0, balanceText, 0);
    });
    if (cardId)
        *cardId = refilled;
    return BridgeReply::ok(QStringLiteral("充值成功"));
}

// The money that may still go back for a card, from one sum over its pay lines. Sale lines are
// found by the card's id, refill lines by the order ids of its type 2 records and refund lines by
// the ids of its returns. Refund lines are added like the others, so the sum counts on their being
// stored as negative. A sale of 500, a refill of 200, a refund line of -100 and 50 pending leave
// 550.
double CardOrders::refundableOf(qint64 cardId)
{
    const QString card = SqlQuote::integer(cardId);
    // A refund asked and not yet booked is on its way out: two of them never give back more than
    // the card brought in.
    return Database::selectPrice(
        QStringLiteral("select coalesce(sum(money),0) - (select coalesce(sum(price),0) from "
                       "memberReturnPending where member_id = ")
        + card + QStringLiteral(") as price from payRecord where (type = 3 and billing_record_id = ") + card
        + QStringLiteral(") or (type in (4,9) and billing_record_id in (select order_id from "
                         "memberCardRefillRecord where type = 2 and member_id = ")
        + card
        + QStringLiteral(")) or (type = 5 and billing_record_id in (select id from memberReturn where "
                         "member_id = ")
        + card + QStringLiteral("))"));
}

namespace {

const char *const kRefundPending = "User::returnMemberPending";
const char *const kRefundPay = "User::returnMemberPay";

} // namespace

// Checks a refund and records it as an open order of type 5, without touching the card.
// `paymentOf` comes from the caller and tells, for an order id, which transaction paid it and how
// much that can still give back. The card is reduced by refundPay.
QJsonObject CardOrders::refundPending(QJsonObject value, const OnlinePaymentOf &paymentOf)
{
    qDebug() << value << "接口开始" << kRefundPending;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("会员退费挂单失败"));
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const qint64 userId = whole(value, "user_id");
    const qint64 cardId = whole(value, "member_id");
    const QString card = SqlQuote::integer(cardId);
    const QJsonObject row
        = Database::selectListOne(QStringLiteral("select * from userMember where user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and status = 1 and id = ") + card);
    if (row.isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到此卡"));
    const int kind = static_cast<int>(storedId(row, "type"));
    // Kind 6 can be refilled, but it is not refunded here. The checks below can therefore treat
    // what is not kind 2, 3 or 4 as a money card.
    if (kind < 1 || kind > 5)
        return BridgeReply::fail(QStringLiteral("此类会员卡不支持退款"));

    const auto lastOnlinePayment = [&]() -> OnlinePayment {
        // The money goes back through the card's own last online payment: its sale or one of its
        // refills, and no more than that payment can still give back.
        const QJsonObject paidWith = Database::selectListOne(
            QStringLiteral("select type,billing_record_id from payRecord where pay_type = 5 and user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and ((type = 3 and billing_record_id = ") + card
            + QStringLiteral(") or (type = 4 and billing_record_id in (select id from orders where type = 4 "
                             "and member_id = ")
            + card + QStringLiteral("))) order by id desc limit 1"));
        // A refill's pay line carries the order's id itself. A sale's line carries the card's id,
        // so its order has to be looked up, the newest one if there are several.
        qint64 paidOrder = 0;
        if (!paidWith.isEmpty())
            paidOrder = storedId(paidWith, "type") == 4
                ? storedId(paidWith, "billing_record_id")
                : Database::selectValue(
                    QStringLiteral("select id from orders where type = 3 and member_id = ") + card
                        + QStringLiteral(" order by id desc limit 1"),
                    QStringLiteral("id"))
                      .toLongLong();
        // With no online payment found the result is an empty one, which the check further down
        // recognises by its transaction id of 0.
        return paidOrder > 0 ? paymentOf(paidOrder) : OnlinePayment {};
    };
    // A refund asked under its own number is asked once: sent again after a lost reply it answers
    // the refund order first made (pending still, or booked since) and writes nothing. The number
    // is a terminal's order number, else the page's request number, kept beside the order it made.
    const std::optional<QString> orderNumber = MemberSale::tradeNumberOf(value);
    // Two kinds of number are read, and each is refused if it cannot be used. The request key
    // stays empty if none was sent.
    QString requestKey;
    if (!orderNumber || !JsonRead::requestKey(value.value(QStringLiteral("request_key")), &requestKey))
        return BridgeReply::fail(JsonRead::numberRefusal());
    const QString sentNumber = *orderNumber;
    // A terminal's order number takes precedence. With the key cleared, the refund is searched
    // for, refused and stored under the order number alone.
    if (!sentNumber.isEmpty())
        requestKey.clear();
    // The trade number under which an earlier refund may exist: the one sent, or the one found
    // through the request key. The join with `orders` leaves it empty when that order is gone, so
    // the request then counts as new.
    QString firstNumber = sentNumber;
    if (!requestKey.isEmpty()
        && !eachRow(QStringLiteral("select o.trade_no from memberReturnRequest r join orders o on o.id = "
                                   "r.order_id where r.request_key = ?"),
            { requestKey }, kRefundPending, [&](const QSqlQuery &q) { firstNumber = q.value(0).toString(); }))
        return failed;
    if (!firstNumber.isEmpty()) {
        const tables::orders::ByTradeNo first = tables::orders::byTradeNo(firstNumber, kRefundPending);
        // A failed read is not the same as no order found. Going on after a failure could make a
        // second refund order under one number, so the request is refused.
        if (!first.read)
            return failed;
        if (first.found) {
            // The same request means an order of type 5 for the same card and the same money to
            // the cent. Anything else under this number is another request and is refused.
            const std::optional<double> asked
                = amountOf(value, value.contains(QStringLiteral("price")) ? "price" : "order_price");
            const QSqlRecord &order = first.row;
            if (order.value(QStringLiteral("type")).toInt() != 5
                || order.value(QStringLiteral("member_id")).toLongLong() != cardId || !asked
                || !Money::equal(
                    order.value(QStringLiteral("order_price")).toDouble(), *asked, Money::Precision::Cents))
                return BridgeReply::fail(requestKey.isEmpty()
                        ? QStringLiteral("会员退费挂单失败，订单号已被使用")
                        : QStringLiteral("会员退费挂单失败，请求编号已被使用"));
            QJsonObject reply = BridgeReply::ok(QStringLiteral("会员退费挂单成功"));
            reply.insert(QStringLiteral("order_id"), order.value(QStringLiteral("id")).toLongLong());
            reply.insert(QStringLiteral("trade_no"), firstNumber);
            // The order does not hold the transaction, so it is looked up again for the repeated
            // reply.
            reply.insert(QStringLiteral("transaction_id"), lastOnlinePayment().transactionId);
            return reply;
        }
    }

    // What is taken off the card, in its unit, and the money given back (the page sends it as
    // "order_price").
    const std::optional<double> taken = amountOf(value, "balance");
    // "price" is preferred as soon as the key exists. If it is null it reads as 0 and is refused
    // below; "order_price" does not step in for it.
    const std::optional<double> price
        = amountOf(value, value.contains(QStringLiteral("price")) ? "price" : "order_price");
    // Taking nothing off the card passes this test, but the money given back must be above zero.
    // The next check stops a taking of 0 for each kind.
    if (!taken || !price || Money::isNegative(*taken, Money::Precision::Cents)
        || !Money::isPositive(*price, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("会员卡退款金额错误"));
    // As at the counter: off a money card no more money back than is taken off it (what was spent
    // or given stays spent), off the other kinds no money back without anything taken.
    // Uses and days are taken whole.
    const bool moneyCard = kind == 1 || kind == 5;
    // Taking 100 off a money card may give back 80 but not 120. For the other kinds price and
    // quantity have no common unit, so the test is only that something is taken. Kind 3 may be
    // taken in fractions, kinds 2 and 4 may not.
    if ((moneyCard ? Money::exceeds(*price, *taken, Money::Precision::Cents)
                   : !Money::isPositive(*taken, Money::Precision::Cents))
        || ((kind == 2 || kind == 4) && std::floor(*taken) != *taken))
        return BridgeReply::fail(QStringLiteral("会员卡退款金额错误"));
    if (kind == 2 || kind == 3) {
        if (*taken > stored(row, "times"))
            return BridgeReply::fail(QStringLiteral("可扣数不足"));
    } else if (kind == 4) {
        // daysTo counts changes of date, not spans of 24 hours: from late one evening to early on
        // the day after next it is 2. An expired card gives a negative number and a card without a
        // readable end gives 0, so no days can be taken from either.
        const QDateTime end = TimeText::parse(row.value(QStringLiteral("end_time")).toString());
        if (*taken > static_cast<double>(end.isValid() ? at.daysTo(end) : 0))
            return BridgeReply::fail(QStringLiteral("期限卡可扣天数不足"));
    } else if (Money::exceeds(*taken, stored(row, "balance"), Money::Precision::Cents)) {
        return BridgeReply::fail(QStringLiteral("可扣余额不足"));
    }

    // The money leaves through a known online payment, so a card paid only in cash ends here. Two
    // limits then apply, and the lower one counts: if the payment can give back 300 but the card
    // has only 250 left in money, 260 is refused.
    const OnlinePayment payment = lastOnlinePayment();
    if (payment.transactionId == 0)
        return BridgeReply::fail(QStringLiteral("未查询到此卡的线上支付记录"));
    // Nor more than the card still holds in money: a return at the counter may have paid part of
    // it back in cash already.
    if (Money::exceeds(*price, payment.refundable, Money::Precision::Cents)
        || Money::exceeds(*price, refundableOf(cardId), Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("会员卡退款金额错误"));

    const QString remark = SqlQuote::text(value.value(QStringLiteral("remark")).toString());
    // A page that sent only a request key gets a newly made trade number here. The key is tied to
    // the order further down, once the order's id is known.
    const QString tradeNo = tradeNumber(value, 5);
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (update_time,is_temporary,order_price,type,status,order_time,user_id,"
            "member_id,pay_price,trade_no,admin_name,remark) values(")
            + QStringList { SqlQuote::text(now), QStringLiteral("1"), SqlQuote::money(*price),
                QStringLiteral("5"), QStringLiteral("0"), SqlQuote::text(now), SqlQuote::integer(userId),
                card, QStringLiteral("0"), SqlQuote::text(tradeNo), SqlQuote::text(g_strOperatorName),
                remark }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), kRefundPending, __LINE__);
    if (!orderId)
        return failed;
    // What the refund takes off the card waits here, counted nowhere, until the service gave the
    // money back: the return record and the card-use row are written when it is booked.
    if (!Write::run(
            Write::Statement(QStringLiteral("insert into memberReturnPending (order_id,member_id,user_id,"
                                            "balance,price,is_return,time,remark,type) values "
                                            "(?,?,?,?,?,?,?,?,?)"),
                { *orderId, cardId, userId, SqlQuote::money(*taken), SqlQuote::money(*price),
                    whole(value, "is_return"), now, value.value(QStringLiteral("remark")).toString(), kind }),
            Mirror::None, kRefundPending, __LINE__))
        return failed;
    // Replaces a number whose order was removed since: that request made nothing that stays.
    if (!requestKey.isEmpty()
        && !Write::run(Write::Statement(
                           QStringLiteral("insert or replace into memberReturnRequest (request_key,order_id,"
                                          "time) values (?,?,?)"),
                           { requestKey, *orderId, now }),
            Mirror::None, kRefundPending, __LINE__))
        return failed;

    QJsonObject reply = BridgeReply::ok(QStringLiteral("会员退费挂单成功"));
    reply.insert(QStringLiteral("order_id"), *orderId);
    reply.insert(QStringLiteral("trade_no"), tradeNo);
    // Names the payment through which the money is to go back, so that the caller can ask for the
    // refund there before it calls refundPay.
    reply.insert(QStringLiteral("transaction_id"), payment.transactionId);
    return reply;
}

namespace {

// A refund order booked already, online, for the same money: a second settlement (the page's
// after the re-check booked it, or a retry after a lost reply) answers as the first did.
bool refundBookedBefore(qint64 orderId, qint64 refundedCents)
{
    // Three things make an order booked before: it is paid, it has a return record, and the
    // service has given money back for it. Without the last one the order is not taken for a
    // repeat of an online refund.
    const QJsonObject booked = Database::selectListOne(
        QStringLiteral(
            "select m.price from orders o join memberReturn m on m.order_id = o.id where o.type = 5 and "
            "o.status = 1 and o.id = ")
        + SqlQuote::integer(orderId)
        + QStringLiteral(
            " and exists (select 1 from online_pay_refund_record r where r.orders_tb_id = o.id and "
            "r.status = 8) limit 1"));
    // The amounts are compared in whole cents. Sending another amount for a booked order is no
    // repeat and ends in the answer for an unknown order.
    return !booked.isEmpty()
        && Money::wholeCents(stored(booked, "price"), Money::Rounding::Decimal) == refundedCents;
}

} // namespace

// Books a refund once the money has gone back: it compares the lines with what was asked, checks
// the online part against the service's records, reduces the card, writes the return, closes the
// order and removes the waiting row. Each check of amounts comes before the first write.
QJsonObject CardOrders::refundPay(QJsonObject value)
{
    qDebug() << value << "接口开始" << kRefundPay;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("会员卡扣费失败！"));
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const QJsonObject pay = value.value(QStringLiteral("data")).toObject();
    qint64 refundedCents = 0;
    // Money given back: no change, and online money only as the service gave it back (below).
    tables::payRecord::LineRules rules;
    rules.online = true;
    rules.typeZero = false;
    // Unreadable lines are not refused at once. The result is kept, because a missing order and a
    // repeated settlement are answered first; for an open order it is tested together with the
    // amount.
    const bool linesRead = receivedCents(value.value(QStringLiteral("data")), rules, &refundedCents);
    const QJsonObject order
        = Database::selectListOne(QStringLiteral("select * from orders where status = 0 and type = 5 "
                                                 "and id = ")
            + SqlQuote::integer(whole(value, "id")));
    // No open order means either that this refund was booked before for the same money, which is
    // answered as a success without writing, or that there is nothing to settle.
    if (order.isEmpty())
        return linesRead && refundBookedBefore(whole(value, "id"), refundedCents)
            ? BridgeReply::ok(QStringLiteral("退款成功"))
            : BridgeReply::fail(QStringLiteral("未查询到订单"));
    const QString orderText = SqlQuote::integer(storedId(order, "id"));
    // What the pending step left waiting; an order made by an earlier version of the program holds
    // its return record (and card-use row) already.
    const QJsonObject waiting = Database::selectListOne(
        QStringLiteral("select * from memberReturnPending where order_id = ") + orderText);
    // Both tables have the columns used below, so the rest works with either row. Whether
    // `waiting` is empty decides later if the card-use row and the return record still have to be
    // written.
    const QJsonObject record = waiting.isEmpty()
        ? Database::selectListOne(QStringLiteral("select * from memberReturn where order_id = ") + orderText)
        : waiting;
    if (record.isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到退款信息"));
    if (!linesRead || refundedCents != Money::wholeCents(stored(record, "price"), Money::Rounding::Decimal))
        return BridgeReply::fail(QStringLiteral("会员卡退款金额错误"));
    // Money said to go back through the aggregate payment is booked only once the service gave
    // it back for this refund order: a refund refused, failed or still under way books nothing.
    qint64 onlineCents = 0;
    for (const char *key : { "0", "1", "2", "3" }) {
        const QJsonObject payLine = pay.value(QLatin1String(key)).toObject();
        if (whole(payLine, "type") == PayType::Aggregate)
            onlineCents += Money::wholeCents(amountOf(payLine, "money").value_or(0), Money::Rounding::Decimal);
    }
    // If the lines say 80 went back online and the service has given back 50 so far, the refund is
    // refused and can be sent again later. More than the lines say is accepted. A refund without
    // online lines skips the question.
    if (onlineCents > 0
        && Money::wholeCents(Database::selectPrice(QStringLiteral("select coalesce(sum(refund_amt),0) as price from "
                                                                  "online_pay_refund_record where status = 8 and "
                                                                  "orders_tb_id = ")
                                 + orderText),
               Money::Rounding::Decimal)
            < onlineCents)
        return BridgeReply::fail(QStringLiteral("退款失败，线上退款未完成"));

    const int kind = static_cast<int>(storedId(record, "type"));
    const double taken = stored(record, "balance");
    const QString card = SqlQuote::integer(storedId(record, "member_id"));
    // The card is read as it is now, since uses or days may have gone since the refund was asked.
    // What remains is worked out from this row, not from the figures of the pending step.
    const QJsonObject before
        = Database::selectListOne(QStringLiteral("select times,end_time from userMember where id = ") + card);
    if (before.isEmpty())
        return failed;
    QString update;
    double left = 0; // on the card afterwards, in its unit
    if (kind == 1 || kind == 5) {
        // Money spent since the pending step leaves the card at zero, never below.
        const QJsonObject after
            = Database::calculateMemberBalance(card, SqlQuote::money(taken), 0, 1, QString());
        if (after.isEmpty())
            return failed;
        update = QStringLiteral("update userMember set balance = ")
            + after.value(QStringLiteral("balance")).toString() + QStringLiteral(" where id = ") + card;
        left = after.value(QStringLiteral("balance")).toString().toDouble();
    } else if (kind == 2 || kind == 3) {
        update = QStringLiteral("update userMember set times = max(times - ") + SqlQuote::money(taken)
            + QStringLiteral(", 0) where id = ") + card;
        // Follows the SQL above from the row read before, with the same floor of zero: 3 uses left
        // and 5 to take give 0 in both. The value goes into the card-use row, so a change to one
        // calculation needs the other changed too.
        left = std::max(0.0, std::trunc(stored(before, "times") - taken));
    } else if (kind == 4) {
        const QDateTime end = TimeText::parse(before.value(QStringLiteral("end_time")).toString());
        if (!end.isValid())
            return failed;
        // The end moves back by the days taken: 10 days left and 4 taken leave 6. If only 3 are
        // left by now, the new end lies one day in the past and is stored so, while `left` is
        // recorded as 0.
        const QDateTime newEnd = end.addDays(-static_cast<qint64>(std::trunc(taken)));
        update = QStringLiteral("update userMember set end_time = ")
            + SqlQuote::text(newEnd.toString(TimeText::kDateTime)) + QStringLiteral(" where id = ") + card;
        left = static_cast<double>(std::max<qint64>(0, at.daysTo(newEnd)));
    } else {
        return failed;
    }
    if (!Write::run(update, Mirror::Update, kRefundPay, __LINE__))
        return failed;

    // The refund counts from now on: its card-use row and return record.
    qint64 returnId = storedId(record, "id");
    // For a waiting refund the id taken above does not belong to a return record and is replaced
    // below. For an order that has its return record already, that id is the right one and nothing
    // is written twice.
    if (!waiting.isEmpty()) {
        if (!Write::insert(
                QStringLiteral(
                    "insert into memberCardUseRecord (billing_id,`value`,date,member_id,type,status,"
                    "balance) values(")
                    + QStringList { orderText, SqlQuote::money(taken), SqlQuote::text(now), card,
                        SqlQuote::integer(kind), QStringLiteral("3"), SqlQuote::money(left) }
                          .join(QLatin1Char(','))
                    + QStringLiteral(");"),
                QStringLiteral("memberCardUseRecord"), kRefundPay, __LINE__))
            return failed;
        // Its copy goes to the cloud after those of its refund lines, as at the counter.
        const std::optional<qint64> inserted = Write::insert(
            Write::Statement(
                QStringLiteral("insert into memberReturn (member_id,user_id,balance,price,is_return,time,"
                               "remark,type,order_id) select member_id,user_id,balance,price,is_return,"
                               "?,remark,type,order_id from memberReturnPending where order_id = ?"),
                { now, storedId(order, "id") }),
            Mirror::None, kRefundPay, __LINE__);
        if (!inserted)
            return failed;
        // The pay lines and the queued copy use the id of the new return record. Its time is that
        // of this booking; the other columns come from the waiting row unchanged.
        returnId = *inserted;
    }

    const QString remark = value.contains(QStringLiteral("remark")) ? QStringLiteral("remark=")
            + SqlQuote::text(value.value(QStringLiteral("remark")).toString()) + QLatin1Char(',')
                                                                    : QString();
    // The condition on status works as in markPaid: an order closed meanwhile changes no row and
    // is refused. The card has already been reduced by then, so the caller has to roll back on
    // this reply.
    const std::optional<int> paid = Write::runCounted(QStringLiteral("update orders set ") + remark
            + QStringLiteral("is_temporary=0,status = 1,pay_price=")
            + SqlQuote::money(static_cast<double>(refundedCents) / 100) + QStringLiteral(",pay_time=")
            + SqlQuote::text(now) + QStringLiteral(",payTime=") + SqlQuote::integer(at.toSecsSinceEpoch())
            + QStringLiteral(" where status = 0 and id = ") + orderText,
        Mirror::Update, kRefundPay, __LINE__);
    if (!paid || *paid != 1)
        return BridgeReply::fail(QStringLiteral("退款失败"));

    // The money given back belongs to the return record, as every reader of a refund's lines
    // takes it.
    tables::payRecord::Line line;
    line.ownerId = returnId;
    line.kind = 5;
    line.refund = true;
    line.isPay = true;
    line.userId = storedId(order, "user_id");
    line.stamp(at);
    if (!tables::payRecord::insertPayLines(pay, line, kRefundPay, __LINE__))
        return BridgeReply::fail(QStringLiteral("退款失败"));
    // The waiting row has to go in the same run that writes the refund's pay lines. If it stayed,
    // refundableOf would subtract the refund twice, once as pending and once through its lines.
    if (!waiting.isEmpty()
        && (!Write::queueRowCopy(returnId, QStringLiteral("memberReturn"), QStringLiteral("id"))
            || !Write::run(
                Write::Statement(QStringLiteral("delete from memberReturnPending where order_id = ?"),
                    { storedId(order, "id") }),
                Mirror::None, kRefundPay, __LINE__)))
        return BridgeReply::fail(QStringLiteral("退款失败"));
    return BridgeReply::ok(QStringLiteral("退款成功"));
}

// Books an open refund from the service's own records, without a page sending the lines. It builds
// the same "data" a cashier's request would carry, one line for each payment that gave money back,
// and hands it to refundPay.
QJsonObject CardOrders::bookGivenBack(qint64 orderId)
{
    const double price = Database::selectPrice(
        QStringLiteral("select order_price as price from orders where status = 0 and type = 5 and id = ")
        + SqlQuote::integer(orderId));
    const auto line = [](double money, qint64 transaction) {
        return QJsonObject { { QStringLiteral("money"), Money::fixed(money).toDouble() },
            { QStringLiteral("type"), PayType::Aggregate }, { QStringLiteral("is_online_pay"), 1 },
            { QStringLiteral("online_id"), transaction } };
    };
    // Each line names the payment its money went back to, as the cashier's own booking does.
    QJsonObject lines;
    qint64 cents = 0;
    qint64 largest = 0;
    // Starting below zero lets the first row become the largest, even if its sum is 0.
    double largestMoney = -1;
    // Stops at four payments, because refundPay reads the lines "0" to "3". If there are more, the
    // four do not add up to what was given back, and the comparison below replaces them with one
    // line.
    Database::forEachRow(
        QStringLiteral("select transaction_id, sum(refund_amt) from online_pay_refund_record where status = 8 "
                       "and orders_tb_id = ")
            + SqlQuote::integer(orderId) + QStringLiteral(" group by transaction_id order by transaction_id limit 4"),
        [&](const QSqlQuery &q) {
            const qint64 transaction = q.value(0).toLongLong();
            const double money = q.value(1).toDouble();
            // The size before the insert is the next free key, so the lines become "0", "1" and so
            // on. For an order of 80 with 30 and 50 given back there are two lines, and their 8000
            // cents match the price.
            lines.insert(QString::number(lines.size()), line(money, transaction));
            cents += Money::wholeCents(money, Money::Rounding::Decimal);
            if (money > largestMoney) {
                largestMoney = money;
                largest = transaction;
            }
        });
    // Given back beyond the order (or across more payments than lines): one line of the order's price.
    if (cents != Money::wholeCents(price, Money::Rounding::Decimal))
        lines = QJsonObject { { QStringLiteral("0"), line(price, largest) } };
    // The single line is also used when too little was given back. That books nothing, because
    // refundPay compares the line with the sum of the service's records and refuses it as
    // unfinished.
    return refundPay(QJsonObject { { QStringLiteral("id"), orderId }, { QStringLiteral("data"), lines } });
}

// Finds the refund orders that are still open although the service has given back their whole
// price, lowest id first. Nothing is written; each id can be passed to bookGivenBack.
QList<qint64> CardOrders::refundsGivenBack()
{
    QList<qint64> orders;
    // The small allowance absorbs rounding in the sum: for a price of 80, a sum of 79.9999999
    // counts as complete, but 79.99 does not. Orders without a price are left out, since the empty
    // sum of 0 would already cover them.
    Database::forEachRow(
        QStringLiteral(
            "select o.id from orders o where o.type = 5 and o.status = 0 and o.order_price > 0 and "
            "(select coalesce(sum(r.refund_amt),0) from online_pay_refund_record r where "
            "r.orders_tb_id = o.id and r.status = 8) >= round(o.order_price, 2) - 0.001 order by o.id"),
        [&orders](QSqlQuery &row) { orders << row.value(0).toLongLong(); });
    return orders;
}

namespace {

const char *const kChainPending = "User::refillChainMemberPending";
const char *const kChainPay = "User::refillChainMemberPay";

// What a refill order of type 9 made here answers the refilling venue: its numbers, the balance
// after the refill as its record has it, and the time it was made.
void chainOrderFacts(QJsonObject &reply, const QJsonObject &order, const QJsonObject &record)
{
    reply.insert(QStringLiteral("order_id"), storedId(order, "id"));
    reply.insert(QStringLiteral("trade_no"), order.value(QStringLiteral("trade_no")).toString());
    reply.insert(QStringLiteral("balance"), SqlQuote::money(stored(record, "balance")));
    reply.insert(QStringLiteral("time"), order.value(QStringLiteral("order_time")).toString());
}

// The credited card as the refilling venue copies it.
QJsonObject chainCardFacts(QJsonObject reply, qint64 userId, qint64 cardId)
{
    reply.insert(QStringLiteral("user_id"), userId);
    reply.insert(QStringLiteral("member_id"), cardId);
    // The card is read at the time of the call, so after a credit the new values are sent. If it
    // is no longer found with status 1, the reply has the two ids but no "userMember".
    const QJsonObject card = Database::selectListOne(
        QStringLiteral("select * from userMember where status = 1 and user_id = ") + SqlQuote::integer(userId)
        + QStringLiteral(" and id = ") + SqlQuote::integer(cardId));
    if (!card.isEmpty())
        reply.insert(QStringLiteral("userMember"),
            QJsonObject { { QStringLiteral("balance"), SqlQuote::money(stored(card, "balance")) },
                { QStringLiteral("integral"), storedId(card, "integral") },
                { QStringLiteral("times"), storedId(card, "times") },
                { QStringLiteral("end_time"), card.value(QStringLiteral("end_time")).toString() } });
    return reply;
}

} // namespace

// The counterpart of refillPending for a card of this venue that is refilled at another one. It
// writes an order and a refill record of type 9 and, like refillPending, leaves the card
// unchanged. It records no commission.
QJsonObject CardOrders::chainRefillPending(QJsonObject value)
{
    qDebug() << value << "接口开始" << kChainPending;
    QJsonObject reply = value;
    reply.insert(QStringLiteral("userName"), QString());
    reply.insert(QStringLiteral("tel"), QString());
    reply.insert(QStringLiteral("userMemberType"), QStringLiteral("-"));
    reply.insert(QStringLiteral("userMemberName"), QStringLiteral("-"));
    reply.insert(QStringLiteral("stadium_name"), g_strStadiumName);
    // `reply` starts as a copy of the request and is captured by reference. A refusal therefore
    // carries the names filled in up to that point, and the defaults for those not yet known.
    const auto refused = [&reply](const QString &message) {
        qDebug() << reply << message << kChainPending;
        return BridgeReply::busy(reply, message);
    };
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const qint64 userId = whole(value, "user_id");
    const qint64 cardId = whole(value, "member_id");

    const QJsonObject member
        = Database::selectListOne(QStringLiteral("select * from user where id=") + SqlQuote::integer(userId));
    if (member.isEmpty())
        return refused(QStringLiteral("未查询到会员信息"));
    reply.insert(QStringLiteral("userName"), member.value(QStringLiteral("name")).toString());
    reply.insert(QStringLiteral("tel"), member.value(QStringLiteral("tel")).toString());
    const QJsonObject card
        = Database::selectListOne(QStringLiteral("select * from userMember where status = 1 and user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and id = ") + SqlQuote::integer(cardId));
    if (card.isEmpty())
        return refused(QStringLiteral("未查询到会员卡信息"));
    const qint64 cardKind = storedId(card, "type");
    reply.insert(QStringLiteral("userMemberName"), card.value(QStringLiteral("name")).toString());
    reply.insert(QStringLiteral("userMemberType"), Database::cardTypeName(static_cast<int>(cardKind)));

    // The same trade number again: the refilling venue lost our reply and asks once more.
    const QJsonValue sentNumber = value.value(QStringLiteral("order_id"));
    // In this call "order_id" is the other venue's trade number, and it is searched for only if it
    // is text and not empty.
    if (sentNumber.isString() && !sentNumber.toString().isEmpty()) {
        const QJsonObject first = Database::selectListOne(
            QStringLiteral("select * from orders where type = 9 and trade_no = ")
            + SqlQuote::text(sentNumber.toString()));
        if (!first.isEmpty()) {
            // The number alone is not enough: if it belongs to another card or member, the request
            // is refused. A true repeat is answered from the stored order and record, with the
            // balance forecast then, and writes nothing.
            if (storedId(first, "member_id") != cardId || storedId(first, "user_id") != userId)
                return refused(QStringLiteral("生成订单错误"));
            chainOrderFacts(reply, first,
                Database::selectListOne(QStringLiteral("select * from memberCardRefillRecord where order_id = ")
                    + SqlQuote::integer(storedId(first, "id"))));
            reply.insert(QStringLiteral("status"), 200);
            reply.insert(QStringLiteral("message"), QStringLiteral("创建充值订单成功"));
            return reply;
        }
    }

    const std::optional<RefillAmounts> asked = refillAmounts(value, card);
    if (!asked)
        return refused(QStringLiteral("生成订单错误"));
    const double topUp = asked->topUp;
    const double gift = asked->gift;
    const double price = asked->price;
    // Nothing negative, and uses, hours and days whole, as at the counter.
    const bool money = cardKind == 1 || cardKind == 5;
    if (Money::isNegative(topUp, Money::Precision::Cents) || Money::isNegative(gift, Money::Precision::Cents)
        || Money::isNegative(price, Money::Precision::Cents)
        || (!money && (std::floor(topUp) != topUp || std::floor(gift) != gift)))
        return refused(QStringLiteral("生成订单错误"));
    // The same forecast as in refillPending: kinds 1 and 5 add the balance, 2 and 3 the count on
    // the card, 4 and 6 show just what the refill brings. An unknown kind shows the top-up without
    // the gift.
    double after = topUp + gift;
    if (money)
        after += stored(card, "balance");
    else if (cardKind == 2 || cardKind == 3)
        after += stored(card, "times");
    else if (cardKind != 4 && cardKind != 6)
        after = topUp;

    const QString tradeNo = tradeNumber(value, 9);
    // The operator's name and the venue of origin come from the request and not from this
    // program's own operator, because the refill is sold at the other venue.
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (update_time,is_temporary,order_price,type,status,order_time,pay_price,"
            "trade_no,user_id,member_id,origin_stadium,admin_name) values(")
            + QStringList { SqlQuote::text(now), QStringLiteral("1"), SqlQuote::money(price), QStringLiteral("9"),
                QStringLiteral("0"), SqlQuote::text(now), QStringLiteral("0"), SqlQuote::text(tradeNo),
                SqlQuote::integer(userId), SqlQuote::integer(cardId),
                SqlQuote::integer(whole(value, "origin_stadium_id")),
                SqlQuote::text(JsonRead::textOr(value.value(QStringLiteral("admin_name")))) }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), kChainPending, __LINE__);
    if (!orderId)
        return refused(QStringLiteral("生成订单错误"));
    // Type 9 keeps these refills apart from the venue's own, which have type 2. chainRefillPay
    // finds the row by its order id and does not ask for the type.
    if (!Write::insert(
            QStringLiteral("insert into memberCardRefillRecord (balance,user_id,member_id,top_up,give,type,"
                           "time,admin,order_id) values(")
                + QStringList { SqlQuote::money(after), SqlQuote::integer(userId), SqlQuote::integer(cardId),
                    SqlQuote::money(topUp), SqlQuote::money(gift), QStringLiteral("9"), SqlQuote::text(now),
                    SqlQuote::text(JsonRead::textOr(value.value(QStringLiteral("admin_name")))),
                    SqlQuote::integer(*orderId) }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            QStringLiteral("memberCardRefillRecord"), kChainPending, __LINE__))
        return refused(QStringLiteral("生成充值记录错误"));

    reply.insert(QStringLiteral("order_id"), *orderId);
    reply.insert(QStringLiteral("trade_no"), tradeNo);
    reply.insert(QStringLiteral("balance"), SqlQuote::money(after));
    reply.insert(QStringLiteral("time"), now);
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("message"), QStringLiteral("创建充值订单成功"));
    qDebug() << reply << kChainPending;
    return reply;
}

// Credits the card for a refill paid at another venue, in the order of refillPay: mark the order,
// credit the card, then lines, figures and points. It settles no commission, as the pending step
// made none. `cardId` may be null and is set only on success.
QJsonObject CardOrders::chainRefillPay(QJsonObject value, qint64 *cardId)
{
    qDebug() << value << "接口开始" << kChainPay;
    QJsonObject reply = value;
    const auto refused = [&reply](const QString &message) {
        qDebug() << reply << message << kChainPay;
        return BridgeReply::busy(reply, message);
    };
    // The payment entries travel as JSON text; the order is named by "order_id".
    QJsonObject pay = value;
    const QJsonValue entries = value.value(QStringLiteral("data"));
    // Text is parsed, an object is kept, and any other shape is removed. Text that is not valid
    // JSON becomes an empty object, so it counts as no money received. `value` itself stays as
    // sent, because the reply and the notice are built from it.
    if (entries.isString())
        pay.insert(QStringLiteral("data"), QJsonDocument::fromJson(entries.toString().toUtf8()).object());
    else if (!entries.isObject())
        pay.remove(QStringLiteral("data"));
    // payableOrder looks for "id", while this request names the order by "order_id", so the number
    // is passed on under the other key.
    pay.insert(QStringLiteral("id"), whole(value, "order_id"));

    QString payTypeDesc;
    if (whole(value, "is_free") != 1) {
        const QJsonObject lines = pay.value(QStringLiteral("data")).toObject();
        for (int i = 0; i < lines.size(); ++i) {
            const QJsonObject line = lines.value(QString::number(i)).toObject();
            const double amount = JsonRead::moneyOr(line.value(QStringLiteral("money")), 0);
            // Indexed by pay type less one: type 3 is the third name, cash. Types outside 1 to 5
            // get an empty name and are left out of the text, though the text decides nothing
            // about whether the payment is accepted.
            static const char *const names[] = { "微信", "支付宝", "现金", "银联", "聚合" };
            const qint64 type = whole(line, "type");
            const QString name = type >= 1 && type <= 5 ? QString::fromUtf8(names[type - 1]) : QString();
            if (!Money::isZero(amount, Money::Precision::Cents) && whole(line, "type") != 0 && !name.isEmpty())
                payTypeDesc += name + QStringLiteral(":") + Money::shortText(amount) + QStringLiteral("元 ");
        }
    }
    reply.insert(QStringLiteral("payTypeDesc"), payTypeDesc);
    reply.insert(QStringLiteral("stadium_name"), g_strStadiumName);

    // The same payment again, its reply lost on the way: the card as it was credited.
    const QJsonObject known = Database::selectListOne(
        QStringLiteral("select * from orders where type = 9 and id = ") + SqlQuote::integer(whole(value, "order_id")));
    const QString sentNumber = JsonRead::textOr(value.value(QStringLiteral("trade_no")));
    // A repeat has to name the paid order by its trade number too. With only the id it goes on to
    // payableOrder, which refuses a paid order.
    if (!known.isEmpty() && storedId(known, "status") == 1 && !sentNumber.isEmpty()
        && sentNumber == known.value(QStringLiteral("trade_no")).toString()) {
        reply = chainCardFacts(reply, storedId(known, "user_id"), storedId(known, "member_id"));
        reply.insert(QStringLiteral("status"), 200);
        reply.insert(QStringLiteral("message"), QStringLiteral("充值成功"));
        return reply;
    }

    qint64 paidCents = 0;
    double erase = 0;
    QString spokenPay;
    QJsonObject refusal;
    // `pay` is passed and not `value`, and payableOrder may remove the lines of a free refill from
    // it. The state and the lines are therefore read from `pay` afterwards.
    const QJsonObject order = payableOrder(pay, 9, &paidCents, &erase, &spokenPay, &refusal);
    if (order.isEmpty())
        return refused(refusal.value(QStringLiteral("message")).toString());
    const bool isFree = whole(pay, "is_free") == 1;
    const double paid = static_cast<double>(paidCents) / 100;
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const QString orderText = SqlQuote::integer(storedId(order, "id"));

    const QJsonObject record = Database::selectListOne(
        QStringLiteral("select member_id,top_up,give from memberCardRefillRecord where order_id = ") + orderText);
    const QJsonObject card = record.isEmpty()
        ? QJsonObject()
        : Database::selectListOne(QStringLiteral("select * from userMember where status = 1 and id = ")
            + SqlQuote::integer(storedId(record, "member_id")));
    if (card.isEmpty())
        return refused(QStringLiteral("未查询到会员卡信息"));
    const int kind = static_cast<int>(storedId(card, "type"));
    if (kind < 1 || kind > 6)
        return refused(QStringLiteral("充值失败"));
    const qint64 userId = storedId(card, "user_id");
    const qint64 refilled = storedId(card, "id");
    const double topUp = stored(record, "top_up");
    const double gift = stored(record, "give");
    const bool money = kind == 1 || kind == 5;
    const double credited
        = money ? Money::cents(topUp + gift, Money::Rounding::Decimal) : double(wholeQuantity(topUp + gift));
    const qint64 points = MemberSale::pointsFor(paid);
    // As in refillPay, the order is marked before the card is credited, so a second payment of the
    // same order stops before it reaches the card.
    if (!markPaid(pay, orderText, isFree, paidCents, erase, at, kChainPay)
        || !MemberSale::creditCard(card, credited, points, at, kChainPay))
        return refused(QStringLiteral("支付失败"));

    tables::payRecord::Line line;
    line.ownerId = storedId(order, "id");
    line.kind = 9;
    line.isPay = true;
    line.userId = userId;
    line.stamp(at);
    const QJsonObject lines = pay.value(QStringLiteral("data")).toObject();
    if (!tables::payRecord::insertPayLines(lines, line, kChainPay, __LINE__))
        return refused(QStringLiteral("支付失败"));
    // For 200 paid, 200 topped up and 30 given, renewals rise by 200, gifts by 30 and deposits by
    // 230. A free refill has no lines and leaves these figures unchanged.
    if (money && !lines.isEmpty()
        && !Database::statement(now,
            QStringLiteral("update statement set memberCardRenewPay = memberCardRenewPay+")
                + SqlQuote::money(paid) + QStringLiteral(", memberGiveAmount = memberGiveAmount+")
                + SqlQuote::money(gift) + QStringLiteral(",memberDepositAmount = memberDepositAmount+")
                + SqlQuote::money(credited) + QStringLiteral(" where date = '")
                + at.date().toString(TimeText::kDate) + QStringLiteral("';")))
        return refused(QStringLiteral("支付失败"));
    if (!pointsRow(SqlQuote::integer(refilled), points, orderText, now, kChainPay))
        return refused(QStringLiteral("支付失败"));

    // The member's notice names the venue where the card was refilled.
    const QJsonObject member
        = Database::selectListOne(QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId));
    const QJsonObject after
        = Database::selectListOne(QStringLiteral("select * from userMember where id = ") + SqlQuote::integer(refilled));
    QString balanceText = QStringLiteral("余额");
    // The notice starts from the request, so fields the other venue sent go along unless they are
    // overwritten below. The whole block is skipped if the member's row is missing, and the spoken
    // text then names no amount after the word for the balance.
    QJsonObject notice = value;
    if (!member.isEmpty()) {
        const QString typeName = Database::cardTypeName(kind);
        // A money card shows the top-up without the gift. The other kinds show both together: kind
        // 2 as the sum stands, the rest as a whole count.
        const QString shown = money ? SqlQuote::money(topUp)
                                    : SqlQuote::money(kind == 2 ? topUp + gift : double(wholeQuantity(topUp + gift)));
        notice.insert(QStringLiteral("balance"), topUp);
        notice.insert(QStringLiteral("presenter_balance"), gift);
        notice.insert(QStringLiteral("tel"), member.value(QStringLiteral("tel")).toString());
        notice.insert(QStringLiteral("username"), member.value(QStringLiteral("name")).toString());
        notice.insert(QStringLiteral("keyword1"), JsonRead::textOr(value.value(QStringLiteral("target_stadium_name"))));
        notice.insert(QStringLiteral("keyword2"), typeName);
        notice.insert(QStringLiteral("keyword3"), shown);
        notice.insert(QStringLiteral("keyword4"), Money::shortText(stored(after, "balance")));
        notice.insert(QStringLiteral("keyword5"), now);
        notice.insert(QStringLiteral("keyword6"), typeName + QStringLiteral("-") + after.value(QStringLiteral("name")).toString());
        notice.insert(QStringLiteral("cardType"), QString::number(kind));
        balanceText += Money::centsText(stored(after, "balance")) + QStringLiteral("元");
    }
    const QString spoken = QStringLiteral("连锁店会员卡续费") + spokenPay + balanceText;
    const bool notify = !member.isEmpty();
    // The lambda holds copies of the notice and the text, since it runs after this method has
    // ended. `notify` keeps it from sending a notice when no member was found, while the speech
    // does not depend on that.
    TransactionScope::afterCommit([=] {
        if (notify)
            Construct::runMessageNotification(2, notice);
        if (g_nPayVoice != 0)
            TTsMessageClass::instance()->speak(spoken);
    });
    if (cardId)
        *cardId = refilled;
    // Called after the credit, so the refilling venue receives the card's new balance, points,
    // uses and end. The answer to a repeated payment is built by the same function.
    reply = chainCardFacts(reply, userId, refilled);
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("message"), QStringLiteral("充值成功"));
    qDebug() << reply << "接口结束" << kChainPay;
    return reply;
}
