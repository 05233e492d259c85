/*
 * Keeps the points of member cards: reads and changes the venue's rates, spends points in an
 * exchange, takes an exchange back, and gives, deducts or reverses points by hand. A writing
 * operation reads the request's numbers, checks them against the stored rows, and returns a
 * refusal at the first step that fails. Exchanges for balance are priced by g_jsonIntegralSetting,
 * which changeSetting refreshes after its commit. The record rows link the operations: takeBack
 * works from the row exchange stored, and a gift's reversal works from the order and journal rows
 * donate left.
 */
#include "billing/points/MemberPoints.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCardMgr.h"
#include "billing/stock/StockDeduction.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace {

// These names are passed to the database helpers as the calling function, so a statement can be
// traced to its operation.
const char *const kSetting = "MemberCard::upIntegral";
const char *const kExchange = "MemberCard::integralExchange";
const char *const kReturn = "MemberCard::integralReturn";
const char *const kDonate = "MemberCard::donateIntegral";

// The rate columns of table `integral`, in the order g_jsonIntegralSetting lists them.
const char *const kRates[]
    = { "top_up", "table_billing", "commodity", "rent_out", "play_with", "exchange", "serve" };

// Every number of these requests is a whole number; anything else (a text, a fraction, nothing)
// reads as 0.
qint64 whole(const QJsonObject &value, const char *key)
{
    // A missing key and a sent 0 look the same to the caller, so callers refuse values below 1
    // wherever 0 has no meaning.
    qint64 out = 0;
    return JsonRead::sentAsInteger(value.value(QLatin1String(key)), &out) ? out : 0;
}

QString nowText()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// a × b, or nothing when it does not fit.
std::optional<qint64> times(qint64 a, qint64 b)
{
    qint64 out = 0;
    // The GCC and Clang builtin returns true when the product does not fit in 64 bits; a wrapped
    // product could come out small and make a huge exchange look cheap.
    if (__builtin_mul_overflow(a, b, &out))
        return std::nullopt;
    return out;
}

// The text of a setting row as the operation log keeps it ("修改积分规则前 …" / "修改积分规则后 …").
QString settingText(const QSqlRecord &row, bool after)
{
    const auto rate = [&row](const char *column) {
        return QString::number(row.value(QLatin1String(column)).toLongLong());
    };
    // The sentence is put together by hand and does not follow kRates, so a new rate column has to
    // be added here too or its changes will not show in the operation log.
    return (after ? QStringLiteral("修改积分规则后 会员充值 ") : QStringLiteral("修改积分规则前 会员充值 "))
        + rate("top_up") + QStringLiteral(" 元赠送1点积分 兑换1元所需 ") + rate("exchange")
        + QStringLiteral(" 积分 商品消费 ") + rate("commodity") + QStringLiteral(" 元赠送1点积分 陪打消费 ")
        + rate("play_with") + QStringLiteral(" 元赠送1点积分 出租消费 ") + rate("rent_out")
        + QStringLiteral(" 元赠送1点积分 桌台消费 ") + rate("table_billing")
        + QStringLiteral(" 元赠送1点积分 服务费消费  ") + rate("serve") + QStringLiteral(" 元赠送1点积分 ");
}

std::optional<QSqlRecord> settingRow()
{
    return firstRow(QStringLiteral("select * from integral order by id limit 1"), {}, kSetting);
}

// The card's row, active or not; nothing when there is no such card.
std::optional<QSqlRecord> cardRow(qint64 memberId, const char *function)
{
    return firstRow(QStringLiteral("select * from userMember where id = ?"), { memberId }, function);
}

// A guarded statement that must change exactly one row.
bool changesOne(const QString &sql, const char *function, int line)
{
    // No count and a count other than 1 both answer false. A condition in the where clause that no
    // longer holds therefore stops the caller just as a failed statement does.
    const std::optional<int> changed = Write::runCounted(sql, Mirror::Update, function, line);
    return changed && *changed == 1;
}

} // namespace

QJsonObject MemberPoints::setting()
{
    QJsonObject rows = Database::selectList(QStringLiteral("select * from integral"));
    // A failed read comes back with a "message" key instead of rows; it is answered as a success
    // with an empty list.
    if (rows.contains(QLatin1String("message")))
        rows = {};
    return BridgeReply::ok(QStringLiteral("查询成功"), rows);
}

QJsonObject MemberPoints::changeSetting(const QJsonObject &value)
{
    qDebug().noquote() << kSetting << QJsonDocument(value).toJson(QJsonDocument::Compact);
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    const qint64 id = whole(value, "id");
    // Only the rates may change, each a whole number from 0; any other key of the request (a
    // terminal's "server" …) is not a rate and is left out.
    QJsonObject changes { { QStringLiteral("id"), double(id) } };
    for (const char *column : kRates) {
        if (!value.contains(QLatin1String(column)))
            continue;
        // The rate is parsed here and not through whole(), which would turn a mistyped text into
        // 0. Since 0 is a rate that may be stored, the mistake would pass unnoticed.
        qint64 rate = 0;
        if (!JsonRead::sentAsInteger(value.value(QLatin1String(column)), &rate) || rate < 0)
            return failed;
        changes.insert(QLatin1String(column), double(rate));
    }
    // The object holds "id" from the start, so fewer than two entries means no rate was sent: a
    // request with only "id" and "server" ends here.
    if (id < 1 || changes.size() < 2)
        return failed;

    // Read ahead of the update, because the operation log shows the old rates next to the new
    // ones. When this read finds nothing the change still goes on, and the old half of the log
    // text stays empty.
    const std::optional<QSqlRecord> before = settingRow();
    const QString sql = Database::buildUpdateSql(QStringLiteral("integral"), changes);
    qDebug().noquote() << sql;
    // A change that reached no row is not stored: the cashier is told, not shown success.
    if (sql.isEmpty() || !changesOne(sql, kSetting, __LINE__))
        return failed;

    // The row is read again so that the rates handed on are the stored ones, including the columns
    // this request did not send.
    const std::optional<QSqlRecord> after = settingRow();
    if (!after)
        return failed;
    QJsonObject rates;
    for (const char *column : kRates)
        rates.insert(QLatin1String(column), after->value(QLatin1String(column)).toInt());
    // The earners read the new rates only once they are stored.
    TransactionScope::afterCommit([rates] {
        // The rates are captured by value because the callback may run after this function has
        // returned. Keys are inserted one at a time, which leaves any other key of the global as
        // it was.
        for (auto it = rates.begin(); it != rates.end(); ++it)
            g_jsonIntegralSetting.insert(it.key(), it.value());
    });
    // The new rates come first in the log text, then the line of underscores, then the old rates.
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), QStringLiteral("修改积分规则"),
        settingText(*after, true) + QStringLiteral("_________")
            + (before ? settingText(*before, false) : QString()));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

// Cost, points held, the cost shown to the cashier and the area's stock are checked before the
// first write. The writes then go in the order card, goods count, exchange row, batches; the
// batches come last because their deduction is booked under the id of the exchange row.
QJsonObject MemberPoints::exchange(const QJsonObject &value)
{
    QLOG_INFO() << "MemberCard::integralExchange start";
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("参数错误，兑换失败"));
    const QJsonObject tooFew = BridgeReply::fail(QStringLiteral("积分不足，兑换失败"));
    const QString now = nowText();
    const int type = static_cast<int>(whole(value, "type"));
    const qint64 memberId = whole(value, "member_id");
    const QString name = value.value(QStringLiteral("name")).toString();
    if (type < 1 || type > 3 || memberId < 1)
        return failed;

    // Only an active card's points can be spent.
    const std::optional<QSqlRecord> card = cardRow(memberId, kExchange);
    // A missing or inactive card counts as holding 0 points. Each type yields a cost of at least
    // 1, so such a card is refused below as having too few points.
    const qint64 held = card && card->value(QStringLiteral("status")).toLongLong() == 1
        ? card->value(QStringLiteral("integral")).toLongLong()
        : 0;

    // The points the exchange costs, from the venue's rate or the goods' own price in points.
    qint64 price = 0;
    qint64 units = 0;
    qint64 commodityId = 0;
    qint64 areaId = 0;
    std::optional<qint64> cost;
    switch (type) {
    case 1: {
        // The price is in whole yuan and the rate is the points for one yuan: 5 yuan at a rate of
        // 100 cost 500 points. A rate of 0, or one not loaded, refuses the exchange. A product
        // that overflows leaves the cost empty, which is refused after the switch.
        price = whole(value, "price");
        const qint64 rate = g_jsonIntegralSetting.value(QStringLiteral("exchange")).toVariant().toLongLong();
        if (price < 1 || rate < 1)
            return failed;
        cost = times(price, rate);
        break;
    }
    case 2: {
        units = whole(value, "number");
        commodityId = whole(value, "commodity_id");
        areaId = whole(value, "area_id");
        const std::optional<QSqlRecord> goods
            = firstRow(QStringLiteral("select exchange_integral from commodity where id = ?"),
                { commodityId }, kExchange);
        if (units < 1 || !goods)
            return failed;
        // The points for one unit come from the goods row and not from the request: 3 units at 200
        // cost 600. Goods without a price in points get their own message, since they would
        // otherwise be handed out for nothing.
        const qint64 perUnit = goods->value(0).toLongLong();
        if (perUnit <= 0) {
            QLOG_INFO() << "integralExchange comm_integral ==0 error";
            return BridgeReply::fail(QStringLiteral("商品设置兑换的积分为0，兑换失败"));
        }
        cost = times(units, perUnit);
        break;
    }
    case 3:
        // No rate applies to a named item, so the request's own points are the cost and must be at
        // least 1. The number may be 0 here, because nothing leaves the stock and it is only noted
        // in the exchange row.
        units = whole(value, "number");
        cost = whole(value, "integral");
        if (*cost < 1 || units < 0)
            return failed;
        break;
    }
    // The page shows the cost before the cashier confirms; a page that worked out another one
    // (rates changed since) must not have the card charged what was not shown.
    if (!cost
        || (type != 3 && value.contains(QStringLiteral("integral")) && whole(value, "integral") != *cost))
        return failed;
    if (held < *cost) {
        QLOG_INFO() << "integralExchange user_integral < number  积分不足，兑换失败 error" << type << *cost;
        return tooFew;
    }
    // Units sold to open bills of the area stay there, as for a transfer: their settlement takes
    // them from that area's batches.
    if (type == 2) {
        // Without a stock reading the exchange is refused, as there is no telling whether the
        // goods are there.
        const auto stock = tables::commodityInventoryRecord::counts(commodityId, areaId, kExchange, __LINE__);
        if (!stock)
            return failed;
        // The reply names the gap: 8 units asked with 6 available report a shortfall of 2. The
        // text built from the units on unpaid bills of the area follows it.
        if (stock->available() < units) {
            StockDeduction::Outcome shortOf;
            shortOf.shortfalls << StockDeduction::Shortfall { commodityId, areaId,
                units - stock->available() };
            // The goods' stored name is used for the message; the name sent by the request only
            // stands in when this read finds nothing.
            const std::optional<QSqlRecord> goods = firstRow(
                QStringLiteral("select name from commodity where id = ?"), { commodityId }, kExchange);
            return BridgeReply::fail(StockDeduction::shortfallMessage(shortOf)
                + StockDeduction::heldText(goods ? goods->value(0).toString() : name, stock->unpaidArea));
        }
    }

    const QString member = SqlQuote::integer(memberId);
    const QString points = SqlQuote::integer(*cost);
    QString message = QString::number(*cost) + QStringLiteral("积分兑换");
    if (type == 1) {
        // The new points and balance come back as texts that go straight into the update below.
        // The cost is passed negative because points leave the card while money is added; the 0
        // selects the crediting direction, where takeBack passes 1.
        const QJsonObject after = Database::calculateMemberBalance(
            member, SqlQuote::money(double(price)), int(-*cost), 0, QString());
        if (after.isEmpty())
            return failed;
        message += QString::number(price) + QStringLiteral("元，充值到会员卡中。");
        // Both columns are set by one statement, so the points cannot leave without the credit
        // arriving. The status and points in the where clause are tested again at the moment of
        // writing.
        if (!changesOne(QStringLiteral("update userMember set integral = ")
                    + after.value(QStringLiteral("integral")).toString() + QStringLiteral(",balance = ")
                    + after.value(QStringLiteral("balance")).toString() + QStringLiteral(" where id = ")
                    + member + QStringLiteral(" and status = 1 and integral >= ") + points,
                kExchange, __LINE__))
            return failed;
    } else {
        message += type == 2 ? name + QStringLiteral("，数量：") + QString::number(units) : name;
        // The points were read some steps earlier, so the where clause checks them again: if a
        // card held 500 and they were spent in the meantime, an exchange for 500 matches no row
        // and is refused.
        if (!changesOne(QStringLiteral("update userMember set integral = integral-") + points
                    + QStringLiteral(" where id = ") + member
                    + QStringLiteral(" and status = 1 and integral >= ") + points,
                kExchange, __LINE__))
            return failed;
    }
    // The count on the goods row and the batches of the area are two separate records of the same
    // stock. Both have to go down by the units, this one here and the batches at the end.
    if (type == 2
        && !Write::run(QStringLiteral("update commodity set repertory = repertory-")
                + SqlQuote::integer(units) + QStringLiteral(" where id = ") + SqlQuote::integer(commodityId),
            Mirror::Update, kExchange, __LINE__))
        return failed;

    // The two lists run in parallel: a column added to one needs its value at the same position in
    // the other. The "number" column holds yuan for type 1 and units for the other types, and
    // takeBack reads it that way.
    QStringList columns { "time", "status", "member_id", "type", "message", "subtract_integral", "number",
        "admin_name" };
    QStringList values { SqlQuote::text(now), QStringLiteral("1"), member, SqlQuote::integer(type),
        SqlQuote::text(message), points, SqlQuote::integer(type == 1 ? price : units),
        SqlQuote::text(g_strOperatorName) };
    if (type == 2) {
        columns << QStringLiteral("commodity_id") << QStringLiteral("area_id");
        values << SqlQuote::integer(commodityId) << SqlQuote::integer(areaId);
    }
    const std::optional<qint64> rowId = Write::insert(QStringLiteral("insert into integralExchangeRecord (")
            + columns.join(QLatin1Char(',')) + QStringLiteral(") values (") + values.join(QLatin1Char(','))
            + QLatin1Char(')'),
        QStringLiteral("integralExchangeRecord"), kExchange, __LINE__);
    if (!rowId)
        return failed;

    if (type == 2) {
        // The goods leave the area's batches as a sale's do, at no price: their cost is booked
        // against the exchange row.
        QLOG_INFO() << "integralExchange commodityInventoryRecordSurplus  startime";
        const QJsonObject items { { QStringLiteral("0"),
            QJsonObject { { QStringLiteral("commodity_id"), double(commodityId) },
                { QStringLiteral("number"), double(units) }, { QStringLiteral("area_id"), double(areaId) },
                { QStringLiteral("buy_unit_price"), 0 } } } };
        // The id of the new exchange row goes in as the order, with kExchange naming the kind;
        // takeBack hands the same pair to restoreOrder to find these batches again.
        const StockDeduction::Outcome outcome
            = StockDeduction::commodityInventoryRecordSurplus(items, int(*rowId), StockDeduction::kExchange, 1, 0);
        // The batches can still come up short here, after the card has been charged. The refusal
        // matters: it is what makes the caller roll back the points, the count and the exchange
        // row.
        if (!outcome.ok())
            return outcome.shortfalls.isEmpty()
                ? failed
                : BridgeReply::fail(StockDeduction::shortfallMessage(outcome));
    }
    QLOG_INFO() << "MemberCard::integralExchange endtime " << now;
    return BridgeReply::ok(QStringLiteral("兑换成功"));
}

// The request supplies only the row's id; the card, points, goods and number come from the stored
// exchange. What goes back is therefore what was taken, even if the rates or the goods' price have
// changed since.
QJsonObject MemberPoints::takeBack(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("参数错误，取消兑换失败"));
    const qint64 id = whole(value, "id");
    const std::optional<QSqlRecord> row
        = firstRow(QStringLiteral("select * from integralExchangeRecord where id = ?"), { id }, kReturn);
    if (!row)
        return failed;
    const int type = row->value(QStringLiteral("type")).toInt();
    const qint64 memberId = row->value(QStringLiteral("member_id")).toLongLong();
    const qint64 points = row->value(QStringLiteral("subtract_integral")).toLongLong();
    const qint64 commodityId = row->value(QStringLiteral("commodity_id")).toLongLong();
    const double number = row->value(QStringLiteral("number")).toDouble();
    // A return row has no type; an exchange already taken back is status 0.
    if (type < 1 || type > 3)
        return failed;
    if (row->value(QStringLiteral("status")).toInt() != 1)
        return BridgeReply::fail(QStringLiteral("该兑换已取消，不能重复取消"));

    // Marked first, under its status: a second return of the same row changes nothing here.
    if (!changesOne(QStringLiteral("update integralExchangeRecord set status = 0 where id = ")
                + SqlQuote::integer(id) + QStringLiteral(" and status = 1"),
            kReturn, __LINE__))
        return BridgeReply::fail(QStringLiteral("参数错误，取消兑换失败1"));

    const QString member = SqlQuote::integer(memberId);
    QString message;
    if (type == 1) {
        // The credited yuan come off the balance; once they are spent the exchange cannot be
        // taken back, or the points would return for money already used.
        const std::optional<QSqlRecord> card = cardRow(memberId, kReturn);
        if (!card)
            return failed;
        // The comparison is made in cents, so a floating remainder on the balance does not refuse
        // a card that holds exactly the credited amount.
        if (Money::exceeds(
                number, card->value(QStringLiteral("balance")).toDouble(), Money::Precision::Cents))
            return BridgeReply::fail(QStringLiteral("会员卡余额不足，取消兑换失败"));
        // The reverse of the call in exchange: for 5 yuan bought with 500 points, 5 comes off the
        // balance and 500 points are added.
        const QJsonObject after
            = Database::calculateMemberBalance(member, SqlQuote::money(number), int(points), 1, QString());
        if (after.isEmpty())
            return failed;
        if (!changesOne(QStringLiteral("update userMember set integral = ")
                    + after.value(QStringLiteral("integral")).toString() + QStringLiteral(",balance =")
                    + after.value(QStringLiteral("balance")).toString() + QStringLiteral(" where id = ")
                    + member,
                kReturn, __LINE__))
            return failed;
        message = QStringLiteral("取消积分兑换，扣除会员卡余额") + Money::centsText(number)
            + QStringLiteral("元，增加") + QString::number(points) + QStringLiteral("积分。");
    } else {
        // Unlike the update in exchange, this one asks for no status, so a card that has become
        // inactive since still gets its points back.
        if (!changesOne(QStringLiteral("update userMember set integral = integral+")
                    + SqlQuote::integer(points) + QStringLiteral(" where id = ") + member,
                kReturn, __LINE__))
            return failed;
        // The goods come back to the count and to the batches they left, and the exchange no
        // longer books their cost.
        if (type == 2
            && (!Write::run(QStringLiteral("update commodity set repertory = repertory+")
                        + SqlQuote::integer(qint64(number)) + QStringLiteral(" where id = ")
                        + SqlQuote::integer(commodityId),
                    Mirror::Update, kReturn, __LINE__)
                || !StockDeduction::restoreOrder(id, StockDeduction::kExchange)))
            return failed;
        message = QStringLiteral("取消积分兑换，增加") + QString::number(points) + QStringLiteral("积分。");
    }

    // The return row leaves "type" out, which makes takeBack refuse it if its own id is sent, and
    // its status 0 keeps it out of the sums of points spent. Its "number" holds the id of the
    // exchange taken back: returning row 42 stores 42.
    if (!Write::insert(
            QStringLiteral("insert into integralExchangeRecord "
                           "(time,member_id,message,subtract_integral,number,status,admin_name) values (")
                + QStringList { SqlQuote::text(nowText()), member, SqlQuote::text(message),
                    SqlQuote::integer(points), SqlQuote::integer(id), QStringLiteral("0"),
                    SqlQuote::text(g_strOperatorName) }
                      .join(QLatin1Char(','))
                + QLatin1Char(')'),
            QStringLiteral("integralExchangeRecord"), kReturn, __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("取消兑换成功"));
}

QJsonObject MemberPoints::donate(const QJsonObject &value)
{
    qDebug().noquote() << kDonate << QJsonDocument(value).toJson(QJsonDocument::Compact);
    // The clock is read once, so the order and the journal row of one gift carry the same time.
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);

    // The presence of "order_id" alone chooses the reversal; "id" and "integral" are not read on
    // that path.
    if (value.contains(QStringLiteral("order_id"))) {
        const QJsonObject failed = BridgeReply::fail(QStringLiteral("反结账失败"));
        const qint64 orderId = whole(value, "order_id");
        // Only a gift order still standing is reversed, and only once.
        const std::optional<QSqlRecord> order
            = firstRow(QStringLiteral("select type,status from orders where id = ?"), { orderId }, kDonate);
        // The order must be of type 7, the type the gift path below writes, and have status 1. A
        // reversed order has status 5 and is refused.
        if (!order || order->value(0).toInt() != 7 || order->value(1).toInt() != 1)
            return BridgeReply::fail(QStringLiteral("该订单不可反结账"));
        const std::optional<QSqlRecord> gift = firstRow(
            QStringLiteral(
                "select member_id,integral from userMemberIntegral where order_id = ? order by id limit 1"),
            { orderId }, kDonate);
        const qint64 memberId = gift ? gift->value(0).toLongLong() : 0;
        const qint64 points = gift ? gift->value(1).toLongLong() : 0;
        const std::optional<QSqlRecord> card = cardRow(memberId, kDonate);
        // The points carry their sign. Reversing a gift of 50 needs 50 still on the card, while
        // reversing a deduction of 50 stored as -50 adds points.
        if (!card || card->value(QStringLiteral("integral")).toLongLong() < points)
            return BridgeReply::fail(QStringLiteral("积分不足，反结失败"));
        // The order is marked first, under its status, and the chain stops at the first step that
        // fails. The space after "integral-" is needed: reversing a deduction gives "integral-
        // -50", where two minus signs side by side would start an SQL comment.
        if (!changesOne(QStringLiteral("update orders set status = 5 where id = ")
                    + SqlQuote::integer(orderId) + QStringLiteral(" and status = 1"),
                kDonate, __LINE__)
            || !changesOne(QStringLiteral("update userMember set integral = integral- ")
                    + SqlQuote::integer(points) + QStringLiteral(" where id = ")
                    + SqlQuote::integer(memberId),
                kDonate, __LINE__)
            || !MemberCardMgr::journalPoints(memberId, -points, 7, orderId, now, kDonate, __LINE__))
            return failed;
        return BridgeReply::ok(QStringLiteral("反结账成功"));
    }

    const qint64 memberId = whole(value, "id");
    const qint64 points = whole(value, "integral");
    // The sign of the points decides the wording of the refusal here and of the success reply at
    // the end.
    const QJsonObject failed
        = BridgeReply::fail(points < 0 ? QStringLiteral("扣除失败") : QStringLiteral("赠送失败"));
    const std::optional<QSqlRecord> card = cardRow(memberId, kDonate);
    if (!card)
        return BridgeReply::fail(QStringLiteral("未查询到会员卡信息"));
    qint64 after = 0;
    // The sum serves only as a check: a card with 30 points and a deduction of 50 gives -20 and is
    // refused. The update below adds to the stored value and does not write this one.
    if (__builtin_add_overflow(card->value(QStringLiteral("integral")).toLongLong(), points, &after))
        return failed;
    if (after < 0)
        return BridgeReply::fail(QStringLiteral("积分不足，无法扣减"));

    // Type 7 and status 1 are what the reversal looks for later. The payment time is stored twice,
    // as text and as seconds since the epoch, both from the same clock reading.
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral(
            "insert into orders (remark,update_time,pay_time,order_time,type,status,payTime,trade_no,"
            "admin_name,member_id,user_id) values (")
            + QStringList { SqlQuote::text(value.value(QStringLiteral("remark")).toString()),
                SqlQuote::text(now), SqlQuote::text(now), SqlQuote::text(now), QStringLiteral("7"),
                QStringLiteral("1"), SqlQuote::integer(at.toSecsSinceEpoch()),
                SqlQuote::text(Database::createOrderNumber(7)), SqlQuote::text(g_strOperatorName),
                SqlQuote::integer(memberId),
                SqlQuote::integer(card->value(QStringLiteral("user_id")).toLongLong()) }
                  .join(QLatin1Char(','))
            + QLatin1Char(')'),
        QStringLiteral("orders"), kDonate, __LINE__);
    // The journal row carries the order's id and the signed points; the reversal finds the card
    // and the amount through it, so a gift without its journal row must fail as a whole.
    if (!orderId
        || !changesOne(QStringLiteral("update userMember set integral = integral+ ")
                + SqlQuote::integer(points) + QStringLiteral(" where id = ") + SqlQuote::integer(memberId),
            kDonate, __LINE__)
        || !MemberCardMgr::journalPoints(memberId, points, 7, *orderId, now, kDonate, __LINE__))
        return failed;
    return BridgeReply::ok(points < 0 ? QStringLiteral("扣除成功") : QStringLiteral("赠送成功"));
}
