/*
 * Builds one reply with a period's goods sold, card refills and card sales with their payment
 * texts, and takings per table type. statistics resolves the period first and then extends that
 * same reply object section by section, with one quoted pair of bounds shared by the statements.
 * The card sections pass through paidWith for the payment text and rowCount for the number of
 * sales. Rows are completed before they are inserted, because the reply takes them by value.
 */
#include "billing/statements/SalesStatistics.h"

#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "db/tables/orders.h"
#include "db/tables/userBuyRecord.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// "收取" and each payment: its amount and, in brackets, its channel.
QString paidWith(const QString &sql)
{
    // Payments are appended one after another with no separator, in whatever order the statement
    // returns them. Without a payment, just the prefix comes back.
    QString text = QStringLiteral("收取");
    Database::forEachRow(sql, [&text](const QSqlQuery &payment) {
        text += Money::fixed(payment.value(QStringLiteral("money")).toDouble()) + QLatin1Char('(')
            + Database::payTypeName(int(payment.value(QStringLiteral("pay_type")).toLongLong()))
            + QLatin1Char(')');
    });
    return text;
}

// The sales or refills the rows hold: a reversal's own row (its value and gift given back) counts
// one less, as the overview counts it.
int rowCount(const QJsonObject &rows)
{
    // Rows whose top_up plus give are 500, 300 and -500 count 1 + 1 - 1 = 1, so a sale and its
    // reversal cancel out. The sign is judged to the cent on the sum of both figures, and values
    // that are not objects are skipped.
    int n = 0;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it.value().isObject())
            n += Money::isNegative(RowSet::number(it.value().toObject(), "top_up")
                         + RowSet::number(it.value().toObject(), "give"),
                     Money::Precision::Cents)
                ? -1
                : 1;
    return n;
}

} // namespace

// A refused period is returned as it stands. Otherwise the period's reply becomes the base of the
// answer, so its sqlStartTime and sqlEndTime stay in it.
QJsonObject SalesStatistics::statistics(const QJsonObject &request)
{
    QJsonObject reply = StatementPeriod::window(request);
    if (StatementPeriod::refusedTimes(reply))
        return reply;
    // Gives "<start> and <end>" with quoted bounds, to be put after a BETWEEN. The bounds are the
    // resolved ones, not the raw text of the request.
    const QString period = SqlQuote::text(reply.value(QLatin1String("sqlStartTime")).toString())
        + QStringLiteral(" and ") + SqlQuote::text(reply.value(QLatin1String("sqlEndTime")).toString());

    // Sums quantity and amount per commodity first and looks up the unit afterwards. The left
    // joins keep a commodity's figures when its own row or its unit's row no longer exists; the
    // unit name is then NULL.
    reply.insert(QStringLiteral("commodity"),
        Database::selectList(
            QStringLiteral("SELECT buy.*,commodityUnits.name from (select commodity_id,sum(number) as count,"
                           "commodity_name,sum(total_price) as total_price from ")
            // The goods sold in the period as the goods statement reads them: a line given back
            // since stays on the day sold, negative on the day given back.
            + tables::userBuyRecord::soldIn(
                [&period](const QString &column) { return column + QStringLiteral(" BETWEEN ") + period; },
                QStringLiteral("sold"))
            + QStringLiteral(" where is_pay = 1 and is_refund = 0 group by commodity_id) as buy left join commodity on commodity.id = "
                             "buy.commodity_id left join "
                             "commodityUnits on commodity.units = commodityUnits.id;")));

    // Stands in the from clause of both card statements, which go on using memberCardRefillRecord
    // as the table name for its columns.
    const QString refills
        = StatementPeriod::byDate(QStringLiteral("memberCardRefillRecord"), QStringLiteral("time"));
    // Refills are the records of type 2. The inner join drops a record whose order is missing or
    // does not meet paidOrKept, so it is neither listed nor counted.
    QJsonObject renewed = Database::selectList(
        QStringLiteral("SELECT memberCardRefillRecord.*,user.name,user.tel from ") + refills
        + QStringLiteral(
            " join user on "
            "user.id = "
            "memberCardRefillRecord.user_id inner join orders on memberCardRefillRecord.order_id=orders.id "
            "and ")
        + tables::orders::paidOrKept()
        + QStringLiteral(" where memberCardRefillRecord.type = 2 and memberCardRefillRecord.time BETWEEN ")
        + period + QLatin1Char(';'));
    // A refill's payments are found by its order id under payRecord types 4 and 9. This runs one
    // statement per row.
    RowSet::change(renewed, [](QJsonObject &row) {
        row.insert(QStringLiteral("payName"),
            paidWith(QStringLiteral("select * from payRecord where type in (4,9) and billing_record_id = ")
                + SqlQuote::integer(RowSet::integer(row, "order_id"))));
    });
    // Card sales are the records of type 1, with the level name reached through the member. These
    // are inner joins, so a sale whose member or level row is gone is left out.
    QJsonObject sold = Database::selectList(
        QStringLiteral(
            "SELECT memberCardRefillRecord.*,user.name,user.tel,userMemberLevel.name as levelName from ")
        + refills
        + QStringLiteral(
            " join user on user.id = memberCardRefillRecord.user_id join userMember on "
            "userMember.id = memberCardRefillRecord.member_id join userMemberLevel on userMemberLevel.id = "
            "userMember.level_id inner join orders on memberCardRefillRecord.order_id=orders.id and ")
        + tables::orders::paidOrKept()
        + QStringLiteral(" where memberCardRefillRecord.type = 1 and memberCardRefillRecord.time BETWEEN ")
        + period + QLatin1Char(';'));
    // Unlike a refill, a card sale has its payments stored under the member id, with payRecord
    // type 3. Using the order id here would pick up payments of something else.
    RowSet::change(sold, [](QJsonObject &row) {
        row.insert(QStringLiteral("payName"),
            paidWith(QStringLiteral("select * from payRecord where type = 3 and billing_record_id = ")
                + SqlQuote::integer(RowSet::integer(row, "member_id"))));
    });
    reply.insert(QStringLiteral("renewMember"), renewed);
    reply.insert(QStringLiteral("newMember"), sold);
    // These counts can be lower than the number of rows listed, since a reversal's row is listed
    // but subtracts one.
    reply.insert(QStringLiteral("renewMemberCount"), rowCount(renewed));
    reply.insert(QStringLiteral("newMemberCount"), rowCount(sold));

    QJsonObject types = Database::selectList(QStringLiteral("select * from poolTableType;"));
    // Runs for each table type: collects the ids of its tables, then sums the sessions whose
    // number is among them. A type without turnover keeps its row.
    RowSet::change(types, [&period](QJsonObject &type) {
        QStringList ids;
        Database::forEachRow(QStringLiteral("select * from poolTable where pool_table_type_id = ")
                + SqlQuote::integer(RowSet::integer(type, "id")),
            [&ids](const QSqlQuery &table) {
                ids << QString::number(table.value(QStringLiteral("id")).toLongLong());
            });
        // Each session as the checkout that closed its play recorded it (a later reversal, payment
        // or goods return rewrites its figures): a return lowered one of its goods figures.
        using tables::billingRecord::asCheckedOut;
        // The table fee is taken net of round_amount inside the sum, session by session. Sessions
        // belong to the period by their end, and "end" is quoted because it is an SQL keyword. An
        // aggregate without group by returns one row even when no session matches.
        const QJsonObject sums = Database::selectListOne(QStringLiteral("SELECT sum(")
            + asCheckedOut(QStringLiteral("site_use_fee-round_amount"))
            + QStringLiteral(") as site_use_fee,sum(") + asCheckedOut(QStringLiteral("buy_fee + comm"))
            + QStringLiteral(") + sum(") + tables::billingRecord::goodsGivenBack(QStringLiteral("1"))
            + QStringLiteral(") as buy_fee from ")
            + StatementPeriod::byDate(QStringLiteral("billingRecord"), QStringLiteral("end"))
            + QStringLiteral(" WHERE number in (") + ids.join(QLatin1Char(','))
            + QStringLiteral(") and type > 0 and \"end\" BETWEEN ") + period + QLatin1Char(';'));
        // Both totals are written as fixed text rather than as JSON numbers.
        type.insert(QStringLiteral("site_use_fee"), Money::fixed(RowSet::number(sums, "site_use_fee")));
        type.insert(QStringLiteral("buy_fee"), Money::fixed(RowSet::number(sums, "buy_fee")));
    });
    reply.insert(QStringLiteral("poolFrequency"), types);
    return reply;
}
