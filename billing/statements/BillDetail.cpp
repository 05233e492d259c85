/*
 * Fills each table-fee order of a page with its bill: goods, sessions, coupons, assistants,
 * leases, discounts, payments, customer and member. The work runs in two phases. The first
 * collects ids from the page, then from the binding rows, then from the sessions those lead to,
 * and reads each kind of detail with one statement into a hash keyed by the id it belongs to. The
 * second walks the page and assembles every order from those hashes alone, so the number of
 * statements does not grow with the number of orders. The order of the reads matters, since each
 * id list comes from the read before it.
 */
#include "billing/statements/BillDetail.h"

#include "billing/statements/ReportFrame.h"
#include "db/RowSet.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Sums of a set's assistant_money and assistant_origin_money under the two keys given; the
// first sum.
double putSums(QJsonObject &row, const QJsonObject &rows, const char *moneyKey, const char *originKey)
{
    // With no rows neither key is set, so the order shows no sums at all rather than two zeros;
    // the caller can still add the 0 returned.
    if (rows.isEmpty())
        return 0;
    double money = 0;
    double origin = 0;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        money += RowSet::number(it.value().toObject(), "assistant_money");
        origin += RowSet::number(it.value().toObject(), "assistant_origin_money");
    }
    ReportFrame::put(row, moneyKey, money, ReportFrame::Form::Money);
    ReportFrame::put(row, originKey, origin, ReportFrame::Form::Money);
    return money;
}

// The card deduction shown for a customer of another store of the chain, built in memory instead
// of read. Its id and member_id are 0, the session id is sent as text, and `paid` goes in as a
// plain number.
QJsonObject chainCardUse(qint64 session, double paid, const QString &time)
{
    return QJsonObject { { "id", 0 }, { "billing_id", QString::number(session) }, { "value", paid },
        { "date", time },
        { "type", 1 }, { "member_id", 0 }, { "status", 1 } };
}

} // namespace


// An empty list gives an empty text, which would leave "in ()" in a statement, so addTableBills
// tests its lists before it builds a condition from them.
QString BillDetail::idList(const QList<qint64> &ids)
{
    QStringList texts;
    for (qint64 id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// Rows of one statement grouped by the integer column `keyColumn`, each row converted as the
// lists convert it.
QHash<qint64, QList<QJsonObject>> BillDetail::grouped(ReportFrame &frame, const QString &sql, const char *keyColumn)
{
    // Rows keep the statement's order within their group. A key column that is NULL or not a
    // number falls into group 0.
    QHash<qint64, QList<QJsonObject>> groups;
    QSqlRecord record;
    bool first = true;
    frame.forEachRow(sql, [&](const QSqlQuery &query) {
        // The column layout is the same for every row of a statement, so it is taken once from the
        // first row and reused for the conversion of the others.
        if (first)
            record = query.record();
        first = false;
        groups[query.value(QLatin1String(keyColumn)).toLongLong()].append(RowSet::row(query, record));
    });
    return groups;
}

// The rows of every session of a bill, in the order of their ids, as one set keyed "0", "1", ….
QJsonObject BillDetail::billRows(const QHash<qint64, QList<QJsonObject>> &groups, const QList<qint64> &sessions)
{
    QList<QJsonObject> rows;
    for (qint64 session : sessions)
        rows += groups.value(session);
    // Groups are joined session by session, so ids may be out of order until sorted. With session
    // 7 holding row 12 and session 9 holding row 5, the set becomes "0" for row 5 and "1" for row
    // 12.
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return RowSet::integer(a, "id") < RowSet::integer(b, "id");
    });
    QJsonObject set;
    for (const QJsonObject &row : rows)
        RowSet::append(set, row);
    return set;
}

void BillDetail::putRows(QJsonObject &row, const char *key, const QJsonObject &rows)
{
    if (!rows.isEmpty())
        row.insert(QLatin1String(key), rows);
}

// The CASE turns pay_type into its display text, so 3 reads 现金 and a value outside 1 to 6, NULL
// included, reads 未知. `condition` is appended unchanged: values in it must already be valid SQL,
// as the integer lists used here are.
QString BillDetail::paymentsWithNames(const QString &condition)
{
    return QStringLiteral("select *,CASE WHEN pay_type = 1 THEN '微信' WHEN pay_type = 2 THEN '支付宝' WHEN "
                          "pay_type = 3 THEN '现金' WHEN pay_type = 4 THEN '银联' WHEN pay_type = 5 THEN '聚合' "
                          "WHEN pay_type = 6 THEN '聚合固码' ELSE '未知' END AS name from payRecord where ")
        + condition;
}

// The inner join leaves out a member whose level_id has no row in userMemberLevel. Both tables
// take part, so columns in `condition` should carry their table's name.
QString BillDetail::membersWithLevel(const QString &condition)
{
    return QStringLiteral("select userMember.*,userMemberLevel.play_discount,userMemberLevel.play_status,"
                          "userMemberLevel.name as levelName from userMember join userMemberLevel on "
                          "userMemberLevel.id = userMember.level_id where ")
        + condition;
}

QJsonObject BillDetail::chainMember()
{
    return QJsonObject { { "balance", 0 }, { "buy_time", "" }, { "card_id", 0 }, { "end_time", "" },
        { "hour", 0 }, { "id", 0 }, { "integral", 0 }, { "key", 0 }, { "level_id", 0 },
        { "name", QStringLiteral("加盟店会员") }, { "pay_type", 1 }, { "price", 0 }, { "remark", "" },
        { "second", 0 }, { "start_time", "" }, { "status", 1 }, { "times", "" }, { "type", 0 },
        { "user_id", 0 }, { "value", "" }, { "typeName", QStringLiteral("加盟店会员") } };
}

// Every table-fee order with its bill's detail, read in sets for the whole page.
void BillDetail::addTableBills(ReportFrame &frame, QJsonObject &page, Form form)
{
    QList<qint64> orders;
    for (auto it = page.begin(); it != page.end(); ++it) {
        if (RowSet::integer(it.value().toObject(), "type") == 1)
            orders << RowSet::integer(it.value().toObject(), "id");
    }
    if (orders.isEmpty())
        return;

    // Goods are keyed by the order itself, not by a session, so an order without a binding row
    // still gets them. Refunded lines are left out.
    const auto commodities = grouped(frame,
        QStringLiteral("select * from userBuyRecord where is_refund = 0 and order_id in (") + idList(orders)
            + QStringLiteral(") order by id"),
        "order_id");

    // The bound session, chain user, user and member of each order: its first binding row.
    struct Binding {
        qint64 session = 0, chainUser = 0, user = 0, member = 0;
    };
    QHash<qint64, Binding> bindings;
    frame.forEachRow(QStringLiteral("select memberBindingOrder.order_id,billingRecord.id,billingRecord.user_cloud_id,"
                                    "memberBindingOrder.user_id,memberBindingOrder.member_id from billingRecord "
                                    "inner join memberBindingOrder on memberBindingOrder.order_id=billingRecord.order_id "
                                    "where memberBindingOrder.order_id in (")
            + idList(orders) + QStringLiteral(") order by memberBindingOrder.id, billingRecord.id"),
        [&bindings](const QSqlQuery &q) {
            const qint64 order = q.value(0).toLongLong();
            // The statement sorts by memberBindingOrder.id, so keeping the first row met keeps the
            // oldest id; later bindings of the same order are ignored.
            if (!bindings.contains(order))
                bindings.insert(order,
                    { q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong(),
                        q.value(4).toLongLong() });
        });
    QList<qint64> bound, users, chainUsers, members;
    // A 0 means that the order has no such customer or member. These ids stay out of the lists,
    // and an empty list skips its statement further down.
    for (const Binding &b : qAsConst(bindings)) {
        bound << b.session;
        if (b.user != 0)
            users << b.user;
        if (b.chainUser != 0)
            chainUsers << b.chainUser;
        if (b.member != 0)
            members << b.member;
    }

    // Each bound session with the sessions merged into it or moved from it (one level).
    QHash<qint64, QList<qint64>> billOf; // bound session -> its sessions, by id
    QHash<qint64, QJsonObject> sessionRows;
    QList<qint64> sessions, tables;
    if (!bound.isEmpty()) {
        const QString in = QStringLiteral(" in (") + idList(bound) + QStringLiteral(")");
        const QSet<qint64> boundSet(bound.begin(), bound.end());
        QSqlRecord record;
        bool first = true;
        // The tests against 0 keep a bound id of 0 from pulling in every session that was never
        // merged or moved. Only direct links are followed: a session merged into 12 is found when
        // 12 is bound, not when 12 was itself merged into a bound session 10.
        frame.forEachRow(QStringLiteral("select * from billingRecord where (id != 0 and id") + in
                + QStringLiteral(") or (merge_id != 0 and merge_id") + in
                + QStringLiteral(") or (exchange_id != 0 and exchange_id") + in + QStringLiteral(") order by id"),
            [&](const QSqlQuery &q) {
                if (first)
                    record = q.record();
                first = false;
                const qint64 id = q.value(QStringLiteral("id")).toLongLong();
                // A set, so that a session reaching the same owner through two columns is listed
                // once under it. With 10 and 20 bound, a session with merge_id 10 and exchange_id
                // 20 is listed under both. Rows arrive by id, which leaves each list of billOf in
                // id order.
                QSet<qint64> owners;
                for (const char *column : { "id", "merge_id", "exchange_id" }) {
                    const qint64 owner = q.value(QLatin1String(column)).toLongLong();
                    if (owner != 0 && boundSet.contains(owner))
                        owners.insert(owner);
                }
                for (qint64 owner : qAsConst(owners))
                    billOf[owner] << id;
                sessionRows.insert(id, RowSet::row(q, record));
                sessions << id;
                // "number" holds the poolTable id, by which the aliases are read and later looked
                // up. A table may occur several times here, which does no harm inside "in (…)".
                tables << q.value(QStringLiteral("number")).toLongLong();
            });
    }

    QHash<qint64, QList<QJsonObject>> coupons, assistants, leases, discounts, payments, cardUses;
    QHash<qint64, QString> aliases;
    if (!sessions.isEmpty()) {
        const QString in = QStringLiteral(" in (") + idList(sessions) + QStringLiteral(")");
        frame.forEachRow(QStringLiteral("select id, alias from poolTable where id in (") + idList(tables)
                + QStringLiteral(")"),
            [&aliases](const QSqlQuery &q) { aliases.insert(q.value(0).toLongLong(), q.value(1).toString()); });
        const bool erase = form == Form::Erase;
        // The left join keeps a coupon that has no thirdPartyTicket row; its thirdName is then
        // NULL.
        coupons = grouped(frame,
            erase ? QStringLiteral("select billingCouponRecord.*,thirdPartyTicket.name as thirdName from "
                                   "billingCouponRecord left join thirdPartyTicket on billingCouponRecord.ticket_id = "
                                   "thirdPartyTicket.id where billingCouponRecord.billing_id")
                    + in
                  : QStringLiteral("select * from billingCouponRecord where billing_id") + in,
            "billing_id");
        // Assistants (type 0) and leases (type 1) share one table and differ only in this number.
        // The erase statement has no status condition, but its inner join lists a record only when
        // its assistantUser row exists.
        const auto booked = [&](int type) {
            return erase ? QStringLiteral("select assistantRecord.*,assistantUser.head_pic from assistantRecord join "
                                          "assistantUser on assistantUser.id = assistantRecord.assistant_user_id where "
                                          "assistantRecord.type = %1 and assistantRecord.billing_record_id")
                                   .arg(type)
                    + in
                         : QStringLiteral("select * from assistantRecord where status in (0,1,2,3) and type = %1 and "
                                          "billing_record_id")
                                   .arg(type)
                    + in;
        };
        assistants = grouped(frame, booked(0), "billing_record_id");
        leases = grouped(frame, booked(1), "billing_record_id");
        discounts = grouped(
            frame, QStringLiteral("select * from billingEntireDiscountRecord where billing_id") + in, "billing_id");
        payments = grouped(
            frame, paymentsWithNames(QStringLiteral("payRecord.type = 1 and payRecord.billing_record_id") + in),
            "billing_record_id");
        cardUses = grouped(frame,
            QStringLiteral("select * from memberCardUseRecord where is_our = 1 and status = 1 and billing_id") + in,
            "billing_id");
    }
    // User rows leave without their payment password.
    QHash<qint64, QList<QJsonObject>> userRows, chainUserRows, memberRows;
    if (!users.isEmpty())
        userRows = grouped(frame, QStringLiteral("select * from user where id in (") + idList(users) + ")", "id");
    if (!chainUsers.isEmpty())
        chainUserRows = grouped(
            frame, QStringLiteral("select * from userCloud where id in (") + idList(chainUsers) + ")", "id");
    if (!members.isEmpty())
        memberRows = grouped(frame,
            membersWithLevel(QStringLiteral("userMember.status = 1 and userMember.id in (") + idList(members) + ")"),
            "id");

    // From here on nothing is read from the database. An order with no binding gets the default
    // Binding of zeros, and since billOf never holds a key 0 its bill is empty, so the details
    // taken from sessions stay unset.
    RowSet::change(page, [&](QJsonObject &order) {
        if (RowSet::integer(order, "type") != 1)
            return;
        const qint64 id = RowSet::integer(order, "id");
        // Taken before the erase form overwrites "pay_price", because the chain customer's card
        // deduction below needs the order's own amount.
        const double paid = RowSet::number(order, "pay_price");
        putRows(order, "commodity", billRows(commodities, { id }));
        const Binding binding = bindings.value(id);
        const QList<qint64> bill = billOf.value(binding.session);

        QJsonObject tablesOfBill;
        for (qint64 session : bill) {
            QJsonObject row = sessionRows.value(session);
            // "poolTableNumber" is copied from the row's "poolNumber", while the alias is looked
            // up by "number", the table's id.
            row.insert(QStringLiteral("poolTableNumber"), RowSet::integer(row, "poolNumber"));
            row.insert(QStringLiteral("alias"), aliases.value(RowSet::integer(row, "number")));
            RowSet::append(tablesOfBill, row);
        }
        putRows(order, "poolTable", tablesOfBill);
        putRows(order, "billingCouponRecord", billRows(coupons, bill));
        const QJsonObject assistantSet = billRows(assistants, bill);
        putRows(order, "assistantRecord", assistantSet);
        const double assistantMoney = putSums(order, assistantSet, "assistant_money", "assistant_origin_money");
        const QJsonObject leaseSet = billRows(leases, bill);
        putRows(order, "leaseRecord", leaseSet);
        const double leaseMoney = putSums(order, leaseSet, "lease_money", "lease_origin_money");
        // The erase list shows the bill's whole amount: the order with its leases and assistants.
        if (form == Form::Erase)
            ReportFrame::put(order, "pay_price", paid + leaseMoney + assistantMoney,
                ReportFrame::Form::Money);
        putRows(order, "billingEntireDiscountRecord", billRows(discounts, bill));
        if (binding.user != 0)
            putRows(order, "user", RowSet::withoutPassword(billRows(userRows, { binding.user })));
        putRows(order, "payRecord", billRows(payments, bill));
        // Only members with status 1 were read, so a binding to any other member gives an empty
        // set and no "member" key.
        QJsonObject member = binding.member != 0 ? billRows(memberRows, { binding.member }) : QJsonObject();
        QJsonObject cardUse = billRows(cardUses, bill);
        // A chain customer takes precedence: this insert replaces a "user" set above from the
        // store's own table, and the placeholder card takes the place of a member under "0". It
        // runs before the two putRows calls below so that the sets are no longer empty when they
        // are tested.
        if (binding.chainUser != 0) {
            order.insert(QStringLiteral("user"),
                RowSet::withoutPassword(billRows(chainUserRows, { binding.chainUser })));
            member.insert(QStringLiteral("0"), chainMember());
            cardUse.insert(QStringLiteral("0"), chainCardUse(binding.session, paid, RowSet::text(order, "pay_time")));
        }
        putRows(order, "member", member);
        putRows(order, "memberCardUseRecord", cardUse);
    });
}

