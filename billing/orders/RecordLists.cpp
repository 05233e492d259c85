/*
 * Answers read-only questions about billing: the sessions and walk-in sales of a period, the
 * purchases of one record, the ways to pay, a text describing the tariffs, and the amounts for the
 * payment view. The listings share one path: a period becomes two bound times, the statement runs
 * through eachRow, and a small reader turns each row into an object. Readers take columns by
 * position, so a select list and its reader must change together. The payment view starts from the
 * totals of the whole related bill and splits them between the member's balance and what is still
 * to pay, without storing anything.
 */
#include "billing/orders/RecordLists.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "db/tables/income.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace RecordLists {

namespace {

    const QString kListed = QStringLiteral("查询成功！");

    QString payState(qint64 flag)
    {
        return flag != 0 ? QStringLiteral("已支付") : QStringLiteral("未支付");
    }

    // The statement window of a period; false when there is none to give.
    bool period(int type, const QString &startTime, const QString &endTime, QString *from, QString *to)
    {
        // A key missing from the window reads as an empty text, and one empty bound is enough for
        // false. Both outputs are overwritten either way, so they are of use only after true.
        const QJsonObject window = StatementPeriod::window(QJsonObject {
            { QStringLiteral("type"), type },
            { QStringLiteral("startTime"), startTime },
            { QStringLiteral("endTime"), endTime },
        });
        *from = window.value(QStringLiteral("sqlStartTime")).toString();
        *to = window.value(QStringLiteral("sqlEndTime")).toString();
        return !from->isEmpty() && !to->isEmpty();
    }

    using RowReader = std::function<QJsonObject(const QSqlQuery &)>;

    // The listing reply of a read: one object per row.
    QJsonObject listRows(const QString &sql, const QVariantList &values, const char *function,
        const RowReader &row)
    {
        // With no rows, `data` stays an empty object and the reply is still ok.
        QJsonObject data;
        eachRow(sql, values, function, [&data, &row](const QSqlQuery &q) { RowSet::append(data, row(q)); });
        return BridgeReply::ok(kListed, data);
    }

    // Lists the rows of `sql` narrowed by `filter` (two bound places) to the statement period, or
    // all rows for type 9; a period with no window lists nothing.
    QJsonObject periodRows(QString sql, const QString &filter, int type, const QString &startTime,
        const QString &endTime, const char *function, const RowReader &row)
    {
        // The number of values must match the number of `?` places: none for type 9, two once the
        // filter is added. The filter is appended as plain text, so `sql` has to end where a
        // `where` can follow. For type 9 the whole filter is left out, including an `order by` it
        // may carry.
        QVariantList values;
        if (type != 9) {
            QString from, to;
            if (!period(type, startTime, endTime, &from, &to))
                return BridgeReply::ok(kListed, QJsonObject());
            sql += filter;
            values << from << to;
        }
        qDebug() << sql << values << function;
        return listRows(sql, values, function, row);
    }

} // namespace

QJsonObject billingRecords(int type, const QString &startTime, const QString &endTime)
{
    // A past period lists each session as it was billed by the period's end: a reversal since kept
    // its figures as paid (it prices the session again, and a payment again stores its own), and
    // goods a return gave back since, before any such reversal, are added back to its total and
    // goods. Its state is the state now, what happened to it since. Every record (type 9) as it
    // stands.
    QString asOf;
    QString filter;
    QVariantList values;
    // A session belongs to the period in which it started, both bounds included. One that started
    // before the window and ended inside it is not listed.
    if (type != 9) {
        QString from, to;
        if (!period(type, startTime, endTime, &from, &to))
            return BridgeReply::ok(kListed, QJsonObject());
        // The end of the period goes into several nested expressions, so it is quoted as a literal
        // here, and only the two places of the filter remain to be bound. An empty `asOf` stands
        // for type 9 in the two helpers below.
        asOf = SqlQuote::text(to);
        filter = QStringLiteral(" where start BETWEEN ? and ?");
        values << from << to;
    }
    // The figure is given twice: once in the bare column names handed to keptSessionFigure, and
    // once qualified with billingRecord, as the value that stands now. For type 9 only the second
    // is used.
    const auto asBilled = [&asOf](const QString &figure, const QString &asItStands) {
        return asOf.isEmpty()
            ? asItStands
            : tables::income::keptSessionFigure(figure, QStringLiteral("billingRecord.id"), asOf, asItStands);
    };
    // The goods a return gave back since the period's end of the lines paid by then, weighed by
    // `weight` over the line's commodity.
    const auto givenBackSince = [&asOf](const QString &weight) {
        // The "0" keeps the sum valid for type 9, where the select then reads `billingRecord.price
        // + 0`.
        return asOf.isEmpty() ? QStringLiteral("0") : tables::billingRecord::goodsGivenBack(weight, asOf);
    };
    // Paid on a record is what it still holds: money given back from any door is no longer paid.
    const QString held = tables::billingRecord::heldCentsOf(QStringLiteral("billingRecord"));
    // The table fee is listed net of rounding: 30.4 with a `round_amount` of 0.4 gives 30. The
    // paid amount is selected in whole cents, so 12.5 comes out as 1250, and both sources of that
    // column have to keep to cents. `end` is quoted because it is an SQL keyword.
    const QString sql = QStringLiteral("select id,number,start_admin_id,end_admin_id,start,\"end\",type,")
        + asBilled(QStringLiteral("price"), QStringLiteral("billingRecord.price")) + QStringLiteral(" + ")
        + givenBackSince(QStringLiteral("1")) + QLatin1Char(',')
        + asBilled(QStringLiteral("site_use_fee - round_amount"),
            QStringLiteral("billingRecord.site_use_fee - billingRecord.round_amount"))
        + QLatin1Char(',') + asBilled(QStringLiteral("buy_fee"), QStringLiteral("billingRecord.buy_fee"))
        + QStringLiteral(" + ")
        + givenBackSince(QStringLiteral("case when commodity.allow_mumber_card_pay = 1 then 1 else 0 end"))
        + QLatin1Char(',') + asBilled(QStringLiteral("cast(round(already_pay_price * 100) as integer)"), held)
        + QStringLiteral(" from billingRecord") + filter;
    qDebug() << sql << values << "BillingRecord::billingRecordList";
    // Positions 0 to 10 follow the select list above. Position 10 is in cents and is divided by
    // 100 here; `price` and `buy_fee` may have had goods added to them in SQL and are rounded to
    // two places to drop the tail of the binary sum.
    return listRows(sql, values, "BillingRecord::billingRecordList", [](const QSqlQuery &q) {
        return QJsonObject {
            { QStringLiteral("id"), q.value(0).toLongLong() },
            { QStringLiteral("number"), q.value(1).toLongLong() },
            { QStringLiteral("start_admin_id"), q.value(2).toString() },
            { QStringLiteral("end_admin_id"), q.value(3).toString() },
            { QStringLiteral("start"), q.value(4).toString() },
            { QStringLiteral("end"), q.value(5).toString() },
            { QStringLiteral("type"), payState(q.value(6).toLongLong()) },
            { QStringLiteral("price"), Money::roundBinary(q.value(7).toDouble(), 2) },
            { QStringLiteral("site_use_fee"), q.value(8).toDouble() },
            { QStringLiteral("buy_fee"), Money::roundBinary(q.value(9).toDouble(), 2) },
            { QStringLiteral("already_pay_price"), double(q.value(10).toLongLong()) / 100 },
        };
    });
}

// Ids, counts and prices go out as text here, while walkInPurchases sends the same keys as
// numbers, so a caller cannot read both lists the same way. A record without purchases gives an
// empty list.
QJsonObject purchasesOf(qint64 billingRecordId)
{
    return listRows(QStringLiteral("select id,commodity_name,number,unit_price,total_price,is_pay,buy_time "
                                   "from userBuyRecord where billing_record_id = ?"),
        { billingRecordId }, "BillingRecord::userBuyRecord", [](const QSqlQuery &q) {
            return QJsonObject {
                { QStringLiteral("id"), QString::number(q.value(0).toLongLong()) },
                { QStringLiteral("commodity_name"), q.value(1).toString() },
                { QStringLiteral("number"), QString::number(q.value(2).toLongLong()) },
                { QStringLiteral("unit_price"), Money::shortText(q.value(3).toDouble()) },
                { QStringLiteral("total_price"), Money::shortText(q.value(4).toDouble()) },
                { QStringLiteral("is_pay"), payState(q.value(5).toLongLong()) },
                { QStringLiteral("buy_time"), q.value(6).toString() },
            };
        });
}

QJsonObject walkInPurchases(int type, const QString &startTime, const QString &endTime)
{
    // A line given back since (reversed or returned) shows as it was paid, from what its first
    // reversal or return kept: a closed day's list stays as it was.
    return periodRows(
        QStringLiteral(
            "select * from (select id,commodity_name,number,unit_price,total_price,is_pay,buy_time from "
            "userBuyRecord where billing_record_id = 0 and is_refund = 0 union all select line_id,"
            "commodity_name,number,unit_price,total_price,1,buy_time from goodsReversal kept where "
            "billing_record_id = 0 and kept.id = (select min(id) from goodsReversal first where "
            "first.line_id = kept.line_id) and exists (select 1 from userBuyRecord where userBuyRecord.id = "
            "kept.line_id and userBuyRecord.is_refund = 1)) as walkIns"),
        QStringLiteral(" where buy_time BETWEEN ? and ? order by buy_time, id"), type, startTime, endTime,
        "BillingRecord::visitorBuyRecord", [](const QSqlQuery &q) {
            // In the second half position 0 is `line_id`, so the id is that of the purchase line
            // in either case, and position 5 is a fixed 1, which shows the line as paid.
            return QJsonObject {
                { QStringLiteral("id"), q.value(0).toLongLong() },
                { QStringLiteral("commodity_name"), q.value(1).toString() },
                { QStringLiteral("number"), q.value(2).toLongLong() },
                { QStringLiteral("unit_price"), q.value(3).toDouble() },
                { QStringLiteral("total_price"), q.value(4).toDouble() },
                { QStringLiteral("is_pay"), payState(q.value(5).toLongLong()) },
                { QStringLiteral("buy_time"), q.value(6).toString() },
            };
        });
}

QJsonObject payTypes()
{
    qDebug() << "接口开始"
             << "BillingRecord::payType";
    // All columns of payType are passed on, so a column added to that table reaches the caller as
    // well.
    const QJsonObject reply = BridgeReply::ok(
        kListed, Database::selectList(QStringLiteral("select * from payType order by sort asc;")));
    qDebug() << "接口结束"
             << "BillingRecord::payType";
    return reply;
}

// Gives a text rather than a reply object; it is empty when the ids cannot be read, when no record
// matches, or when none of the settings is of the kind described here.
QString chargeInfo(const QString &ids)
{
    // The ids are parsed into numbers before they are joined into SQL, so a text that is not a
    // list of ids never reaches a statement.
    QList<qint64> records;
    if (!IdList::parse(ids, &records) || records.isEmpty())
        return QString();
    // Grouping describes a setting shared by several records once: three records with settings 2,
    // 2 and 5 give 2 and 5.
    QList<qint64> charges;
    Database::forEachRow(QStringLiteral("select charge_id from billingRecord where id in (")
            + IdList::join(records) + QStringLiteral(") GROUP BY charge_id;"),
        [&charges](const QSqlQuery &q) { charges << q.value(0).toLongLong(); });
    if (charges.isEmpty())
        return QString();
    const QString chargeIds = IdList::join(charges);

    // The first rule of each setting, read in one set.
    struct Rule
    {
        qint64 sectionTime = 0;
        double price = 0;
    };
    QHash<qint64, Rule> firstRules;
    // Rows arrive in order of id and only the first per `set_id` is kept, so the sort is what
    // makes it the first rule. Without it, any rule of the setting could supply the price.
    Database::forEachRow(QStringLiteral("select set_id,section_time,price from chargeRule where set_id in (")
            + chargeIds + QStringLiteral(") order by id"),
        [&firstRules](const QSqlQuery &q) {
            const qint64 set = q.value(0).toLongLong();
            if (!firstRules.contains(set))
                firstRules.insert(set, Rule { q.value(1).toLongLong(), q.value(2).toDouble() });
        });

    QString text;
    Database::forEachRow(
        QStringLiteral("select id,name,section_type,exceed_type,exceed_min_1,exceed_min_2,starting_time,"
                       "starting_fare from chargeSetting where id in (")
            + chargeIds + QLatin1Char(')'),
        [&](const QSqlQuery &q) {
            // Only settings with `section_type` 1 are described; the others add nothing to the
            // text.
            if (q.value(2).toLongLong() != 1)
                return;
            const qint64 id = q.value(0).toLongLong();
            text += QStringLiteral("按小时计费:") + q.value(1).toString() + QLatin1Char(';');
            const auto rule = firstRules.constFind(id);
            // A setting without rules is described as charged by the minute, with a price of 0.
            const bool hourly = rule != firstRules.constEnd() && rule->sectionTime == 0;
            text += hourly ? QStringLiteral("首个小时按小时计费;") : QStringLiteral("首个小时按分钟计费;");
            text += QStringLiteral("一小时/")
                + Money::shortText(rule != firstRules.constEnd() ? rule->price : 0) + QStringLiteral("元");
            const qint64 exceed = q.value(3).toLongLong();
            // Any value other than 1 or 2 adds no sentence about time beyond the first hour.
            if (exceed == 1) {
                text += QStringLiteral("消费超出1小时，按实际分钟数计费;");
            } else if (exceed == 2) {
                // With 10 and 30 the text says that up to 10 minutes over are free, 10 to 30 are
                // charged as 30, and more than 30 as 60.
                const QString m1 = QString::number(q.value(4).toLongLong());
                const QString m2 = QString::number(q.value(5).toLongLong());
                text += QStringLiteral("消费超出1小时，按超出分钟数区间计费，") + m1
                    + QStringLiteral("分钟之内免费，超过") + m1 + QStringLiteral("分钟至") + m2
                    + QStringLiteral("分钟按") + m2 + QStringLiteral("分钟计费，超过") + m2
                    + QStringLiteral("分钟按60分钟计费;");
            }
            // Added for each setting described, whatever its overtime rule: 15 and 20 read as 20
            // yuan within 15 minutes of opening.
            text += QStringLiteral("开单后") + QString::number(q.value(6).toLongLong())
                + QStringLiteral("分钟之内按") + Money::shortText(q.value(7).toDouble())
                + QStringLiteral("元计费;");
        });
    qDebug() << text << "massage"
             << "BillingRecord::chargeInfo";
    return text;
}

QJsonObject payShow(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("查询失败"));
    qint64 id = 0;
    // The id is pasted into the statement below, so it has to be a positive integer first.
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id) || id <= 0)
        return failed;
    // `found` is needed beside `memberId`, because 0 is also the value of a record that exists and
    // has no member.
    bool found = false;
    qint64 memberId = 0;
    Database::forEachRow(
        QStringLiteral("select member_id from billingRecord where id = ") + QString::number(id),
        [&](const QSqlQuery &q) {
            found = true;
            memberId = q.value(0).toLongLong();
        });
    if (!found)
        return failed;

    // The totals cover the related bill, while the member is the one on the requested record
    // alone.
    const QJsonObject totals = Bill::Billing().relatedBillTotals(QString::number(id));
    const double site = totals.value(QStringLiteral("site_use_fee")).toDouble();
    const double serve = totals.value(QStringLiteral("serve")).toDouble();
    // Purchases a card may pay are booked in `buy_fee` (and in the record's price), the others in
    // `comm`, outside the price; the view shows both as the bill's purchases.
    const double cardBuy = totals.value(QStringLiteral("buy_fee")).toDouble();
    const double otherBuy = totals.value(QStringLiteral("comm")).toDouble();
    const double buy = cardBuy + otherBuy;
    const double paid = totals.value(QStringLiteral("already_pay_price")).toDouble();
    const double price = totals.value(QStringLiteral("price")).toDouble();
    // A discount counts only with a non-zero `discount_id`. The factor is the share still paid, so
    // 0.8 takes 20% off, and a missing discount leaves 1. It is applied to the table fee only.
    const bool discounted = JsonRead::integerOr(value.value(QStringLiteral("discount_id")), 0) != 0;
    const double factor = discounted ? JsonRead::moneyOr(value.value(QStringLiteral("discount")), 1) : 1;

    // These amounts are before the discount; `price` leaves out the purchases from `comm`, while
    // `buy_fee` includes them.
    QJsonObject data {
        { QStringLiteral("site"), Money::cents(site, Money::Rounding::Binary) },
        { QStringLiteral("serve"), Money::cents(serve, Money::Rounding::Binary) },
        { QStringLiteral("buy_fee"), Money::cents(buy, Money::Rounding::Binary) },
        { QStringLiteral("already_pay_price"), Money::cents(paid, Money::Rounding::Binary) },
        { QStringLiteral("price"), Money::cents(price, Money::Rounding::Binary) },
    };
    if (memberId != 0) {
        // Purchases booked outside the price are never taken from the card.
        double stillPay = otherBuy;
        // The bill is held in two parts: `deduction`, asked of the balance, and `stillPay`, paid
        // another way. The steps below move amounts between them, so apart from the discount and
        // the advance payment their sum stays the same.
        double deduction = price;
        double shownSite = site;
        bool levelRead = false;
        double balance = 0;
        Database::forEachRow(
            QStringLiteral(
                "select userMemberLevel.play_status,userMemberLevel.serve_status,"
                "userMemberLevel.comm_status,userMember.balance from userMember join "
                "userMemberLevel on userMemberLevel.id = userMember.level_id where userMember.id = ")
                + QString::number(memberId),
            [&](const QSqlQuery &q) {
                // Only the first row is used; a second pass would move the same amounts again.
                if (levelRead)
                    return;
                levelRead = true;
                // Only the table fee inside the price shrinks. With site 100, price 150 and factor
                // 0.8 the deduction becomes 80 + 50 = 130.
                if (discounted) {
                    const double discountedSite = site * factor;
                    deduction = discountedSite + (price - site);
                    shownSite = discountedSite;
                }
                // A status of 0 means the card does not pay this part. The table fee is moved as
                // discounted, so this must follow the discount step: in the example 80 moves and
                // 50 stays.
                if (q.value(0).toLongLong() == 0) {
                    deduction -= shownSite;
                    stillPay += shownSite;
                }
                if (q.value(1).toLongLong() == 0) {
                    deduction -= serve;
                    stillPay += serve;
                }
                // Only the purchases inside the price move here; the others have been in
                // `stillPay` from the start.
                if (q.value(2).toLongLong() == 0) {
                    deduction -= cardBuy;
                    stillPay += cardBuy;
                }
                balance = q.value(3).toDouble();
            });
        // What was paid in advance covers first what the balance may not pay, then lowers what
        // the balance is asked for; only the rest is left for the balance. Paid beyond the bill,
        // the excess is owed back: a negative stillPay.
        const double coversStill = std::min(std::max(paid, 0.0), std::max(stillPay, 0.0));
        // With `stillPay` 10, `deduction` 130 and 20 paid in advance, 10 clears `stillPay` and the
        // other 10 lowers the deduction to 120.
        stillPay -= coversStill;
        deduction -= paid - coversStill;
        // With 150 paid on the same bill, the deduction would be 130 - 140 = -10; it becomes 0 and
        // `stillPay` becomes -10.
        if (deduction < 0) {
            stillPay += deduction;
            deduction = 0;
        }
        // The shortfall moves to the other part. A balance of 50 against a deduction of 120 leaves
        // a deduction of 50 and adds 70 to `stillPay`. This comes after the advance payment, so
        // the balance is compared with what is really asked of it.
        if (levelRead && balance < deduction) {
            stillPay += deduction - balance;
            deduction = balance;
        }
        data.insert(QStringLiteral("stillPay"), Money::cents(stillPay, Money::Rounding::Binary));
        data.insert(QStringLiteral("deduction"), Money::cents(deduction, Money::Rounding::Binary));
        // The whole bill with the discounted table fee, before advance payments and whichever way
        // it is paid.
        data.insert(QStringLiteral("total"), Money::cents(serve + shownSite + buy, Money::Rounding::Binary));
    } else {
        // Without a member there is no balance to split against. Site 100 at 0.8, purchases 30,
        // service 10 and 20 paid give 80 + 30 + 10 - 20 = 100; paying more than the bill makes it
        // negative here as well.
        data.insert(QStringLiteral("stillPay"),
            Money::cents(factor * site + buy + serve - paid, Money::Rounding::Binary));
        data.insert(QStringLiteral("total"), Money::cents(price + otherBuy, Money::Rounding::Binary));
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), data);
    qDebug() << "returnData" << reply << "BillingRecord::billingRecordPayShow";
    return reply;
}

} // namespace RecordLists
