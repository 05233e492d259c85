/*
 * Keeps commodity types and their commission rows in step across two tables, commodityType and
 * divide_config, tied by ItemType 1 and the type's id in ItemId. The listing reads counts and
 * rates in two further queries, held in hashes by type id, and merges them into the type rows in
 * one pass. The writers change both tables in separate statements and answer with a failure at the
 * first one that does not go through. By then an earlier statement may already have run, so the
 * caller's rollback is what keeps the two tables consistent.
 */
#include "billing/commodity/CommodityTypes.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

namespace {

// divide_config rows of commodity types.
constexpr int kTypeItem = 1;

// A whole number under `key`: `fallback` when absent, false when present but no whole number.
bool optionalInteger(const QJsonObject &value, const char *key, qint64 fallback, qint64 *out)
{
    // JSON null counts as absent here, so "sort": null takes the fallback and is not refused.
    const QJsonValue v = value.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = fallback;
        return true;
    }
    return JsonRead::integer(v, out);
}

// The first two columns of every row as id → number; false when the read failed.
bool countsById(const QString &sql, QHash<qint64, qint64> *out)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        Database::recordError(sql, QStringLiteral("Commodity::listType"), __LINE__);
        return false;
    }
    // QHash::insert overwrites a key already there, so when an id comes back more than once the
    // last row read wins. The query's order therefore decides which value is kept.
    while (q.next())
        out->insert(q.value(0).toLongLong(), q.value(1).toLongLong());
    return true;
}

// Writes the commission row of one type. Both add and update use it, the latter for a type that
// has no such row yet; the new row's own id is dropped, since the row is found again by ItemType
// and ItemId.
bool insertCommission(const QString &name, qint64 typeId, qint64 rate, const char *function)
{
    return Write::insert(
        QStringLiteral("insert into divide_config(ItemName,ItemType,ItemId,divideRate) values(")
            + SqlQuote::text(name) + QLatin1Char(',') + SqlQuote::integer(kTypeItem) + QLatin1Char(',')
            + SqlQuote::integer(typeId) + QLatin1Char(',') + SqlQuote::integer(rate) + QStringLiteral(");"),
        QStringLiteral("divide_config"), function, __LINE__)
        .has_value();
}

} // namespace

QJsonObject CommodityTypes::list(const QJsonObject &value)
{
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from commodityType where is_del = 0 order by sort asc;"));
    // Area 0 stands for no area filter and selects the plain count over all live commodities.
    const qint64 area = JsonRead::integerOr(value.value(QStringLiteral("area_id")), 0);

    // Counts and rates of every type at once.
    QHash<qint64, qint64> counts;
    QHash<qint64, qint64> rates;
    // The join yields one row per batch, so a commodity with three batches in stock in the area
    // would count three times without the distinct; with it, it counts once.
    const QString countSql = area != 0
        ? QStringLiteral("select commodity.type, count(distinct commodity.id) from commodity join "
                         "commodityInventoryRecord on commodityInventoryRecord.commodity_id = commodity.id "
                         "where commodity.is_del = 0 and commodityInventoryRecord.area_id = ")
            + SqlQuote::integer(area)
            + QStringLiteral(" and commodityInventoryRecord.surplus > 0 group by commodity.type")
        : QStringLiteral("select type, count(*) from commodity where is_del = 0 group by type");
    // Ascending ids: the newest commission row of a type is the one kept.
    if (!countsById(countSql, &counts)
        || !countsById(QStringLiteral("select ItemId, divideRate from divide_config where ItemType = 1 "
                                      "order by id asc"),
            &rates))
        return BridgeReply::fail(QStringLiteral("列表查询失败"));

    qint64 total = 0;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue;
        // toObject gives a copy, so the extended row has to be written back through the iterator
        // or the two new fields would be lost.
        QJsonObject row = it->toObject();
        // Going through QVariant reads the id whether the row holds it as a number or as text.
        const qint64 id = row.value(QStringLiteral("id")).toVariant().toLongLong();
        // A type without commodities has no group in the count query; value() then gives 0, and
        // the same holds for a type without a commission row.
        const qint64 count = counts.value(id);
        row.insert(QStringLiteral("count"), count);
        row.insert(QStringLiteral("rate"), rates.value(id));
        // Only types in the listing add to the sum: counts of 3, 4 and a missing one give 7, while
        // live commodities pointing at a deleted type stay out.
        total += count;
        *it = row;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), rows);
    reply.insert(QStringLiteral("commodityCount"), total);
    return reply;
}

QJsonObject CommodityTypes::add(const QJsonObject &value)
{
    const QString name = JsonRead::textOr(value.value(QStringLiteral("name")));
    if (name.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    qint64 sort = 0;
    qint64 rate = 0;
    if (!optionalInteger(value, "sort", 0, &sort) || !optionalInteger(value, "rate", 0, &rate))
        return BridgeReply::fail(QStringLiteral("添加失败"));

    const std::optional<qint64> id
        = Write::insert(QStringLiteral("insert into commodityType (name,sort) values(") + SqlQuote::text(name)
                + QLatin1Char(',') + SqlQuote::integer(sort) + QStringLiteral(");"),
            QStringLiteral("commodityType"), "Commodity::addType", __LINE__);
    // The type has to be inserted first because the commission row needs its new id, and the test
    // of id also guards the dereference after it. If the second insert fails, the type row is
    // already written and goes away only with the caller's rollback.
    if (!id || !insertCommission(name, *id, rate, "Commodity::addType"))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject CommodityTypes::update(const QJsonObject &value)
{
    // A working copy, because sort is normalised and rate taken out before the object is turned
    // into the update statement.
    QJsonObject request = value;
    qint64 id = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // The weight is a whole number, whether it came as a number or as text.
    if (request.contains(QStringLiteral("sort"))) {
        qint64 sort = 0;
        if (!JsonRead::integer(request.value(QStringLiteral("sort")), &sort))
            return BridgeReply::fail(QStringLiteral("修改失败"));
        // Puts the parsed number back, so a weight sent as the text "7" reaches the update as the
        // number 7.
        request.insert(QStringLiteral("sort"), sort);
        // The type's own row is left out, so sending an unchanged weight again passes: type 4 with
        // weight 7 may send 7, while type 5 asking for 7 is refused.
        const QString check = QStringLiteral("select * from commodityType where sort = ")
            + SqlQuote::integer(sort) + QStringLiteral(" and id != ") + SqlQuote::integer(id);
        if (Database::selectExists(check)) {
            Database::recordError(check, QStringLiteral("Commodity::updateType"), __LINE__);
            return BridgeReply::fail(QStringLiteral("该权重已经存在，修改失败"));
        }
    }

    // contains is also true for a key holding null. "rate": null therefore sets the commission to
    // 0, whereas leaving the key out keeps the stored rate.
    const bool hasRate = request.contains(QStringLiteral("rate"));
    const bool hasName = request.contains(QStringLiteral("name"));
    qint64 rate = 0;
    if (!optionalInteger(request, "rate", 0, &rate))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    const QString name = JsonRead::textOr(request.value(QStringLiteral("name")));
    if (hasRate || hasName) {
        // Shared by the existence test and the update, so both address the same rows.
        const QString where = QStringLiteral(" where ItemType = 1 and ItemId = ") + SqlQuote::integer(id);
        bool written = false;
        if (Database::selectExists(QStringLiteral("select id from divide_config") + where)) {
            // Only the keys that were sent are set; a request with just rate 15 leaves ItemName
            // alone. The list cannot be empty, as the enclosing condition requires at least one of
            // the two.
            QStringList parts;
            if (hasRate)
                parts << QStringLiteral("divideRate = ") + SqlQuote::integer(rate);
            if (hasName)
                parts << QStringLiteral("ItemName = ") + SqlQuote::text(name);
            written = Write::run(
                QStringLiteral("update divide_config set ") + parts.join(QStringLiteral(", ")) + where,
                Mirror::Update, "Commodity::updateType", __LINE__);
        } else {
            // With no row to keep values from, a request that names only the type starts its
            // commission at rate 0.
            written = insertCommission(name, id, rate, "Commodity::updateType");
        }
        if (!written)
            return BridgeReply::fail(QStringLiteral("修改失败"));
    }

    // The rate is a column of divide_config and already dealt with, so it must not reach the
    // statement built for commodityType.
    request.remove(QStringLiteral("rate"));
    const QString sql = Database::buildUpdateSql(QStringLiteral("commodityType"), request);
    // For {id: 4, rate: 15} only the id is left once the rate is removed, so a size of 1 means
    // there was nothing else to change. Other leftover keys without a statement are answered as a
    // failure, even though the commission may already have been written.
    if (sql.isEmpty()) {
        // Only the rate was asked for: the commission row holds the whole change.
        if (hasRate && request.size() == 1)
            return BridgeReply::ok(QStringLiteral("修改成功"));
        return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    if (!Write::run(sql, Mirror::Update, "Commodity::updateType", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject CommodityTypes::remove(const QJsonObject &value)
{
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    // Only live commodities block the removal; deleted ones may go on pointing at the type.
    if (Database::selectExists(
            QStringLiteral("select id from commodity where is_del = 0 and type = ") + SqlQuote::integer(id)))
        return BridgeReply::fail(QStringLiteral("删除失败，分类下不能有商品"));
    // The type row stays with its flag set, while the commission row is really deleted. The delete
    // runs only once the flag has been written.
    if (!Write::run(QStringLiteral("update commodityType set is_del = 1 where id = ") + SqlQuote::integer(id),
            Mirror::Update, "Commodity::deleteType", __LINE__)
        || !Write::run(QStringLiteral("delete from divide_config where ItemType = 1 and ItemId = ")
                + SqlQuote::integer(id),
            Mirror::Delete, "Commodity::deleteType", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}
