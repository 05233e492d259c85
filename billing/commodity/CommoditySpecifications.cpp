/*
 * Keeps specifications, their attributes and the texts by which commodities refer to both. A live
 * row has is_del and is_update at 0; is_del marks a deletion, is_update a row whose place a newer
 * one took. A new name therefore means a new row with a new id, and the ids inside
 * commodity.specification_id and default_attr_id must be rewritten to follow it. update() renames
 * a specification by marking the old rows and calling add() for the replacement. A failure reply
 * can come after some writes were made, so the writers need a transaction that is then rolled
 * back.
 */
#include "billing/commodity/CommoditySpecifications.h"

#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QHash>
#include <QVariant>

namespace {

// "(id)" as the commodities' texts name a specification or an attribute.
QString bracketed(qint64 id)
{
    // The brackets keep ids apart in a text search: "(1)" is not found inside "(12)", as a bare 1
    // would be.
    return QLatin1Char('(') + SqlQuote::integer(id) + QLatin1Char(')');
}

// Names of deleted and replaced specifications do not count, so they can be used again.
bool liveNameExists(const QString &name)
{
    return Database::selectExists(QStringLiteral("select id from commoditySpecification where name = ")
        + SqlQuote::text(name) + QStringLiteral(" and is_del = 0 and is_update = 0"));
}

// The element under "0", "1", … of an attribute list; a missing key reads as an empty object.
QJsonObject element(const QJsonObject &attributes, int i)
{
    return attributes.value(QString::number(i)).toObject();
}

// Writes a new row and returns its id, or nothing on failure. An "id" inside the attribute is not
// used, so a replacement gets an id of its own; the columns not named here, is_del and is_update
// among them, take the table's defaults.
std::optional<qint64> insertAttribute(
    const QJsonObject &attribute, qint64 specification, const char *function)
{
    return Write::insert(
        Write::Statement(QStringLiteral("insert into commoditySpecificationAttribute "
                                        "(sort,name,is_default,specification_id) values (?,?,?,?)"),
            { JsonRead::integerOr(attribute.value(QStringLiteral("sort")), 0),
                JsonRead::textOr(attribute.value(QStringLiteral("name"))),
                JsonRead::integerOr(attribute.value(QStringLiteral("is_default")), 0), specification }),
        QStringLiteral("commoditySpecificationAttribute"), function, __LINE__);
}

// Every commodity whose default was attribute `from` now names attribute `to`.
bool moveDefaults(qint64 from, qint64 to, const char *function)
{
    // The colon limits the match to the attribute's half of a "(specification):(attribute)" pair.
    // Moving 7 to 9 turns "(7):(7)" into "(7):(9)" and leaves the specification's id alone.
    const QString old = QStringLiteral(":") + bracketed(from);
    return Write::run(QStringLiteral("update commodity set default_attr_id = REPLACE(`default_attr_id`, '")
            + old + QStringLiteral("', ':") + bracketed(to)
            + QStringLiteral("') where default_attr_id like '%") + old + QStringLiteral("%';"),
        Mirror::Update, function, __LINE__);
}

// Going through QVariant reads an id held as a number and one held as text alike.
qint64 idOf(const QJsonObject &row)
{
    return row.value(QStringLiteral("id")).toVariant().toLongLong();
}

} // namespace

// Reads one page of live specifications, newest id first, and gives each row its attributes three
// ways: all of them under "data", and the same ones split into "defaults" and "choosable".
// update() drops the two split lists again when a row comes back.
QJsonObject CommoditySpecifications::list(const QJsonObject &value)
{
    // A copy, because "page" and "name" are taken out before the rest is passed to selectPage().
    QJsonObject request = value;
    QJsonObject paging = request.take(QStringLiteral("page")).toObject();
    // A "size" takes the place of any "limit" sent along with it.
    if (paging.contains(QStringLiteral("size")))
        paging.insert(QStringLiteral("limit"), JsonRead::integerOr(paging.value(QStringLiteral("size")), 0));
    // Taken out because the name is matched as a part of the text, through the like condition
    // below.
    const QString name = JsonRead::textOr(request.take(QStringLiteral("name")));
    // These overwrite whatever flags the request carries, so only live rows are listed.
    request.insert(QStringLiteral("is_del"), 0);
    request.insert(QStringLiteral("is_update"), 0);

    const QJsonObject page = Database::selectPage(QStringLiteral("commoditySpecification"), request,
        QJsonObject { { QStringLiteral("column"), QStringLiteral("id") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        paging, QJsonObject(),
        QStringLiteral("name like ") + SqlQuote::text(QLatin1Char('%') + name + QLatin1Char('%')));
    QJsonObject rows = Database::selectList(page.value(QStringLiteral("sql")).toString());

    // The live attributes of the whole page in one read.
    QList<qint64> ids;
    for (const QJsonValue &row : qAsConst(rows))
        if (row.isObject())
            ids << idOf(row.toObject());
    const QHash<qint64, QJsonObject> attributes = liveAttributes(ids);

    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue;
        // This is a copy; the additions reach the list only through the assignment that ends the
        // loop.
        QJsonObject row = it->toObject();
        // A specification without live attributes is absent from the hash and gets an empty
        // object, so all three lists come out empty.
        const QJsonObject data = attributes.value(idOf(row));
        QJsonObject defaults, choosable;
        // In key order "0", "1", … (an object's own order puts "10" before "2").
        for (int i = 0; i < data.size(); ++i) {
            const QJsonObject a = data.value(QString::number(i)).toObject();
            RowSet::append(RowSet::integer(a, "is_default") == 1 ? defaults : choosable, a);
        }
        row.insert(QStringLiteral("data"), data);
        row.insert(QStringLiteral("defaults"), defaults);
        row.insert(QStringLiteral("choosable"), choosable);
        *it = row;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), rows);
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")));
    QLOG_DEBUG() << reply << "subList"
                 << "Commodity::listSpecification";
    return reply;
}

QHash<qint64, QJsonObject> CommoditySpecifications::liveAttributes(const QList<qint64> &specificationIds)
{
    // Without ids the condition would end in an empty "in ()".
    if (specificationIds.isEmpty())
        return {};
    // The order matters to list(), which walks each group by the keys "0", "1" and so on.
    return RowSet::grouped(
        QStringLiteral("select * from commoditySpecificationAttribute where is_update = 0 and "
                       "is_del = 0 and specification_id in (")
            + IdList::join(specificationIds) + QStringLiteral(") order by sort asc, id asc"),
        QStringLiteral("specification_id"), "Commodity::listSpecification");
}

// Inserts a specification and then its attributes, which need its id. update() also comes through
// here for a renamed specification; "is_update" in the request tells the two uses apart and is not
// written to the new row.
QJsonObject CommoditySpecifications::add(const QJsonObject &value)
{
    const QString name = JsonRead::textOr(value.value(QStringLiteral("name")));
    const QString explain = JsonRead::textOr(value.value(QStringLiteral("explain")));
    if (liveNameExists(name))
        return BridgeReply::fail(QStringLiteral("添加失败，规格名称已存在"));

    const QString failed = QStringLiteral("添加失败，内部错误");
    // The column `explain` is quoted because EXPLAIN is an SQL keyword.
    const std::optional<qint64> id = Write::insert(
        Write::Statement(
            QStringLiteral("insert into commoditySpecification (name,status,`explain`) values (?,1,?)"),
            { name, explain }),
        QStringLiteral("commoditySpecification"), "Commodity::addSpecification", __LINE__);
    if (!id)
        return BridgeReply::fail(failed);

    // A replacement carries the ids of the attributes it takes over: their commodities follow.
    const bool replacing = value.contains(QStringLiteral("is_update"));
    const QJsonObject attributes = value.value(QStringLiteral("data")).toObject();
    // The size bounds the loop, so the keys must run from "0" without a gap.
    for (int i = 0; i < attributes.size(); ++i) {
        const QJsonObject attribute = element(attributes, i);
        const std::optional<qint64> added = insertAttribute(attribute, *id, "Commodity::addSpecification");
        if (!added)
            return BridgeReply::fail(failed);
        // In a plain add, an id that came with an attribute moves nothing. In a replacement, an
        // attribute without one is simply new.
        const qint64 previous = JsonRead::integerOr(attribute.value(QStringLiteral("id")), 0);
        if (replacing && previous > 0
            && !moveDefaults(previous, *added, "Commodity::updateCommodityDefaultAttribute"))
            return BridgeReply::fail(failed);
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("添加成功"));
    // The id goes out as text; update() turns it back into a number.
    reply.insert(QStringLiteral("id"), SqlQuote::integer(*id));
    QLOG_DEBUG() << reply << "subList"
                 << "Commodity::addSpecification";
    return reply;
}

// Takes one of two ways. Under a new name the specification and its live attributes are marked
// replaced, add() creates their successors, and the commodities are pointed at them. Under the
// same name the row is changed in place and its attributes are handled one by one: inserted,
// changed or replaced. Attributes the request does not mention stay as they are in that second
// way.
QJsonObject CommoditySpecifications::update(const QJsonObject &value)
{
    // Keys the list adds to its rows, sent back by the page.
    QJsonObject request = value;
    request.remove(QStringLiteral("choosable"));
    request.remove(QStringLiteral("defaults"));
    const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    if (id <= 0)
        return BridgeReply::fail(QStringLiteral("修改失败"));
    // Taken out because the rest of the request becomes the update of the specification's own row,
    // and the attributes live in another table.
    const QJsonObject attributes = request.take(QStringLiteral("data")).toObject();
    const QString failed = QStringLiteral("修改失败，内部错误");
    if (!request.contains(QStringLiteral("name")))
        return BridgeReply::fail(failed);
    // Also taken out: the existing row keeps its name, and a new name goes only to the
    // replacement.
    const QString name = JsonRead::textOr(request.take(QStringLiteral("name")));
    const QJsonValue explain = request.value(QStringLiteral("explain"));

    const QString where = QStringLiteral(" where id = ") + SqlQuote::integer(id);
    // A missing row has to stop here, since the comparison of names below could take it for a
    // rename.
    if (!Database::selectExists(QStringLiteral("select id from commoditySpecification") + where))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    const bool rename
        = Database::selectValue(
              QStringLiteral("select name from commoditySpecification") + where, QStringLiteral("name"))
        != name;

    if (rename) {
        // The new name is checked before anything is marked replaced.
        if (liveNameExists(name))
            return BridgeReply::fail(failed);
        // The old row keeps its own explanation; the one sent belongs to the replacement.
        request.remove(QStringLiteral("explain"));
        request.insert(QStringLiteral("is_update"), 1);
    } else {
        // Under its own name the row stays the live one, whatever the request says.
        request.remove(QStringLiteral("is_update"));
        request.insert(QStringLiteral("is_del"), 0);
    }
    const QString sql = Database::buildUpdateSql(QStringLiteral("commoditySpecification"), request);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, "Commodity::updateSpecification", __LINE__))
        return BridgeReply::fail(failed);

    if (rename) {
        // The old attributes are retired with their specification, because add() inserts new rows
        // for those in the request. Deleted ones are left alone.
        if (!Write::run(
                QStringLiteral("update commoditySpecificationAttribute set is_update=1 where is_update=0 "
                               "and is_del = 0 and specification_id = ")
                    + SqlQuote::integer(id),
                Mirror::Update, "Commodity::updateSpecification", __LINE__))
            return BridgeReply::fail(failed);
        // The attributes still carry their old ids, and "is_update" makes add() move the
        // commodities' defaults from those to the new rows.
        QJsonObject replacement { { QStringLiteral("name"), name }, { QStringLiteral("data"), attributes },
            { QStringLiteral("is_update"), 1 } };
        if (!explain.isUndefined())
            replacement.insert(QStringLiteral("explain"), explain);
        // This has to come before the commodities are rewritten, as it supplies the new id.
        const QJsonObject added = add(replacement);
        if (added.value(QStringLiteral("status")).toInt() != 200)
            return BridgeReply::fail(failed);
        const qint64 next = JsonRead::integerOr(added.value(QStringLiteral("id")), 0);
        const QString from = bracketed(id);
        const QString to = bracketed(next);
        // Say specification 3 became 8 and its attribute 7 became 20. add() has already turned a
        // default of "(3):(7)" into "(3):(20)", and this makes it "(8):(20)" and specification_id
        // "(3)" into "(8)". The colon after the bracket spares an attribute that happens to have
        // id 3.
        if (!Write::run(
                QStringLiteral("update commodity set specification_id = REPLACE(`specification_id`, '") + from
                    + QStringLiteral("', '") + to
                    + QStringLiteral("'), default_attr_id = REPLACE(`default_attr_id`, '") + from
                    + QStringLiteral(":', '") + to + QStringLiteral(":') where specification_id like '%")
                    + from + QStringLiteral("%';"),
                Mirror::Update, "Commodity::updateSpecification", __LINE__))
            return BridgeReply::fail(failed);
        return BridgeReply::ok(QStringLiteral("修改成功"));
    }

    for (int i = 0; i < attributes.size(); ++i) {
        const QJsonObject attribute = element(attributes, i);
        const qint64 attributeId = JsonRead::integerOr(attribute.value(QStringLiteral("id")), 0);
        // No id yet: an attribute the user added to the existing specification.
        if (attributeId <= 0) {
            if (!insertAttribute(attribute, id, "Commodity::updateSpecification"))
                return BridgeReply::fail(QStringLiteral("添加失败，内部错误"));
            continue;
        }
        const QString attributeWhere = QStringLiteral(" where is_update = 0 and is_del = 0 and id = ")
            + SqlQuote::integer(attributeId);
        // The name decides. If only the order or the default flag changed, the row keeps its id
        // and the commodities' texts need no rewriting.
        if (Database::selectExists(QStringLiteral("select id from commoditySpecificationAttribute")
                + attributeWhere + QStringLiteral(" and name = ")
                + SqlQuote::text(JsonRead::textOr(attribute.value(QStringLiteral("name")))))) {
            // Same name: changed in place.
            const QString change
                = Database::buildUpdateSql(QStringLiteral("commoditySpecificationAttribute"), attribute);
            if (change.isEmpty()
                || !Write::run(change, Mirror::Update, "Commodity::updateSpecification", __LINE__))
                return BridgeReply::fail(failed);
            continue;
        }
        // A new name: a new row takes the attribute's place, and the commodities' defaults follow.
        if (!Write::run(
                QStringLiteral("update commoditySpecificationAttribute set is_update=1") + attributeWhere,
                Mirror::Update, "Commodity::updateSpecification", __LINE__))
            return BridgeReply::fail(failed);
        // The insert comes first because moveDefaults() needs the new id to point the commodities
        // at.
        const std::optional<qint64> added = insertAttribute(attribute, id, "Commodity::updateSpecification");
        if (!added || !moveDefaults(attributeId, *added, "Commodity::updateCommodityDefaultAttribute"))
            return BridgeReply::fail(failed);
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject CommoditySpecifications::remove(const QJsonObject &value)
{
    const qint64 id = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    const QString failed = QStringLiteral("删除失败");
    if (id <= 0)
        return BridgeReply::fail(failed);
    // Only commodities marked deleted (is_del 2) are passed over; one that is merely off sale
    // still holds its specification.
    if (Database::selectExists(
            QStringLiteral("select id from commodity where is_del != 2 and specification_id like '%")
            + bracketed(id) + QStringLiteral("%'")))
        return BridgeReply::fail(QStringLiteral("删除失败，商品规格正在使用"));
    // Both tables are marked and no row is removed. The attributes are reached only if the first
    // write succeeded, and those already replaced are marked along with the live ones.
    if (!Write::run(QStringLiteral("update commoditySpecification set is_del = 1 where id = ")
                + SqlQuote::integer(id),
            Mirror::Update, "Commodity::deleteSpecification", __LINE__)
        || !Write::run(
            QStringLiteral("update commoditySpecificationAttribute set is_del = 1 where specification_id = ")
                + SqlQuote::integer(id),
            Mirror::Update, "Commodity::deleteSpecification", __LINE__))
        return BridgeReply::fail(failed);
    return BridgeReply::ok(QStringLiteral("删除成功"));
}
