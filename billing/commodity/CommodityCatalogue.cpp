/*
 * Builds the commodity list as one JSON answer in three stages: a statement assembled from the
 * request picks a page of rows, queries over the ids on that page gather stock, costs and
 * specifications into hash tables, and a last pass merges these into the rows. Reading for the
 * page at once avoids a set of queries per row. Stock figures are keyed by commodity and area, so
 * the merge must build the same pair the statements were grouped by. A failed statement run
 * through eachRow ends the list with a failure answer instead of partial figures. Search and the
 * push to terminals stand beside this path.
 */
#include "billing/commodity/CommodityCatalogue.h"
#include "billing/commodity/CommoditySpecifications.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/commodityInventoryRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/remote/WebsocketC.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

namespace {

using tables::commodityInventoryRecord::AreaKey;

const char *const kFunction = "Commodity::commodityList";

// Page sizes of the whole catalogue: such a list leaves out the per-row figures.
bool wholeCatalogue(qint64 limit)
{
    // The largest size is also what pageClause sets when a request names no limit, so an unpaged
    // list skips the per-row figures as well.
    return limit == 1000 || limit == 10000 || limit == 100000 || limit == 1000000;
}

// Runs a statement of our own and hands each row to `take`; false (and an error row) when it failed.
template <typename F> bool eachRow(const QString &sql, F take)
{
    // Running the query directly lets callers tell a failed statement from one that found no rows.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        Database::recordError(sql, QLatin1String(kFunction), __LINE__);
        return false;
    }
    while (q.next())
        take(q);
    return true;
}

AreaKey keyOf(const QSqlQuery &q)
{
    // Relies on the statement selecting commodity_id first and area_id second; further columns
    // start at index 2.
    return qMakePair(q.value(0).toLongLong(), q.value(1).toLongLong());
}

QString cents(double amount)
{
    return Money::fixed(amount, Money::kCents);
}

// A unit cost as stored: 3.456 stays "3.456".
QString exactCost(double cost)
{
    // The shortest text that reads back as the same double, so no digits are lost as they would be
    // with cents().
    return QString::number(cost, 'g', QLocale::FloatingPointShortest);
}

// Ids of the list text "(3),(5)" in its order; pieces that are no whole number are skipped.
QList<qint64> specificationIds(const QString &text)
{
    // remove() edits the string in place, hence the copy. "(3),(5)" becomes "3,5" and then the ids
    // 3 and 5.
    QString bare = text;
    return IdList::read(bare.remove(QLatin1Char('(')).remove(QLatin1Char(')')));
}

// The default attribute text "(3):(12),(5):(20)" as specification → attribute.
QHash<qint64, qint64> defaultAttributes(const QString &text)
{
    QHash<qint64, qint64> map;
    for (const QString &raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        const QStringList parts = piece.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // A pair needs both sides: "(3):" splits into one part and is dropped without a warning,
        // while "(3):(x)" gets as far as the conversion below and is logged.
        if (parts.size() != 2)
            continue;
        bool okSpec = false;
        bool okAttr = false;
        auto bare = [](QString s) {
            // Full-width brackets (U+FF08 and U+FF09) are stripped like the ASCII ones, so text
            // typed with a Chinese input method still converts.
            for (const QChar c : { QChar('('), QChar(')'), QChar(0xFF08), QChar(0xFF09) })
                s.remove(c);
            return s.trimmed();
        };
        const qint64 spec = bare(parts[0]).toLongLong(&okSpec);
        const qint64 attr = bare(parts[1]).toLongLong(&okAttr);
        if (!okSpec || !okAttr) {
            QLOG_WARN() << "Conversion failed for pair:" << piece;
            continue;
        }
        // A specification named twice keeps the later attribute.
        map.insert(spec, attr);
    }
    return map;
}

QString idList(const QList<qint64> &ids)
{
    return QStringLiteral(" in (") + IdList::join(ids) + QLatin1Char(')');
}

// Figures of a paged list, per commodity and area.
struct AreaFigures
{
    qint64 stockedIn = 0;
    qint64 sold = 0;
    double inventoryCost = 0;
    QVector<QPair<double, qint64>> costGroups; // cost price ascending, units left
};

// Three grouped statements fill one table, each setting its own fields, so a pair that just one of
// them finds keeps its defaults elsewhere. The && chain stops at the first failure. A batch
// without units left yields null in the case expression, which sum() skips; coalesce turns a sum
// over nothing but nulls into 0.
bool readFigures(const QString &in, QHash<AreaKey, AreaFigures> *figures)
{
    return eachRow(QStringLiteral("select commodity_id, area_id, coalesce(sum(number),0), "
                                  "coalesce(sum(case when surplus > 0 then cost_price*surplus end),0) "
                                  "from commodityInventoryRecord where commodity_id")
                   + in + QStringLiteral(" group by commodity_id, area_id"),
               [&](const QSqlQuery &q) {
                   AreaFigures &f = (*figures)[keyOf(q)];
                   f.stockedIn = q.value(2).toLongLong();
                   f.inventoryCost = q.value(3).toDouble();
               })
        && eachRow(QStringLiteral("select commodity_id, area_id, coalesce(sum(number),0) from userBuyRecord "
                                  "where is_refund = 0 and is_pay = 1 and commodity_id")
                + in + QStringLiteral(" group by commodity_id, area_id"),
            [&](const QSqlQuery &q) { (*figures)[keyOf(q)].sold = q.value(2).toLongLong(); })
        && eachRow(QStringLiteral("select commodity_id, area_id, cost_price, sum(surplus) from "
                                  "commodityInventoryRecord where surplus > 0 and commodity_id")
                + in + QStringLiteral(" group by commodity_id, area_id, cost_price order by cost_price asc"),
            [&](const QSqlQuery &q) {
                (*figures)[keyOf(q)].costGroups << qMakePair(q.value(2).toDouble(), q.value(3).toLongLong());
            });
}

// The cost groups with the unpaid units taken off, cheapest first.
QJsonObject costGroups(const QVector<QPair<double, qint64>> &groups, qint64 unpaid)
{
    // With 5 units at 2.00, 10 at 3.00 and 7 unpaid, the first group drops to 0 and leaves 2 to
    // take, and the second ends at 8. A used-up group stays in the list with surplus 0. The result
    // depends on the groups arriving in ascending cost order, which readFigures ensures with its
    // order by.
    QJsonObject rows;
    qint64 left = unpaid;
    for (const auto &g : groups) {
        qint64 surplus = g.second;
        if (left != 0) {
            if (surplus > left) {
                surplus -= left;
                left = 0;
            } else {
                left -= surplus;
                surplus = 0;
            }
        }
        rows.insert(QString::number(rows.size()),
            QJsonObject { { QStringLiteral("surplus"), double(surplus) },
                { QStringLiteral("cost_price"), exactCost(g.first) } });
    }
    return rows;
}

// The live, enabled specifications of the listed commodities with their live attributes.
struct Specifications
{
    QHash<qint64, QJsonObject> rows;
    QHash<qint64, QJsonObject> attributes;
};

void readSpecifications(const QList<qint64> &ids, Specifications *out)
{
    if (ids.isEmpty())
        return;
    const QString in = idList(ids);
    const QJsonObject specs
        = Database::selectList(QStringLiteral("select * from commoditySpecification where "
                                              "is_del = 0 and is_update = 0 and status = 1 and id")
            + in);
    for (const QJsonValue &v : specs)
        if (v.isObject())
            out->rows.insert(v.toObject().value(QStringLiteral("id")).toVariant().toLongLong(), v.toObject());
    out->attributes = CommoditySpecifications::liveAttributes(ids);
}

QJsonObject specificationsOf(
    const QList<qint64> &ids, const QHash<qint64, qint64> &defaults, const Specifications &specifications)
{
    QJsonObject rows;
    // Follows the order of the commodity's own list. An id that readSpecifications did not find,
    // such as a deleted one, is passed over, and the keys of the result still run on without a
    // gap.
    for (qint64 id : ids) {
        if (!specifications.rows.contains(id))
            continue;
        // A copy, since several commodities on the page may share a specification and mark
        // different defaults on it.
        QJsonObject spec = specifications.rows.value(id);
        QJsonObject attributes;
        const QJsonObject stored = specifications.attributes.value(id);
        // Walks the keys by number, because a QJsonObject iterates in text order, where "10" comes
        // before "2".
        for (int i = 0; i < stored.size(); ++i) {
            QJsonObject a = stored.value(QString::number(i)).toObject();
            // The commodity's own choice overrides is_default; when default_attr_id names none for
            // this specification, the attribute goes out as read.
            if (defaults.contains(id))
                a.insert(QStringLiteral("is_default"),
                    a.value(QStringLiteral("id")).toVariant().toLongLong() == defaults.value(id) ? 1 : 0);
            attributes.insert(QString::number(attributes.size()), a);
        }
        spec.insert(QStringLiteral("Attribute"), attributes);
        rows.insert(QString::number(rows.size()), spec);
    }
    return rows;
}

QString commodityJoins()
{
    return QStringLiteral(" from commodity left join commodityType on commodity.type = commodityType.id "
                          "left join commodityUnits on commodity.units = commodityUnits.id");
}

} // namespace

QJsonObject CommodityCatalogue::list(const QJsonObject &request)
{
    qDebug() << "接口开始" << kFunction;
    const qint64 type = JsonRead::integerOr(request.value(QStringLiteral("type")), 0);
    const qint64 isDel = JsonRead::integerOr(request.value(QStringLiteral("is_del")), 0);
    const bool counterSale = JsonRead::integerOr(request.value(QStringLiteral("is_alone")), 0) != 0;
    const QString name = JsonRead::textOr(request.value(QStringLiteral("name")));
    const bool byArea = request.contains(QStringLiteral("area_id"));
    qint64 area = 0;
    // A present but unreadable area refuses the request, since treating it as absent would switch
    // to the all-areas list.
    if (byArea && !JsonRead::integer(request.value(QStringLiteral("area_id")), &area))
        return BridgeReply::fail(QStringLiteral("列表查询失败"));

    qint64 limit = 0;
    // The size comes back in limit for wholeCatalogue() further down. The clause stays apart from
    // listSql so that the total can be counted without it.
    const QString page = pageClause(request.value(QStringLiteral("page")).toObject(), &limit);

    // Conditions of the request; values enter only quoted.
    const QString saleState = QStringLiteral("commodity.is_del = ") + SqlQuote::integer(isDel);
    const QString typeCondition
        = type != 0 ? QStringLiteral(" and commodity.type = ") + SqlQuote::integer(type) : QString();
    QString search;
    if (!name.isEmpty()) {
        // The same quoted pattern serves three columns, while the id is compared with the whole
        // text: "12" finds commodity 12 by its id, but not 123.
        const QString like = SqlQuote::text(QLatin1Char('%') + name + QLatin1Char('%'));
        search = QStringLiteral(" and (commodity.name like ") + like
            + QStringLiteral(" or commodity.barcode like ") + like + QStringLiteral(" or commodity.id = ")
            + SqlQuote::text(name) + QStringLiteral(" or commodity.name_pinyin like ") + like
            + QLatin1Char(')');
    }
    // Commodities with a batch in an area that sells over the counter.
    const QString counterSaleIds = QStringLiteral(
        " and commodity.id in (select commodity_id from commodityInventoryRecord where area_id in "
        "(select id from commodityArea where is_alone = 1 and is_del = 0))");
    const QString conditions = saleState + typeCondition + search;

    QString listSql;
    if (byArea) {
        // The counter-sale flag takes precedence over the area. Area 0 gets no restriction, so its
        // list also covers commodities that have no batch there.
        QString restriction;
        if (counterSale)
            restriction = counterSaleIds;
        else if (area != 0)
            restriction
                = QStringLiteral(" and commodity.id in (select commodity_id from commodityInventoryRecord "
                                 "where area_id = ")
                + SqlQuote::integer(area) + QLatin1Char(')');
        listSql
            = QStringLiteral(
                  "select commodity.id,commodity.name,commodity.price,commodity.repertory,commodity.detail,"
                  "commodity.type,commodity.units,commodity.is_del,commodity.exchange_integral,"
                  "commodity.allow_mumber_card_pay,commodity.is_allow_discount,commodity.member_price,"
                  "commodity.interior_price,commodity.head_pic,commodity.barcode,commodity.award_type,"
                  "commodity.award_value,")
            + SqlQuote::integer(area)
            + QStringLiteral(
                " as area_id,commodity.sort,commodity.repertory as total_repertory,commodityType.name as "
                "type_name,commodityUnits.name as units_name,commodity.ossPath,"
                "commodity.specification_id,commodity.name_pinyin")
            + commodityJoins() + QStringLiteral(" where ") + conditions + restriction
            + QStringLiteral(" order by commodity.sort asc, commodity.area_id desc, commodity.id asc");
    } else {
        // One row per area other than the default one that holds a batch, and one for the
        // commodity's own area.
        QString columns;
        // The union below matches columns by position, so this list has to follow the order of
        // commodity.* exactly; area_id alone is swapped for the batch's area.
        for (const QString &column : Database::tableColumns(QStringLiteral("commodity")))
            columns += column == QLatin1String("area_id")
                ? QStringLiteral("commodityInventoryRecord.area_id,")
                : QStringLiteral("commodity.") + column + QLatin1Char(',');
        const QString extra = QStringLiteral("commodity.repertory as total_repertory,commodityType.name as "
                                             "type_name,commodityUnits.name as units_name");
        // Grouping by commodity and area folds several batches into one row: batches in areas 2, 2
        // and 5 give two rows.
        const QString perArea = QStringLiteral("select ") + columns + extra + commodityJoins()
            + QStringLiteral(" left join commodityInventoryRecord on commodityInventoryRecord.commodity_id = "
                             "commodity.id and commodityInventoryRecord.area_id > 0 where ")
            + conditions
            + QStringLiteral(" and commodity.id in (select commodity_id from commodityInventoryRecord where "
                             "area_id > 0)")
            + (counterSale ? counterSaleIds : QString())
            + QStringLiteral(" group by commodity.id,commodityInventoryRecord.area_id");
        const QString ownArea = QStringLiteral("select commodity.*,") + extra + commodityJoins()
            + QStringLiteral(" where ") + conditions + (counterSale ? counterSaleIds : QString());
        // The outer select lets one ordering, and later one limit, apply to both halves together.
        listSql = QStringLiteral("select * from (") + perArea + QStringLiteral(" union all ") + ownArea
            + QStringLiteral(") order by sort asc, area_id desc, id asc");
    }

    QJsonObject rows = Database::selectList(listSql + page);
    const bool paged = !wholeCatalogue(limit);

    // Everything the rows need, read for the whole page at once.
    QList<qint64> ids;
    QList<qint64> specIds;
    for (const QJsonValue &v : qAsConst(rows)) {
        if (!v.isObject())
            continue;
        const QJsonObject row = v.toObject();
        ids << row.value(QStringLiteral("id")).toVariant().toLongLong();
        for (qint64 s : specificationIds(row.value(QStringLiteral("specification_id")).toString()))
            specIds << s;
    }
    // Unpaid and available counts come from here, per commodity and area. A failure must not show
    // up as zero stock, so it ends the list.
    const auto stock = tables::commodityInventoryRecord::countsByArea(ids, kFunction, __LINE__);
    if (!stock)
        return BridgeReply::fail(QStringLiteral("列表查询失败"));
    // Keyed by commodity alone: the last cost is that of the newest batch in any area, so all rows
    // of one commodity show the same value.
    QHash<qint64, double> lastCost;
    QHash<qint64, QString> defaultTexts;
    QHash<AreaKey, AreaFigures> figures;
    Specifications specifications;
    // An empty page has no ids to put into an in-list; the tables stay empty and the totals at the
    // end are still read.
    if (!ids.isEmpty()) {
        const QString in = idList(ids);
        // Ascending ids: the newest batch of a commodity is the one kept.
        if (!eachRow(QStringLiteral(
                         "select commodity_id, cost_price from commodityInventoryRecord where number > 0 "
                         "and commodity_id")
                    + in + QStringLiteral(" order by id asc"),
                [&](const QSqlQuery &q) { lastCost.insert(q.value(0).toLongLong(), q.value(1).toDouble()); })
            || !eachRow(QStringLiteral("select id, default_attr_id from commodity where id") + in,
                [&](const QSqlQuery &q) {
                    defaultTexts.insert(q.value(0).toLongLong(), q.value(1).toString());
                })
            || (paged && !readFigures(in, &figures)))
            return BridgeReply::fail(QStringLiteral("列表查询失败"));
        readSpecifications(specIds, &specifications);
    }

    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue;
        QJsonObject row = it->toObject();
        const qint64 id = row.value(QStringLiteral("id")).toVariant().toLongLong();
        // In the list of one area the requested area decides; otherwise the row brings its own
        // from the union. A pair without figures falls back to default values in the lookups
        // below.
        const qint64 rowArea = byArea ? area : row.value(QStringLiteral("area_id")).toVariant().toLongLong();
        const AreaKey key = qMakePair(id, rowArea);
        const tables::commodityInventoryRecord::AreaStock counts = stock->value(key);

        row.insert(QStringLiteral("area_id"), double(rowArea));
        row.insert(QStringLiteral("lastCost"),
            lastCost.contains(id) ? cents(lastCost.value(id)) : QStringLiteral("0.00"));
        row.insert(QStringLiteral("unsettledAccount"), double(counts.unpaid));
        // Replaces the commodity's overall count with what is available in this area; the overall
        // count survives in total_repertory, which presellPrice uses.
        row.insert(QStringLiteral("repertory"), double(counts.available()));
        if (paged) {
            const AreaFigures f = figures.value(key);
            row.insert(QStringLiteral("godownEntryTotal"), double(f.stockedIn));
            row.insert(QStringLiteral("saleTotal"), double(f.sold));
            row.insert(QStringLiteral("inventoryCost"), cents(f.inventoryCost));
            // Price times the stored count of the whole commodity, so the figure repeats on its
            // rows for different areas: 2.50 with 40 in stock gives 100.00 on each.
            row.insert(QStringLiteral("presellPrice"),
                cents(row.value(QStringLiteral("price")).toDouble()
                    * row.value(QStringLiteral("total_repertory")).toDouble()));
            row.insert(QStringLiteral("cost"), costGroups(f.costGroups, counts.unpaid));
        }
        // commoditySpecification is added just for a commodity that lists specifications; a list
        // whose ids all drop out gives an empty object.
        const QString listed = row.value(QStringLiteral("specification_id")).toString();
        if (!listed.isEmpty())
            row.insert(QStringLiteral("commoditySpecification"),
                specificationsOf(
                    specificationIds(listed), defaultAttributes(defaultTexts.value(id)), specifications));
        *it = row;
    }

    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), rows);
    reply.insert(QStringLiteral("runPath"), g_strAppDirPath);
    // Counted over listSql without the page clause, so the total is that of the full filtered
    // list.
    qint64 total = 0;
    // These totals ignore the search, type and area: stock and price cover the commodities in the
    // requested is_del state, and cost covers the batches with units left, whatever their
    // commodity.
    double stockTotal = 0;
    double priceTotal = 0;
    double costTotal = 0;
    if (!eachRow(QStringLiteral("select count(*) from (") + listSql + QLatin1Char(')'),
            [&](const QSqlQuery &q) { total = q.value(0).toLongLong(); })
        || !eachRow(QStringLiteral("select coalesce(sum(repertory),0), coalesce(sum(price*repertory),0) from "
                                   "commodity where ")
                + saleState,
            [&](const QSqlQuery &q) {
                stockTotal = q.value(0).toDouble();
                priceTotal = q.value(1).toDouble();
            })
        || !eachRow(QStringLiteral("select coalesce(sum(surplus*cost_price),0) from commodityInventoryRecord "
                                   "where surplus > 0"),
            [&](const QSqlQuery &q) { costTotal = q.value(0).toDouble(); }))
        return BridgeReply::fail(QStringLiteral("列表查询失败"));
    reply.insert(QStringLiteral("total"), double(total));
    reply.insert(QStringLiteral("repertory"), cents(stockTotal));
    reply.insert(QStringLiteral("total_price"), cents(priceTotal));
    reply.insert(QStringLiteral("cost_price"), cents(costTotal));
    qDebug() << "接口结束" << kFunction;
    return reply;
}

QString CommodityCatalogue::pageClause(const QJsonObject &paging, qint64 *limit)
{
    // Page 3 with a limit of 20 skips 20 * 2 rows and gives " limit 40,20"; a missing page, 0 or 1
    // starts at row 0.
    const qint64 pageNumber = JsonRead::integerOr(paging.value(QStringLiteral("page")), 0);
    *limit = paging.contains(QStringLiteral("limit"))
        ? JsonRead::integerOr(paging.value(QStringLiteral("limit")), 0)
        : 1000000;
    const qint64 offset = pageNumber < 2 ? 0 : *limit * (pageNumber - 1);
    return QStringLiteral(" limit ") + SqlQuote::integer(offset) + QLatin1Char(',')
        + SqlQuote::integer(*limit);
}

QJsonObject CommodityCatalogue::search(const QString &text)
{
    const QString like = SqlQuote::text(QLatin1Char('%') + text + QLatin1Char('%'));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"),
        Database::selectList(QStringLiteral("select * from commodity where name like ") + like
            + QStringLiteral(" or barcode like ") + like));
    reply.insert(QStringLiteral("runPath"), g_strAppDirPath);
    return reply;
}

void CommodityCatalogue::pushToTerminals()
{
    // A null client means there is no connection to use, and the push is then skipped without an
    // error. The message body is empty because the list is run on the receiving side.
    if (WebsocketC *client = WebsocketC::ensureConnected(WebsocketC::instance()))
        client->fsend(QStringLiteral("commodity"), QStringLiteral("commodityLists"), QJsonObject(),
            WebsocketC::Push, QString(), false);
}
