/*
 * Assembles the detail view of one order. The entry point loads the order row and extends it in
 * place with the sections its type calls for, then adds the online payments whatever the type.
 * Table orders have their own path, since one order can span several related bills whose
 * purchases, tables, assistants and leases are collected together. Along the way a price is kept:
 * a running order's is built from its parts, while a paid order stored at 0 has it rebuilt from
 * what paid it. Order matters within a section, as sums are taken from raw rows before these are
 * reshaped for display.
 */
#include "billing/orders/OrderDetail.h"

#include "app/state/globals.h"
#include "billing/kernel/CheckoutRounding.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "billing/orders/OrderSections.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

namespace OrderDetail {

namespace {

    using namespace OrderSections;

    const char *const kFunction = "Orders::orderShow";

    // An empty set leaves the key out altogether, so a reader has to test for the key and not for
    // an empty value.
    void setWhenRows(QJsonObject &row, const QString &key, const QJsonObject &rows)
    {
        if (!rows.isEmpty())
            row.insert(key, rows);
    }

    // The refund hint is worked out from the same rows, so the two keys appear together or not at
    // all.
    void setPayments(QJsonObject &row, const QJsonObject &paid)
    {
        if (paid.isEmpty())
            return;
        row.insert(QStringLiteral("payRecord"), paid);
        row.insert(QStringLiteral("refundInfo"), buildRefundInfo(paid));
    }

    // cardUse is 1 for a table order, 2 for a commodity order and 4 for an assistant order, the
    // same numbers the card sums below use as status. Only table orders pass bill ids; the other
    // two pass an empty text.
    void bindings(QJsonObject &row, const QString &orderId, int cardUse, const QString &billingIds)
    {
        OrderMgr &mgr = OrderMgr::GetInstance();
        setWhenRows(row, QStringLiteral("member"), mgr.GetOrderBindingMembers(orderId));
        setWhenRows(row, QStringLiteral("memberCardUseRecord"), mgr.GetOrderBindingCardUse(cardUse, orderId, billingIds));
        setWhenRows(row, QStringLiteral("user"), mgr.GetOrderBindingUser(orderId));
    }

    // Adds plain doubles without rounding, so callers round or format the result. An empty set
    // gives 0.
    double columnSum(const QJsonObject &rows, const char *column)
    {
        double sum = 0;
        for (const QJsonObject &row : rowsOf(rows))
            sum += RowSet::number(row, column);
        return sum;
    }

    // Fills the row of a table order. While the order runs, price starts at 0 and grows section by
    // section, and is written only after the last part has been added. For a settled order it
    // starts from the stored order_price.
    void tableOrder(QJsonObject &row, qint64 id, int status)
    {
        // Statuses 0 and 6 both count as running, so their price is worked out afresh on each
        // call.
        const bool running = status == 0 || status == 6;
        double price = running ? 0 : RowSet::number(row, "order_price");
        // The order's own link to a bill is preferred; without one the bill is found through the
        // order id it carries.
        const qint64 billingId = RowSet::integer(row, "billing_id");
        const QJsonObject record = firstOf(Database::selectList(billingId != 0
                ? QStringLiteral("select * from billingRecord where id = ") + QString::number(billingId)
                : QStringLiteral("select * from billingRecord where order_id = ") + QString::number(id)));
        const qint64 b = RowSet::integer(record, "id");
        // The order named on the bill can differ from the one asked for when the bill was reached
        // through billing_id. The bindings at the end go by this one.
        const qint64 boundOrder = RowSet::integer(record, "order_id");
        const QString group = Database::relatedBillingIds(QString::number(b));
        // Shared by the lookups below, so that they cover the same group of related bills.
        const QString in = QStringLiteral(" in (") + group + QLatin1Char(')');

        QJsonObject purchases = Database::selectList(
            QStringLiteral("select * from userBuyRecord where is_refund = 0 and billing_record_id") + in
            + QStringLiteral(" order by id"));
        if (!purchases.isEmpty()) {
            // Summed before the lines are reshaped by purchaseRow, while total_price is still the
            // stored value.
            if (running)
                price += columnSum(purchases, "total_price");
            changeRows(purchases, [](QJsonObject &line) { line = purchaseRow(line); });
            row.insert(QStringLiteral("commodity"), purchases);
        }

        // A paid bill stored as 0 shows what paid it: cards, payments, coupons and the erase.
        if (status == 1 && RowSet::number(row, "order_price") == 0) {
            // Card use of 50, payments of 30, coupons worth 20 and an erased 0.5 show as 100.5.
            price = Database::selectPrice(QStringLiteral("select sum(value) as price from memberCardUseRecord where "
                                                         "memberCardUseRecord.is_our = 1 and status = 1 and billing_id = ")
                        + QString::number(b))
                + Database::selectPrice(
                    QStringLiteral("select sum(money) as price from payRecord where type = 1 and billing_record_id = ")
                    + QString::number(b))
                + Database::selectPrice(
                    QStringLiteral("select sum(realCostOfBill) as price from billingCouponRecord where billing_id = ")
                    + QString::number(b))
                + RowSet::number(row, "erase_price");
            row.insert(QStringLiteral("order_price"), price);
        } else if (status == 1) {
            // The stored price is passed on together with the erased amount and the bill group,
            // and the result is rounded to cents. A settled order of a status other than 1 keeps
            // its order_price as stored.
            price = paidTablePrice(price, RowSet::number(row, "erase_price"), in);
            row.insert(QStringLiteral("order_price"), Money::roundBinary(price, 2));
        }

        // Sorted by type, so bills of the lowest type come first among the tables.
        QJsonObject tables = Database::selectList(
            QStringLiteral("select * from billingRecord where id > 0 and id") + in + QStringLiteral(" order by type asc"));
        changeRows(tables, [&](QJsonObject &r) {
            // The bill's number column holds the id of the poolTable row, while the number shown
            // to people is in poolNumber.
            const QJsonObject table = firstOf(Database::selectList(
                QStringLiteral("select * from poolTable where id = ") + QString::number(RowSet::integer(r, "number"))));
            // The rounding amount is taken off both the table fee and the bill's price: a fee of
            // 50.4 with a round_amount of 0.4 shows as 50. It is read before either value is
            // replaced.
            const double round = RowSet::number(r, "round_amount");
            r.insert(QStringLiteral("poolTableNumber"), RowSet::integer(r, "poolNumber"));
            r.insert(QStringLiteral("alias"), RowSet::text(table, "alias"));
            r.insert(QStringLiteral("is_alias"), RowSet::integer(table, "is_alias"));
            const double siteUseFee = Money::roundBinary(RowSet::number(r, "site_use_fee") - round, 2);
            r.insert(QStringLiteral("site_use_fee"), siteUseFee);
            r.insert(QStringLiteral("price"), Money::roundBinary(RowSet::number(r, "price") - round, 2));
            // Uses the fee without its earlier rounding, because the finished sum is rounded as a
            // whole further down.
            if (running)
                price += RowSet::number(r, "serve_price") + siteUseFee;
        });
        setWhenRows(row, QStringLiteral("poolTable"), tables);

        // Coupons are listed only; they do not lower the price of a running order.
        const QJsonObject coupons = couponRecords(in);
        setWhenRows(row, QStringLiteral("billingCouponRecord"), coupons);

        const QJsonObject assistants = tableAssistants(in);
        if (!assistants.isEmpty()) {
            row.insert(QStringLiteral("assistantRecord"), assistants);
            // The amounts count towards the price only while the order runs, but the two sums
            // below are written for any status.
            if (running)
                price += columnSum(assistants, "assistant_money");
            row.insert(QStringLiteral("assistant_money"), Money::centsText(columnSum(assistants, "assistant_money")));
            row.insert(QStringLiteral("assistant_origin_money"),
                Money::centsText(columnSum(assistants, "assistant_origin_money")));
        }
        // Leases are the assistant records of type 1. The inner join adds the picture and leaves
        // out a lease whose assistantUser row is missing.
        const QJsonObject leases = Database::selectList(
            QStringLiteral("select assistantRecord.*,assistantUser.head_pic from assistantRecord join assistantUser on "
                           "assistantUser.id = assistantRecord.assistant_user_id where assistantRecord.type = 1 and "
                           "assistantRecord.billing_record_id")
            + in + QStringLiteral(" order by assistantRecord.id"));
        if (!leases.isEmpty()) {
            row.insert(QStringLiteral("leaseRecord"), leases);
            if (running)
                price += columnSum(leases, "assistant_money");
            row.insert(QStringLiteral("lease_money"), Money::centsText(columnSum(leases, "assistant_money")));
            row.insert(QStringLiteral("lease_origin_money"), Money::centsText(columnSum(leases, "assistant_origin_money")));
        }
        row.insert(QStringLiteral("pay_price"), Money::centsText(RowSet::number(row, "pay_price")));
        setWhenRows(row, QStringLiteral("billingEntireDiscountRecord"),
            Database::selectList(QStringLiteral("select * from billingEntireDiscountRecord where billing_id") + in
                + QStringLiteral(" order by id")));
        // Must stay after the last addition to price. Purchases of 20, a table fee of 50, service
        // of 5 and assistants of 60 make 135, and only then is the checkout rounding applied.
        if (running)
            row.insert(QStringLiteral("order_price"),
                Money::roundBinary(CheckoutRounding::recordIntPrice(price, 1, g_nRoundNumbers), 2));

        const QJsonObject paid = payments(1, keyIn(group));
        if (!paid.isEmpty()) {
            setPayments(row, paid);
            QJsonObject returnable;
            // Lists what can be returned only if the bills' payments add up to more than 0. With
            // rows of 100 and -100 the sum is 0, and canReturnPay is written as an empty object.
            if (Database::selectPrice(
                    QStringLiteral("select sum(money) as price from payRecord where type = 1 and billing_record_id") + in)
                > 0) {
                // The loop variable is a copy, so formatting the money and dropping keys does not
                // touch the grouped rows.
                for (QJsonObject g : rowsOf(groupedPayments(1, keyIn(group)))) {
                    g.insert(QStringLiteral("money"), Money::fixed(RowSet::number(g, "money")));
                    for (const char *key : { "job_id", "user_id", "online_id", "source" })
                        g.remove(QLatin1String(key));
                    RowSet::append(returnable, g);
                }
            }
            row.insert(QStringLiteral("canReturnPay"), returnable);
        }
        bindings(row, QString::number(boundOrder), 1, group);
    }

    // The order's online payments, each with its refunds and their states (read in two sets).
    QJsonObject onlinePayments(qint64 id)
    {
        // Addressed by the order's id, not by a bill, which is why this works for any order type.
        QJsonObject payments = Database::selectList(
            QStringLiteral("select id, order_id, status, pay_amt, refund_amt, source, resp_desc from "
                           "online_pay_order_record where orders_tb_id = ")
            + QString::number(id) + QStringLiteral(" and id <> 0 order by rowid"));
        // A list with a "message" key is not a set of rows and must not be walked as one. Stopping
        // on an empty list also keeps the id list below from being empty.
        if (payments.contains(QLatin1String("message")) || payments.isEmpty())
            return {};
        QStringList ids;
        for (const QJsonObject &payment : rowsOf(payments))
            ids << QString::number(RowSet::integer(payment, "id"));
        // One statement fetches the refunds of all the payments, and they are matched in memory,
        // so the number of reads does not grow with the number of payments.
        const QJsonObject refunds = Database::selectList(
            QStringLiteral("select transaction_id, refund_amt, status, resp_desc, created_at from "
                           "online_pay_refund_record where transaction_id in (")
            + ids.join(QLatin1Char(',')) + QStringLiteral(") order by created_at, primary_id"));
        changeRows(payments, [&refunds](QJsonObject &payment) {
            const qint64 transaction = RowSet::integer(payment, "id");
            QJsonObject own;
            // Keeps the order of the statement, so each payment's refunds stay sorted by creation
            // time.
            for (QJsonObject refund : rowsOf(refunds))
                if (RowSet::integer(refund, "transaction_id") == transaction) {
                    refund.insert(QStringLiteral("refund_amt"), Money::fixed(RowSet::number(refund, "refund_amt")));
                    RowSet::append(own, refund);
                }
            payment.insert(QStringLiteral("pay_amt"), Money::fixed(RowSet::number(payment, "pay_amt")));
            payment.insert(QStringLiteral("refund_amt"), Money::fixed(RowSet::number(payment, "refund_amt")));
            // Written even when empty, so a payment without refunds still has the key.
            payment.insert(QStringLiteral("refunds"), own);
        });
        return payments;
    }

} // namespace

// Tells whether an order's payments can be refunded directly, and which payment to use. Source 1
// supplies the ids and source 0 blocks: a payment of 30 with source 1 and one of 20 with source 0
// give the ids of the first and can_direct_refund 0. Other sources change nothing.
QJsonObject buildRefundInfo(const QJsonObject &payRecords)
{
    QJsonObject info;
    bool blocked = false;
    for (const QJsonObject &pay : rowsOf(payRecords)) {
        const qint64 source = RowSet::integer(pay, "source");
        const double money = RowSet::number(pay, "money");
        // Rows that take money back, or amount to nothing at a tenth of a cent, neither supply the
        // ids nor block.
        if (!Money::isPositive(money, Money::Precision::TenthOfCent))
            continue;
        if (source == 1) {
            // A later payment of source 1 overwrites these three values, so the last one in the
            // set counts.
            info.insert(QStringLiteral("id"), RowSet::integer(pay, "billing_record_id"));
            info.insert(QStringLiteral("return_pay_id"), RowSet::integer(pay, "id"));
            info.insert(QStringLiteral("pay_type"), RowSet::integer(pay, "pay_type"));
        } else if (source == 0) {
            blocked = true;
        }
    }
    // With no positive payment the flag is still 1 but the ids are missing, so a reader needs to
    // look at both.
    info.insert(QStringLiteral("can_direct_refund"), blocked ? 0 : 1);
    QLOG_INFO() << "refundInfo" << info;
    return info;
}

// The reply has status 200 in every case; an unknown id or a failed read shows only as empty data.
QJsonObject orderShow(const QJsonObject &value)
{
    QLOG_INFO() << SystemClock::now().toString(TimeText::kLogStamp) << "接口开始" << kFunction << __LINE__;
    // An id that cannot be read as an integer becomes 0, and the request then goes on as a lookup
    // of order 0.
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QLatin1String("id")), &id))
        id = 0;
    QJsonObject rows = Database::selectList(QStringLiteral("select * from orders where id = ") + QString::number(id));
    if (rows.contains(QLatin1String("message")))
        rows = {};
    // Type and status are read before the branches start to change the row.
    changeRows(rows, [id](QJsonObject &row) {
        const int type = int(RowSet::integer(row, "type"));
        const int status = int(RowSet::integer(row, "status"));
        const QString orderId = QString::number(id);
        switch (type) {
        case 1:
            tableOrder(row, id, status);
            break;
        case 2: {
            setPayments(row, payments(2, keyOf(id)));
            double price = RowSet::number(row, "order_price");
            // An unpaid commodity order shows its price with comm added: 80 and 5 give 85. The
            // local price changes along with it, so the test for 0 further down sees the sum.
            if (status == 0) {
                price += RowSet::number(row, "comm");
                row.insert(QStringLiteral("order_price"), price);
            }
            QJsonObject lines = commodityLines(id, status);
            changeRows(lines, [](QJsonObject &line) { line = purchaseRow(line); });
            // Written even without lines, unlike the table order, which leaves the key out.
            row.insert(QStringLiteral("commodity"), lines);
            bindings(row, orderId, 2, QString());
            // A price of 0 is replaced by what was paid. The statement stops at "billing_id = "
            // because the order id is handed to paidPrice separately.
            if (price == 0)
                row.insert(QStringLiteral("order_price"),
                    paidPrice(QStringLiteral("select sum(value) as price from memberCardUseRecord where "
                                             "memberCardUseRecord.is_our = 1 and status = 2 and billing_id = "),
                        2, id, RowSet::number(row, "erase_price")));
            break;
        }
        case 3:
        case 4:
            // The select takes every column of the user, so the password has to be removed before
            // the row goes into the reply.
            row.insert(QStringLiteral("user"),
                RowSet::withoutPassword(Database::selectList(QStringLiteral("select * from user where id = ")
                    + QString::number(RowSet::integer(row, "user_id")))));
            // A new card (3) has its payment filed under the member's id, a renewal (4) under the
            // order's. The refill record follows suit with type 1 for the new card and 2 for the
            // renewal.
            setPayments(row, payments(type, keyOf(type == 3 ? RowSet::integer(row, "member_id") : id)));
            setWhenRows(row, QStringLiteral("memberCardRefillRecord"),
                Database::selectList(QStringLiteral("select * from memberCardRefillRecord where type = ")
                    + QString::number(type == 3 ? 1 : 2) + QStringLiteral(" and order_id = ") + orderId));
            // An order stored without a price shows the amount paid instead.
            if (RowSet::number(row, "order_price") == 0)
                row.insert(QStringLiteral("order_price"), RowSet::number(row, "pay_price"));
            break;
        case 5: {
            row.insert(QStringLiteral("user"),
                RowSet::withoutPassword(Database::selectList(QStringLiteral("select * from user where id = ")
                    + QString::number(RowSet::integer(row, "user_id")))));
            const QJsonObject returns
                = Database::selectList(QStringLiteral("select * from memberReturn where order_id = ") + orderId);
            setWhenRows(row, QStringLiteral("memberReturn"), returns);
            // The payments of a card refund are filed under its memberReturn row and not under the
            // order. Without such a row there is nothing to look up; with several, the first one
            // counts.
            const qint64 refund = RowSet::integer(firstOf(returns), "id");
            if (refund != 0)
                setPayments(row, payments(5, keyOf(refund)));
            // Status 3 marks the card use of a refund, and billing_id then holds the order's id.
            setWhenRows(row, QStringLiteral("memberCardUseRecord"),
                Database::selectList(QStringLiteral("select * from memberCardUseRecord where "
                                                    "memberCardUseRecord.is_our = 1 and status = 3 and billing_id = ")
                    + orderId + QStringLiteral(" order by id;")));
            break;
        }
        case 6:
            bindings(row, orderId, 4, QString());
            setPayments(row, payments(6, keyOf(id)));
            setWhenRows(row, QStringLiteral("assistantRecord"), assistantOrderRecords(id));
            // Same fallback as for a commodity order, with the card use of status 4 and the
            // payments of type 6.
            if (RowSet::number(row, "order_price") == 0)
                row.insert(QStringLiteral("order_price"),
                    paidPrice(QStringLiteral(
                                  "select sum(value) as price from memberCardUseRecord where status = 4 and billing_id = "),
                        6, id, RowSet::number(row, "erase_price")));
            break;
        case 7: {
            // integral is the number of points this order moved, while totalIntegral comes from
            // the card itself. The card is found through the member id on the points row, so
            // without that row the lookup asks for member 0.
            const QJsonObject points = firstOf(
                Database::selectList(QStringLiteral("select * from userMemberIntegral where order_id=") + orderId));
            if (!points.isEmpty())
                row.insert(QStringLiteral("integral"), RowSet::integer(points, "integral"));
            const QJsonObject card = firstOf(Database::selectList(
                QStringLiteral("select * from userMember where id=") + QString::number(RowSet::integer(points, "member_id"))));
            if (!card.isEmpty())
                row.insert(QStringLiteral("totalIntegral"), RowSet::integer(card, "integral"));
            break;
        }
        default:
            break;
        }
        // Outside the switch, so an order of a type not listed above gets its online payments too.
        setWhenRows(row, QStringLiteral("onlinePayments"), onlinePayments(id));
    });
    const QJsonObject reply { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功！") },
        { QStringLiteral("data"), rows } };
    // Logs the status alone, which keeps the customer's data out of this line.
    QLOG_INFO() << "returnData" << reply.value(QLatin1String("status"));
    QLOG_INFO() << SystemClock::now().toString(TimeText::kLogStamp) << "接口结束" << kFunction << __LINE__;
    return reply;
}

} // namespace OrderDetail
