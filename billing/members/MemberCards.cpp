/*
 * Answers requests about member cards: a searchable paged list, one card with its history, a card
 * edit or retirement, days left, level discounts and a points ranking. The list reads its page of
 * cards first, then gathers their members, exchanges, levels and gifts in one query apiece. The
 * detail view merges the paid orders with those reversed since, and can store a missing order
 * price on the way. An edit passes its checks on columns, id, card type, status and open orders
 * before it writes to the card, and hangs its notifications on the commit. Lists inside the
 * replies are JSON objects keyed by row number from "0", not arrays.
 */
#include "billing/members/MemberCards.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCardMgr.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace MemberCards {

namespace {

    const char *const kSelect = "MemberCard::selUserMember";
    const char *const kShow = "MemberCard::userMemberShow";
    const char *const kEdit = "MemberCard::upUserMember";
    // The most cards one page lists, and the highest page number read: their product stays far
    // inside 64 bits.
    constexpr qint64 kMostRows = 1000000;

    // These names serve twice, as columns read from userMemberLevel and as keys of the discount
    // object in the reply, so renaming one changes both.
    const char *const kRates[] = { "play_discount", "serve_discount", "comm_discount", "play_with_discount",
        "rent_out_discount", "zero_play_discount", "zero_serve_discount", "zero_comm_discount",
        "zero_play_with_discount", "zero_rent_out_discount" };

    // What the card edit may change, as lower-case column names. Money, gift money, points, uses, hours and
    // validity are the card's value: only a sale, a refill or a debit changes them, each with its payment.
    const QSet<QString> kEditable { QStringLiteral("id"), QStringLiteral("type"), QStringLiteral("status"),
        QStringLiteral("name"), QStringLiteral("level_id"), QStringLiteral("remark"), QStringLiteral("start"),
        QStringLiteral("end") };

    // Every row of a read with bound values, as a RowSet.
    QJsonObject rowsOf(const QString &sql, const QVariantList &values, const char *function)
    {
        // The rows are keyed by their position as text, which is why show can pick the first one
        // with the key "0".
        QJsonObject rows;
        eachRow(sql, values, function,
            [&rows](const QSqlQuery &q) { RowSet::append(rows, RowSet::row(q, q.record())); });
        return rows;
    }

    double sumOf(const QString &sql, const QVariantList &values, const char *function)
    {
        // A read that yields no row counts as 0. The sums passed in wrap themselves in ifnull, so
        // an empty set of records gives 0 as well.
        const auto row = firstRow(sql, values, function);
        return row ? row->value(0).toDouble() : 0;
    }

    QString idList(const QList<qint64> &ids)
    {
        // The ids are integers, so they can stand in the SQL text itself. An empty list gives an
        // empty string; callers test for that case before they build an "in (...)" from it.
        QStringList list;
        for (const qint64 id : ids)
            list << SqlQuote::integer(id);
        return list.join(QLatin1Char(','));
    }

    // A term (4) or discount (6) card lists its days left in place of its units.
    bool countsDays(qint64 kind)
    {
        return kind == 4 || kind == 6;
    }

    // The price an order paid, from its payments, card uses, coupons and erase.
    double paidPrice(const QJsonObject &order)
    {
        const qint64 id = RowSet::integer(order, "id");
        const double erase = RowSet::number(order, "erase_price");
        // The order type decides where its payments are found, since payRecord and
        // memberCardUseRecord number their kinds separately.
        switch (RowSet::integer(order, "type")) {
        // An order of type 1 is paid through its billing records, of which it may have several, so
        // the sums below go through a subselect that takes the order id as its one bound value.
        // With 60 paid in money, 30 from a card, 10 by coupon and 5 erased, the price is 105.
        case 1: {
            const QString records = QStringLiteral("select id from billingRecord where order_id = ?");
            return sumOf(QStringLiteral("select ifnull(sum(money),0) from payRecord where type = 1 and "
                                        "billing_record_id in (")
                           + records + QLatin1Char(')'),
                       { id }, kShow)
                + sumOf(QStringLiteral(
                            "select ifnull(sum(value),0) from memberCardUseRecord where status = 1 and "
                            "is_our = 1 and billing_id in (")
                        + records + QLatin1Char(')'),
                    { id }, kShow)
                + sumOf(QStringLiteral("select ifnull(sum(realCostOfBill),0) from billingCouponRecord where "
                                       "billing_id in (")
                        + records + QLatin1Char(')'),
                    { id }, kShow)
                + erase;
        }
        case 2:
        // Here the order id is itself the billing id. The two tables differ in numbering: goods
        // are 2 in both, but an order of type 6 has payRecord type 6 and card use status 4, hence
        // the two separate choices below.
        case 6: {
            const bool goods = RowSet::integer(order, "type") == 2;
            return sumOf(QStringLiteral("select ifnull(sum(money),0) from payRecord where type = ? and "
                                        "billing_record_id = ?"),
                       { goods ? 2 : 6, id }, kShow)
                + sumOf(QStringLiteral(
                            "select ifnull(sum(value),0) from memberCardUseRecord where status = ? and "
                            "is_our = 1 and billing_id = ?"),
                    { goods ? 2 : 4, id }, kShow)
                + erase;
        }
        // These orders are not summed from payment records; what was paid is already on the order
        // row.
        case 3:
        case 4:
            return RowSet::number(order, "pay_price");
        // Other types keep the price they have, so a 0 stays 0.
        default:
            return RowSet::number(order, "order_price");
        }
    }

    QJsonObject failed(const QString &message)
    {
        // Logs the refusal under the edit's name, so that the text the user sees can be found in
        // the log.
        qDebug() << kEdit << message;
        return BridgeReply::fail(message);
    }

} // namespace

// Returns an empty object for a level that does not exist, so a caller can tell "no level" from a
// level whose rates are all 0. The names in kRates decide what is copied; other columns of the
// level stay out of the reply.
QJsonObject levelDiscounts(int levelId)
{
    QJsonObject discounts;
    const auto level = firstRow(QStringLiteral("select * from userMemberLevel where id = ?"), { levelId },
        "MemberCard::levelDiscounts");
    if (!level)
        return discounts;
    for (const char *rate : kRates)
        discounts.insert(QLatin1String(rate), level->value(QLatin1String(rate)).toDouble());
    return discounts;
}

// Counts the last day itself, which is why the count starts from yesterday. If today is the 10th,
// an end on the 12th gives 3 days, an end on the 10th gives 1, and an end on the 9th or earlier
// gives 0. A time that cannot be parsed also gives 0.
int daysLeft(const QString &endTime)
{
    const QDateTime end = TimeText::parse(endTime);
    if (!end.isValid())
        return 0;
    return int(qMax<qint64>(0, SystemClock::today().addDays(-1).daysTo(end.date())));
}

// Lists active cards in three stages: build one from and where clause, use it for both the count
// and the page, then add the related rows to the cards found. `data` is taken by value because the
// paging and the terminal flag are removed from it here.
QJsonObject select(QJsonObject data)
{
    qDebug() << "接口开始" << kSelect << data;
    const QJsonObject page = data.take(QStringLiteral("page")).toObject();
    const bool wx = JsonRead::integerOr(data.take(QStringLiteral("is_wx")), 0) != 0;
    const bool hasText = data.contains(QStringLiteral("tel"));
    const QString text = JsonRead::textOr(data.value(QStringLiteral("tel")));

    // A left join, so that a card whose plan row is gone is still listed.
    QString from
        = QStringLiteral(" from userMember left join memberCard on memberCard.id = userMember.card_id");
    // Conditions and bound values grow side by side. Each placeholder added below needs its value
    // appended in the same order, or the later filters would read the wrong one.
    QStringList conditions { QStringLiteral("userMember.status = 1") };
    QVariantList values;
    if (data.contains(QStringLiteral("level_id")) || hasText || data.contains(QStringLiteral("card_id"))
        || data.contains(QStringLiteral("type"))) {
        // The user table is joined only when a filter is present. As an inner join it then leaves
        // out cards whose user row does not exist, in the count and in the page alike.
        from += QStringLiteral(" join user on user.id = userMember.user_id");
        // Column names come from this fixed list and never from the request; only the values are
        // the caller's, and those are bound.
        for (const char *key : { "level_id", "card_id" })
            if (data.contains(QLatin1String(key))) {
                conditions << QStringLiteral("userMember.") + QLatin1String(key) + QStringLiteral(" = ?");
                values << JsonRead::integerOr(data.value(QLatin1String(key)), 0);
            }
        if (hasText) {
            // Search type 1 matches the card's name; without it the text is looked for in the
            // member's phone, name or serial number.
            if (JsonRead::integerOr(data.value(QStringLiteral("search_type")), 0) == 1) {
                // The name a card shows: its plan's, else its own.
                conditions << QStringLiteral(
                    "ifnull(nullif(memberCard.name,''),userMember.name) like '%'||?||'%'");
                values << text;
            } else {
                conditions << QStringLiteral("(user.tel like '%'||?||'%' or user.name like '%'||?||'%' or "
                                             "user.serialNumber like '%'||?||'%')");
                // The one text fills three placeholders, so it is appended three times.
                values << text << text << text;
            }
        }
        if (data.contains(QStringLiteral("type"))) {
            conditions << QStringLiteral("userMember.type = ?");
            values << JsonRead::integerOr(data.value(QStringLiteral("type")), 0);
        }
    }
    const QString where = QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));

    // The count runs on the same clauses without the limit, so `total` covers all pages and not
    // just the one returned.
    qint64 total = 0;
    if (const auto count = firstRow(QStringLiteral("select count(*)") + from + where, values, kSelect))
        total = count->value(0).toLongLong();

    // Without a page every card comes; a limit that is no whole number lists none.
    qint64 limit = kMostRows;
    if (page.contains(QStringLiteral("limit")))
        limit = qBound<qint64>(0, JsonRead::integerOr(page.value(QStringLiteral("limit")), 0), kMostRows);
    // Pages count from 1, and 0, a negative or a missing number also means the first. Page 3 with
    // a limit of 20 skips 40 cards.
    const qint64 pageNumber = qMin(JsonRead::integerOr(page.value(QStringLiteral("page")), 0), kMostRows);
    const qint64 offset = pageNumber < 2 ? 0 : limit * (pageNumber - 1);

    QList<QJsonObject> cards;
    QList<qint64> cardIds;
    QList<qint64> userIds;
    QList<qint64> levelIds;
    // Newest cards come first. The filter values are bound before offset and limit, matching their
    // place in the SQL. The ids are collected in the same pass, so the reads below can ask for the
    // whole page at once.
    eachRow(QStringLiteral("select userMember.*,memberCard.minRechargeAmount,memberCard.maxGiveAmount,"
                           "memberCard.name as cardName")
            + from + where + QStringLiteral(" order by userMember.id desc limit ?, ?"),
        values + QVariantList { offset, limit }, kSelect, [&](const QSqlQuery &q) {
            const QJsonObject card = RowSet::row(q, q.record());
            cards << card;
            cardIds << RowSet::integer(card, "id");
            userIds << RowSet::integer(card, "user_id");
            levelIds << RowSet::integer(card, "level_id");
        });

    // The page's members, points exchanges and levels, each in one read.
    QHash<qint64, QJsonObject> users;
    QHash<qint64, QJsonObject> exchanges;
    QHash<qint64, QJsonObject> levels;
    QHash<qint64, QJsonObject> discounts;
    QHash<qint64, double> gifts;
    // An empty page has no ids to look up, so the maps stay empty and the loop further down has
    // nothing to do.
    if (!cards.isEmpty()) {
        users = RowSet::grouped(QStringLiteral("select * from user where id in (") + idList(userIds)
                + QStringLiteral(") order by id"),
            QStringLiteral("id"), kSelect);
        exchanges
            = RowSet::grouped(QStringLiteral("select * from integralExchangeRecord where member_id in (")
                    + idList(cardIds) + QStringLiteral(") order by id"),
                QStringLiteral("member_id"), kSelect);
        levels = RowSet::grouped(QStringLiteral("select * from userMemberLevel where id in (")
                + idList(levelIds) + QStringLiteral(") order by id"),
            QStringLiteral("id"), kSelect);
        // A sale and a refill credit their gift into the balance itself: what was given is read
        // from their records (a reversal's rows take theirs back).
        eachRow(QStringLiteral(
                    "select member_id,coalesce(sum(give),0) from memberCardRefillRecord where member_id in (")
                + idList(cardIds) + QStringLiteral(") group by member_id"),
            {}, kSelect,
            [&gifts](const QSqlQuery &q) { gifts.insert(q.value(0).toLongLong(), q.value(1).toDouble()); });
    }

    QJsonObject rows;
    for (QJsonObject card : qAsConst(cards)) {
        // Falls back to the card's own name when the plan gives none, the same rule by which the
        // name search above matches.
        if (RowSet::text(card, "cardName").isEmpty())
            card.insert(QStringLiteral("cardName"), RowSet::text(card, "name"));
        const qint64 level = RowSet::integer(card, "level_id");
        // Cards on a page often share a level, so its discounts are read once and kept. An id that
        // does not fit an int becomes 0 through idOf.
        if (!discounts.contains(level))
            discounts.insert(level, levelDiscounts(MemberCardMgr::idOf(level)));
        card.insert(QStringLiteral("discount"), discounts.value(level));
        // The whole user row goes out with the card, so its password has to be taken out first.
        card.insert(
            QStringLiteral("data"), RowSet::withoutPassword(users.value(RowSet::integer(card, "user_id"))));
        card.insert(QStringLiteral("integralExchangeRecord"), exchanges.value(RowSet::integer(card, "id")));
        // A balance of 100 and a gift balance of 20.5 show as 120.5. The sum is only for display;
        // the two parts are stored and debited separately.
        card.insert(QStringLiteral("total_balance"),
            Money::roundBinary(RowSet::number(card, "balance") + RowSet::number(card, "give_balance"), 2));
        // When reversals outweigh the gifts recorded, the figure shown is 0 and not a negative
        // amount.
        card.insert(QStringLiteral("gift_given"),
            Money::fixed(std::max(0.0, gifts.value(RowSet::integer(card, "id")))));
        const qint64 kind = RowSet::integer(card, "type");
        // For these cards `times` is overwritten in the reply only; the stored column is left
        // alone.
        if (countsDays(kind))
            card.insert(QStringLiteral("times"), daysLeft(RowSet::text(card, "end_time")));
        if (kind == 6)
            card.insert(QStringLiteral("level"), levels.value(level));
        RowSet::append(rows, card);
    }

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), rows);
    reply.insert(QStringLiteral("total"), total);
    // A text search without cards gets its own answer, which tells an unknown member from a known
    // one who holds no card. The status set by BridgeReply::ok is replaced here, while `total`
    // stays in the reply.
    if (cards.isEmpty() && hasText) {
        // Searches the same three user columns as the default search above, but without the card
        // table, and stops at the first match.
        const bool member
            = firstRow(QStringLiteral("select id from user where status = 1 and (tel like "
                                      "'%'||?||'%' or name like '%'||?||'%' or serialNumber like "
                                      "'%'||?||'%') limit 1"),
                { text, text, text }, kSelect)
                  .has_value();
        reply.insert(QStringLiteral("status"), 400);
        reply.insert(QStringLiteral("message"),
            !member ? QStringLiteral("非本店会员，请与用户核对信息；")
                : wx ? QStringLiteral("该会员未办卡，请与用户核对信息，或在公众号重新登录后重试；")
                     : QStringLiteral("该会员未办卡，请与用户核对信息；"));
    }
    qDebug() << "接口结束" << kSelect;
    return reply;
}

// Builds the full view of one active card: its paid orders first, then the records that hang on
// them or on the card. With `storePrices` set this read also writes, because prices rebuilt for
// orders that have none are saved; without it they appear in the reply only.
QJsonObject show(const QJsonObject &value, const QString &from, const QString &to, bool storePrices)
{
    qDebug() << "接口开始" << kShow << value;
    const qint64 id = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    QJsonObject card = rowsOf(
        QStringLiteral("select * from userMember where status = 1 and id = ? order by buy_time desc"), { id },
        kShow)
                           .value(QStringLiteral("0"))
                           .toObject();
    // Payments are filed under the user and not the card, so this id is needed for the refill list
    // and the payment total below.
    const qint64 userId = RowSet::integer(card, "user_id");

    // The page of the card's paid orders in the period, newest payment first.
    QJsonObject filter { { QStringLiteral("member_id"), double(id) }, { QStringLiteral("status"), 1 } };
    // Without an order type the filter covers every type. The reversal query further down takes
    // its type from this same filter, so both lists stay in step.
    if (value.contains(QStringLiteral("order_type")))
        filter.insert(QStringLiteral("type"),
            double(JsonRead::integerOr(value.value(QStringLiteral("order_type")), 0)));
    QJsonObject range;
    // The period applies only when both ends are given; with one end missing the orders are not
    // limited by time at all.
    if (!from.isEmpty() && !to.isEmpty())
        range = { { QStringLiteral("column"), QStringLiteral("pay_time") },
            { QStringLiteral("start_time"), from }, { QStringLiteral("end_time"), to } };
    // selectPage only prepares the read: it returns the SQL of the page and the total, and
    // selectList then runs that SQL.
    const QJsonObject page = Database::selectPage(QStringLiteral("orders"), filter,
        { { QStringLiteral("column"), QStringLiteral("pay_time") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        value.value(QStringLiteral("page")).toObject(), range);
    const QJsonObject found = Database::selectList(page.value(QStringLiteral("sql")).toString());

    // The card's orders paid in the period and reversed since, each as its reversal kept it when
    // paid (`orderReversal.paid_row`, with the card it was paid with): a past day lists what was
    // paid then. One reversed before its row was kept has none and left the list, as before.
    QList<QJsonObject> kept;
    // Orders reversed since are added only for a bounded period; without one the list holds just
    // the orders that stand.
    if (!range.isEmpty()) {
        // "indexed by" makes SQLite use this index or fail the statement, so the index and this
        // query have to be changed together.
        QString keptSql = QStringLiteral(
            "select paid_row,type,member_id,order_price,pay_price,paid_time from orderReversal indexed by "
            "idx_orderReversal_paid_time where paid_time between ? and ? and member_id = ? and paid_row is "
            "not null");
        QVariantList keptValues { from, to, id };
        if (filter.contains(QStringLiteral("type"))) {
            // The extra condition goes last, so its value follows the period and the card id in
            // the bound list.
            keptSql += QStringLiteral(" and type = ?");
            keptValues << filter.value(QStringLiteral("type")).toVariant().toLongLong();
        }
        // The kept row is JSON and may hold keys that the orders table lacks. Only real columns
        // are copied, so a kept order has the same shape as one read from the table.
        QSet<QString> columns;
        for (const QString &column : Database::tableColumns(QStringLiteral("orders")))
            columns.insert(column);
        eachRow(keptSql, keptValues, kShow, [&kept, &columns](const QSqlQuery &q) {
            const QJsonObject row = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            QJsonObject order;
            for (auto it = row.begin(); it != row.end(); ++it)
                if (columns.contains(it.key()))
                    order.insert(it.key(), it.value());
            // Text that is no JSON object, or holds no known column, gives nothing to list.
            if (order.isEmpty())
                return;
            // The order's own figures as stored when paid (the journal's row shows a table bill's
            // price with its erase and coupons; one kept without a price, what paid it).
            order.insert(QStringLiteral("type"), q.value(1).toLongLong());
            order.insert(QStringLiteral("member_id"), q.value(2).toLongLong());
            // A price of 0 in the journal does not overwrite the one in the kept row, if that row
            // has one.
            if (q.value(3).toDouble() != 0)
                order.insert(QStringLiteral("order_price"), q.value(3).toDouble());
            order.insert(QStringLiteral("pay_price"), q.value(4).toDouble());
            order.insert(QStringLiteral("pay_time"), q.value(5).toString());
            // Shown as paid, like the other orders in this list, whatever the order's state is
            // now.
            order.insert(QStringLiteral("status"), 1);
            kept << order;
        });
    }
    // With kept orders, the page is cut from both lists in the list's order.
    const QJsonObject paging = value.value(QStringLiteral("page")).toObject();
    // When kept orders join in, the standing ones are read again without a page. Cutting the page
    // first would be wrong: a kept order that belongs on page 1 pushes another order to page 2,
    // which a ready-cut page would not know.
    const QJsonObject standing = kept.isEmpty()
        ? found
        : Database::selectList(Database::selectPage(QStringLiteral("orders"), filter,
            { { QStringLiteral("column"), QStringLiteral("pay_time") },
                { QStringLiteral("type"), QStringLiteral("desc") } },
            QJsonObject(), range)
                                   .value(QStringLiteral("sql"))
                                   .toString());

    // Each listed order, and whether it is one kept as paid.
    QList<QPair<QJsonObject, bool>> listed;
    // Row keys run "0", "1", "2" without gaps, so the first missing key ends the list.
    for (int i = 0; standing.contains(QString::number(i)); ++i)
        listed << qMakePair(standing.value(QString::number(i)).toObject(), false);
    // This total counts standing orders only; the kept ones are added to it below.
    qint64 total = page.value(QStringLiteral("total")).toVariant().toLongLong();
    if (!kept.isEmpty()) {
        for (const QJsonObject &order : qAsConst(kept))
            listed << qMakePair(order, true);
        // Newest payment first, and the higher id first when two times are equal. The times are
        // compared as text, so this relies on a format in which text order is time order.
        std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) {
            const QString at = RowSet::text(a.first, "pay_time"), bt = RowSet::text(b.first, "pay_time");
            return at != bt ? at > bt : RowSet::integer(a.first, "id") > RowSet::integer(b.first, "id");
        });
        // The start is held to the list's length, and a negative size means everything from there
        // on. With 25 standing and 3 kept orders, a window that starts at 20 with size 10 yields
        // the last 8 of 28.
        const Database::PageWindow window = Database::pageWindow(paging);
        listed
            = listed.mid(int(qMin<qint64>(window.start, listed.size())), window.size < 0 ? -1 : window.size);
        total += kept.size();
    }

    QJsonObject orders;
    QList<qint64> orderIds;
    // The binding is by reference, so a price filled in below is also the one that goes into the
    // reply.
    for (auto &[order, asPaid] : listed) {
        const qint64 orderId = RowSet::integer(order, "id");
        // An order kept without its price gets it back from what paid it.
        if (!asPaid && RowSet::number(order, "order_price") == 0) {
            // A kept order is passed over here, because its figures are those of the day it was
            // paid and its records may have changed with the reversal.
            const double price = paidPrice(order);
            if (storePrices
                && !Write::run(QStringLiteral("update orders set order_price = ") + SqlQuote::money(price)
                        + QStringLiteral(" where id = ") + SqlQuote::integer(orderId),
                    Mirror::Update, kShow, __LINE__))
                return BridgeReply::fail(QStringLiteral("查询失败"));
            order.insert(QStringLiteral("order_price"), Money::roundBinary(price, 2));
        }
        RowSet::append(orders, order);
        // The goods and refills below hang on the orders as they stand.
        if (!asPaid)
            orderIds << orderId;
    }
    // Empty when the page has no orders or only kept ones; the goods and refill reads below both
    // test for that.
    const QString pageOrders = idList(orderIds);

    card.insert(QStringLiteral("orders"), orders);
    card.insert(QStringLiteral("billingRecord"),
        // The sessions paid with the card stay listed once a reversal took the card off their bill.
        rowsOf(
            QStringLiteral("select * from billingRecord where member_id = ? or order_id in "
                           "(select order_id from orderReversal where type = 1 and member_id = ?) order by "
                           "\"end\" desc"),
            { id, id }, kShow));
    // Refunded goods are left out, and an area that no longer exists drops its goods too, because
    // the join is an inner one.
    card.insert(QStringLiteral("userBuyRecord"),
        pageOrders.isEmpty()
            ? QJsonObject()
            : rowsOf(QStringLiteral(
                         "select userBuyRecord.*,commodityArea.name as areaName from userBuyRecord join "
                         "commodityArea on commodityArea.id = userBuyRecord.area_id where "
                         "userBuyRecord.is_refund = 0 and userBuyRecord.order_id in (")
                    + pageOrders + QStringLiteral(") order by userBuyRecord.pay_time desc"),
                {}, kShow));
    // A left join keeps uses whose venue is not in stadiumCloud; their stadiumName is then null.
    card.insert(QStringLiteral("memberCardUseRecord"),
        rowsOf(QStringLiteral(
                   "select memberCardUseRecord.*,stadiumCloud.name as stadiumName from memberCardUseRecord "
                   "left join stadiumCloud on stadiumCloud.id = memberCardUseRecord.gone_stadium where "
                   "memberCardUseRecord.member_id = ? order by memberCardUseRecord.date desc"),
            { id }, kShow));
    // Gathers three kinds of payment whose billing_record_id means something different each time:
    // the card itself for type 3, a memberReturn row for type 5 and an order for type 4. The
    // bracket around them is left open here and closed where the ordering is added.
    QString recharge
        = QStringLiteral("select * from payRecord where user_id = ? and ((type = 3 and "
                         "billing_record_id = ?) or (type = 5 and billing_record_id in (select id from "
                         "memberReturn where member_id = ?))");
    // The type 4 part covers only the orders on this page, so that part of the list changes from
    // page to page.
    if (!pageOrders.isEmpty())
        recharge
            += QStringLiteral(" or (type = 4 and billing_record_id in (") + pageOrders + QStringLiteral("))");
    card.insert(QStringLiteral("recharge"),
        rowsOf(recharge + QStringLiteral(") order by date desc"), { userId, id, id }, kShow));
    card.insert(QStringLiteral("integralExchangeRecord"),
        rowsOf(QStringLiteral("select * from integralExchangeRecord where member_id = ? order by time desc"),
            { id }, kShow));
    card.insert(QStringLiteral("userMemberIntegral"),
        rowsOf(QStringLiteral("select * from userMemberIntegral where member_id = ? order by time desc"),
            { id }, kShow));
    // Adds up all uses of the card, whatever the period or page asked for.
    card.insert(QStringLiteral("haveDeductedBalance"),
        Money::fixed(
            sumOf(QStringLiteral("select ifnull(sum(value),0) from memberCardUseRecord where member_id = ?"),
                { id }, kShow)));
    // This sum follows the user, so it also includes payments for other cards and orders of the
    // same person.
    card.insert(QStringLiteral("payPrice"),
        Money::fixed(sumOf(QStringLiteral("select ifnull(sum(money),0) from payRecord where user_id = ?"),
            { userId }, kShow)));
    if (countsDays(RowSet::integer(card, "type")))
        card.insert(QStringLiteral("times"), daysLeft(RowSet::text(card, "end_time")));

    // The single card is wrapped under "0", so the reply has the shape of a list with one row.
    QJsonObject reply
        = BridgeReply::ok(QStringLiteral("查询成功"), QJsonObject { { QStringLiteral("0"), card } });
    // `total` counts orders here, for paging through the card's orders, and not cards.
    reply.insert(QStringLiteral("total"), total);
    qDebug() << "接口结束" << kShow;
    return reply;
}

// Changes the descriptive columns of a card or retires it. Retiring is an edit with status 0 and
// has two outcomes: a card with uses recorded here is only marked, while an unused one is marked
// and also withdrawn from the chain's other venues.
QJsonObject edit(const QJsonObject &value)
{
    qDebug() << "接口开始" << kEdit << value;
    // Keys that are no column of a card (a terminal's "server" …) are not the card's to store.
    QSet<QString> columns;
    for (const QString &column : Database::tableColumns(QStringLiteral("userMember")))
        columns.insert(column.toLower());
    // The database takes a column in any letter case, so every check below reads the column by
    // its one spelling, and a column named twice is refused.
    QJsonObject changes;
    for (auto it = value.constBegin(); it != value.constEnd(); ++it) {
        // "Name" and "NAME" both become "name" here, so neither spelling slips past the checks and
        // a request holding both is refused as a duplicate.
        const QString column = it.key().toLower();
        if (!columns.contains(column))
            continue;
        // A key that is a real column but not editable, such as balance, refuses the whole
        // request; it is not quietly dropped like an unknown key.
        if (!kEditable.contains(column))
            return failed(QStringLiteral("不可修改") + it.key());
        if (changes.contains(column))
            return failed(QStringLiteral("修改失败"));
        changes.insert(column, it.value());
    }
    qint64 id = 0;
    // The id must be a whole number of at least 1. It stays among the changes, from which
    // buildUpdateSql makes the statement.
    if (!JsonRead::integer(changes.value(QStringLiteral("id")), &id) || id < 1)
        return failed(QStringLiteral("修改失败"));
    const QString card = SqlQuote::integer(id);
    // Read before the update for three uses: the old type for the check below, the user for the
    // log text, and the balance for the event at the end. An edit cannot change the balance, so
    // this reading still holds then.
    const auto row
        = firstRow(QStringLiteral("select type,user_id,balance from userMember where id = ?"), { id }, kEdit);
    if (!row)
        return failed(QStringLiteral("未查询到会员卡"));

    if (changes.contains(QStringLiteral("type"))) {
        qint64 kind = 0;
        const qint64 was = row->value(0).toLongLong();
        // Only stored value and table fee are one kind of money held two ways.
        if (!JsonRead::integer(changes.value(QStringLiteral("type")), &kind)
            || (kind != was && !((kind == 1 && was == 5) || (kind == 5 && was == 1))))
            return failed(QStringLiteral("不可修改卡类型"));
    }
    // Only for the operation log: a missing user leaves the name and phone empty and does not stop
    // the edit.
    const auto member
        = firstRow(QStringLiteral("select name,tel from user where id = ?"), { row->value(1) }, kEdit);
    const QString who = QStringLiteral("会员卡姓名") + (member ? member->value(0).toString() : QString())
        + QStringLiteral(";手机号") + (member ? member->value(1).toString() : QString());

    bool retire = false;
    if (changes.contains(QStringLiteral("status"))) {
        // Starts at -1 so that nothing but a status read as 0 or 1 can pass. Setting 1 goes on as
        // an ordinary edit.
        qint64 status = -1;
        if (!JsonRead::integer(changes.value(QStringLiteral("status")), &status)
            || (status != 0 && status != 1))
            return failed(QStringLiteral("修改失败"));
        retire = status == 0;
    }
    // Open business comes first: a card still tied to an unpaid table session or order cannot be
    // retired, since that bill may yet be charged to it.
    if (retire) {
        if (firstRow(QStringLiteral(
                         "select id from billingRecord where type in (0,4,5) and member_id = ? limit 1"),
                { id }, kEdit))
            return failed(QStringLiteral("还有未结账的台费订单"));
        if (firstRow(
                QStringLiteral(
                    "select id from orders where status = 0 and type in (2,6) and member_id = ? limit 1"),
                { id }, kEdit))
            return failed(QStringLiteral("还有未结账的商品或")
                + (g_strSuperAssistantMessage.isEmpty() ? QStringLiteral("事假") : g_strSuperAssistantMessage)
                + QStringLiteral("订单"));
        // One recorded use is enough to decide, hence the limit of 1.
        if (firstRow(QStringLiteral(
                         "select id from memberCardUseRecord where is_our = 1 and member_id = ? limit 1"),
                { id }, kEdit)) {
            // A card used here keeps its history: it is only retired.
            if (!Write::run(QStringLiteral("update userMember set status = 0 where id = ") + card,
                    Mirror::Update, kEdit, __LINE__))
                return failed(QStringLiteral("逻辑删除失败"));
            Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"),
                QStringLiteral("会员卡删除"), who + QStringLiteral(";逻辑删除成功"));
            return BridgeReply::ok(QStringLiteral("逻辑删除成功"));
        }
        // Never used here: the chain's other venues drop their copy once the retirement is stored.
        const int memberId = MemberCardMgr::idOf(id);
        // The id is captured by value, because the callback may run after this function has
        // returned.
        TransactionScope::afterCommit([memberId] { Database::syncDelMember(memberId); });
    }

    const QString sql = Database::buildUpdateSql(QStringLiteral("userMember"), changes);
    // No statement to run counts as a failure, just like a write that failed or an update that did
    // not hit exactly one card.
    const auto changed
        = sql.isEmpty() ? std::nullopt : Write::runCounted(sql, Mirror::Update, kEdit, __LINE__);
    if (!changed || *changed != 1)
        return failed(QStringLiteral("修改失败"));
    const int memberId = MemberCardMgr::idOf(id);
    const QString balance = Money::fixed(row->value(2).toDouble());
    // Announced after the commit, so that listeners do not hear of an edit that is then rolled
    // back. The amount is the unchanged balance; the event serves to make them refresh the card.
    TransactionScope::afterCommit(
        [memberId, balance] { Database::memberBalanceChanged(memberId, 0, balance, 0); });
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"),
        retire ? QStringLiteral("会员卡删除") : QStringLiteral("会员卡修改"),
        who + (retire ? QStringLiteral(";逻辑删除成功") : QStringLiteral(";修改成功")));
    qDebug() << "接口结束" << kEdit;
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

} // namespace MemberCards

// Lists cards by points, highest first, with the member's name and phone. A number that is
// missing, 0 or not whole means 20 rows. The inner join leaves out cards without a user row, and a
// member with two cards appears twice, since points are ranked per card.
QJsonObject MemberCards::pointsRanking(const QJsonObject &request)
{
    qint64 rows = JsonRead::integerOr(request.value(QLatin1String("number")), 0);
    if (rows == 0)
        rows = 20;
    return BridgeReply::ok(QStringLiteral("列表查询成功"),
        Database::selectList(
            QStringLiteral("select userMember.*,user.name as userName,user.tel from userMember join "
                           "user on user.id = userMember.user_id order by integral desc limit 0,")
            + SqlQuote::integer(rows)));
}
