/*
 * Sells member cards and refills them. The counter and the terminals each shape their request and
 * pass it to sellCard, which checks it against the stored plan and then writes card, payments,
 * order, day's statement and history rows; the order matters because later rows carry the ids of
 * earlier ones. A refill follows the same pattern on an existing card. Both look for a repeated
 * trade number before the first write. A failure reply leaves earlier statements for the caller to
 * roll back, and messages and speech wait in TransactionScope::afterCommit until the sale is
 * stored.
 */
#include "billing/members/MemberSale.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/members/MemberRecords.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cmath>

namespace {

// The label for sales at the counter; sellCard uses another one for terminals, so the two can be
// told apart.
const char *const kIssue = "MemberCard::addUserMember";

// A whole number as the page and the terminals must send it: anything else (a text, a fraction,
// nothing) reads as 0.
qint64 whole(const QJsonObject &value, const char *key)
{
    return JsonRead::sentAsIntegerOr(value.value(QLatin1String(key)), 0);
}

double number(const QJsonObject &value, const char *key)
{
    const QJsonValue v = value.value(QLatin1String(key));
    // A text, a missing key or a number that is not finite reads as 0, so no NaN gets into the
    // money comparisons.
    return v.isDouble() && std::isfinite(v.toDouble()) ? v.toDouble() : 0;
}

} // namespace

// Decides whether a request was already carried out. No value means the caller goes on; a value is
// the finished reply, and the caller must return it without writing. Sent twice with the same
// member, price and waiver, a sale gets the success text the second time; with another price it
// gets the refusal.
std::optional<QJsonObject> MemberSale::keyedRepeat(const QString &tradeNo, const KeyedRequest &request,
    const QString &done, const QString &failed, const char *function)
{
    // A request without its own number cannot be recognised again and is handled as new.
    if (tradeNo.isEmpty())
        return std::nullopt;
    const tables::orders::ByTradeNo first = tables::orders::byTradeNo(tradeNo, function);
    // A lookup that failed must not pass for "not found": the sale would go ahead and could be
    // booked twice.
    if (!first.read)
        return BridgeReply::fail(failed);
    if (!first.found)
        return std::nullopt;
    const QSqlRecord &row = first.row;
    // Everything that makes it the same business must agree: order type, completed status, holder,
    // amount, waiver or gift, and the free flag. The column names come from the request, because a
    // sale is compared by member and order_price, a refill by card and pay_price. Amounts are
    // compared to the cent, not as raw doubles.
    const bool same = row.value(QStringLiteral("type")).toInt() == request.orderType
        && row.value(QStringLiteral("status")).toInt() == 1
        && row.value(QLatin1String(request.holderColumn)).toLongLong() == request.holder
        && Money::equal(row.value(QLatin1String(request.amountColumn)).toDouble(), request.amount,
            Money::Precision::Cents)
        && (request.gift ? Money::equal(
                row.value(QStringLiteral("give")).toDouble(), *request.gift, Money::Precision::Cents)
                         : Money::equal(row.value(QStringLiteral("erase_price")).toDouble(), request.erase,
                             Money::Precision::Cents))
        && (row.value(QStringLiteral("is_free")).toInt() == 1) == request.isFree;
    // Answering success here would tell the sender that money was booked which the stored order
    // does not hold.
    if (!same) {
        QLOG_INFO() << "trade number already used for other money" << tradeNo << function;
        return BridgeReply::fail(failed + QStringLiteral("，订单号已被使用"));
    }
    QLOG_INFO() << "repeat of a completed request, nothing written" << tradeNo << function;
    return BridgeReply::ok(done);
}

// There are two kinds of "none": no value means the number sent is unacceptable and the request
// must be refused, while an empty text means none was sent and the caller creates one.
std::optional<QString> MemberSale::tradeNumberOf(const QJsonObject &value)
{
    QString number;
    if (!JsonRead::orderNumber(value, &number))
        return std::nullopt;
    return number;
}

QString MemberSale::kindName(int kind)
{
    static const char *const names[] = { "储值卡", "次卡", "小时卡", "期限卡", "台费卡", "折扣卡" };
    // Kinds count from 1 and the array from 0, so kind 2 reads entry 1, "次卡". Outside 1 to 6 the
    // text is empty.
    return kind >= 1 && kind <= 6 ? QString::fromUtf8(names[kind - 1]) : QString();
}

QString MemberSale::spokenPayName(int payType)
{
    static const char *const names[] = { "微信支付", "支付宝支付", "现金支付", "银联支付", "聚合支付" };
    // An empty text marks a pay type without a spoken name; the callers then leave that payment
    // out of the announcement.
    return payType >= 1 && payType <= 5 ? QString::fromUtf8(names[payType - 1]) : QString();
}

// One point for each full "top_up" paid, the remainder dropped. With top_up 10 and 125.50 paid,
// 12550 cents divided by 1000 gives 12 points.
qint64 MemberSale::pointsFor(double paid)
{
    qint64 topUp = 0;
    // A missing, zero or negative setting turns points off and also keeps the division below from
    // dividing by zero.
    if (!JsonRead::sentAsInteger(g_jsonIntegralSetting.value(QStringLiteral("top_up")), &topUp) || topUp <= 0
        || !Money::isPositive(paid, Money::Precision::Cents))
        return 0;
    return Money::wholeCents(paid, Money::Rounding::Decimal) / (topUp * 100);
}

namespace {

// Drops the time of day: a term runs to the last second of its final day, whatever the hour of the
// sale.
QString endOfDayAfter(const QDate &from, qint64 days)
{
    return from.addDays(days).toString(TimeText::kDate) + QStringLiteral(" 23:59:59");
}

} // namespace

// Appends the columns that depend on the card kind to two parallel lists; entry n of one belongs
// to entry n of the other, and the caller joins both into one insert. `quantity` is used for the
// money kinds, `wholeQuantity` for uses, hours and days. On a refusal neither list has been
// touched.
MemberSale::CardShape MemberSale::kindColumns(int kind, const QJsonObject &plan, double quantity,
    qint64 wholeQuantity, const QDateTime &at, QStringList &columns, QStringList &values)
{
    // With this check done, the default branch below can only mean kinds 4 and 6.
    if (kind < 1 || kind > 6)
        return CardShape::UnknownKind;
    const qint64 planHour = plan.value(QStringLiteral("hour")).toVariant().toLongLong();
    // Adds name and value together, so the two lists cannot drift apart.
    const auto add = [&](const char *column, const QString &text) {
        columns << QString::fromLatin1(column);
        values << text;
    };
    switch (kind) {
    case 1:
    case 5:
        add("balance", SqlQuote::money(quantity));
        // Points start at 0; sellCard adds those earned by the payment in a later update.
        add("integral", QStringLiteral("0"));
        break;
    case 2:
        add("times", SqlQuote::integer(wholeQuantity));
        add("hour", SqlQuote::integer(planHour));
        // The factor is 60 here and 3600 for kind 3: a plan `hour` of 90 is stored as second 5400,
        // while a quantity of 2 for kind 3 becomes 7200.
        add("second", SqlQuote::integer(planHour * 60));
        break;
    case 3:
        add("times", SqlQuote::integer(wholeQuantity));
        add("second", SqlQuote::integer(wholeQuantity * 3600));
        break;
    default: {
        // Only kind 4 has a daily window; kind 6 takes just the term below.
        if (kind == 4) {
            const qint64 start = plan.value(QStringLiteral("start")).toVariant().toLongLong();
            const qint64 end = plan.value(QStringLiteral("end")).toVariant().toLongLong();
            // Tested before the first add, so a refused plan leaves the lists as they came. Equal
            // start and end are accepted.
            if (start > end)
                return CardShape::ReversedWindow;
            add("start", SqlQuote::integer(start));
            // Quoted with backticks because END is an SQL keyword.
            add("`end`", SqlQuote::integer(end));
            add("hour", SqlQuote::integer(planHour));
            add("second", SqlQuote::integer(planHour * 60));
        }
        add("start_time", SqlQuote::text(at.toString(TimeText::kDateTime)));
        // The day of sale is the first day of the term, hence the minus one: 30 days sold on 1
        // March end on 30 March at 23:59:59.
        add("end_time", SqlQuote::text(endOfDayAfter(at.date(), wholeQuantity - 1)));
        break;
    }
    }
    return CardShape::Ok;
}

namespace {

// Who sells: the cashier at the counter (one payment of "price" and "pay_type", spoken), or a
// terminal (the payment entries of "data", whose sum is "price"; not spoken).
struct Seller
{
    // Also decides which fields are compulsory: the counter must send a card name and a pay type,
    // a terminal may leave both out.
    bool counter = true;
    // Payment entries under "0" to "3", each with "money" and "type". For a positive price their
    // sum must equal it to the cent.
    QJsonObject lines;
    // Only the sale's checks, for a member not yet added (who holds no card and no order): the
    // refusal, or a success reply where the card would be written.
    bool checkOnly = false;
};

// Declared ahead so that both entry points can stand before the long body.
QJsonObject sellCard(QJsonObject value, const Seller &seller);

} // namespace

// Turns the counter's single price and pay type into payment line "0", so that sellCard and the
// payment rows need to know only one form.
QJsonObject MemberSale::issue(QJsonObject value)
{
    if (whole(value, "is_free") == 1)
        for (const char *key : { "data", "erase_price", "pay_type", "price" })
            value.remove(QLatin1String(key));
    // The online fields travel with the line, so the check of the lines sees them instead of
    // taking the amount for ordinary money.
    const QJsonObject line { { "money", number(value, "price") }, { "type", whole(value, "pay_type") },
        { "online_id", whole(value, "online_id") }, { "is_online_pay", whole(value, "is_online_pay") } };
    return sellCard(value, Seller { true, QJsonObject { { "0", line } } });
}

// Sells a card from a terminal to a member who may not exist yet. It checks the entries, finds the
// member by telephone, and for an unknown one runs sellCard as a trial, registers the person and
// then runs sellCard for real.
QJsonObject MemberSale::quickIssue(QJsonObject value)
{
    const char *const kQuick = "User::addUserMember";
    qDebug() << "接口开始" << kQuick;
    if (whole(value, "is_free") == 1) {
        // Without entries the sum is 0, and the price is later set from that sum, so a price sent
        // along with a free sale has no effect.
        value.remove(QStringLiteral("data"));
        value.remove(QStringLiteral("erase_price"));
    }
    // In this request "name" is the person and "memberName" the card. sellCard expects the card's
    // name under "name", which is why the keys are moved over below.
    const QString memberName = value.value(QStringLiteral("name")).toString();
    if (memberName.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));

    // The payments: every entry becomes a payment row, so a fifth one (or anything that is not an
    // entry of money) is refused rather than counted without a row. Each is read as the counter's
    // lines are: an amount of a known pay type that is no online money (that comes only through the
    // payment service's own sale), never money of no pay type.
    const QJsonValue data = value.value(QStringLiteral("data"));
    const QJsonObject lines = data.toObject();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        static const QStringList kEntries { "0", "1", "2", "3" };
        // A terminal sends its money as a number.
        const QJsonValue money = it.value().toObject().value(QStringLiteral("money"));
        // An entry without "money" is let through and counts as no payment; one with money as text
        // is refused.
        if (!kEntries.contains(it.key()) || !it.value().isObject()
            || !(money.isUndefined() || money.isDouble()))
            return BridgeReply::fail(QStringLiteral("数据异常，未获取到支付信息请刷新重试"));
    }
    qint64 totalCents = 0;
    if (!tables::payRecord::readPayLines(data, tables::payRecord::LineRules { false, false }, &totalCents))
        return BridgeReply::fail(QStringLiteral("数据异常，未获取到支付信息请刷新重试"));
    // The type of the first entry that brings money, used as the card's pay type if the request
    // names none. With 0 under type 1 and 50 under type 3, the card gets type 3.
    qint64 firstType = 0;
    for (const char *key : { "0", "1", "2", "3" }) {
        const QJsonObject entry = lines.value(QLatin1String(key)).toObject();
        if (firstType == 0
            && !Money::isZero(
                JsonRead::moneyOr(entry.value(QStringLiteral("money")), 0), Money::Precision::Cents))
            firstType = whole(entry, "type");
    }

    // The member: the active one of that telephone number, else registered now, once the sale
    // itself has passed every check: a refused sale adds no member.
    const QString tel = value.value(QStringLiteral("tel")).toString();
    QJsonObject reply;
    // No match gives an empty text and so 0, the sign that the member must be registered.
    qint64 userId = Database::selectValue(
        QStringLiteral("select id from user where status = 1 and tel = ") + SqlQuote::text(tel), QStringLiteral("id"))
                        .toLongLong();
    if (userId == 0) {
        // The trial works on a copy with the same name, price and pay type that the real sale gets
        // further down. Keep the two in step: a difference would let the trial pass a sale which
        // is refused after the member was added.
        QJsonObject sale = value;
        sale.insert(QStringLiteral("name"), value.value(QStringLiteral("memberName")).toString());
        sale.insert(QStringLiteral("price"), static_cast<double>(totalCents) / 100);
        if (whole(sale, "pay_type") == 0)
            sale.insert(QStringLiteral("pay_type"), firstType);
        const QJsonObject checked = sellCard(sale, Seller { false, lines, true });
        if (checked.value(QStringLiteral("status")).toInt() != 200)
            return checked;
        // "remarkuser" is the note on the person; "remark" stays in the request as the note on the
        // card.
        QJsonObject person { { "name", memberName }, { "tel", tel }, { "remark", value.value("remarkuser") } };
        for (const char *key : { "pay_pwd", "birthday", "serialNumber", "keys" })
            person.insert(QLatin1String(key), value.value(QLatin1String(key)));
        // Can still refuse: the telephone is known to be free, but another active member may hold
        // the member number.
        const QJsonObject added = MemberRecords::addUser(person);
        if (added.value(QStringLiteral("status")).toInt() != 200)
            return added;
        userId = added.value(QStringLiteral("id")).toVariant().toLongLong();
        // Filled only when a member was registered, so "id" in the final reply tells the terminal
        // that the person is new.
        reply.insert(QStringLiteral("id"), userId);
    }

    // The card, as at the counter, with the card's own name and the entries' sum as its price.
    value.insert(QStringLiteral("user_id"), userId);
    value.insert(QStringLiteral("name"), value.value(QStringLiteral("memberName")).toString());
    value.insert(QStringLiteral("price"), static_cast<double>(totalCents) / 100);
    if (whole(value, "pay_type") == 0)
        value.insert(QStringLiteral("pay_type"), firstType);
    // Without this key sellCard skips its commission part, so a terminal's sale creates no
    // commission entries.
    value.remove(QStringLiteral("divedePerson"));
    QJsonObject sold = sellCard(value, Seller { false, lines, false });
    if (sold.value(QStringLiteral("status")).toInt() != 200)
        return sold;
    for (auto it = reply.begin(); it != reply.end(); ++it)
        sold.insert(it.key(), it.value());

    // The terminal's sale shows on the counter's desktop once it is stored.
    const qint64 server = whole(value, "server");
    // The lambda holds copies, because it runs after this function has returned. Other values of
    // "server" raise no notice.
    if (server == 3 || server == 4)
        TransactionScope::afterCommit([server, memberName] {
            NotifyManager::instance()->notify(server == 3 ? QStringLiteral("APP办理会员") : QStringLiteral("智慧屏办理会员"),
                memberName, QStringLiteral("://img/message.png"), QString());
        });
    qDebug() << "接口结束" << kQuick;
    return sold;
}

namespace {

// Carries out a sale for both sellers: first all checks, then the writes. A trial run leaves
// between the two. The plan row decides what the card holds and what it costs; the request only
// names the plan and says how the price was split into paid and waived.
QJsonObject sellCard(QJsonObject value, const Seller &seller)
{
    const char *const function = seller.counter ? kIssue : "User::addUserMember";
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败"));
    const bool isFree = whole(value, "is_free") == 1;
    const QString dividers = value.value(QStringLiteral("divedePerson")).toString();

    // One moment stamps card, payments, order and history rows and also selects the statement day,
    // so a sale around midnight stays within one day.
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);
    const QString name = value.value(QStringLiteral("name")).toString();
    const qint64 levelId = whole(value, "level_id");
    const qint64 userId = whole(value, "user_id");
    const qint64 payType = whole(value, "pay_type");
    const qint64 planId = whole(value, "id");
    const int kind = static_cast<int>(whole(value, "type"));
    // Missing amounts are 0; anything sent must be an amount of money.
    double price = 0;
    double erase = 0;
    const bool amountsRead
        = (!value.contains(QStringLiteral("price")) || JsonRead::amount(value.value("price"), &price))
        && (!value.contains(QStringLiteral("erase_price"))
            || JsonRead::amount(value.value("erase_price"), &erase));
    const QString remark = value.value(QStringLiteral("remark")).toString();

    if (seller.counter && name.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    if (levelId == 0)
        return BridgeReply::fail(QStringLiteral("添加失败,请选择会员卡等级"));
    // In a trial the member does not exist yet, so 0 is expected there.
    if (userId == 0 && !seller.checkOnly)
        return BridgeReply::fail(QStringLiteral("添加失败,请选择会员"));
    // A terminal may arrive with 0 when no entry brought any money.
    if (seller.counter && payType == 0)
        return BridgeReply::fail(QStringLiteral("添加失败,请选择支付方式"));
    if (planId == 0)
        return BridgeReply::fail(QStringLiteral("添加失败,请选择会员卡种类"));
    // The money received is the lines' own, each a known pay type; online money comes only
    // through the payment service's own sale.
    qint64 paidCents = 0;
    // The lines must add up to the price in whole cents, so 199.99 needs lines of 19999 cents
    // together. A price of 0 is not compared, because both entry points build price and lines from
    // the same money.
    if (!amountsRead
        || !tables::payRecord::readPayLines(
            seller.lines, tables::payRecord::LineRules { false, false }, &paidCents)
        || (Money::isPositive(price, Money::Precision::Cents)
            && paidCents != Money::wholeCents(price, Money::Rounding::Scaled)))
        return BridgeReply::fail(QStringLiteral("数据异常，未获取到支付信息请刷新重试"));

    // A card given away (its whole price waived) is a gift: the card record holds it, the order
    // waives nothing by hand.
    const bool givenAway = !Money::isPositive(price, Money::Precision::Cents)
        && Money::isPositive(erase, Money::Precision::Cents);
    // The order records only a partial waiver. At a plan price of 100, paid 80 and waived 20 gives
    // 20 here; paid 0 and waived 100 makes the card a gift and gives 0.
    const double waived = givenAway ? 0 : erase;
    // A sale under its own trade number happens once: sent again, it answers as the first did.
    const MemberSale::KeyedRequest keyed { 3, "user_id", userId, "order_price", price, waived, isFree,
        std::nullopt };
    const std::optional<QString> sentNumber = MemberSale::tradeNumberOf(value);
    if (!sentNumber)
        return BridgeReply::fail(JsonRead::numberRefusal());
    // Must come before the check for an identical card: on a repeat the card from the first
    // request exists, and the sender would get a refusal instead of the success answer.
    if (const std::optional<QJsonObject> repeat = MemberSale::keyedRepeat(
            *sentNumber, keyed, QStringLiteral("添加成功"), QStringLiteral("添加失败"), function))
        return *repeat;

    const QJsonObject plan
        = Database::selectListOne(QStringLiteral("select * from memberCard where id = ") + SqlQuote::integer(planId));
    if (plan.isEmpty())
        return BridgeReply::fail(QStringLiteral("数据异常，未查询到此卡请刷新重试"));
    // The plan's price is what was paid and waived together, to the cent.
    if (!Money::equal(plan.value(QStringLiteral("price")).toDouble(), price + erase, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("数据异常，未获取到支付信息请刷新重试"));

    // Blocks a second active card of the same plan, level and kind for one member. Retired cards
    // do not count, so the plan can be sold again after the old card has ended with status 0. A
    // trial has no member to ask about.
    if (!seller.checkOnly
        && Database::selectExists(QStringLiteral("select id from userMember where status = 1 and user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and level_id = ") + SqlQuote::integer(levelId)
            + QStringLiteral(" and type = ") + SqlQuote::integer(kind) + QStringLiteral(" and card_id = ")
            + SqlQuote::integer(planId)))
        return BridgeReply::fail(QStringLiteral("添加失败，此用户已有相同的卡、卡等级、卡类型"));

    // The kind selects the columns to fill, so the one sent has to be the plan's own; otherwise
    // the plan's uses could be written as money.
    if (kind < 1 || kind > 6 || plan.value(QStringLiteral("type")).toVariant().toInt() != kind)
        return failed;
    // Kinds 1 and 5 hold a balance with cents; the others hold countable units.
    const bool money = kind == 1 || kind == 5;
    // What the card holds is the plan's, never the request's: money for the stored-value kinds;
    // uses, hours and days count whole. A card given away (its price waived) holds it all as a gift.
    const double planKey = money ? plan.value(QStringLiteral("key")).toDouble()
                                 : std::trunc(plan.value(QStringLiteral("key")).toDouble());
    // Key and gift are cut separately, so a fraction in one cannot add up with a fraction in the
    // other to an extra unit.
    const double planGift = money ? plan.value(QStringLiteral("value")).toDouble()
                                  : std::trunc(plan.value(QStringLiteral("value")).toDouble());
    // Only the split changes with a gift, not the total. For a plan of 500 plus 50, a paid card
    // gets key 500 and gift 50, a given one key 0 and gift 550; the quantity is 550 both times.
    const double key = givenAway ? 0 : planKey;
    const double gift = givenAway ? planKey + planGift : planGift;
    const double quantity = key + gift;
    const qint64 wholeQuantity = static_cast<qint64>(quantity);
    // Columns and values are matched by position, here and in what kindColumns appends. A column
    // added here needs its value at the same place in the list below.
    QStringList columns { "card_id", "user_id", "level_id", "status", "type", "buy_time", "`key`", "`value`",
        "price", "remark", "name", "pay_type" };
    QStringList values { SqlQuote::integer(planId), SqlQuote::integer(userId), SqlQuote::integer(levelId),
        QStringLiteral("1"), SqlQuote::integer(kind), SqlQuote::text(now), SqlQuote::money(key), SqlQuote::money(gift),
        SqlQuote::money(price), SqlQuote::text(remark), SqlQuote::text(name), SqlQuote::integer(payType) };
    // UnknownKind needs no branch: the kind was already held to 1 to 6 above.
    if (MemberSale::kindColumns(kind, plan, quantity, wholeQuantity, at, columns, values)
        == MemberSale::CardShape::ReversedWindow) {
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("新开会员卡"),
            QStringLiteral("卡设置限制使用时段错误，禁售"));
        return BridgeReply::fail(QStringLiteral("卡设置限制使用时段错误，禁售"));
    }
    // The trial ends here, after the last check that depends on the request and before the first
    // row of the sale.
    if (seller.checkOnly)
        return BridgeReply::ok(QStringLiteral("添加成功"));
    const QString cardSql = QStringLiteral("insert into userMember (") + columns.join(QLatin1Char(','))
        + QStringLiteral(") values(") + values.join(QLatin1Char(',')) + QStringLiteral(");");
    qDebug() << cardSql;
    // The payments, the order and the history rows all refer to this id, so the card has to be
    // written first.
    const std::optional<qint64> cardId = Write::insert(cardSql, QStringLiteral("userMember"), function, __LINE__);
    if (!cardId)
        return failed;
    const QString card = SqlQuote::integer(*cardId);

    // The payment and the points it earns.
    qint64 points = 0;
    // A free or given card has no payment rows and earns no points.
    if (Money::isPositive(price, Money::Precision::Cents)) {
        // The payments of a sale belong to the card.
        tables::payRecord::Line line;
        line.ownerId = *cardId;
        // The same number as the order type of a sale; a refill uses 4 for both.
        line.kind = 3;
        line.isPay = true;
        line.userId = userId;
        line.stamp(at);
        if (!tables::payRecord::insertPayLines(seller.lines, line, function, __LINE__))
            return failed;
        // The points go onto the card now, but their history row waits until the order id is
        // known.
        points = MemberSale::pointsFor(price);
        if (points != 0
            && !Write::run(QStringLiteral("update userMember set integral = integral+") + SqlQuote::integer(points)
                    + QStringLiteral(" where id = ") + card,
                Mirror::Update, function, __LINE__))
            return failed;
    }

    // A number is created only if none was sent; the sender's own one must be stored as it came,
    // or a repeat would not be found.
    const QString tradeNo = !sentNumber->isEmpty() ? *sentNumber : Database::createOrderNumber(3);
    // keyedRepeat compares later requests with what is written here: type 3, status 1, user_id,
    // order_price, erase_price and is_free. A change to one of these values needs the matching
    // change in the `keyed` request above.
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (remark,update_time,is_free,order_price,type,status,pay_time,payTime,"
            "order_time,pay_price,trade_no,user_id,member_id,admin_name,erase_price) values(")
            + QStringList { SqlQuote::text(remark), SqlQuote::text(now), SqlQuote::integer(isFree ? 1 : 0),
                SqlQuote::money(price), QStringLiteral("3"), QStringLiteral("1"), SqlQuote::text(now),
                SqlQuote::integer(at.toSecsSinceEpoch()), SqlQuote::text(now), SqlQuote::money(price),
                SqlQuote::text(tradeNo), SqlQuote::integer(userId), card, SqlQuote::text(g_strOperatorName),
                SqlQuote::money(waived) }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), function, __LINE__);
    if (!orderId)
        return failed;
    const QString order = SqlQuote::integer(*orderId);

    // Commission is recorded only when the request names who shares it. ItemType 4 stands for a
    // card sale, and a free sale is passed on as not paid.
    if (!dividers.isEmpty()) {
        const QString member = Database::selectListName(
            QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId));
        QJsonObject divide { { "order_id", order }, { "id", *cardId }, { "unit_price", price },
            { "total_price", price }, { "number", 1 }, { "name", member }, { "divedePerson", dividers },
            { "units_id", QString::number(planId) }, { "units_name", name }, { "ItemType", 4 },
            { "is_pay", isFree ? 0 : 1 }, { "is_free", isFree ? 1 : 0 } };
        if (!Database::addDivede(divide))
            return failed;
    }

    // The deposit includes the gift: a 500 plus 50 card adds 550 to deposits and 50 to gifts.
    // Cards of uses, hours or days add 0 to both, since their quantity is not money, yet they
    // still count as a new card and with their price.
    const QString deposit = money ? SqlQuote::money(quantity) : QStringLiteral("0");
    const QString given = money ? SqlQuote::money(gift) : QStringLiteral("0");
    if (!Database::statement(now,
            QStringLiteral("update statement set memberGiveAmount = memberGiveAmount+") + given
                + QStringLiteral(",memberDepositAmount = memberDepositAmount+") + deposit
                + QStringLiteral(", newMemberCount = newMemberCount +1,memberPrice = memberPrice+")
                + SqlQuote::money(price) + QStringLiteral(" where date = '")
                + at.date().toString(TimeText::kDate) + QStringLiteral("';")))
        return failed;

    // The card's first history row. Type 1 marks the opening, type 2 a refill, and `balance` is
    // what the card holds at the start.
    if (!Write::insert(QStringLiteral("insert into memberCardRefillRecord (balance,user_id,member_id,top_up,give,"
                                      "type,time,admin,order_id) values(")
                + QStringList { SqlQuote::money(quantity), SqlQuote::integer(userId), card, SqlQuote::money(key),
                      SqlQuote::money(gift), QStringLiteral("1"), SqlQuote::text(now),
                      SqlQuote::text(g_strOperatorName), order }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            QStringLiteral("memberCardRefillRecord"), function, __LINE__))
        return failed;
    // The history of the points already added to the card, written only if there were some.
    if (points != 0
        && !Write::insert(QStringLiteral("insert into userMemberIntegral (member_id,integral,type,order_id,time) "
                                         "values(")
                + card + QLatin1Char(',') + SqlQuote::integer(points) + QStringLiteral(",3,") + order
                + QLatin1Char(',') + SqlQuote::text(now) + QStringLiteral(");"),
            QStringLiteral("userMemberIntegral"), function, __LINE__))
        return failed;

    // The member is told and the sale spoken once it is stored.
    const QString spoken = QStringLiteral("新开") + MemberSale::kindName(kind)
        + (Money::isPositive(price, Money::Precision::Cents) && !MemberSale::spokenPayName(static_cast<int>(payType)).isEmpty()
                ? MemberSale::spokenPayName(static_cast<int>(payType)) + Money::centsText(price) + QStringLiteral("元，")
                : QString());
    const int memberId = static_cast<int>(userId);
    const int newCard = static_cast<int>(*cardId);
    // The member is told the full plan price, with the waived part included.
    const double notified = price + erase;
    const bool counter = seller.counter;
    // The message gets whole numbers: a fraction in key or gift is cut off here, while the stored
    // rows keep it.
    const double noticeKey = std::trunc(key);
    const double noticeGift = std::trunc(gift);
    // Everything is captured by copy because the locals are gone when this runs. g_nPayVoice is a
    // global and is read at that moment, so the voice setting in force after the commit decides.
    TransactionScope::afterCommit([=] {
        Construct::sendMemberCardMessage(2, memberId, newCard, notified, noticeKey, noticeGift);
        if (counter && g_nPayVoice != 0) {
            qDebug() << "ttsString+ttsPay" << spoken;
            TTsMessageClass::instance()->speak(spoken);
        }
    });
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("新开会员卡"),
        QStringLiteral("新开") + MemberSale::kindName(kind) + QLatin1Char(':') + name);
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

} // namespace

namespace {

const char *const kRefill = "MemberCard::refillCard";

// Gives the whole row of an active card; a retired one is not found, and the refill is refused.
QString cardKindRow(qint64 cardId)
{
    return QStringLiteral("select * from userMember where status = 1 and id = ") + SqlQuote::integer(cardId);
}

// Kinds 4 and 6: an ended (or unreadable) term starts again today; a running one gains `days`.
QString termEnd(const QString &stored, const QDateTime &now, qint64 days)
{
    const QDateTime end = TimeText::parse(stored);
    // With 30 days on 12 May, a card that ended on 10 May runs to 10 June, today being its first
    // day; on 3 May the same card would run to 9 June.
    if (!end.isValid() || now.toSecsSinceEpoch() > end.toSecsSinceEpoch())
        return endOfDayAfter(now.date(), days - 1);
    // The days are added to the stored end, so the unused rest of the term is kept, as is its time
    // of day.
    return end.addDays(days).toString(TimeText::kDateTime);
}

} // namespace

// Adds a refill to the card in one update that also adds the points. `credited` means money, uses
// or days depending on the card's own kind. Only the card row changes here; the order and the
// history are the caller's task.
bool MemberSale::creditCard(
    const QJsonObject &card, double credited, qint64 points, const QDateTime &at, const char *function)
{
    const int kind = card.value(QStringLiteral("type")).toVariant().toInt();
    const QString id = SqlQuote::integer(card.value(QStringLiteral("id")).toVariant().toLongLong());
    QString update;
    if (kind == 1 || kind == 5) {
        // For the money kinds the new balance and points are worked out first and then written as
        // absolute values; an empty result means there is nothing valid to write.
        const QJsonObject after = Database::calculateMemberBalance(id, SqlQuote::money(credited),
            static_cast<int>(points), 0, QString());
        if (after.isEmpty())
            return false;
        update = QStringLiteral("update userMember set balance = ") + after.value(QStringLiteral("balance")).toString()
            + QStringLiteral(",integral = ") + after.value(QStringLiteral("integral")).toString()
            + QStringLiteral(" where id = ") + id;
    } else if (kind == 2 || kind == 3) {
        // The addition is left to the database, so it starts from the stored count and not from
        // the row read earlier.
        update = QStringLiteral("update userMember set times = times+ ") + SqlQuote::integer(qint64(credited))
            + QStringLiteral(",integral = integral+ ") + SqlQuote::integer(points) + QStringLiteral(" where id = ") + id;
    } else if (kind == 4 || kind == 6) {
        // The new end is computed from the end_time in `card`, so the caller must pass a freshly
        // read row.
        update = QStringLiteral("update userMember set end_time = ")
            + SqlQuote::text(termEnd(card.value(QStringLiteral("end_time")).toString(), at, qint64(credited)))
            + QStringLiteral(",integral = integral+ ") + SqlQuote::integer(points) + QStringLiteral(" where id = ") + id;
    } else {
        return false;
    }
    return Write::run(update, Mirror::Update, function, __LINE__);
}

// True for a refill by amount that brings a gift of its own. With "status" 0 the gift is the
// plan's, and an amount sent along does not count.
bool MemberSale::giftIn(const QJsonObject &value)
{
    return whole(value, "status") != 0 && Money::isPositive(number(value, "presenter_balance"), Money::Precision::Cents);
}

// Holds a refill by amount to the limits of the card's plan. No value means it may go ahead;
// otherwise the result is the reply to send.
std::optional<QJsonObject> MemberSale::refillTermsRefusal(const QJsonObject &card, double topUp, double gift)
{
    const int kind = card.value(QStringLiteral("type")).toVariant().toInt();
    const bool takesMoney = Money::isPositive(topUp, Money::Precision::Cents);
    // The limits are amounts of money, so cards of uses or days pass, as does a refill that brings
    // nothing.
    if ((kind != 1 && kind != 5) || (!takesMoney && !Money::isPositive(gift, Money::Precision::Cents)))
        return std::nullopt;
    const QJsonObject plan = Database::selectListOne(
        QStringLiteral("select minRechargeAmount,maxGiveAmount from memberCard where id = ")
        + SqlQuote::integer(card.value(QStringLiteral("card_id")).toVariant().toLongLong()));
    // Without a plan row there are no limits to apply.
    if (plan.isEmpty())
        return std::nullopt;
    const double least = plan.value(QStringLiteral("minRechargeAmount")).toVariant().toDouble();
    const double most = plan.value(QStringLiteral("maxGiveAmount")).toVariant().toDouble();
    // A limit of 0 means none. The minimum applies only if money is paid in: with a minimum of
    // 100, a top-up of 50 is refused, but a gift of 20 without a top-up passes.
    if (takesMoney && Money::isPositive(least, Money::Precision::Cents)
        && Money::exceeds(least, topUp, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("充值失败，充值金额不能低于最低续费") + Money::fixed(least)
            + QStringLiteral("元"));
    // The maximum is checked for each gift, including one that comes without a payment.
    if (Money::isPositive(most, Money::Precision::Cents)
        && Money::exceeds(gift, most, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("充值失败，赠送金额不能超过最高续费赠送") + Money::fixed(most)
            + QStringLiteral("元"));
    return std::nullopt;
}

// Refills a card in one of two ways: with "status" 0 by the terms of a plan, otherwise by the
// amounts sent. Both settle base, gift and the sum due, book the lines against it, look for a
// repeat, and only then write the card, order, payments, statement and history. `heldToPlan`
// matters only for money credited by amount.
QJsonObject MemberSale::refill(QJsonObject value, bool heldToPlan)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("充值失败"));
    const bool isFree = whole(value, "is_free") == 1;
    if (isFree) {
        value.remove(QStringLiteral("data"));
        value.remove(QStringLiteral("erase_price"));
    }
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);

    const qint64 cardId = whole(value, "id");
    if (cardId == 0)
        return failed;
    // Kind, member and stored term all come from this row, not from the request.
    const QJsonObject card = Database::selectListOne(cardKindRow(cardId));
    if (card.isEmpty())
        return failed;
    const int kind = static_cast<int>(whole(value, "type"));
    // The rule is the card's own kind: a times card is never credited money.
    if (kind < 1 || kind > 6 || card.value(QStringLiteral("type")).toVariant().toInt() != kind)
        return failed;
    const qint64 userId = card.value(QStringLiteral("user_id")).toVariant().toLongLong();
    const bool byPlan = whole(value, "status") == 0;
    const bool money = kind == 1 || kind == 5;

    // The payment lines "0" to "3": each line of money an amount of a known pay type (a line of
    // money without one would be counted as change and booked as nothing); online money comes
    // only through the payment service's own refill.
    QJsonObject pay = value.value(QStringLiteral("data")).toObject();
    // Counted before any change is taken off; `pay` and `paid` are corrected further down.
    qint64 paidCents = 0;
    if (!tables::payRecord::readPayLines(
            value.value(QStringLiteral("data")), tables::payRecord::LineRules { false, false }, &paidCents))
        return BridgeReply::fail(QStringLiteral("充值失败，支付信息错误"));
    double paid = static_cast<double>(paidCents) / 100;

    // Amounts from the request; a refill by plan replaces both with the plan's own.
    double base = 0;
    double gift = 0;
    if ((value.contains(QStringLiteral("balance")) && !JsonRead::amount(value.value("balance"), &base))
        || (value.contains(QStringLiteral("presenter_balance"))
            && !JsonRead::amount(value.value("presenter_balance"), &gift)))
        return failed;
    // By amount something is credited: a refill of nothing would book the money paid as change
    // and an order and a record of nothing.
    if (!byPlan && !Money::isPositive(base, Money::Precision::Cents)
        && !Money::isPositive(gift, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("充值失败，请输入充值金额"));
    // Points only for a whole base amount: one per "top_up" paid.
    const bool wholeBase = std::floor(base) == base && base != 0;

    // What is due: the plan's price by plan, the amount credited by amount (stored value).
    std::optional<double> due;
    // The plan must be live and of the card's kind, but it need not be the one the card was sold
    // from.
    if (byPlan) {
        const QString planSql = QStringLiteral("select * from memberCard where type = ") + SqlQuote::integer(kind)
            + QStringLiteral(" and is_del = 0 and id = ") + SqlQuote::integer(whole(value, "card_id"));
        const QJsonObject plan = Database::selectListOne(planSql);
        if (plan.isEmpty()) {
            Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("会员卡续费"),
                QStringLiteral("续费失败"));
            return failed;
        }
        // Every kind takes the plan's terms: a card sold below its plan's price (given away, or
        // at a discount) refills at the plan's price, not at its own.
        base = plan.value(QStringLiteral("key")).toDouble();
        gift = plan.value(QStringLiteral("value")).toDouble();
        due = plan.value(QStringLiteral("price")).toDouble();
        // Units are whole, as at the sale.
        if (!money) {
            base = std::trunc(base);
            gift = std::trunc(gift);
        }
    } else if (money) {
        // Money credited by amount is what the recorded lines brought in; a gift comes on top,
        // both within the card's plan.
        if (heldToPlan)
            if (const std::optional<QJsonObject> refused = refillTermsRefusal(card, base, gift))
                return *refused;
        // The gift is not part of what is due: 200 with a gift of 20 needs lines of 200 and
        // credits 220.
        due = base;
    } else if (Money::isPositive(base, Money::Precision::Cents) && paidCents <= 0) {
        // Units by amount have no price to compare with, so `due` stays empty and it is only
        // required that something was paid. A pure gift needs no payment.
        return BridgeReply::fail(QStringLiteral("充值失败，支付信息错误"));
    }
    double change = 0;
    if (due) {
        // Cash above what is due is change; other money above it, or short of it, is refused.
        const tables::payRecord::Due booking = tables::payRecord::bookDue(
            pay, Money::wholeCents(*due, Money::Rounding::Scaled), { "0", "1", "2", "3" });
        if (booking.outcome != tables::payRecord::Due::Booked)
            return BridgeReply::fail(QStringLiteral("充值失败，支付信息错误"));
        // With 200 due and 250 in cash, the change is 50 and `paid` becomes 200, the figure that
        // order, statement and points use from here on.
        change = double(booking.changeCents) / 100.0;
        paid = Money::cents(paid - change, Money::Rounding::Scaled);
        // What the lines book after the change is exactly what is due.
        qint64 booked = 0;
        if (!tables::payRecord::readPayLines(pay, tables::payRecord::LineRules { false, false }, &booked)
            || booked != Money::wholeCents(*due, Money::Rounding::Scaled))
            return BridgeReply::fail(QStringLiteral("充值失败，支付信息错误"));
    }
    // Uses the amount without the change, so handing over a larger note earns no extra points.
    const qint64 points = wholeBase ? MemberSale::pointsFor(paid) : 0;
    QString spokenPay;
    // Read after the booking, so the voice names the amounts kept and not those handed over. Lines
    // without money or without a spoken name are left out.
    for (const char *key : { "0", "1", "2", "3" }) {
        const QJsonObject line = pay.value(QLatin1String(key)).toObject();
        const double amount = JsonRead::moneyOr(line.value(QStringLiteral("money")), 0);
        const qint64 type = JsonRead::integerOr(line.value(QStringLiteral("type")), 0);
        if (!Money::isZero(amount, Money::Precision::Cents) && type != 0
            && !MemberSale::spokenPayName(static_cast<int>(type)).isEmpty())
            spokenPay += MemberSale::spokenPayName(static_cast<int>(type)) + Money::centsText(amount)
                + QStringLiteral("元，");
    }

    // A refill under its own trade number happens once: sent again, it answers as the first did.
    const MemberSale::KeyedRequest keyed { 4, "member_id", cardId, "pay_price", paid, 0, isFree, gift };
    const std::optional<QString> sentNumber = MemberSale::tradeNumberOf(value);
    if (!sentNumber)
        return BridgeReply::fail(JsonRead::numberRefusal());
    // Stands after the booking because the stored order holds the amount without change, and
    // before creditCard because a repeat must not credit the card again.
    if (const std::optional<QJsonObject> repeat = MemberSale::keyedRepeat(
            *sentNumber, keyed, QStringLiteral("充值成功"), QStringLiteral("充值失败"), kRefill))
        return *repeat;

    // Units are cut one by one before adding: 10.5 and 2.5 give 12, not 13.
    const double credited = money ? Money::cents(base + gift, Money::Rounding::Decimal)
                                  : std::trunc(base) + std::trunc(gift);

    const QString id = SqlQuote::integer(cardId);
    // The first write of a refill. If a later step fails, the card is already credited within the
    // transaction, so a failure reply requires the rollback.
    if (!creditCard(card, credited, points, at, kRefill))
        return failed;

    // The sender's number is kept if there is one, so that the check above can find this refill
    // again; 4 is the order type of a refill.
    const QString tradeNo = !sentNumber->isEmpty() ? *sentNumber : Database::createOrderNumber(4);
    // Nothing of a refill is waived: its gift is the refill record's, never the order's erase.
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (update_time,is_free,order_price,type,status,pay_time,payTime,order_time,"
            "pay_price,trade_no,user_id,member_id,admin_name,erase_price) values(")
            + QStringList { SqlQuote::text(now), SqlQuote::integer(isFree ? 1 : 0), SqlQuote::money(paid),
                QStringLiteral("4"), QStringLiteral("1"), SqlQuote::text(now),
                SqlQuote::integer(at.toSecsSinceEpoch()), SqlQuote::text(now), SqlQuote::money(paid),
                SqlQuote::text(tradeNo), SqlQuote::integer(userId), id, SqlQuote::text(g_strOperatorName),
                QStringLiteral("0") }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), kRefill, __LINE__);
    if (!orderId)
        return failed;
    const QString order = SqlQuote::integer(*orderId);

    // The lines belong to the refill order.
    tables::payRecord::Line line;
    line.ownerId = *orderId;
    // Matches the order type 4 written above.
    line.kind = 4;
    line.isPay = true;
    line.userId = userId;
    line.stamp(at);
    if (!tables::payRecord::insertPayLines(pay, line, kRefill, __LINE__))
        return failed;

    // A refill without payment (a lucky-draw prize, a refill given away) still adds its gift to the
    // day's gift and deposit, as the refill record the overview reads holds it.
    if (money
        && !Database::statement(now,
            QStringLiteral("update statement set memberCardRenewPay = memberCardRenewPay+")
                + SqlQuote::money(paid) + QStringLiteral(", memberGiveAmount = memberGiveAmount+")
                + SqlQuote::money(gift) + QStringLiteral(",memberDepositAmount = memberDepositAmount+")
                + SqlQuote::money(credited) + QStringLiteral(" where date = '")
                + at.date().toString(TimeText::kDate) + QStringLiteral("';")))
        return failed;

    // Read again after the credit, so that history row, announcement and display show the balance
    // as it is now stored.
    const double balance = Database::selectValue(
        QStringLiteral("select balance from userMember where id = ") + id, QStringLiteral("balance"))
                               .toDouble();
    // Type 2 marks a refill. Base and gift are kept apart here, while the card received their sum.
    if (!Write::insert(QStringLiteral("insert into memberCardRefillRecord (balance,user_id,member_id,top_up,give,"
                                      "type,time,admin,order_id) values(")
                + QStringList { SqlQuote::money(balance), SqlQuote::integer(userId), id, SqlQuote::money(base),
                      SqlQuote::money(gift), QStringLiteral("2"), SqlQuote::text(now),
                      SqlQuote::text(g_strOperatorName), order }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            QStringLiteral("memberCardRefillRecord"), kRefill, __LINE__))
        return failed;
    // creditCard has already added the points; this row records where they came from and needs the
    // order id for it.
    if (points != 0
        && !Write::insert(QStringLiteral("insert into userMemberIntegral (member_id,integral,type,order_id,time) "
                                         "values(")
                + id + QLatin1Char(',') + SqlQuote::integer(points) + QStringLiteral(",3,") + order + QLatin1Char(',')
                + SqlQuote::text(now) + QStringLiteral(");"),
            QStringLiteral("userMemberIntegral"), kRefill, __LINE__))
        return failed;

    const int memberId = static_cast<int>(userId);
    const int refilled = static_cast<int>(cardId);
    const QString balanceText = SqlQuote::money(balance);
    const QString spoken = QStringLiteral("会员卡续费") + spokenPay + QStringLiteral("余额") + Money::centsText(balance)
        + QStringLiteral("元");
    // Message, voice and the new balance go out only once the refill is stored, so a refill that
    // is rolled back is never announced. The values are copies, since the function has ended by
    // then.
    TransactionScope::afterCommit([=] {
        Construct::sendMemberCardMessage(2, memberId, refilled, paid, base, gift);
        if (g_nPayVoice != 0)
            TTsMessageClass::instance()->speak(spoken);
        Database::memberBalanceChanged(refilled, 0, balanceText, 0);
    });
    const QString who = Database::selectListName(QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId));
    // The log separates a refill by plan, "续费", from one by amount, "赠费".
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"),
        byPlan ? QStringLiteral("会员卡续费") : QStringLiteral("会员卡赠费"),
        QStringLiteral("为会员:") + who + (byPlan ? QStringLiteral("续费") : QStringLiteral("赠费"))
            + Money::centsText(credited) + QStringLiteral("成功"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("充值成功"));
    // The key is present only if there is change to hand back; a reader should take its absence as
    // none.
    if (change > 0)
        reply.insert(QStringLiteral("change"), Money::fixed(change));
    return reply;
}
