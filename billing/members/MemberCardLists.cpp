/*
 * Builds the JSON replies for three member-card histories using reads alone. Each method reads its
 * main rows, collects their ids, fetches the related rows with one in (...) query per kind and
 * attaches them by key, so the number of queries does not grow with the number of rows. The two
 * span methods also put sums computed in SQL beside one page of rows. In refillList a single SQL
 * text is extended step by step and reused for sums, count and page, so the order of its steps
 * decides what each figure covers.
 */
#include "billing/members/MemberCardLists.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QStringList>

namespace {

const char *const kRecharge = "MemberCard::rechargeRecord";
const char *const kReturns = "MemberCard::returnMemberList";
const char *const kRefills = "MemberCard::refillRecord";

// A whole number as the page and the terminals send it; anything else reads as 0.
qint64 whole(const QJsonObject &value, const char *key)
{
    return JsonRead::sentAsIntegerOr(value.value(QLatin1String(key)), 0);
}

// Both ends are included. The column goes into the SQL as it is, so it has to be a name fixed in
// the code, while the two times are quoted.
QString between(const QString &column, const QString &start, const QString &end)
{
    return column + QStringLiteral(" between ") + SqlQuote::text(start) + QStringLiteral(" and ")
        + SqlQuote::text(end);
}

// A sum of the reply: two decimals, as every amount the page shows.
QString sumText(const QString &sql)
{
    // The queries passed here name their sum "price".
    return Money::fixed(Database::selectPrice(sql));
}

// The groups of a set read, or an empty set for a key without rows.
QJsonObject groupOf(const QHash<qint64, QJsonObject> &groups, qint64 key)
{
    return groups.value(key);
}

// Ids 7 and 9 give "7,9". No ids give "0", which keeps in (...) a well-formed list; whatever it
// might match is never attached, as there is then no row to attach it to.
QString idList(const QList<qint64> &ids)
{
    QStringList out;
    for (qint64 id : ids)
        out << SqlQuote::integer(id);
    return out.isEmpty() ? QStringLiteral("0") : out.join(QLatin1Char(','));
}

} // namespace

// A missing or unreadable user_id becomes 0 and is queried as such. The cards are walked twice:
// once to collect the ids that all four history queries share, once to hang each card's groups on
// it.
QJsonObject MemberCardLists::rechargeRecord(const QJsonObject &value)
{
    QJsonObject cards = Database::selectList(QStringLiteral("select * from userMember where status = 1 and user_id = ")
        + SqlQuote::integer(whole(value, "user_id")) + QStringLiteral(" ORDER BY buy_time DESC"));
    QList<qint64> ids;
    for (auto it = cards.begin(); it != cards.end(); ++it)
        if (it.value().isObject())
            ids << RowSet::integer(it.value().toObject(), "id");
    const QString in = idList(ids);

    // The four histories of all the cards, each read once.
    const QHash<qint64, QJsonObject> payments = RowSet::grouped(
        QStringLiteral("select * from payRecord where type = 3 and billing_record_id in (") + in
            + QStringLiteral(") order by id"),
        QStringLiteral("billing_record_id"), kRecharge);
    // The use row's own columns come first, so "member_id" names the card; where both tables
    // have a column the billing record's value stands.
    const QHash<qint64, QJsonObject> uses = RowSet::grouped(
        QStringLiteral("select * from memberCardUseRecord JOIN billingRecord ON billingRecord.id = "
                       "memberCardUseRecord.billing_id where memberCardUseRecord.is_our = 1 and "
                       "memberCardUseRecord.member_id in (")
            + in + QStringLiteral(") order by memberCardUseRecord.id"),
        QStringLiteral("member_id"), kRecharge);
    // Only exchanges with origin_stadium 0 are taken.
    const QHash<qint64, QJsonObject> exchanges = RowSet::grouped(
        QStringLiteral("select * from integralExchangeRecord where origin_stadium = 0 and member_id in (") + in
            + QStringLiteral(") order by id"),
        QStringLiteral("member_id"), kRecharge);
    // This group is built by hand because the card id is in orders, not in userBuyRecord. The
    // query carries it along as card_of_order, and rows are appended in query order, so each
    // card's purchases run from the newest order down and by id within one order.
    QHash<qint64, QJsonObject> purchases;
    const QString buySql = QStringLiteral("select orders.member_id as card_of_order, userBuyRecord.* from orders join "
                                          "userBuyRecord on userBuyRecord.order_id = orders.id where "
                                          "userBuyRecord.is_refund = 0 and orders.member_id in (")
        + in + QStringLiteral(") ORDER BY orders.order_time DESC, userBuyRecord.id");
    Database::forEachRow(buySql, [&purchases](QSqlQuery &query) {
        QJsonObject row = RowSet::row(query, query.record());
        const qint64 card = RowSet::integer(row, "card_of_order");
        // The helper column has done its work once the card is known; removing it leaves the row
        // with userBuyRecord's own columns.
        row.remove(QStringLiteral("card_of_order"));
        // The first purchase of a card creates its group here.
        RowSet::append(purchases[card], row);
    });

    for (auto it = cards.begin(); it != cards.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject card = it.value().toObject();
        const qint64 id = RowSet::integer(card, "id");
        // A card without history still gets all four keys, each holding an empty object.
        card.insert(QStringLiteral("rechargeRecord"), groupOf(payments, id));
        card.insert(QStringLiteral("useRecord"), groupOf(uses, id));
        card.insert(QStringLiteral("integralExchangeRecord"), groupOf(exchanges, id));
        card.insert(QStringLiteral("userBuyRecord"), groupOf(purchases, id));
        // The card was edited as a copy, so without this assignment the four keys would be lost.
        it.value() = card;
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), cards);
    qDebug() << kRecharge << "cards" << cards.size();
    return reply;
}

// The refund and card-kind sums cover the whole span; membercardType and the page narrow only the
// rows under "data".
QJsonObject MemberCardLists::returnList(const QJsonObject &value, const QString &start, const QString &end)
{
    const QString span = between(QStringLiteral("memberReturn.time"), start, end);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));

    // What the refund lines paid back, per pay type: each line once, at its own amount.
    static const char *const kPayKeys[] = { "wx", "ali", "cash", "unionpay" };
    // The position in kPayKeys is the pay_type less one: 1 is wx, 2 ali, 3 cash, 4 unionpay, so
    // reordering the array would mislabel the sums. The join needs type = 5 because
    // billing_record_id holds different ids by type (a card for 3, an order for 4 and 9, a return
    // for 5), and equal numbers would otherwise mix.
    for (int type = 1; type <= 4; ++type)
        reply.insert(QLatin1String(kPayKeys[type - 1]),
            sumText(QStringLiteral("select sum(payRecord.money) as price from memberReturn join payRecord on "
                                   "payRecord.billing_record_id = memberReturn.id and payRecord.type = 5 where ")
                + span + QStringLiteral(" and payRecord.pay_type = ") + QString::number(type)));
    // What was taken, per card kind in its unit.
    const QList<QPair<const char *, const char *>> kinds { { "balance", "(1,5)" }, { "times", "(2)" },
        { "hour", "(3)" }, { "day", "(4,6)" } };
    // Types 1 and 5 are added up under "balance", and 4 and 6 under "day".
    for (const auto &kind : kinds)
        reply.insert(QLatin1String(kind.first),
            sumText(QStringLiteral("select sum(balance) as price from memberReturn where type in ")
                + QLatin1String(kind.second) + QStringLiteral(" and ") + span));

    // The page of the returns of one card kind when asked: filtered before it is paged.
    QJsonObject filter;
    // An absent or unreadable kind reads as 0 and adds no filter, so returns of every kind are
    // listed.
    const qint64 kind = whole(value, "membercardType");
    if (kind != 0)
        filter.insert(QStringLiteral("type"), double(kind));
    // The result carries the page's SQL, which is run next, and the total that goes into the reply
    // at the end.
    const QJsonObject page = Database::selectPage(QStringLiteral("memberReturn"), filter,
        QJsonObject { { "column", "id" }, { "type", "desc" } }, value.value(QStringLiteral("page")).toObject(),
        QJsonObject { { "column", "time" }, { "start_time", start }, { "end_time", end } });
    QJsonObject rows = Database::selectList(page.value(QStringLiteral("sql")).toString());

    // Return ids lead to the refund lines and user ids to the members. A user with several returns
    // repeats in the list, which does not change what in (...) matches.
    QList<qint64> returns;
    QList<qint64> users;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        returns << RowSet::integer(it.value().toObject(), "id");
        users << RowSet::integer(it.value().toObject(), "user_id");
    }
    const QHash<qint64, QJsonObject> lines = RowSet::grouped(
        QStringLiteral("select * from payRecord where type = 5 and billing_record_id in (") + idList(returns)
            + QStringLiteral(") order by id"),
        QStringLiteral("billing_record_id"), kReturns);
    const QHash<qint64, QJsonObject> members = RowSet::grouped(
        QStringLiteral("select * from user where id in (") + idList(users) + QStringLiteral(")"),
        QStringLiteral("id"), kReturns);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        // The password is taken out before the member row enters the reply, so keep this call if
        // the lookup changes.
        const QJsonObject member = RowSet::withoutPassword(groupOf(members, RowSet::integer(row, "user_id")));
        // Groups number their rows from "0", and grouping by the user's id leaves one row to take.
        // A return whose user is not found gets an empty object.
        row.insert(QStringLiteral("user"), member.value(QStringLiteral("0")).toObject());
        row.insert(QStringLiteral("pay"), groupOf(lines, RowSet::integer(row, "id")));
        it.value() = row;
    }
    reply.insert(QStringLiteral("data"), rows);
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")).toInt());
    reply.insert(QStringLiteral("sqlStartTime"), start);
    reply.insert(QStringLiteral("sqlEndTime"), end);
    qDebug() << kReturns << "rows" << rows.size() << "total" << reply.value(QStringLiteral("total"));
    return reply;
}

// The list starts from the span and record kind, then gains the card kind and the operator; sums
// and price are read at that point, and only afterwards is it cut to records not below zero for
// count and page. Its joins are inner, so a record without its card, user or level is in none of
// these. Price picks payments with in (...), so a payment counts once even if several records name
// the same card or order.
QJsonObject MemberCardLists::refillList(const QJsonObject &value, const QString &start, const QString &end)
{
    const qint64 kind = whole(value, "cardType");
    const QString span = between(QStringLiteral("memberCardRefillRecord.time"), start, end);
    // This condition is added even for 0, so a request without cardType asks for records of type 0
    // and not for both kinds.
    const QString recordKind = QStringLiteral(" and memberCardRefillRecord.type = ") + SqlQuote::integer(kind);
    const QString name = value.value(QStringLiteral("name")).toString();
    const QString byOperator
        = name.isEmpty() ? QString() : QStringLiteral(" and memberCardRefillRecord.admin = ") + SqlQuote::text(name);

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));
    // The operators are read without the name and card-kind filters, so choosing one operator
    // still returns the others of the span.
    reply.insert(QStringLiteral("admin"),
        Database::selectList(QStringLiteral("select admin from memberCardRefillRecord join userMember on userMember.id = "
                                            "memberCardRefillRecord.member_id where userMember.status = 1 and ")
            + span + recordKind + QStringLiteral(" group by memberCardRefillRecord.admin;")));

    // The records of the span, of the card kind and the operator asked for.
    QString list = QStringLiteral(
                       "select userMember.type as card_type,userMemberLevel.name as levelName,memberCardRefillRecord.*,"
                       "user.name as userName,user.tel,userMember.remark,userMember.balance,userMember.name from "
                       "memberCardRefillRecord join userMember on userMember.id = memberCardRefillRecord.member_id "
                       "join user on user.id = userMember.user_id join userMemberLevel on userMemberLevel.id = "
                       "userMember.level_id where userMember.status = 1 and ")
        + span + recordKind;
    // Here 0 means no restriction, unlike cardType above.
    const qint64 cardKind = whole(value, "membercardType");
    if (cardKind != 0)
        list += QStringLiteral(" and userMember.type = ") + SqlQuote::integer(cardKind);
    list += byOperator;

    // The totals per card kind, reversed records (below zero) included.
    const QList<QPair<QString, QString>> kinds { { QString(), QStringLiteral("(1,5)") },
        { QStringLiteral("times_"), QStringLiteral("(2)") }, { QStringLiteral("hour_"), QStringLiteral("(3)") },
        { QStringLiteral("day_"), QStringLiteral("(4)") } };
    // The list can be wrapped as a subquery and given one more condition because it still ends
    // inside its where clause; an order or limit added earlier would break this. The first kind
    // has an empty prefix and fills "top_up" and "give", the others keys such as "times_top_up".
    for (const auto &k : kinds) {
        // A sum over no rows is null, which coalesce turns into 0. With membercardType 2, for
        // example, the list already demands type 2, so the (1,5), (3) and (4) sums all come out as
        // 0.
        const QJsonObject sums = Database::selectListOne(
            QStringLiteral("select coalesce(sum(top_up),0) as top_up, coalesce(sum(give),0) as give from (") + list
            + QStringLiteral(" and userMember.type in ") + k.second + QStringLiteral(")"));
        const double topUp = sums.value(QStringLiteral("top_up")).toDouble();
        const double give = sums.value(QStringLiteral("give")).toDouble();
        reply.insert(k.first + QStringLiteral("top_up"), Money::fixed(topUp));
        reply.insert(k.first + QStringLiteral("give"), Money::fixed(give));
        // Only the first kind gets a "sum", since times, hours and days cannot be added to money.
        if (k.first.isEmpty())
            reply.insert(QStringLiteral("sum"), Money::fixed(topUp + give));
    }
    // The money the records' payments brought in: a sale's payments belong to its card, a
    // refill's to its order.
    reply.insert(QStringLiteral("price"),
        sumText(QStringLiteral("select sum(money) as price from payRecord where ")
            + (kind == 1 ? QStringLiteral("type = 3 and billing_record_id in (select member_id from (")
                         : QStringLiteral("type in (4,9) and billing_record_id in (select order_id from ("))
            + list + QStringLiteral("))")));

    // The page: only records not reversed.
    list += QStringLiteral(" and top_up >= 0 and give >= 0");
    // The count uses the narrowed list so that it agrees with the pages. A refill of 100 and its
    // reversal of -100 add up to a top_up of 0 above, yet count as one record here.
    reply.insert(QStringLiteral("total"),
        Database::selectCount(QStringLiteral("select count(*) as count from (") + list + QStringLiteral(")")));
    const Database::PageWindow window = Database::pageWindow(value.value(QStringLiteral("page")).toObject());
    // Order and limit go onto a temporary text, leaving the list itself unchanged.
    QJsonObject rows = Database::selectList(list + QStringLiteral(" order by memberCardRefillRecord.id desc limit ")
        + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));

    // Two id lists are needed because a sale's payments are stored under the card's id and a
    // refill's under the order's id.
    QList<qint64> cards;
    QList<qint64> orders;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject row = it.value().toObject();
        // "type" is the record's own kind; the card's type was selected as card_type, so the two
        // do not collide.
        if (RowSet::integer(row, "type") == 1)
            cards << RowSet::integer(row, "member_id");
        else
            orders << RowSet::integer(row, "order_id");
    }
    const QHash<qint64, QJsonObject> salePayments = RowSet::grouped(
        QStringLiteral("select * from payRecord where type = 3 and billing_record_id in (") + idList(cards)
            + QStringLiteral(") order by id"),
        QStringLiteral("billing_record_id"), kRefills);
    // Types 4 and 9 both count as refill payments, the same pair the price uses; change them
    // together.
    const QHash<qint64, QJsonObject> refillPayments = RowSet::grouped(
        QStringLiteral("select * from payRecord where type in (4,9) and billing_record_id in (") + idList(orders)
            + QStringLiteral(") order by id"),
        QStringLiteral("billing_record_id"), kRefills);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        // This test must match the one that sorted the ids above. Separate maps keep card 12 and
        // order 12 apart, and a record without payments gets an empty object.
        row.insert(QStringLiteral("payRecord"),
            RowSet::integer(row, "type") == 1 ? groupOf(salePayments, RowSet::integer(row, "member_id"))
                                              : groupOf(refillPayments, RowSet::integer(row, "order_id")));
        it.value() = row;
    }
    reply.insert(QStringLiteral("data"), rows);
    reply.insert(QStringLiteral("sqlStartTime"), start);
    reply.insert(QStringLiteral("sqlEndTime"), end);
    qDebug() << kRefills << "rows" << rows.size() << "total" << reply.value(QStringLiteral("total"));
    return reply;
}
