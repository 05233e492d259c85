/*
 * Reports on member points: those earned, those exchanged, and a ranking of cards by points
 * exchanged. Each public function resolves the period through a frame first and returns the
 * refusal if that fails. Three of them read one page through a shared helper that also hands back
 * the total, and two share the ranking query. The first report combines both and adds the holder
 * of each card and the points per kind, all for the same period.
 */
#include "billing/statements/MemberPointsStatement.h"

#include "billing/statements/RecordPage.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

using Form = ReportFrame::Form;

namespace {

// A missing, non-integer or zero "number" gives 20; another number is kept. The result is text
// made from an integer, since it is appended to the SQL as the limit.
QString rankingLength(const QJsonObject &request)
{
    const qint64 number = JsonRead::integerOr(request.value(QLatin1String("number")), 0);
    return QString::number(number != 0 ? number : 20);
}

// The inner select sums the points per card and takes over the table's name, so the outer
// `integralExchangeRecord.*` means just `integrals` and `member_id`. Cards without a card or user
// row drop out before the limit applies. Equal sums are ordered by card id: with 500 points each,
// card 3 stands before card 7.
QJsonObject ranking(ReportFrame &frame, const QString &length)
{
    return frame.rows(
        QStringLiteral("SELECT integralExchangeRecord.*,userMember.name as cardName,user.name FROM (SELECT "
                       "SUM(number) as integrals,member_id from integralExchangeRecord where ")
        + frame.within(QStringLiteral("time"))
        + QStringLiteral(
            " GROUP BY member_id) integralExchangeRecord join userMember on userMember.id = "
            "integralExchangeRecord.member_id join user on user.id = userMember.user_id order by "
            "integrals desc, integralExchangeRecord.member_id limit ")
        + length);
}

// The caller must have checked that `frame` is resolved and must pass a valid `total`, which is
// written without a test. Both tables read through here keep their period in "time".
QJsonObject page(ReportFrame &frame, const QString &table, const QJsonObject &request,
    const QJsonObject &filters, const QStringList &allowed, qint64 *total)
{
    RecordPage list(frame, table, QStringLiteral("time"), filters, allowed);
    *total = list.total();
    return list.rows(
        QStringLiteral("id desc"), Database::pageWindow(request.value(QLatin1String("page")).toObject()));
}

} // namespace

QJsonObject MemberPointsStatement::overview(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    QJsonObject filters;
    // A kind of 0, sent or by default, means all kinds. The filter narrows only the page and its
    // total; the sums per kind and the ranking below still cover the whole period.
    const qint64 kind = JsonRead::integerOr(request.value(QLatin1String("integralType")), 0);
    if (kind != 0)
        filters.insert(QStringLiteral("type"), kind);
    qint64 total = 0;
    QJsonObject rows
        = page(frame, QStringLiteral("userMemberIntegral"), request, filters, { "type" }, &total);

    // Each row's card and holder, read once for the page.
    QList<qint64> cards;
    // A card with several rows on the page is listed several times, which does not change what the
    // "in (...)" read finds.
    for (auto it = rows.begin(); it != rows.end(); ++it)
        cards << RowSet::integer(it.value().toObject(), "member_id");
    QHash<qint64, QJsonObject> holders;
    if (!cards.isEmpty()) {
        // Filled from the first result row and reused for the rest, so the column layout is
        // fetched once.
        QSqlRecord record;
        frame.forEachRow(
            QStringLiteral(
                "select userMember.id as card,userMember.user_id,userMember.balance,userMember.integral,"
                "userMember.type,userMember.name,user.name as userName,user.tel from userMember join "
                "user on user.id = userMember.user_id where userMember.id in (")
                + SqlQuote::integers(cards) + QLatin1Char(')'),
            [&](const QSqlQuery &q) {
                if (record.isEmpty())
                    record = q.record();
                QJsonObject holder = RowSet::row(q, record);
                // "card" serves only as the key of the hash, taken from column 0, so
                // `userMember.id` must stay first in the select. The card's name and the holder's
                // stay apart because the latter is read as "userName".
                holder.remove(QStringLiteral("card"));
                holders.insert(q.value(0).toLongLong(), holder);
            });
    }
    // The holder sits one level down under "0", like a result set of one row. A card the read did
    // not find gets an empty object, so "user" is present either way.
    RowSet::change(rows, [&holders](QJsonObject &row) {
        const auto holder = holders.constFind(RowSet::integer(row, "member_id"));
        row.insert(QStringLiteral("user"),
            holder == holders.constEnd() ? QJsonObject() : QJsonObject { { "0", *holder } });
    });

    // Preset to 0 because the grouped query returns no row for a kind without points.
    QJsonObject byKind { { "pool", 0 }, { "commodity", 0 }, { "member", 0 }, { "serve", 0 } };
    const char *const kinds[] = { "pool", "commodity", "member", "serve" };
    frame.forEachRow(
        QStringLiteral("select type, sum(integral) from userMemberIntegral where type in (1,2,3,4) and ")
            + frame.within(QStringLiteral("time")) + QStringLiteral(" group by type"),
        [&](const QSqlQuery &q) {
            // Type 1 is index 0, so type 3 adds to "member". The `in (1,2,3,4)` of the query keeps
            // the index inside the array; a new kind has to be added in both places.
            ReportFrame::put(byKind, kinds[q.value(0).toInt() - 1], q.value(1).toDouble(), Form::Count);
        });

    QJsonObject reply { { "data", rows }, { "integral", byKind },
        { "integralExchangeRecord", ranking(frame, rankingLength(request)) } };
    ReportFrame::put(reply, "total", double(total), Form::Count);
    return frame.loggedReply("Statement::memberIntegralBusines", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberPointsStatement::exchangeRanking(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Uses the same query and default length as the first report, so both show the same ranking
    // for the same request.
    return frame.loggedReply("Statement::integralExchangeDesc", QStringLiteral("查询成功"),
        { { "data", ranking(frame, rankingLength(request)) } });
}

QJsonObject MemberPointsStatement::earned(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Written by `page` while the reply is being built, so it can be put into the reply only after
    // that statement.
    qint64 total = 0;
    QJsonObject reply { { "data",
        page(frame, QStringLiteral("userMemberIntegral"), request, RecordPage::filtersOf(request),
            { "id", "member_id", "order_id" }, &total) } };
    ReportFrame::put(reply, "total", double(total), Form::Count);
    return frame.loggedReply("Statement::userMemberIntegralStatement", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberPointsStatement::exchanges(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    qint64 total = 0;
    // Differs from the earned points in the table and in the columns open to filtering; order,
    // paging and total follow the same helper.
    QJsonObject reply { { "data",
        page(frame, QStringLiteral("integralExchangeRecord"), request, RecordPage::filtersOf(request),
            { "id", "member_id", "status", "commodity_id", "area_id" }, &total) } };
    ReportFrame::put(reply, "total", double(total), Form::Count);
    return frame.loggedReply(
        "Statement::userIntegralExchangeRecordStatement", QStringLiteral("查询成功"), reply);
}
