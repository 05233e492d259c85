/*
 * Answers three coupon reports as JSON: the coupon lines of bills, the totals per coupon name, and
 * the verifications. Each method builds a ReportFrame from the request, returns its refusal when
 * the period does not resolve, then sends its reads through that frame and lets it wrap the reply.
 * The first two share one FROM and WHERE text, so they choose lines by the same rule. Lists are
 * cut to the page asked for, while the figures beside them are read again from the same conditions
 * without the limit.
 */
#include "billing/statements/CouponStatement.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/statements/BillDetail.h"
#include "billing/statements/ReportFrame.h"
#include "db/RowSet.h"
#include "db/tables/billingCouponRecord.h"
#include "services/JsonRead.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>

using Form = ReportFrame::Form;

namespace {

// " LIMIT n OFFSET m" of the request's page; empty for every row.
QString pageClause(const QJsonObject &request, int type)
{
    const QJsonObject page = request.value(QLatin1String("page")).toObject();
    const qint64 limit = JsonRead::integerOr(page.value(QLatin1String("limit")), 0);
    // Type 1 takes every row whatever page was sent, and so does a missing or non-positive limit.
    // Pages count from 1, and 0 reads as the first: limit 20 with page 3 gives LIMIT 20 OFFSET 40.
    if (type == 1 || limit <= 0)
        return QString();
    const qint64 number = JsonRead::integerOr(page.value(QLatin1String("page")), 0);
    return QStringLiteral(" LIMIT ") + QString::number(limit) + QStringLiteral(" OFFSET ")
        + QString::number(number > 1 ? (number - 1) * limit : 0);
}

// A verification time kept as seconds since 1970 (ten digits) in local time; others as stored.
QString verificationTime(const QString &stored)
{
    // Length alone does not settle it: "2024-01-31" also has ten characters, but fails the number
    // conversion below and is returned unchanged.
    if (stored.size() != 10)
        return stored;
    bool number = false;
    const qint64 seconds = stored.toLongLong(&number);
    if (!number)
        return stored;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// " FROM … WHERE …" of the coupon lines of the period: bound in it (timeType 0), or paid in it,
// a line a reversal took back both on its paid day and, negative, on the reversal's.
QString couponLines(const QJsonObject &request, const ReportFrame &frame)
{
    // Ends in an open JOIN so that either the table itself or a derived one can follow. The joins
    // are inner, so a coupon line without its bill or order is in neither the list nor the
    // figures.
    const QString bills
        = QStringLiteral(" FROM orders JOIN billingRecord ON orders.id = billingRecord.order_id JOIN ");
    const QString on = QStringLiteral(" ON billingRecord.id = billingCouponRecord.billing_id WHERE ");
    if (JsonRead::integerOr(request.value(QLatin1String("timeType")), 0) == 0)
        return bills + QStringLiteral("billingCouponRecord") + on
            + frame.within(QStringLiteral("billingCouponRecord.time"));
    // The derived table takes the name billingCouponRecord, so callers write the same column names
    // for both time types. Its period is already applied inside, and the bare 1 keeps the WHERE
    // valid and open for a caller's further " and ..." condition.
    return bills + tables::billingCouponRecord::paidIn([&frame](const QString &c) { return frame.within(c); })
        + QStringLiteral(" billingCouponRecord") + on + QStringLiteral("1");
}

} // namespace

// Reads the page of lines first, then fetches the verifications and channel names for the whole
// page with one query each, and merges them into the rows through hashes. The figures come last,
// from the unpaged statement, so they cover all pages and follow the channel filter too.
QJsonObject CouponStatement::journal(const QJsonObject &request, int type)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    QList<qint64> channels;
    for (const QJsonValue &id : request.value(QLatin1String("ticket_id")).toArray())
        channels << JsonRead::integerOr(id, 0);
    QString selection = couponLines(request, frame);
    // An absent or empty "ticket_id" list leaves all channels in.
    if (!channels.isEmpty())
        selection += QStringLiteral(" and billingCouponRecord.ticket_id in (") + BillDetail::idList(channels)
            + QStringLiteral(")");
    const QString unpaged = QStringLiteral(
                                "SELECT orders.id AS order_id,billingRecord.poolNumber,billingRecord.number,"
                                "billingCouponRecord.name,billingCouponRecord.ticket_id,billingCouponRecord.pay_price,"
                                "billingCouponRecord.total_price,billingCouponRecord.page,billingRecord.already_pay_price,"
                                "billingCouponRecord.id,billingCouponRecord.billing_id,billingCouponRecord.time,"
                                "billingCouponRecord.realCostOfBill")
        + selection;
    QJsonObject rows = frame.rows(
        unpaged + QStringLiteral(" order by billingCouponRecord.id desc") + pageClause(request, type));

    QList<qint64> lines, tickets;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        lines << RowSet::integer(it.value().toObject(), "id");
        tickets << RowSet::integer(it.value().toObject(), "ticket_id");
    }
    // The first standing verification of each line on its bill, and the channels' names.
    QHash<QPair<qint64, qint64>, QJsonObject> verified;
    QHash<qint64, QString> channelNames;
    if (!lines.isEmpty()) {
        frame.forEachRow(QStringLiteral("select billingCouponRecordId, billing_id, receipt_code, timestamp from "
                                        "antiVerifyCoupon where isAntiVerify = 1 and billingCouponRecordId in (")
                + BillDetail::idList(lines) + QStringLiteral(") order by id"),
            [&verified](const QSqlQuery &q) {
                const QPair<qint64, qint64> key { q.value(0).toLongLong(), q.value(1).toLongLong() };
                // Rows arrive by ascending id, so the lowest id wins and later verifications of
                // the same line and bill are passed over.
                if (!verified.contains(key))
                    verified.insert(key,
                        QJsonObject { { "receipt_code", q.value(2).toString() },
                            { "timestamp", verificationTime(q.value(3).toString()) } });
            });
        frame.forEachRow(QStringLiteral("select id, name from thirdPartyTicket where id in (")
                + BillDetail::idList(tickets) + QStringLiteral(")"),
            [&channelNames](const QSqlQuery &q) { channelNames.insert(q.value(0).toLongLong(), q.value(1).toString()); });
    }
    RowSet::change(rows, [&](QJsonObject &row) {
        const QPair<qint64, qint64> key { RowSet::integer(row, "id"), RowSet::integer(row, "billing_id") };
        // A line without a standing verification shows its own time and carries no receipt_code.
        const QJsonObject shown = verified.contains(key)
            ? verified.value(key)
            : QJsonObject { { "timestamp", RowSet::text(row, "time") } };
        row.insert(QStringLiteral("onlineCoupon"), QJsonObject { { "0", shown } });
        const QString alias = ReaderCopy::of(g_jsonPoolTableAlias)
                                  .value(QString::number(RowSet::integer(row, "number")))
                                  .toString();
        row.insert(QStringLiteral("alias"), alias);
        row.insert(QStringLiteral("is_alias"), alias.isEmpty() ? 0 : 1);
        const qint64 ticket = RowSet::integer(row, "ticket_id");
        // Ticket ids with no row in thirdPartyTicket, not just 0, get this local label.
        row.insert(QStringLiteral("type"), channelNames.contains(ticket) ? channelNames.value(ticket) : QStringLiteral("本地"));
        // These columns only serve the lookups above and the figures below, so they leave the row
        // last. They must stay in the SELECT: couponAmount, for one, sums "page" from it.
        for (const char *key : { "billing_id", "ticket_id", "already_pay_price", "total_price", "page", "id" })
            row.remove(QLatin1String(key));
    });

    QJsonObject figures { { QStringLiteral("data"), rows } };
    // Wraps the unpaged SELECT as a subquery, so each figure can only use columns that SELECT
    // lists.
    const QString from = QStringLiteral(" as price FROM (") + unpaged + QStringLiteral(")");
    ReportFrame::put(figures, "total", frame.price(QStringLiteral("SELECT count(*)") + from), Form::Count);
    ReportFrame::put(figures, "couponLiteralAmount", frame.price(QStringLiteral("SELECT sum(realCostOfBill)") + from),
        Form::Money);
    ReportFrame::put(figures, "actualAmount", frame.price(QStringLiteral("SELECT sum(pay_price)") + from), Form::Money);
    ReportFrame::put(figures, "couponAmount", frame.price(QStringLiteral("SELECT sum(page)") + from), Form::Count);
    return frame.reply(QStringLiteral("查询成功"), figures);
}

// Groups the lines by coupon name alone, so lines of different channels with one name share a row,
// and a single line with ticket_id 0 marks that whole row '否'. The paid unit price is weighted by
// count: lines paying 30 for 2 and 10 for 2 give 40 / 4 = 10. The factor 1.0 keeps the division
// from being an integer one.
QJsonObject CouponStatement::ranking(const QJsonObject &request, int type)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString selection = couponLines(request, frame);
    // The unit price paid is that of the whole group, and nothing when no coupon was counted.
    const QString rows = QStringLiteral(
                             "SELECT billingCouponRecord.name, SUM(billingCouponRecord.page) AS Count, "
                             "billingCouponRecord.price AS price, CASE WHEN SUM(billingCouponRecord.page) > 0 THEN "
                             "SUM(billingCouponRecord.pay_price) * 1.0 / SUM(billingCouponRecord.page) ELSE 0 END AS "
                             "pay_price, SUM(billingCouponRecord.page) * billingCouponRecord.price AS total_price, "
                             "SUM(billingCouponRecord.pay_price) AS total_pay_price, CASE WHEN "
                             "MAX(billingCouponRecord.ticket_id = 0) THEN '否' ELSE '是' END AS is_third_party")
        + selection + QStringLiteral(" GROUP BY billingCouponRecord.name ORDER BY Count desc, billingCouponRecord.name")
        + pageClause(request, type);
    QJsonObject figures { { QStringLiteral("data"), frame.rows(rows) } };
    // Counts the groups, not the lines: five lines under two names give 2. The grouping has to sit
    // in a subquery, as count(*) beside GROUP BY would return one count per name.
    ReportFrame::put(figures, "total",
        frame.price(QStringLiteral("SELECT COUNT(*) as price FROM (SELECT billingCouponRecord.name") + selection
            + QStringLiteral(" GROUP BY billingCouponRecord.name)")),
        Form::Count);
    return frame.reply(QStringLiteral("查询成功"), figures);
}

// Lists verifications by their own timestamp, whatever their isAntiVerify value, and adds the
// coupon's details from a second read. The join to billingRecord supplies order and table, and
// leaves out verifications whose bill is not there, from the list and the total alike.
QJsonObject CouponStatement::verifications(const QJsonObject &request, int type)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString selection
        = QStringLiteral(" FROM antiVerifyCoupon JOIN billingRecord ON antiVerifyCoupon.billing_id = billingRecord.id "
                         "WHERE ")
        + frame.within(QStringLiteral("antiVerifyCoupon.timestamp"));
    // The id breaks ties between equal timestamps, so the order is fixed and a row does not move
    // between pages.
    QJsonObject rows = frame.rows(QStringLiteral("SELECT billingRecord.order_id, billingRecord.poolNumber, "
                                                 "antiVerifyCoupon.couponId, antiVerifyCoupon.timestamp, "
                                                 "antiVerifyCoupon.isAntiVerify, antiVerifyCoupon.receipt_code")
        + selection + QStringLiteral(" ORDER BY antiVerifyCoupon.timestamp desc, antiVerifyCoupon.id desc")
        + pageClause(request, type));
    QList<qint64> coupons;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        coupons << RowSet::integer(it.value().toObject(), "couponId");
    QHash<qint64, QJsonObject> couponRows;
    if (!coupons.isEmpty()) {
        frame.forEachRow(QStringLiteral("select id, ticket_id, pay_price, name from coupon where id in (")
                + BillDetail::idList(coupons) + QStringLiteral(")"),
            [&couponRows](const QSqlQuery &q) {
                couponRows.insert(q.value(0).toLongLong(),
                    QJsonObject { { "ticket_id", double(q.value(1).toLongLong()) },
                        { "pay_price", q.value(2).toDouble() }, { "name", q.value(3).toString() } });
            });
    }
    // A coupon no longer defined shows no channel, price or name.
    const QJsonObject unknown { { "ticket_id", 0 }, { "pay_price", 0 }, { "name", "" } };
    RowSet::change(rows, [&](QJsonObject &row) {
        const QJsonObject coupon = couponRows.value(RowSet::integer(row, "couponId"), unknown);
        // Adds ticket_id, pay_price and name, none of which the SELECT returns, so nothing is
        // overwritten. The fallback has the same three keys, which gives all rows one shape.
        for (auto it = coupon.begin(); it != coupon.end(); ++it)
            row.insert(it.key(), it.value());
    });
    QJsonObject figures { { QStringLiteral("data"), rows } };
    ReportFrame::put(figures, "total", frame.price(QStringLiteral("SELECT count(*) as price") + selection), Form::Count);
    return frame.reply(QStringLiteral("查询成功"), figures);
}
