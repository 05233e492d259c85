/*
 * Builds the cashier's order list and fills in each order with its sessions, goods, assistants,
 * cards, coupons, payments and printable receipt lines. A request becomes a time span, a set of
 * column conditions and sometimes a list of searched ids. The orders found are read from the
 * database and passed one by one through completeRow(), which collects what the receipt needs in a
 * Collected and calls describe() last. For a span of paid orders, rows kept by reversals and rows
 * for the reversals themselves are merged in, and the page is then cut in memory. Totals cover the
 * whole result, not just the page shown. The file only runs selects of its own and changes rows in
 * memory.
 */
#include "billing/orders/OrderJournal.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "billing/orders/OrderSections.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace OrderJournal {

namespace {

    using namespace OrderSections;

    const char *const kFunction = "Orders::orderList";

    // Comma-separated text for use inside `in (...)`. An empty list gives an empty string, which
    // is why searchedOrders() puts "0" in its place.
    QString ids(const QList<qint64> &list)
    {
        QStringList out;
        for (qint64 id : list)
            out << QString::number(id);
        return out.join(QLatin1Char(','));
    }

    // The orders whose customer or table the cashier searched for; "0" when none matches, so the
    // list then finds nothing.
    QString searchedOrders(int kind, const QString &text)
    {
        QList<qint64> found;
        // Both searches select the order id as their first column, so one collector serves either
        // query.
        const auto collect = [&found](const QSqlQuery &q) { found << q.value(0).toLongLong(); };
        // The typed text goes in as a bound value, but % and _ inside it still act as LIKE
        // wildcards. A table without an alias is matched on its exact number instead, so searching
        // 1 does not also bring up tables 10 and 11.
        const QString like = QLatin1Char('%') + text + QLatin1Char('%');
        if (kind == 1)
            eachRow(QStringLiteral("select orders.id from orders where orders.user_id in (select id from user "
                                   "where user.status = 1 and (user.name like ? or user.tel like ?))"),
                { like, like }, kFunction, collect);
        else if (kind == 2)
            eachRow(QStringLiteral("select orders.id from orders join billingRecord on billingRecord.order_id = "
                                   "orders.id join poolTable on poolTable.id = billingRecord.number where "
                                   "orders.type = 1 and orders.status = 1 and ((poolTable.is_alias = 0 and "
                                   "poolTable.number = ?) or (poolTable.is_alias = 1 and poolTable.alias like ?))"),
                { text, like }, kFunction, collect);
        // A kind other than 1 or 2 runs no query and so ends here as "0" too. The caller reads an
        // empty string as "no search was asked", so a search that found nothing must not return
        // one.
        return found.isEmpty() ? QStringLiteral("0") : ids(found);
    }

    // The joins that reach the payments of each kind of order, and the kind's id.
    struct KindPayments
    {
        // Compared with both orders.type and payRecord.type in the queries built from this table.
        int type;
        const char *join;
    };
    // payRecord.billing_record_id points to a different table for each kind: a session for 1, the
    // member for 3, the memberReturn row for 5, and the order itself for 2, 4 and 6. The same
    // number can therefore belong to payments of several kinds, and each query has to match
    // payRecord.type as well as the join.
    const KindPayments kKinds[] = {
        { 1,
            " join billingRecord on billingRecord.order_id = orders.id join payRecord on "
            "payRecord.billing_record_id = billingRecord.id" },
        { 2, " join payRecord on payRecord.billing_record_id = orders.id" },
        { 3, " join payRecord on payRecord.billing_record_id = orders.member_id" },
        { 4, " join payRecord on payRecord.billing_record_id = orders.id" },
        { 5,
            " join memberReturn on memberReturn.order_id = orders.id join payRecord on "
            "payRecord.billing_record_id = memberReturn.id" },
        { 6, " join payRecord on payRecord.billing_record_id = orders.id" },
    };

    // Paid per kind (table, goods, card sale, renewal, card refund, assistants) over every
    // listed order (`orders`: the table as the list reads it), added up.
    double paidByKinds(const QString &orders, const QString &where)
    {
        double total = 0;
        // One query per kind, because each kind reaches its payments by another join. Kinds
        // without an entry in kKinds add nothing to the total. The text in `where` is qualified
        // with `orders.`, so the table text passed in must still answer to that name.
        for (const KindPayments &k : kKinds) {
            const QString t = QString::number(k.type);
            total += Database::selectPrice(QStringLiteral("select sum(payRecord.money) as price from ")
                + orders + QLatin1String(k.join) + QStringLiteral(" where ") + where
                + QStringLiteral(" and orders.type = ") + t + QStringLiteral(" and payRecord.type = ") + t);
        }
        return total;
    }

    // What one listed order hands to its printable lines.
    struct Collected
    {
        QJsonObject coupons;
        QJsonObject entireDiscounts;
        QJsonObject cardUses;
        QJsonObject payments;
        // Ends up as "payReturnRecord" in describe(), except on a free order, where that key is
        // not written.
        QJsonObject grouped;
        // Each entry carries its own trailing comma; describe() joins them and cuts the last one
        // off.
        QStringList items;
    };

    // An empty set leaves the row untouched, including a value put under the same key earlier.
    // completeRow() relies on this when members bound to the order replace the card's member only
    // if there are some.
    void setWhenRows(QJsonObject &row, const QString &key, const QJsonObject &rows)
    {
        if (!rows.isEmpty())
            row.insert(key, rows);
    }

    // An assistant's service on a table bill is 助教, named alone; hours of the venue's own kind
    // booked on the table (number above 0) carry the venue's label (事假 unless it named it),
    // as the checkout sums the two fees apart. An assistant order is of the venue's kind: its
    // records always carry their number.
    QString assistantItem(const QJsonObject &record, bool assistantOrder)
    {
        const qint64 number = RowSet::integer(record, "number");
        const bool venueKind = assistantOrder || number > 0;
        // For example, number 0 on a table bill gives "助教：" and the name alone, while number 3
        // gives the venue's label, the name and "x3".
        return (venueKind ? g_strSuperAssistantMessage : QStringLiteral("助教")) + QStringLiteral("：")
            + RowSet::text(record, "assistant_user_name")
            + (venueKind ? QStringLiteral("x") + QString::number(number) : QString()) + QLatin1Char(',');
    }

    QString purchaseItem(const QJsonObject &line)
    {
        return QStringLiteral("商品：") + RowSet::text(line, "commodity_name") + QLatin1Char('x')
            + QString::number(RowSet::integer(line, "number")) + QLatin1Char(',');
    }

    // Sum of two columns over a set, and the set's rows as a list of objects.
    double columnSum(const QJsonObject &rows, const char *column)
    {
        // The sum stays an unrounded double; the callers format or round it once at the end.
        double sum = 0;
        for (const QJsonObject &row : rowsOf(rows))
            sum += RowSet::number(row, column);
        return sum;
    }

    // A price stored as 0 shows as what the payments of the card sale or refill came to.
    void paidPriceOfRefill(QJsonObject &row)
    {
        if (RowSet::number(row, "order_price") == 0)
            row.insert(QStringLiteral("order_price"), RowSet::number(row, "pay_price"));
    }

    void tableOrder(QJsonObject &row, qint64 id, int status, Collected &c)
    {
        // When the row names its session, that one is the main session; otherwise the first one
        // stored for the order is taken.
        const qint64 billingId = RowSet::integer(row, "billing_id");
        const QJsonObject record = firstOf(Database::selectList(billingId != 0
                ? QStringLiteral("select * from billingRecord where id = ") + QString::number(billingId)
                : QStringLiteral("select * from billingRecord where order_id = ") + QString::number(id)));
        const qint64 b = RowSet::integer(record, "id");
        // The ids of all sessions settled together with the main one, as text for `in (...)`. The
        // lists below are read for this whole group, so tables merged into one bill show together.
        const QString group = Database::relatedBillingIds(QString::number(b));

        c.cardUses = OrderMgr::GetInstance().GetOrderBindingCardUse(1, QString::number(id), group);
        setWhenRows(row, QStringLiteral("memberCardUseRecord"), c.cardUses);

        // An unpaid bill is priced from its parts; a paid one stored as 0 shows what paid it.
        double price = RowSet::number(row, "order_price");
        // An unpaid bill starts at 0 here and grows below, session by session and then by the
        // assistants. A settled bill stored as 0 is rebuilt from card value, payments, coupon
        // value and the erased amount: card 30, paid 50, coupon 20 and erased 0.5 give 100.5.
        if (status == 0) {
            price = 0;
        } else if (price == 0) {
            price = Database::selectPrice(QStringLiteral("select sum(value) as price from memberCardUseRecord where "
                                                         "type = 1 and memberCardUseRecord.is_our = 1 and status = 1 "
                                                         "and billing_id = ")
                        + QString::number(b))
                + Database::selectPrice(
                    QStringLiteral("select sum(money) as price from payRecord where type = 1 and billing_record_id = ")
                    + QString::number(b))
                + Database::selectPrice(
                    QStringLiteral("select sum(realCostOfBill) as price from billingCouponRecord where billing_id = ")
                    + QString::number(b))
                + RowSet::number(row, "erase_price");
        }

        // For example " in (5,6)", appended to a column name in the queries that follow.
        const QString in = QStringLiteral(" in (") + group + QLatin1Char(')');
        // The row still holds the stored price at this point, so this skips a price that was just
        // rebuilt from its payments, which already contains the erased amount.
        if (status == 1 && RowSet::number(row, "order_price") != 0)
            price = paidTablePrice(price, RowSet::number(row, "erase_price"), in);
        QJsonObject tables = Database::selectList(
            QStringLiteral("select * from billingRecord where id > 0 and id") + in + QStringLiteral(" order by type asc"));
        // changeRows() hands over each session by reference, so what is inserted here stays in
        // `tables`. The same pass also adds to `price` and to the printed items.
        changeRows(tables, [&](QJsonObject &r) {
                const double round = RowSet::number(r, "round_amount");
                // An unpaid session counts with its fees before discount, less its rounding: 60
                // for the table, 10 for service, 5 comm and 15 for goods with 0.5 rounded off add
                // 89.5.
                if (status == 0)
                    price += RowSet::number(r, "original_price") + RowSet::number(r, "origin_serve_price")
                        + RowSet::number(r, "comm") + RowSet::number(r, "buy_fee") - round;
                // In a billingRecord, `number` is the id of the poolTable row, not the number on
                // the table; that one is read from `poolNumber` below.
                const QJsonObject table = firstOf(Database::selectList(
                    QStringLiteral("select * from poolTable where id = ") + QString::number(RowSet::integer(r, "number"))));
                const QString typeName
                    = g_jsonPoolTableTypeById.value(QString::number(RowSet::integer(table, "pool_table_type_id")))
                          .toString();
                const qint64 poolNumber = RowSet::integer(r, "poolNumber");
                r.insert(QStringLiteral("poolTableNumber"), poolNumber);
                r.insert(QStringLiteral("alias"), RowSet::text(table, "alias"));
                r.insert(QStringLiteral("is_alias"), RowSet::integer(table, "is_alias"));
                r.insert(QStringLiteral("pool_table_type"), typeName);
                // The rounding is taken off the shown price and off the site fee alike: 58.7 with
                // 0.7 rounded off shows as 58. It was read before either field is overwritten, so
                // both lose the same amount.
                r.insert(QStringLiteral("price"), Money::roundBinary(RowSet::number(r, "price") - round, 2));
                r.insert(QStringLiteral("site_use_fee"), Money::roundBinary(RowSet::number(r, "site_use_fee") - round, 2));
                // A table with an alias is printed as type, underscore and alias; one without as
                // type, underscore and number followed by 号.
                c.items << (RowSet::integer(table, "is_alias") != 0
                        ? QStringLiteral("球桌：") + typeName + QLatin1Char('_') + RowSet::text(table, "alias") + QLatin1Char(',')
                        : QStringLiteral("球桌：") + typeName + QLatin1Char('_') + QString::number(poolNumber)
                            + QStringLiteral("号,"));
        });
        setWhenRows(row, QStringLiteral("poolTable"), tables);

        // Lines already refunded are left out, of the list as well as of the printed items.
        QJsonObject purchases = Database::selectList(
            QStringLiteral("select * from userBuyRecord where is_refund = 0 and billing_record_id") + in
            + QStringLiteral(" order by id"));
        changeRows(purchases, [&](QJsonObject &line) {
            // The item text is taken before purchaseRow() replaces the line, because it reads the
            // stored name and number columns.
            c.items << purchaseItem(line);
            line = purchaseRow(line);
        });
        setWhenRows(row, QStringLiteral("commodity"), purchases);

        const QJsonObject coupons = couponRecords(in);
        setWhenRows(row, QStringLiteral("billingCouponRecord"), coupons);
        c.coupons = coupons;

        const QJsonObject assistants = tableAssistants(in);
        // Without assistants the two sums are not written at all, so a reader has to expect the
        // keys to be absent.
        if (!assistants.isEmpty()) {
            row.insert(QStringLiteral("assistantRecord"), assistants);
            for (const QJsonObject &a : rowsOf(assistants))
                c.items << assistantItem(a, false);
            row.insert(QStringLiteral("assistant_money"), Money::centsText(columnSum(assistants, "assistant_money")));
            row.insert(QStringLiteral("assistant_origin_money"),
                Money::centsText(columnSum(assistants, "assistant_origin_money")));
            // The sessions' fees added above do not include the assistants, so an unpaid bill adds
            // them here, at their undiscounted amount. This has to come before order_price is
            // written below.
            if (status == 0)
                price += columnSum(assistants, "assistant_origin_money");
        }
        // From here on order_price is the price to show. Anything that needs the stored one, such
        // as the test for a price of 0, must run before this.
        row.insert(QStringLiteral("order_price"), Money::roundBinary(price, 2));

        // Leases sit in the same table as assistants and are told apart by type 1. The inner join
        // leaves out a lease whose assistantUser row no longer exists.
        const QJsonObject leases = Database::selectList(
            QStringLiteral("select assistantRecord.*,assistantUser.head_pic from assistantRecord join assistantUser on "
                           "assistantUser.id = assistantRecord.assistant_user_id where assistantRecord.type = 1 and "
                           "assistantRecord.billing_record_id")
            + in + QStringLiteral(" order by assistantRecord.id"));
        if (!leases.isEmpty()) {
            row.insert(QStringLiteral("leaseRecord"), leases);
            for (const QJsonObject &l : rowsOf(leases))
                c.items << QStringLiteral("租赁：") + RowSet::text(l, "assistant_user_name") + QLatin1Char(',');
            row.insert(QStringLiteral("lease_money"), Money::centsText(columnSum(leases, "assistant_money")));
            row.insert(QStringLiteral("lease_origin_money"), Money::centsText(columnSum(leases, "assistant_origin_money")));
        }
        // Rewrites the order's own column as text with cents, in the same form as the assistant
        // and lease sums.
        row.insert(QStringLiteral("pay_price"), Money::centsText(RowSet::number(row, "pay_price")));

        c.entireDiscounts = Database::selectList(
            QStringLiteral("select * from billingEntireDiscountRecord where billing_id") + in + QStringLiteral(" order by id"));
        setWhenRows(row, QStringLiteral("billingEntireDiscountRecord"), c.entireDiscounts);

        // Payments are read for the whole group of sessions, so a payment booked on any of the
        // joined tables shows on this bill.
        c.payments = payments(1, keyIn(group));
        setWhenRows(row, QStringLiteral("payRecord"), c.payments);
        c.grouped = groupedPayments(1, keyIn(group));
    }

    // Commodity (2) and assistant (6) orders: payments, lines, and a price stored as 0 shown as
    // what paid it.
    void lineOrder(QJsonObject &row, qint64 id, int type, int status, Collected &c)
    {
        // Both kinds book their payments under the order's own id, with the order's type as the
        // payment's type.
        c.payments = payments(type, keyOf(id));
        c.grouped = groupedPayments(type, keyOf(id));
        if (!c.payments.isEmpty()) {
            // Overrides the 0 that completeRow() set at its start, so only an order with payments
            // is marked.
            row.insert(QStringLiteral("is_return_pay"), 1);
            row.insert(QStringLiteral("payRecord"), c.payments);
        }
        double price = RowSet::number(row, "order_price");
        QString cardSql;
        if (type == 2) {
            // An unpaid goods order shows its stored price plus comm: 40 and 5 show as 45. `price`
            // keeps that sum, so the zero test at the end works on the shown price and not on the
            // stored one.
            if (status == 0) {
                price += RowSet::number(row, "comm");
                row.insert(QStringLiteral("order_price"), price);
            }
            QJsonObject lines = commodityLines(id, status);
            changeRows(lines, [&](QJsonObject &line) {
                // As with table bills, the printed item must be taken from the stored line before
                // purchaseRow() replaces it.
                c.items << purchaseItem(line);
                line = purchaseRow(line);
            });
            // Written even when there are no lines, unlike the assistants' records below.
            row.insert(QStringLiteral("commodity"), lines);
            // The text ends at "billing_id = " on purpose: it is handed to paidPrice() together
            // with the order id. The status tells whose card use it is, 2 for goods and 4 for
            // assistant orders, since the ids of different kinds may be equal.
            cardSql = QStringLiteral("select sum(value) as price from memberCardUseRecord where type = 1 and "
                                     "memberCardUseRecord.is_our = 1 and status = 2 and billing_id = ");
        } else {
            const QJsonObject records = assistantOrderRecords(id);
            if (!records.isEmpty()) {
                for (const QJsonObject &r : rowsOf(records))
                    c.items << assistantItem(r, true);
                row.insert(QStringLiteral("assistantRecord"), records);
            }
            cardSql = QStringLiteral(
                "select sum(value) as price from memberCardUseRecord where type = 1 and status = 4 and billing_id = ");
        }
        // Applies to a price of exactly 0 in any state. The erased amount is passed along so that
        // it can count towards the rebuilt price, as it does for a table bill.
        if (price == 0)
            row.insert(QStringLiteral("order_price"),
                paidPrice(cardSql, type, id, RowSet::number(row, "erase_price")));
    }

    // `key` is whatever billing_record_id holds for the type: the member's id for a card sale, the
    // order's id for a renewal. These have no separate grouping, so the same rows also serve as
    // the grouped payments.
    void refillPayments(QJsonObject &row, int type, qint64 key, Collected &c)
    {
        c.payments = payments(type, keyOf(key));
        if (!c.payments.isEmpty()) {
            row.insert(QStringLiteral("payRecord"), c.payments);
            c.grouped = c.payments;
        }
    }

    QString amount(double value)
    {
        return QStringLiteral("¥") + Money::fixed(value);
    }

    // The rows as the payment stands: rows of one group (`keyOf`) where money went back (a row
    // below zero: a reversal, a refund) are one row of their sum, kept at the place and with the
    // fields of the group's last row, and left out when nothing stands; other rows as they are.
    // A bill reversed and paid again prints its payment once, not its history.
    template <typename Key>
    QList<QJsonObject> asItStands(const QList<QJsonObject> &rows, Key keyOf, std::initializer_list<const char *> sums)
    {
        // First pass: a group is marked as soon as one of its rows is below zero in the first
        // column of `sums`. That column alone decides, so `sums` must not be empty and its main
        // amount must come first.
        QHash<QString, bool> wentBack;
        for (const QJsonObject &r : rows)
            if (RowSet::number(r, sums.begin()[0]) < 0)
                wentBack.insert(keyOf(r), true);
        QList<QJsonObject> out;
        QHash<QString, int> at;
        for (const QJsonObject &r : rows) {
            const QString key = keyOf(r);
            // A group without a row below zero is not summed: two cash payments of 20 and 30 stay
            // two printed lines.
            if (!wentBack.contains(key)) {
                out << r;
                continue;
            }
            // The first row of a marked group reserves the place in `out`, and later ones replace
            // it there. Nothing is removed before the loop has ended, so the stored positions stay
            // valid.
            if (!at.contains(key)) {
                at.insert(key, out.size());
                out << r;
                continue;
            }
            // The later row supplies the fields and the running sum supplies the amounts. Cash
            // rows of 100, -100 and 80 become one row of 80 with the id and date of the third.
            QJsonObject merged = r;
            for (const char *column : sums)
                merged.insert(QLatin1String(column),
                    Money::cents(RowSet::number(out.at(at.value(key)), column) + RowSet::number(r, column),
                        Money::Rounding::Decimal));
            out[at.value(key)] = merged;
        }
        // Drops marked groups that came to nothing, such as 100 and -100. The test works to the
        // cent, and an ordinary row of 0 from an unmarked group is kept.
        out.erase(std::remove_if(out.begin(), out.end(),
                      [&](const QJsonObject &r) {
                          return wentBack.contains(keyOf(r))
                              && Money::isZero(RowSet::number(r, sums.begin()[0]), Money::Precision::Cents);
                      }),
            out.end());
        return out;
    }

    // Indexed by pay_type 1 to 6, with entry 0 for any other value, so the order of the entries
    // must not change.
    const QString kPayLabels[] = { QStringLiteral("未知支付："), QStringLiteral("线下支付（微信）："),
        QStringLiteral("线下支付（支付宝）："), QStringLiteral("线下支付（现金）："), QStringLiteral("线下支付（银联）："),
        QStringLiteral("聚合支付："), QStringLiteral("聚合固码支付：") };

    // "stringData", "orderDetail", the online payment marks and "payReturnRecord".
    void describe(QJsonObject &row, const Collected &c)
    {
        // Each printable line has three parts: v1 the label, v2 a text or number beside it, and v3
        // the amount. Lines print in the order they are added.
        QJsonObject lines;
        const auto add = [&lines](const QString &v1, const QJsonValue &v2, const QString &v3) {
            RowSet::append(lines, QJsonObject { { QStringLiteral("v1"), v1 }, { QStringLiteral("v2"), v2 },
                                      { QStringLiteral("v3"), v3 } });
        };
        // Defaults for every order; a payment of pay_type 5 may replace them further down.
        row.insert(QStringLiteral("is_online"), false);
        row.insert(QStringLiteral("pay_id"), 0);
        add(QStringLiteral("订单编号："), RowSet::text(row, "trade_no"), QString());
        // Reads the price as already completed, which is why describe() has to run after the part
        // for the order's kind.
        add(QStringLiteral("订单总额："), QString(),
            QStringLiteral("¥") + Money::centsText(RowSet::number(row, "order_price")));
        // A free order prints this one line instead of its discounts, card uses and payments.
        if (RowSet::integer(row, "is_free") != 0) {
            add(QStringLiteral("全场免单"), QString(), QString());
        } else {
            const double erase = RowSet::number(row, "erase_price");
            if (erase > 0)
                add(QStringLiteral("抹零"), QString(), amount(erase));
            for (const QJsonObject &coupon : rowsOf(c.coupons))
                    add(QStringLiteral("优惠-")
                            + g_jsonThirdPartyTicketType.value(QString::number(RowSet::integer(coupon, "ticket_id")))
                                  .toString(),
                        RowSet::text(coupon, "name"), amount(RowSet::number(coupon, "realCostOfBill")));
            const double memberDiscount = RowSet::number(row, "the_member_discount");
            if (memberDiscount > 0)
                add(QStringLiteral("优惠-会员折扣："), QString(), amount(memberDiscount));
            const double poolDiscount = RowSet::number(row, "the_pool_discount");
            // One line carries the whole amount of the table discount; the lines after it name
            // each discount's rate and have no amount of their own.
            if (poolDiscount > 0) {
                add(QStringLiteral("优惠-台费折扣："), QString(), amount(poolDiscount));
                for (const QJsonObject &d : rowsOf(c.entireDiscounts))
                        add(QStringLiteral("优惠-台费折扣："),
                            Money::shortText(RowSet::number(d, "discount")) + QStringLiteral("折"),
                            QString());
            }
            // Card uses are netted per member and card type, for example "12/1". The type has to
            // be part of the key because values of different types are in different units and
            // cannot be added. The slash keeps member 1 with type 12 apart from member 11 with
            // type 2.
            const auto cardOf = [](const QJsonObject &use) {
                return QString::number(RowSet::integer(use, "member_id")) + QLatin1Char('/')
                    + QString::number(RowSet::integer(use, "type"));
            };
            // `value` comes first because it decides whether something went back; `deduct_value`
            // is summed along with it so that an hours card still shows matching money.
            for (const QJsonObject &use : asItStands(rowsOf(c.cardUses), cardOf, { "value", "deduct_value" })) {
                    const double value = RowSet::number(use, "value");
                    QString text;
                    // The card type sets the unit: 1 is money, 2 a count of uses cut to a whole
                    // number, 3 hours followed by the money they stood for.
                    switch (RowSet::integer(use, "type")) {
                    case 1:
                        text = amount(value);
                        break;
                    case 2:
                        text = QString::number(qint64(value)) + QStringLiteral("次");
                        break;
                    case 3:
                        text = Money::shortText(value) + QStringLiteral("小时（¥")
                            + Money::fixed(RowSet::number(use, "deduct_value")) + QLatin1Char(')');
                        break;
                    default:
                        // No amount is defined for the other kinds of card.
                        break;
                    }
                    // Added for the other card types as well, then with an empty amount.
                    add(QStringLiteral("会员卡抵扣："), QString(), text);
                }
            // Payments are netted per pay type, so money given back in cash does not reduce what
            // was paid through another channel.
            const auto channelOf = [](const QJsonObject &pay) { return QString::number(RowSet::integer(pay, "pay_type")); };
            for (const QJsonObject &pay : asItStands(rowsOf(c.payments), channelOf, { "money" })) {
                    const qint64 payType = RowSet::integer(pay, "pay_type");
                    // The number printed for a payment is its row id, unless it is an online
                    // payment, which prints the request id found below.
                    QJsonValue number = RowSet::integer(pay, "id");
                    if (payType == 5) {
                        // The online record is looked up by the order, not by the payment row.
                        // When none matches, is_online stays false and no req_id key is added.
                        const QJsonObject online = firstOf(Database::selectList(
                            QStringLiteral("select * from online_pay_order_record where orders_tb_id = ")
                            + QString::number(RowSet::integer(row, "id")) + QStringLiteral(" and status = 8 limit 1")));
                        row.insert(QStringLiteral("is_online"), !online.isEmpty());
                        row.insert(QStringLiteral("pay_id"), RowSet::integer(online, "id"));
                        if (!online.isEmpty())
                            row.insert(QStringLiteral("req_id"), RowSet::text(online, "req_id"));
                        number = RowSet::text(online, "req_id");
                    }
                    // Guards the array index: a pay_type of 0 or 9 takes entry 0, the label for an
                    // unknown payment.
                    add(kPayLabels[payType >= 1 && payType <= 6 ? payType : 0], QString(),
                        amount(RowSet::number(pay, "money")));
                    add(QStringLiteral("支付单号："), number, QString());
                    add(QStringLiteral("支付时间："), RowSet::text(pay, "date"), QString());
                }
            // Written even when empty, so every order that is not free has this key.
            row.insert(QStringLiteral("payReturnRecord"), c.grouped);
        }
        add(QStringLiteral("操作人："), RowSet::text(row, "admin_name"), QString());
        row.insert(QStringLiteral("stringData"), lines);
        QString detail = c.items.join(QString());
        // Removes the comma after the last item. On an empty text chop() does nothing, so an order
        // without items gives an empty detail.
        detail.chop(1);
        row.insert(QStringLiteral("orderDetail"), detail);
    }

    // The clock is not restarted between laps, so each figure is the time since the request began
    // and a step's cost is the difference of two lines.
    void logLap(const QElapsedTimer &clock, int line)
    {
        QLOG_INFO() << clock.elapsed() << "毫秒" << kFunction << line;
    }

    // The orders paid in the span [from, to] and reversed or given back since, each as the first
    // reversal or return kept it when paid (`orderReversal.paid_row`), and each order of a table
    // merged into a table bill reversed since, as paid with it (`merged_rows`), among the orders
    // `others` selects (the list's own filters but the span, the state and the card) and `asKept`
    // narrows by what the record kept (" and orderReversal.member_id = …"). Keyed by pay time, then
    // id, latest first. An order reversed before its row was kept has none: it left the span, as before.
    QList<QJsonObject> keptPaid(
        const QString &from, const QString &to, const QString &others, const QString &asKept)
    {
        QList<QJsonObject> rows;
        // Both ends belong to the span. The comparison is between texts, so the bounds must have
        // the same form as the stored times.
        const QString span = QStringLiteral("paid_time between ") + SqlQuote::text(from)
            + QStringLiteral(" and ") + SqlQuote::text(to);
        // `others` speaks of orders and goes inside the exists; `asKept` names orderReversal
        // columns and stays outside. `indexed by` makes SQLite reject the query if the named index
        // is missing or unusable, so a change to those indexes has to be made here too. With
        // reversals 7 and 9 for one order and the same pay time, only 7 is listed. The sort names
        // columns by position because it applies to the union of both halves.
        Database::forEachRow(
            QStringLiteral("select paid_row, paid_time, order_id from orderReversal indexed by "
                           "idx_orderReversal_paid_time where ")
                + span
                // Each kept order looked up by its id, never the orders walked.
                + QStringLiteral(
                    " and paid_row is not null and exists (select 1 from orders where orders.id = "
                    "orderReversal.order_id and ")
                + others + QStringLiteral(")")
                + asKept
                // A payment taken back again (part given back, then the rest or a reversal) lists
                // once, as it was paid.
                + QStringLiteral(" and orderReversal.id = (select min(f.id) from orderReversal f indexed by "
                                 "idx_orderReversal_order_id where f.order_id = orderReversal.order_id and "
                                 "f.paid_time = orderReversal.paid_time and f.paid_row is not null)")
                + QStringLiteral(" union all select merged.value, paid_time, json_extract(merged.value, "
                                 "'$.id') from orderReversal indexed by idx_orderReversal_paid_time, "
                                 "json_each(orderReversal.merged_rows) as merged where ")
                + span
                + QStringLiteral(
                    " and orderReversal.merged_rows is not null and exists (select 1 from orders "
                    "where orders.id = json_extract(merged.value, '$.id') and ")
                + others + QStringLiteral(")") + asKept + QStringLiteral(" order by 2 desc, 3 desc"),
            [&rows](const QSqlQuery &q) {
                // The kept row is JSON text. One that does not parse to an object comes out empty
                // and is skipped.
                const QJsonObject row = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                if (!row.isEmpty())
                    rows << row;
            });
        return rows;
    }

    // Each reversal or return made in the span [from, to] of an order listed as paid (among those
    // `others` and `asKept` select, as keptPaid() takes them): the order as it was paid, dated at the
    // reversal, with the payment lines the reversal booked (money given back, below zero), so a
    // span lists its takings given back beside those taken. A whole reversal or return reads as
    // reversed (status 5), one that gave back part of the order as still paid.
    QList<QJsonObject> reversalsIn(
        const QString &from, const QString &to, const QString &others, const QString &asKept)
    {
        // What one reversal record supplies. The records are all read first and completed
        // afterwards, because completing each one needs further queries.
        struct Reversal
        {
            QJsonObject row;
            QString time;
            double price;
            bool partial;
        };
        QList<Reversal> found;
        // Selects by the time of the reversal, not of the payment, so an order paid before the
        // span is included if its money went back within it. Unlike keptPaid(), each return of the
        // same payment is listed, since each gave back its own part.
        Database::forEachRow(
            QStringLiteral("select paid_row, time, order_price, partial from orderReversal indexed by "
                           "idx_orderReversal_time where time between ")
                + SqlQuote::text(from) + QStringLiteral(" and ") + SqlQuote::text(to)
                + QStringLiteral(
                    " and paid_row is not null and exists (select 1 from orders where orders.id = "
                    "orderReversal.order_id and ")
                + others + QStringLiteral(")") + asKept
                + QStringLiteral(" order by time desc, order_id desc"),
            [&found](const QSqlQuery &q) {
                const QJsonObject row = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                if (!row.isEmpty())
                    found.append(
                        { row, q.value(1).toString(), q.value(2).toDouble(), q.value(3).toInt() == 1 });
            });
        QList<QJsonObject> rows;
        for (Reversal &r : found) {
            const qint64 type = RowSet::integer(r.row, "type");
            const qint64 order = RowSet::integer(r.row, "id");
            // The lines the reversal booked for the order's kind, stamped with it.
            QString lines;
            // The lines are recognised by their date, from the reversal's time up to five seconds
            // later, both included: 12:00:00 takes what was booked until 12:00:05. An order kind
            // without an entry in kKinds leaves the query empty and gets no lines.
            for (const KindPayments &k : kKinds)
                if (k.type == type)
                    lines = QStringLiteral("select payRecord.* from orders") + QLatin1String(k.join)
                        + QStringLiteral(" where orders.id = ") + SqlQuote::integer(order)
                        + QStringLiteral(" and payRecord.type = ") + SqlQuote::integer(type)
                        + QStringLiteral(" and payRecord.date between ") + SqlQuote::text(r.time)
                        + QStringLiteral(" and datetime(") + SqlQuote::text(r.time)
                        + QStringLiteral(", '+5 seconds') order by payRecord.id");
            const QJsonObject booked = lines.isEmpty() ? QJsonObject() : Database::selectList(lines);
            double given = 0;
            // A result may carry a "message" text in place of rows, so entries that are not
            // objects are passed over.
            for (const QJsonValue &line : booked)
                if (line.isObject())
                    given += RowSet::number(line.toObject(), "money");
            QJsonObject row = r.row;
            row.insert(QStringLiteral("payRecord"),
                booked.contains(QLatin1String("message")) ? QJsonObject() : booked);
            // What the row takes back: the whole order as paid, or the part a return gave back (its
            // price, and the card value it gave back, read from the card's own rows).
            row.insert(
                QStringLiteral("given_back"), r.partial ? QStringLiteral("part") : QStringLiteral("whole"));
            // A partial return must not show all the card value used in the payment, so the kept
            // uses are replaced by those given back in the same five seconds. A whole reversal
            // keeps the uses of the paid row as they are.
            if (r.partial) {
                // memberCardUseRecord.status names the kind of owner, not a state: 1 for a table's
                // session, 2 for a goods order, 4 for an assistant order. With 0 no lookup is
                // made.
                const int useStatus = type == 1 ? 1 : type == 2 ? 2 : type == 6 ? 4 : 0;
                // Card uses of a table order hang on its sessions, so the owners are all sessions
                // of the order; for the other kinds the owner is the order itself.
                const QString owners = type == 1
                    ? QStringLiteral("(select id from billingRecord where order_id = ")
                        + SqlQuote::integer(order) + QLatin1Char(')')
                    : QLatin1Char('(') + SqlQuote::integer(order) + QLatin1Char(')');
                const QJsonObject uses = useStatus == 0
                    ? QJsonObject()
                    : Database::selectList(
                        QStringLiteral("select * from memberCardUseRecord where is_our = 1 and status = ")
                        + QString::number(useStatus) + QStringLiteral(" and billing_id in ") + owners
                        + QStringLiteral(" and value < 0 and date between ") + SqlQuote::text(r.time)
                        + QStringLiteral(" and datetime(") + SqlQuote::text(r.time)
                        + QStringLiteral(", '+5 seconds') order by id"));
                // Removed before the check below, so the key is absent when the return gave back
                // no card value.
                row.remove(QStringLiteral("memberCardUseRecord"));
                if (!uses.isEmpty() && !uses.contains(QLatin1String("message")))
                    row.insert(QStringLiteral("memberCardUseRecord"), uses);
            }
            // Replacing the pay time places the row among the list's orders at the moment the
            // money went back.
            row.insert(QStringLiteral("pay_time"), r.time);
            row.insert(QStringLiteral("status"), r.partial ? 1 : 5);
            // The recorded price is turned negative: a return of 30 shows as -30, so paid row and
            // reversal add up to what is left.
            row.insert(QStringLiteral("order_price"), Money::roundBinary(-r.price, 2));
            // Not negated, since the booked lines are already below zero.
            row.insert(QStringLiteral("pay_price"), Money::roundBinary(given, 2));
            // A free bill reversed gives back on its day what it gave.
            row.insert(QStringLiteral("comm"), Money::roundBinary(-RowSet::number(r.row, "comm"), 2));
            rows << row;
        }
        return rows;
    }

    // The money of a kept row's own payments (those of its kind), as paidByKinds() reads a standing
    // one: a table order's of its own sessions only, so a bill and a table merged into it (whose
    // rows list the bill's payments) count each line once.
    double paidOf(const QJsonObject &row)
    {
        // The type decides which of the row's listed payments are its own. Rows from reversalsIn()
        // pass through here too and give a negative amount.
        const qint64 type = RowSet::integer(row, "type");
        QSet<qint64> own;
        // If a bill with one payment of 100 has a merged table, both kept rows list that line.
        // Only the order owning the session the line is booked on counts it, so the total gets 100
        // and not 200.
        if (type == 1)
            Database::forEachRow(QStringLiteral("select id from billingRecord where order_id = ")
                    + SqlQuote::integer(RowSet::integer(row, "id")),
                [&own](const QSqlQuery &q) { own.insert(q.value(0).toLongLong()); });
        double paid = 0;
        const QJsonObject lines = row.value(QLatin1String("payRecord")).toObject();
        for (const QJsonValue &line : lines)
            if (line.isObject() && RowSet::integer(line.toObject(), "type") == type
                && (type != 1 || own.contains(RowSet::integer(line.toObject(), "billing_record_id"))))
                paid += RowSet::number(line.toObject(), "money");
        return paid;
    }

} // namespace

// Fills one order row in a fixed sequence: the card behind a card order, the members and customer
// bound to the order, the part for its kind, and the printable lines last. `levels` maps a member
// level's id, as text, to its row and is passed in so that a list loads it only once.
QJsonObject completeRow(QJsonObject row, const QJsonObject &levels)
{
    Collected c;
    const qint64 id = RowSet::integer(row, "id");
    const int type = int(RowSet::integer(row, "type"));
    const int status = int(RowSet::integer(row, "status"));
    row.insert(QStringLiteral("is_return_pay"), 0);

    // The member card of a card order, through its refill or refund record.
    qint64 member = 0;
    // The id of the memberReturn row, under which the payments of a card refund are booked. It
    // stays 0 when there is none, and the payments are then not read.
    qint64 refund = 0;
    // A refill record carries its own type: 1 for a card sale (order type 3) and 2 for a renewal
    // (order type 4).
    if (type == 3 || type == 4) {
        const QJsonObject refills
            = Database::selectList(QStringLiteral("select * from memberCardRefillRecord where type = ")
                + QString::number(type == 3 ? 1 : 2) + QStringLiteral(" and order_id = ") + QString::number(id));
        if (!refills.isEmpty()) {
            member = RowSet::integer(firstOf(refills), "member_id");
            row.insert(QStringLiteral("memberCardRefillRecord"), refills);
        }
    }
    if (type == 5) {
        const QJsonObject returns
            = Database::selectList(QStringLiteral("select * from memberReturn where order_id = ") + QString::number(id));
        if (!returns.isEmpty()) {
            refund = RowSet::integer(firstOf(returns), "id");
            member = RowSet::integer(firstOf(returns), "member_id");
            row.insert(QStringLiteral("memberReturn"), returns);
        }
        // These card uses go into the row only, not into the Collected, so a card refund prints no
        // card lines.
        setWhenRows(row, QStringLiteral("memberCardUseRecord"),
            OrderMgr::GetInstance().GetOrderBindingCardUse(3, QString::number(id), QString()));
    }
    QJsonObject members
        = Database::selectList(QStringLiteral("select * from userMember where id = ") + QString::number(member));
    // Skips both an empty result and one that carries a "message" instead of rows.
    if (!members.isEmpty() && !members.contains(QLatin1String("message"))) {
        row.insert(QStringLiteral("user"),
            RowSet::withoutPassword(Database::selectList(QStringLiteral("select * from user where id = ")
                + QString::number(RowSet::integer(firstOf(members), "user_id")))));
        // Adds the level to each card, looked up by level_id. The key is spelled "leveInfo", and
        // whoever reads the reply has to use that spelling.
        changeRows(members, [&levels](QJsonObject &m) {
            m.insert(QStringLiteral("leveInfo"),
                OrderMgr::MemberLevelObject(levels.value(QString::number(RowSet::integer(m, "level_id"))).toObject()));
        });
        row.insert(QStringLiteral("member"), members);
    }
    if (type == 3) {
        // A card sale's payments are booked under the member's id and a renewal's under the
        // order's id, as in kKinds.
        refillPayments(row, 3, RowSet::integer(row, "member_id"), c);
        paidPriceOfRefill(row);
    } else if (type == 4) {
        refillPayments(row, 4, id, c);
        paidPriceOfRefill(row);
    } else if (type == 5 && refund != 0) {
        const QJsonObject paid = payments(5, keyOf(refund));
        if (!paid.isEmpty()) {
            row.insert(QStringLiteral("payRecord"), paid);
            c.grouped = paid;
        }
    }
    if (type == 2 || type == 6) {
        // The first argument is the same owner code as in memberCardUseRecord.status: 2 for goods,
        // 4 for assistants. Table bills pass 1 and add their group of sessions in tableOrder().
        c.cardUses = OrderMgr::GetInstance().GetOrderBindingCardUse(type == 2 ? 2 : 4, QString::number(id), QString());
        setWhenRows(row, QStringLiteral("memberCardUseRecord"), c.cardUses);
    }
    // Runs after the card's own member and user were set, so those remain when nothing is bound to
    // the order and give way when something is.
    setWhenRows(row, QStringLiteral("member"), OrderMgr::GetInstance().GetOrderBindingMembers(QString::number(id)));
    setWhenRows(row, QStringLiteral("user"), OrderMgr::GetInstance().GetOrderBindingUser(QString::number(id)));

    // Types 3, 4 and 5 are finished by now and fall to the default.
    switch (type) {
    case 1:
        tableOrder(row, id, status, c);
        break;
    case 2:
    case 6:
        lineOrder(row, id, type, status, c);
        break;
    case 7: {
        // A points order shows the points it moved and the present total on the card. The card is
        // found through the points record, so without that record there is no member to look up.
        const QJsonObject points
            = firstOf(Database::selectList(QStringLiteral("select * from userMemberIntegral where order_id=") + QString::number(id)));
        if (!points.isEmpty())
            row.insert(QStringLiteral("integral"), RowSet::integer(points, "integral"));
        const QJsonObject card = firstOf(Database::selectList(
            QStringLiteral("select * from userMember where id=") + QString::number(RowSet::integer(points, "member_id"))));
        if (!card.isEmpty())
            row.insert(QStringLiteral("totalIntegral"), RowSet::integer(card, "integral"));
        break;
    }
    case 8:
    case 9: {
        // Type 9 reads its customer and card from ids stored on the order itself, and replaces
        // what the shared part above put under the same keys.
        if (type == 9) {
            setWhenRows(row, QStringLiteral("user"),
                RowSet::withoutPassword(Database::selectList(
                    QStringLiteral("select * from user where id = ") + QString::number(RowSet::integer(row, "user_id")))));
            QJsonObject cards = Database::selectList(
                QStringLiteral("select userMember.*,userMemberLevel.zero_play_discount,userMemberLevel.play_discount,"
                               "userMemberLevel.play_status,userMemberLevel.name as levelName from userMember join "
                               "userMemberLevel on userMemberLevel.id = userMember.level_id where userMember.id = ")
                + QString::number(RowSet::integer(row, "member_id")));
            if (!cards.isEmpty() && !cards.contains(QLatin1String("message"))) {
                QJsonObject card = firstOf(cards);
                const int kind = int(RowSet::integer(card, "type"));
                if (kind == 4 || kind == 6) {
                    // Counts the days the card is valid with both ends included: 1 May to 3 May is
                    // 2 + 1 = 3. If either date cannot be read the count is 1.
                    const QDate start = TimeText::parse(RowSet::text(card, "start_time")).date();
                    const QDate end = TimeText::parse(RowSet::text(card, "end_time")).date();
                    card.insert(QStringLiteral("times"),
                        start.isValid() && end.isValid() ? int(start.daysTo(end)) + 1 : 1);
                }
                // Cards of type 6 show their zero_play_discount under the common key, so a reader
                // needs to look at play_discount only.
                if (kind == 6)
                    card.insert(QStringLiteral("play_discount"), card.value(QLatin1String("zero_play_discount")));
                // The card was edited as a copy and has to be put back under "0", the key of the
                // first row, before the set goes into the order.
                cards.insert(QStringLiteral("0"), card);
                row.insert(QStringLiteral("member"), cards);
            }
        }
        // Both types book their payments under the order's id.
        c.payments = payments(type, keyOf(id));
        setWhenRows(row, QStringLiteral("payRecord"), c.payments);
        c.grouped = groupedPayments(type, keyOf(id));
        setWhenRows(row, QStringLiteral("memberCardRefillRecord"),
            Database::selectList(QStringLiteral("select * from memberCardRefillRecord where type = ")
                + QString::number(type) + QStringLiteral(" and order_id = ") + QString::number(id)));
        paidPriceOfRefill(row);
        break;
    }
    default:
        break;
    }
    // Has to stay last: it reads the final order_price and everything the steps above collected in
    // `c`.
    describe(row, c);
    return row;
}

// One order completed just as the list would complete it, but without the list's filters, so a
// temporary order is returned too. An unknown id gives an empty object.
QJsonObject listedRow(qint64 orderId)
{
    const QJsonObject rows = Database::selectList(
        QStringLiteral("select *,id as order_id from orders where id = ") + SqlQuote::integer(orderId));
    const QJsonObject row = rows.value(QStringLiteral("0")).toObject();
    if (row.isEmpty())
        return {};
    return completeRow(row,
        Database::selectListKey(QStringLiteral("select * from userMemberLevel;"), QStringLiteral("id")));
}

// Turns the request into conditions, counts and sums every match, then reads and completes the
// rows. There are two ways to the page: without kept rows the database cuts it, otherwise all
// matches are read, merged with the kept ones, sorted and cut here.
QJsonObject orderList(QJsonObject value)
{
    QLOG_INFO() << SystemClock::now().toString(TimeText::kLogStamp) << "接口开始" << kFunction << __LINE__;
    QElapsedTimer clock;
    clock.start();

    // Loaded once, keyed by id, and shared by all rows instead of being queried for each order.
    const QJsonObject levels = Database::selectListKey(QStringLiteral("select * from userMemberLevel;"), QStringLiteral("id"));
    logLap(clock, __LINE__);

    // The span: a period of business days, or the days the cashier picked.
    const qint64 timeType = JsonRead::integerOr(value.value(QLatin1String("timeType")), 0);
    QJsonObject range;
    bool spanAsked = false;
    QString sqlStart, sqlEnd;
    // Sets the bounds as text for the free-order sum and the reply, and as a range on
    // orders.pay_time for the list conditions, so both work on the same span.
    const auto useWindow = [&](const QJsonObject &request) {
        const QJsonObject window = StatementPeriod::window(request);
        sqlStart = window.value(QLatin1String("sqlStartTime")).toString();
        sqlEnd = window.value(QLatin1String("sqlEndTime")).toString();
        spanAsked = true;
        range = { { QStringLiteral("start_time"), sqlStart }, { QStringLiteral("end_time"), sqlEnd },
            { QStringLiteral("column"), QStringLiteral("orders.pay_time") } };
    };
    // With both days given they are turned into a window. Otherwise the range goes on as the
    // request sent it, the bounds in the reply stay empty, and the free-order sum is not limited
    // in time.
    if (timeType < 1) {
        const QJsonObject between = value.value(QLatin1String("between")).toObject();
        if (between.contains(QLatin1String("start_time")) && between.contains(QLatin1String("end_time")))
            useWindow({ { QStringLiteral("startTime"), between.value(QLatin1String("start_time")) },
                { QStringLiteral("endTime"), between.value(QLatin1String("end_time")) },
                { QStringLiteral("type"), timeType } });
        else
            range = between;
    } else {
        useWindow({ { QStringLiteral("type"), timeType } });
    }

    // The search, as the ids of the orders found.
    QString found;
    // `found` has three states: empty when nothing was searched, "0" when nothing matched, or the
    // ids. The request key is spelled "sreachType" and is read under that name.
    if (value.contains(QLatin1String("name"))) {
        const QString text = JsonRead::textOr(value.value(QLatin1String("name")));
        if (!text.isEmpty())
            found = searchedOrders(int(JsonRead::integerOr(value.value(QLatin1String("sreachType")), 0)), text);
        logLap(clock, __LINE__);
    }

    const Database::PageWindow window = Database::pageWindow(value.value(QLatin1String("page")).toObject());
    // What remains in `filter` is turned into conditions on orders by pageConditions(), so the
    // keys that only steer the search, span and page have to be taken out first.
    QJsonObject filter = value;
    for (const char *key : { "name", "sreachType", "timeType", "page", "between" })
        filter.remove(QLatin1String(key));
    // A 0 in these flags means the cashier did not ask for them. Left in place, it would ask for
    // orders whose flag is 0.
    for (const char *key : { "pending", "is_discount", "is_free" })
        if (filter.contains(QLatin1String(key)) && JsonRead::integerOr(filter.value(QLatin1String(key)), 0) == 0)
            filter.remove(QLatin1String(key));

    // Unpaid orders: every kind of any date when no kind is named, latest change first.
    const bool unpaid = filter.contains(QLatin1String("status"))
        && JsonRead::integerOr(filter.value(QLatin1String("status")), -1) == 0;
    QString orderBy = QStringLiteral("orders.pay_time desc,orders.id desc");
    if (unpaid)
        orderBy = QStringLiteral("orders.id desc");
    if (unpaid && !filter.contains(QLatin1String("id"))
        && JsonRead::integerOr(filter.value(QLatin1String("type")), 0) == 0) {
        // Type 0 stands for "every kind" and must not become a condition. Dropping the range lets
        // unpaid orders of any day through, and also turns off the kept rows below, which need a
        // span.
        filter.remove(QStringLiteral("type"));
        range = {};
        orderBy = QStringLiteral("orders.update_time desc,orders.id desc");
    }
    // Overwrites whatever the request sent, so temporary orders never reach the list.
    filter.insert(QStringLiteral("is_temporary"), 0);

    // A sum of its own beside the list, narrowed by the span and the search but not by the
    // request's other filters.
    QString freeSql = QStringLiteral("select sum(order_price) + sum(comm) as price from orders where is_free = 1");
    if (spanAsked)
        freeSql += QStringLiteral(" and pay_time between ") + SqlQuote::text(sqlStart) + QStringLiteral(" and ")
            + SqlQuote::text(sqlEnd);
    if (!found.isEmpty())
        freeSql += QStringLiteral(" and id in (") + found + QLatin1Char(')');

    QJsonObject data;
    int total = 0;
    double paid = 0;
    double keptFree = 0;
    // When no conditions can be built, the whole block is skipped and the reply has no rows and a
    // total of 0.
    std::optional<QStringList> conditions = Database::pageConditions(QStringLiteral("orders"), filter, range);
    if (conditions) {
        if (!found.isEmpty())
            conditions->append(QStringLiteral("orders.id in (") + found + QLatin1Char(')'));
        // A span is read by the payment time, not by a state most orders share.
        const bool spanned
            = range.value(QLatin1String("column")).toString().endsWith(QLatin1String("pay_time"))
            && !range.value(QLatin1String("start_time")).toString().isEmpty()
            && !range.value(QLatin1String("end_time")).toString().isEmpty();
        // A span of paid orders also lists each order paid in it and reversed or given back since,
        // as it was paid: a closed day's list stays as it was.
        const bool paidAsked = !filter.contains(QLatin1String("status"))
            || JsonRead::integerOr(filter.value(QLatin1String("status")), -1) == 1;
        // Kept rows are added only for a span without a search, and only when paid orders or
        // orders of any state are asked for.
        const bool keptAsked = spanned && found.isEmpty() && paidAsked;
        // Such an order is listed by its kept row there, not as it stands since.
        const QString listedKept = QStringLiteral(
            "not exists (select 1 from orderReversal r indexed by idx_orderReversal_order_id where "
            "r.order_id = orders.id and r.paid_time = orders.pay_time and r.paid_row is not null)");
        // Taken out of both the list and the free-order sum, because the kept row brings the order
        // back into each; otherwise a reversed and kept order would be counted twice.
        if (keptAsked) {
            conditions->append(listedKept);
            freeSql += QStringLiteral(" and ") + listedKept;
        }
        const QString where = conditions->join(QStringLiteral(" and "));
        // For a span without a search, byDate() supplies the table text. It must still be usable
        // under the name orders, since the conditions and joins are qualified with it.
        const QString orders = spanned && found.isEmpty()
            ? StatementPeriod::byDate(QStringLiteral("orders"), QStringLiteral("pay_time"))
            : QStringLiteral("orders");
        // Counted over all matches without the limit, so the cashier sees the full number and not
        // the page's.
        total = Database::selectCount(
            QStringLiteral("select count(*) as count from ") + orders + QStringLiteral(" where ") + where);
        logLap(clock, __LINE__);
        paid = paidByKinds(orders, where);
        logLap(clock, __LINE__);
        // Used only when there are no kept rows. In SQLite a negative size in the limit means no
        // limit, which the cut in memory below follows.
        const QString sql = QStringLiteral("select *,id as order_id from ") + orders
            + QStringLiteral(" where ") + where + QStringLiteral(" order by ") + orderBy
            + QStringLiteral(" limit ") + QString::number(window.start) + QLatin1Char(',')
            + QString::number(window.size);
        QLOG_INFO() << "sql" << sql;
        QList<QJsonObject> kept, reversals;
        if (keptAsked) {
            // The status is dropped because the order has changed since it was paid: asking for
            // status 1 on the present row would lose exactly the reversed orders looked for.
            QJsonObject others = filter;
            others.remove(QStringLiteral("status"));
            // The card an order was paid with is the one kept with it: the card may have left its
            // bill since.
            QJsonObject byCard;
            // take() also removes the card from the conditions on orders, so it is tested against
            // the reversal record alone.
            if (others.contains(QLatin1String("member_id")))
                byCard.insert(QStringLiteral("member_id"), others.take(QStringLiteral("member_id")));
            const std::optional<QStringList> rest
                = Database::pageConditions(QStringLiteral("orders"), others, QJsonObject());
            const std::optional<QStringList> card
                = Database::pageConditions(QStringLiteral("orderReversal"), byCard, QJsonObject());
            if (rest && card) {
                const QString from = range.value(QLatin1String("start_time")).toString();
                const QString to = range.value(QLatin1String("end_time")).toString();
                // The text is placed after an `and` inside an exists, so with no conditions a
                // plain true value has to stand there.
                const QString selected
                    = rest->isEmpty() ? QStringLiteral("1") : rest->join(QStringLiteral(" and "));
                const QString byKept = card->isEmpty()
                    ? QString()
                    : QStringLiteral(" and ") + card->join(QStringLiteral(" and "));
                kept = keptPaid(from, to, selected, byKept);
                reversals = reversalsIn(from, to, selected, byKept);
            }
            // The state asked is the state as paid: a merged table's order was not a paid one.
            if (filter.contains(QLatin1String("status")))
                kept.erase(std::remove_if(kept.begin(), kept.end(),
                               [](const QJsonObject &row) { return RowSet::integer(row, "status") != 1; }),
                    kept.end());
        }
        // The same query without the limit. Which standing orders fall on the page is known only
        // after the kept rows are sorted in between, so all of them are read and completed.
        const QString listed = QStringLiteral("select *,id as order_id from ") + orders + QStringLiteral(" where ")
            + where + QStringLiteral(" order by ") + orderBy;
        // Joined only after the state filter above: a whole reversal carries status 5 and would be
        // dropped there when paid orders are asked for.
        kept += reversals;
        data = Database::selectList(kept.isEmpty() ? sql : listed);
        logLap(clock, __LINE__);
        if (data.contains(QLatin1String("message")))
            data = {};
        // Only the standing rows are completed. Kept and reversal rows are shown with the contents
        // stored when they were paid, since a fresh read would show the order as it is now.
        changeRows(data, [&levels](QJsonObject &row) { row = completeRow(row, levels); });
        if (!kept.isEmpty()) {
            // Both lists in the list's order, then the page asked for.
            QList<QJsonObject> all = kept;
            // Result sets are objects keyed "0", "1" and so on, so they are read by index to keep
            // the query's order.
            for (int i = 0; i < data.size(); ++i)
                all << data.value(QString::number(i)).toObject();
            // Latest pay time first, then the higher id. Rows equal in both keep their order, so a
            // kept or reversal row stays ahead of a standing one.
            std::stable_sort(all.begin(), all.end(), [](const QJsonObject &a, const QJsonObject &b) {
                const QString at = RowSet::text(a, "pay_time"), bt = RowSet::text(b, "pay_time");
                return at != bt ? at > bt : RowSet::integer(a, "id") > RowSet::integer(b, "id");
            });
            data = {};
            // A page starting at 20 with size 10 takes rows 20 to 29 and numbers them again from
            // "0". A negative size runs to the end, and a start past the last row gives an empty
            // page.
            for (int i = window.start; i < all.size() && (window.size < 0 || i < window.start + window.size); ++i)
                data.insert(QString::number(data.size()), all.at(i));
            // The count above excluded the orders listed by their kept row, so adding all kept and
            // reversal rows counts none of them twice.
            total += kept.size();
            for (const QJsonObject &row : kept) {
                // A payment of 100 taken and reversed within the span adds 100 from the kept row
                // and -100 from the reversal row, and the total stays level. The free sum below
                // works the same way, since a reversal row carries its price and comm negated.
                paid += paidOf(row);
                // Given free as it was paid, as the standing free orders are summed.
                if (RowSet::integer(row, "is_free") == 1)
                    keptFree += RowSet::number(row, "order_price") + RowSet::number(row, "comm");
            }
        }
        logLap(clock, __LINE__);
    }
    const double free = Database::selectPrice(freeSql) + keptFree;

    // Status 200 is also the answer when nothing matched; the rows are then empty and the sums
    // come to zero or whatever the free orders add. The bounds are returned so that the caller can
    // see the span actually used.
    QJsonObject reply { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功！") },
        { QStringLiteral("data"), data }, { QStringLiteral("total"), total },
        { QStringLiteral("sqlStartTime"), sqlStart }, { QStringLiteral("sqlEndTime"), sqlEnd },
        { QStringLiteral("orderTotalPrice"), Money::fixed(paid) },
        { QStringLiteral("freePrice"), Money::centsText(free) } };
    QLOG_INFO() << SystemClock::now().toString(TimeText::kLogStamp) << "接口结束" << kFunction << __LINE__;
    logLap(clock, __LINE__);
    return reply;
}

} // namespace OrderJournal
