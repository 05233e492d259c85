/*
 * Answers the stock lists of the till by reading only; nothing here writes to the database. The
 * journal of one commodity is built as its own union over sales, stock movements and exchanges,
 * with its own window and sums. Movements, sales and exchanges instead hand the request to
 * selectPage, which turns its remaining keys into the row filter, then run the statement it
 * returns and complete the rows. For that reason they take the request by value and remove the
 * keys that are not columns, after reading what they need from them.
 */
#include "billing/orders/StockLists.h"

#include "app/state/globals.h"
#include "billing/orders/OrderJournal.h"
#include "billing/orders/OrderSections.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "db/RowSet.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// The condition of the direction, the movement kind and the commodity search; the search text
// enters only quoted.
QString movementCondition(const QJsonObject &value)
{
    // The parts are joined with "and", and a key that is missing adds none. Presence is tested
    // rather than the value because 0 has a meaning of its own: type 0 asks for outgoing rows, any
    // other number for incoming ones.
    QStringList parts;
    if (value.contains(QLatin1String("type")))
        parts << (JsonRead::integerOr(value.value(QLatin1String("type")), 0) != 0 ? QStringLiteral("number>0")
                                                                                 : QStringLiteral("number<0"));
    if (value.contains(QLatin1String("allot"))) {
        // The allot flag is combined with the sign of the number: 1 and 2 are flagged rows going
        // out and coming in, while 3 and 4 are unflagged rows in the opposite order, in and then
        // out. Any other value, 0 included, takes unflagged rows of both directions.
        switch (JsonRead::integerOr(value.value(QLatin1String("allot")), 0)) {
        case 1: parts << QStringLiteral("allot=1 and number < 0"); break;
        case 2: parts << QStringLiteral("allot=1 and number > 0"); break;
        case 3: parts << QStringLiteral("allot=0 and number > 0"); break;
        case 4: parts << QStringLiteral("allot=0 and number < 0"); break;
        default: parts << QStringLiteral("allot=0"); break;
        }
    }
    const QString name = value.value(QLatin1String("name")).toString();
    if (!name.isEmpty()) {
        // One quoted literal serves all three comparisons, joined to the wildcards by SQL's own
        // "||" so that the text never leaves its quotes. Searching for 12 finds names and barcodes
        // containing 12, but an id only if it is exactly 12.
        const QString quoted = SqlQuote::text(name);
        QString ids = Database::selectListId(
            QStringLiteral("select id from commodity where (commodity.name like '%' || ") + quoted
            + QStringLiteral(" || '%' or commodity.barcode like '%' || ") + quoted
            + QStringLiteral(" || '%' or commodity.id = ") + quoted + QStringLiteral(");"));
        // A search that finds nothing lists nothing, not everything.
        if (ids.isEmpty())
            ids = QStringLiteral("0");
        parts << QStringLiteral("commodity_id in (") + ids + QLatin1Char(')');
    }
    // Empty when the request names none of these keys, which gives selectPage no extra condition.
    return parts.join(QStringLiteral(" and "));
}

// The page of a list request; a "size" sent with it is the number of rows.
QJsonObject pageOf(const QJsonObject &value)
{
    // The size overwrites a limit sent beside it: {"size": 20, "limit": 50} becomes a limit of 20.
    // Without a size the object passes unchanged, and without a page it is empty.
    QJsonObject paging = value.value(QLatin1String("page")).toObject();
    if (paging.contains(QLatin1String("size")))
        paging.insert(QStringLiteral("limit"), double(JsonRead::integerOr(paging.value(QLatin1String("size")), 0)));
    return paging;
}

// Type names of the listed commodities, read in one go.
QHash<qint64, QString> typeNames(const QJsonObject &rows)
{
    // Each id passes through integerOr, so only numbers are spliced into the "in" list. Entries of
    // the result that are not row objects are skipped.
    QStringList ids;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        if (it.value().isObject())
            ids << QString::number(JsonRead::integerOr(it.value().toObject().value(QLatin1String("commodity_id")), 0));
    QHash<qint64, QString> names;
    if (ids.isEmpty())
        return names;
    // A page often holds several movements of one commodity; each needs looking up only once.
    ids.removeDuplicates();
    // A failed query, or a commodity whose type row is missing and so drops out of the join,
    // leaves no entry, and the caller then shows an empty type name.
    QSqlQuery query(g_dbLocal);
    if (query.exec(QStringLiteral("select commodity.id, commodityType.name from commodity join commodityType on "
                                  "commodityType.id = commodity.type where commodity.id in (")
            + ids.join(QLatin1Char(',')) + QStringLiteral(")")))
        while (query.next())
            names.insert(query.value(0).toLongLong(), query.value(1).toString());
    return names;
}

// The journal's three branches for commodity `id` (and area `area` when not empty). `forSums`
// leaves refunded sales out and folds the stock movements into one line of their net.
QString journalUnion(const QString &id, const QString &area, bool forSums)
{
    // The sales branch joins orders and therefore names its table before area_id; the other two
    // read a single table. Both id and area are spliced in as they are, so callers must pass text
    // already made by SqlQuote::integer.
    const QString saleArea = area.isEmpty() ? QString() : QStringLiteral(" and userBuyRecord.area_id = ") + area;
    const QString rowArea = area.isEmpty() ? QString() : QStringLiteral(" and area_id = ") + area;
    // The three selects must keep the same column order, since a union takes its column names from
    // the first, and the outer filters on type, time and number rely on them. Numbers are signed
    // as stock effects: a sale of 3 appears as -3, an exchange likewise, and a movement keeps its
    // stored sign. "union all" keeps rows that happen to be equal.
    return QStringLiteral("select 1 as type, userBuyRecord.commodity_id as commodity_id, userBuyRecord.commodity_id "
                          "as id, userBuyRecord.commodity_name as commodity_name, userBuyRecord.buy_time as time, "
                          "-userBuyRecord.number as number, orders.admin_name as admin_name from userBuyRecord "
                          "join orders on orders.id = userBuyRecord.order_id where userBuyRecord.commodity_id = ")
        + id + QStringLiteral(" and userBuyRecord.is_pay = 1")
        + (forSums ? QStringLiteral(" and userBuyRecord.is_refund = 0") : QString()) + saleArea
        + QStringLiteral(" union all select 2, commodity_id, commodity_id, commodity_name, time, ")
        + (forSums ? QStringLiteral("sum(number)") : QStringLiteral("number"))
        + QStringLiteral(", admin_name from commodityInventoryRecord where commodity_id = ") + id + rowArea
        + QStringLiteral(" union all select 3, commodity_id, commodity_id, message, time, -number, admin_name "
                         "from integralExchangeRecord where commodity_id = ")
        + id + QStringLiteral(" and type = 2") + rowArea;
}

// A failed query, no row and a null sum all give 0, so the sums below need no special case for a
// commodity without lines.
qint64 firstInteger(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

} // namespace

QJsonObject StockLists::journal(const QJsonObject &value)
{
    const QString id = SqlQuote::integer(JsonRead::integerOr(value.value(QLatin1String("id")), 0));
    // An empty area means that the key was not sent and every area counts; a sent 0 is a real
    // condition on area 0.
    const QString area = value.contains(QLatin1String("area_id"))
        ? SqlQuote::integer(JsonRead::integerOr(value.value(QLatin1String("area_id")), 0))
        : QString();
    // The numbers are those the union gives its branches: 1 sales, 2 stock movements, 3 exchanges.
    // 0 or a missing key keeps all three.
    const qint64 type = JsonRead::integerOr(value.value(QLatin1String("type")), 0);

    QStringList filters;
    if (type != 0)
        filters << QStringLiteral("type = ") + SqlQuote::integer(type);
    // The period applies only when both ends are sent; one alone is ignored.
    if (value.contains(QLatin1String("startTime")) && value.contains(QLatin1String("endTime")))
        filters << QStringLiteral("time between ") + SqlQuote::text(value.value(QLatin1String("startTime")).toString())
                + QStringLiteral(" and ") + SqlQuote::text(value.value(QLatin1String("endTime")).toString());
    const QString filter
        = filters.isEmpty() ? QString() : QStringLiteral(" where ") + filters.join(QStringLiteral(" and "));

    // The filter stands outside the union because type is a column only there. The count and the
    // page share this text, so the total always belongs to the rows listed.
    const QString lines = QStringLiteral("from (") + journalUnion(id, area, false) + QStringLiteral(")") + filter;
    const Database::PageWindow window = Database::pageWindow(value.value(QLatin1String("page")).toObject());
    const qint64 total = firstInteger(QStringLiteral("select count(*) as count ") + lines);
    // SQLite reads "limit a,b" as skip a rows, then take b: a window starting at 40 with size 20
    // gives rows 41 to 60, newest first.
    const QJsonObject rows = Database::selectList(QStringLiteral("select * ") + lines
        + QStringLiteral(" order by time desc limit ") + QString::number(window.start) + QLatin1Char(',')
        + QString::number(window.size));

    // Because movements are folded here, they fall on one side only: without an area, +50 and -5
    // add 45 to the incoming sum and nothing to the outgoing one. A refunded sale is listed above
    // but not summed.
    const QString sums
        = QStringLiteral("select sum(number) as count from (") + journalUnion(id, area, true) + QStringLiteral(")");
    const qint64 out = firstInteger(sums + QStringLiteral(" where number < 0"));
    const qint64 in = area.isEmpty()
        ? firstInteger(sums + QStringLiteral(" where number > 0"))
        : firstInteger(sums + (filter.isEmpty() ? QStringLiteral(" where ") : filter + QStringLiteral(" and "))
            + QStringLiteral("number > 0"));

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));
    reply.insert(QStringLiteral("total"), total);
    reply.insert(QStringLiteral("data"), rows);
    // The outgoing sum is zero or negative, so it is turned round for the reply: -8 is sent as 8.
    reply.insert(QStringLiteral("sub"), -out);
    reply.insert(QStringLiteral("add"), in);
    return reply;
}

QJsonObject StockLists::movements(QJsonObject value)
{
    // A commodity is chosen here only through the search text in "name"; a commodity_id sent along
    // must not narrow the list.
    value.remove(QStringLiteral("commodity_id"));
    const QJsonObject order { { QStringLiteral("column"), QStringLiteral("id") },
        { QStringLiteral("type"), QStringLiteral("desc") } };
    // Paging, condition and period are all read before the loop below strips their keys from the
    // request.
    const QJsonObject paging = pageOf(value);

    const QString condition = movementCondition(value);
    // The period has a "type" of its own, filled from timeType; the request's "type" is the
    // direction of the movement and must not be passed on in its place.
    QJsonObject periodRequest { { QStringLiteral("startTime"), value.value(QLatin1String("startTime")).toString() },
        { QStringLiteral("endTime"), value.value(QLatin1String("endTime")).toString() } };
    if (value.contains(QLatin1String("timeType")))
        periodRequest.insert(
            QStringLiteral("type"), double(JsonRead::integerOr(value.value(QLatin1String("timeType")), 0)));
    const QJsonObject period = StatementPeriod::window(periodRequest);
    const QString start = period.value(QLatin1String("sqlStartTime")).toString();
    const QString end = period.value(QLatin1String("sqlEndTime")).toString();
    // Times that do not read as times, or no venue row: the list runs over every time.
    QJsonObject range;
    if (!start.isEmpty() && !end.isEmpty())
        range = { { QStringLiteral("column"), QStringLiteral("time") }, { QStringLiteral("start_time"), start },
            { QStringLiteral("end_time"), end } };

    // These keys are used up by now. Those that remain go to selectPage as column filters, so a
    // key left here by mistake would be compared as if it were a column.
    for (const char *used : { "type", "allot", "name", "timeType", "page", "startTime", "endTime" })
        value.remove(QLatin1String(used));

    const QJsonObject page
        = Database::selectPage(QStringLiteral("commodityInventoryRecord"), value, order, paging, range, condition);
    QJsonObject rows = Database::selectList(page.value(QLatin1String("sql")).toString());
    const QHash<qint64, QString> types = typeNames(rows);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        // This is a copy, so the completed row has to be assigned back at the end of the loop.
        QJsonObject row = it.value().toObject();
        const qint64 commodity = JsonRead::integerOr(row.value(QLatin1String("commodity_id")), 0);
        const QString area = QString::number(JsonRead::integerOr(row.value(QLatin1String("area_id")), 0));
        row.insert(QStringLiteral("type"), types.value(commodity));
        // The areas are looked up by their id as text; an unknown one gives an empty name.
        row.insert(QStringLiteral("area"), g_jsonCommodityArea.value(area).toString());
        it.value() = row;
    }

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"));
    reply.insert(QStringLiteral("total"), page.value(QLatin1String("total")));
    // Taken from range, not from period, so the reply shows the bounds really applied: both are
    // empty when the list ran over every time.
    reply.insert(QStringLiteral("sqlStartTime"), range.value(QLatin1String("start_time")).toString());
    reply.insert(QStringLiteral("sqlEndTime"), range.value(QLatin1String("end_time")).toString());
    reply.insert(QStringLiteral("data"), rows);
    qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact);
    return reply;
}

QJsonObject StockLists::batches(const QJsonObject &value)
{
    const qint64 id = JsonRead::integerOr(value.value(QLatin1String("id")), 0);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"));
    // Only stock lines with something left are listed, all of them without paging; a missing id
    // reads as 0.
    reply.insert(QStringLiteral("data"),
        Database::selectList(QStringLiteral("select * from commodityInventoryRecord where commodity_id = ")
            + SqlQuote::integer(id) + QStringLiteral(" and surplus > 0")));
    return reply;
}

QJsonObject StockLists::sales(QJsonObject value)
{
    const QJsonObject paging = pageOf(value);
    value.remove(QStringLiteral("page"));
    // Set after the request was received, so these two override whatever it sent: only paid
    // purchases that were not refunded can appear.
    value.insert(QStringLiteral("is_pay"), 1);
    value.insert(QStringLiteral("is_refund"), 0);
    const QJsonObject order { { QStringLiteral("column"), QStringLiteral("pay_time") },
        { QStringLiteral("type"), QStringLiteral("desc") } };
    const QJsonObject page = Database::selectPage(
        QStringLiteral("userBuyRecord"), value, order, paging, QJsonObject(), QString());
    QJsonObject rows = Database::selectList(page.value(QLatin1String("sql")).toString());
    if (rows.contains(QLatin1String("message")))
        rows = {};

    // Each order is completed once, however many of its lines the page holds.
    const QJsonObject levels
        = Database::selectListKey(QStringLiteral("select * from userMemberLevel;"), QStringLiteral("id"));
    // Keyed by order id for this one page. Five lines belonging to two orders cost two order reads
    // instead of five.
    QHash<qint64, QJsonObject> orders;
    OrderSections::changeRows(rows, [&](QJsonObject &line) {
        const qint64 id = RowSet::integer(line, "order_id");
        auto it = orders.find(id);
        if (it == orders.end()) {
            const QJsonObject stored = OrderSections::firstOf(Database::selectList(
                QStringLiteral("select *,id as order_id from orders where id = ") + SqlQuote::integer(id)));
            // An order that is not found is kept as an empty object, so its other lines do not
            // search for it again, and completeRow is never called without a stored row.
            it = orders.insert(id, stored.isEmpty() ? stored : OrderJournal::completeRow(stored, levels));
        }
        line.insert(QStringLiteral("order"), it.value());
    });

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));
    reply.insert(QStringLiteral("total"), page.value(QLatin1String("total")));
    reply.insert(QStringLiteral("data"), rows);
    return reply;
}

QJsonObject StockLists::exchanges(QJsonObject value)
{
    // Read before "page" is removed, since the remaining keys become column filters.
    const QJsonObject paging = pageOf(value);
    value.remove(QStringLiteral("page"));
    const QJsonObject order { { QStringLiteral("column"), QStringLiteral("id") },
        { QStringLiteral("type"), QStringLiteral("desc") } };
    const QJsonObject page = Database::selectPage(
        QStringLiteral("integralExchangeRecord"), value, order, paging, QJsonObject(), QString());
    QJsonObject rows = Database::selectList(page.value(QLatin1String("sql")).toString());
    if (rows.contains(QLatin1String("message")))
        rows = {};
    OrderSections::changeRows(rows, [](QJsonObject &row) {
        // Read anew for each row, so a page of 20 exchanges costs 20 member reads and 20 user
        // reads.
        const QJsonObject member = Database::selectList(
            QStringLiteral("select * from userMember where id = ") + SqlQuote::integer(RowSet::integer(row, "member_id")));
        // The reply carries the member as the whole list result, while the user is reached through
        // user_id of its first row.
        const qint64 user = RowSet::integer(OrderSections::firstOf(member), "user_id");
        row.insert(QStringLiteral("userMember"), member);
        // "select *" brings in every column of user, so the result must pass through
        // withoutPassword before it enters the reply.
        row.insert(QStringLiteral("user"),
            RowSet::withoutPassword(
                Database::selectList(QStringLiteral("select * from user where id = ") + SqlQuote::integer(user))));
    });

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));
    reply.insert(QStringLiteral("total"), page.value(QLatin1String("total")));
    reply.insert(QStringLiteral("data"), rows);
    return reply;
}
