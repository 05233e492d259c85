/*
 * Answers the lists and rankings about card points and only reads. A report turns its request into
 * conditions or a time span, reads the rows of one page and takes the total from a count over the
 * same selection, so that the pages add up. The helpers carry the common parts: rowsOf turns a
 * failed read into an empty list, listed wraps rows and total into a reply, and spanOf gives a
 * period whose refusal must be tested before its texts are used.
 */
#include "billing/points/PointsReports.h"

#include "billing/members/MemberCards.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QVariant>

#include <algorithm>

namespace {

const QString kListed = QStringLiteral("查询成功");

// A read that failed answers no rows (the error row names it).
QJsonObject rowsOf(const QString &sql)
{
    const QJsonObject rows = Database::selectList(sql);
    return rows.contains(QLatin1String("message")) ? QJsonObject() : rows;
}

qint64 countOf(const QString &sql)
{
    return Database::selectCount(sql);
}

QString limitOf(const Database::PageWindow &window)
{
    // The offset comes first: a start of 20 and a size of 10 give "limit 20,10", the 21st to the
    // 30th row.
    return QStringLiteral(" limit ") + QString::number(window.start) + QLatin1Char(',')
        + QString::number(window.size);
}

QJsonObject listed(const QString &message, qint64 total, const QJsonObject &rows)
{
    QJsonObject reply = BridgeReply::ok(message, rows);
    reply.insert(QStringLiteral("total"), double(total));
    return reply;
}

// The top lists' length: "number", 20 when absent or 0.
qint64 listLength(const QJsonObject &value)
{
    // A negative number falls back to 20 as well.
    const qint64 n = JsonRead::integerOr(value.value(QStringLiteral("number")), 0);
    return n > 0 ? n : 20;
}

// A period's two texts, or nothing when the request's times do not read as times (the
// refusal is answered as it is).
struct Span
{
    QString start;
    QString end;
    QJsonObject refusal;
    QString between(const QString &column) const
    {
        // BETWEEN includes both ends. The column is placed in the SQL as it stands, so it has to
        // be a name written in the code; only the two times are quoted.
        return column + QStringLiteral(" BETWEEN ") + SqlQuote::text(start) + QStringLiteral(" and ")
            + SqlQuote::text(end);
    }
};

Span spanOf(const QJsonObject &value)
{
    const QJsonObject window = StatementPeriod::window(value);
    Span span;
    // The whole reply of StatementPeriod is kept as the refusal, so an empty object means the
    // times were accepted.
    if (StatementPeriod::refusedTimes(window))
        span.refusal = window;
    span.start = window.value(QStringLiteral("sqlStartTime")).toString();
    span.end = window.value(QStringLiteral("sqlEndTime")).toString();
    return span;
}

QString typeName(qint64 kind)
{
    static const char *const names[] = { "储值卡", "次卡", "小时卡", "期限卡", "台费卡" };
    // Kinds count from 1 and the array from 0, so kind 1 reads the first name. The upper bound 5
    // has to grow with the array; other kinds give an empty text.
    return kind >= 1 && kind <= 5 ? QString::fromUtf8(names[kind - 1]) : QString();
}

// The request's conditions on `table`'s own columns ("page" aside), named with the table;
// nothing when a key names no column (such a list is empty).
std::optional<QStringList> conditionsOf(const QString &table, QJsonObject value)
{
    // Paging is no column of the table; left in, the key would make the whole list come back
    // empty. The object is a copy, so the caller still has its paging.
    value.remove(QStringLiteral("page"));
    return Database::pageConditions(table, value, QJsonObject());
}

} // namespace

QJsonObject PointsReports::integralDesc(QJsonObject value)
{
    const Database::PageWindow window = Database::pageWindow(value.value(QStringLiteral("page")).toObject());
    std::optional<QStringList> conditions = conditionsOf(QStringLiteral("userMember"), value);
    // An unknown key gives an empty list with total 0. Ignoring it would show every card as though
    // the filter had been applied.
    if (!conditions)
        return listed(kListed, 0, {});
    *conditions << QStringLiteral("userMember.status = 1");
    // The status condition was added just before, so there is at least one condition and the text
    // after "where" is never empty.
    const QString where = QStringLiteral(" where ") + conditions->join(QStringLiteral(" and "));
    // The holder comes with the card in the one read.
    const QJsonObject rows
        = rowsOf(QStringLiteral("select userMember.*,user.name as userName,user.tel as tel from "
                                "userMember left join user on user.id = userMember.user_id")
            + where + QStringLiteral(" order by userMember.integral desc, userMember.id") + limitOf(window));
    // The count needs no join with user: the conditions name only userMember, and the left join
    // drops no card.
    return listed(kListed, countOf(QStringLiteral("select count(*) as count from userMember") + where), rows);
}

QJsonObject PointsReports::integralExchangeRecord(QJsonObject value)
{
    // Paging is taken out before the rest of the request is passed on as the filter on the table's
    // columns.
    const QJsonObject paging = value.value(QStringLiteral("page")).toObject();
    value.remove(QStringLiteral("page"));
    const QJsonObject page = Database::selectPage(QStringLiteral("integralExchangeRecord"), value,
        { { QStringLiteral("column"), QStringLiteral("id") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        paging, QJsonObject());
    // selectPage hands back the total and the text of the page's query; the rows themselves are
    // read here.
    return listed(kListed, page.value(QStringLiteral("total")).toVariant().toLongLong(),
        rowsOf(page.value(QStringLiteral("sql")).toString()));
}

QJsonObject PointsReports::exchangeDesc(const QJsonObject &value)
{
    const Database::PageWindow window = Database::pageWindow(value.value(QStringLiteral("page")).toObject());
    // Only exchanges that stand count: a returned one is status 0, and so is its return row.
    const QString spent
        = QStringLiteral("select member_id,sum(subtract_integral) as spent from integralExchangeRecord "
                         "where status = 1 group by member_id");
    // Points are summed per card before the join, so a card with exchanges of 100 and 50 appears
    // once with 150 and the total counts cards, not exchanges. Rows and count share this text, so
    // a sum whose card row is gone is missing from both.
    const QString from = QStringLiteral(" from (") + spent
        + QStringLiteral(") as spent join userMember on userMember.id = spent.member_id");
    const QJsonObject rows
        = rowsOf(QStringLiteral("select userMember.*,user.name as userName,user.tel as tel,"
                                "spent.spent as subtract_integral")
            + from
            + QStringLiteral(" left join user on user.id = userMember.user_id order by spent.spent desc, "
                             "userMember.id")
            + limitOf(window));
    return listed(kListed, countOf(QStringLiteral("select count(*) as count") + from), rows);
}

QJsonObject PointsReports::integralBetweenDesc(const QJsonObject &value)
{
    QElapsedTimer timer;
    timer.start();
    const Span span = spanOf(value);
    if (!span.refusal.isEmpty())
        return span.refusal;
    const QString period
        = QStringLiteral(" where ") + span.between(QStringLiteral("userMemberIntegral.time"));
    // Counting distinct cards gives the number of groups the list below produces, since it groups
    // the same rows by member_id.
    const qint64 total = countOf(
        QStringLiteral("select count(distinct member_id) as count from userMemberIntegral") + period);
    // The sum takes the journal's signs into account: a gift of 50 and its reversal of -50 leave
    // 0. The left joins keep a card's sum in the list even when its card or holder row is gone.
    QString sql = QStringLiteral("select sums.member_id,sums.integral,user.name as userName,user.tel as tel,"
                                 "userMember.type as type,userMember.name as cardName from (select member_id,"
                                 "sum(integral) as integral from userMemberIntegral")
        + period
        + QStringLiteral(
            " group by member_id) as sums left join userMember on userMember.id = sums.member_id "
            "left join user on user.id = userMember.user_id order by sums.integral desc, sums.member_id");
    // Without "page" the full list of the period is returned.
    if (value.contains(QStringLiteral("page")))
        sql += limitOf(Database::pageWindow(value.value(QStringLiteral("page")).toObject()));
    QJsonObject rows = rowsOf(sql);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject row = it.value().toObject();
        const QString name = typeName(RowSet::integer(row, "type"));
        if (!name.isEmpty())
            row.insert(QStringLiteral("typeName"), name);
        // The row was changed as a copy and must be written back, or the added type name would be
        // lost.
        it.value() = row;
    }
    QJsonObject reply = listed(kListed, total, rows);
    reply.insert(QStringLiteral("sqlStartTime"), span.start);
    reply.insert(QStringLiteral("sqlEndTime"), span.end);
    qDebug() << timer.elapsed() << "毫秒"
             << "MemberCard::integralBetweenDesc";
    return reply;
}

QJsonObject PointsReports::memberIntegralRecord(const QJsonObject &value)
{
    const Span span = spanOf(value);
    if (!span.refusal.isEmpty())
        return span.refusal;
    qDebug() << span.start << span.end;
    const Database::PageWindow window = Database::pageWindow(value.value(QStringLiteral("page")).toObject());
    // This length applies to the two rankings added at the end; the record list itself is cut by
    // "page".
    const qint64 length = listLength(value);

    // Exchange rows first, then journal rows, each in the order stored; the page is cut from
    // that list, so only the rows it shows are read.
    const QString exchanges = QStringLiteral(" from integralExchangeRecord join userMember on userMember.id "
                                             "= integralExchangeRecord.member_id join user "
                                             "on userMember.user_id = user.id left join userMemberLevel on "
                                             "userMemberLevel.id = userMember.level_id where ")
        + span.between(QStringLiteral("integralExchangeRecord.time"));
    const QString journal = QStringLiteral(" from userMemberIntegral join userMember on userMember.id = "
                                           "userMemberIntegral.member_id join user on "
                                           "userMember.user_id = user.id left join userMemberLevel on "
                                           "userMember.level_id = userMemberLevel.id where ")
        + span.between(QStringLiteral("userMemberIntegral.time"));
    // The exchange count is kept apart from the total because it marks the position where the
    // journal rows begin.
    const qint64 exchangeCount = countOf(QStringLiteral("select count(*) as count") + exchanges);
    const qint64 total = exchangeCount + countOf(QStringLiteral("select count(*) as count") + journal);

    QList<QJsonObject> page;
    const auto take = [&page](const QJsonObject &rows) {
        // Rows are fetched by their number, since a QJsonObject walks its keys in text order and
        // would give "10" before "2".
        for (int i = 0; i < rows.size(); ++i)
            page.append(rows.value(QString::number(i)).toObject());
    };
    const qint64 size = window.size;
    // With 25 exchange rows, a start of 20 and a size of 10, this reads the last 5 of them. A
    // start of 30 skips this read, and the journal is entered at its offset 5.
    if (window.start < exchangeCount && size > 0)
        take(rowsOf(
            QStringLiteral("select integralExchangeRecord.*,user.name,user.tel,userMemberLevel.name as "
                           "levelName")
            + exchanges + QStringLiteral(" order by integralExchangeRecord.id limit ")
            + QString::number(window.start) + QLatin1Char(',') + QString::number(size)));
    // What the exchange rows did not fill is taken from the journal. In the example with a start
    // of 20, 5 places are left and the journal offset is held at 0, as 20 - 25 would be negative.
    const qint64 left = size - page.size();
    if (left > 0)
        take(rowsOf(
            QStringLiteral("select userMemberIntegral.*,user.name,user.tel,userMemberLevel.name as levelName")
            + journal + QStringLiteral(" order by userMemberIntegral.id limit ")
            + QString::number(std::max<qint64>(0, window.start - exchangeCount)) + QLatin1Char(',')
            + QString::number(left)));
    // Newest first within the page; rows of one time keep their order.
    std::stable_sort(page.begin(), page.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // Times are compared as text, which gives the right order as long as they are written year
        // first with fixed widths. Only the rows of this page are sorted, not the whole list.
        return RowSet::text(a, "time") > RowSet::text(b, "time");
    });
    QJsonObject data;
    for (const QJsonObject &row : page)
        RowSet::append(data, row);

    QJsonObject reply = listed(QStringLiteral("列表查询成功"), total, data);
    // Only the length is passed on, not the period, and just the "data" part of that reply is
    // taken over.
    reply.insert(QStringLiteral("memberIntegralDesc"),
        MemberCards::pointsRanking({ { QStringLiteral("number"), double(length) } })
            .value(QStringLiteral("data")));
    // The period's cards by points spent on exchanges that stand.
    reply.insert(QStringLiteral("integralExchangeRecord"),
        rowsOf(
            QStringLiteral("select spent.*,userMember.name as cardName,user.name from (select "
                           "sum(subtract_integral) as integrals,member_id from integralExchangeRecord where "
                           "status = 1 and ")
            + span.between(QStringLiteral("time"))
            + QStringLiteral(
                " group by member_id) as spent join userMember on userMember.id = spent.member_id join "
                "user on user.id = userMember.user_id order by integrals desc, spent.member_id limit 0,")
            + QString::number(length)));
    reply.insert(QStringLiteral("sqlStartTime"), span.start);
    reply.insert(QStringLiteral("sqlEndTime"), span.end);
    return reply;
}
