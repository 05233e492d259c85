/*
 * Keeps the commodityArea table: lists its live rows, adds and edits them, and marks them deleted
 * instead of removing them. The writers check the request first and answer with a failure before
 * touching the table when a check does not pass; after a successful write they queue refreshMaps
 * for after the commit, so the program-wide name and stand-alone maps are read from committed
 * rows. An edit or a removal also looks at what still depends on the area: unsettled purchases for
 * the one, remaining stock for the other.
 */
#include "billing/commodity/CommodityAreas.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

QJsonObject CommodityAreas::list(const QString &ids)
{
    QString sql = QStringLiteral("select * from commodityArea where is_del = 0 order by id asc;");
    if (!ids.isEmpty()) {
        const QList<qint64> wanted = IdList::read(ids);
        sql = QStringLiteral("select * from commodityArea where is_del = 0 and id in (")
            + IdList::join(wanted) + QStringLiteral(") order by id asc;");
    }
    return BridgeReply::ok(QStringLiteral("列表查询成功"), Database::selectList(sql));
}

QJsonObject CommodityAreas::add(const QJsonObject &value)
{
    const QString name = JsonRead::textOr(value.value(QStringLiteral("name")));
    if (name.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    // Stays 1 when the key is absent, but a flag that is present and no integer refuses the
    // request instead of falling back to it.
    qint64 alone = 1;
    if (value.contains(QStringLiteral("is_alone"))
        && !JsonRead::integer(value.value(QStringLiteral("is_alone")), &alone))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    const QString sql = QStringLiteral("insert into commodityArea (name,pool_type,is_alone) values(")
        + SqlQuote::text(name) + QStringLiteral(", ")
        + SqlQuote::text(JsonRead::textOr(value.value(QStringLiteral("pool_type")))) + QLatin1Char(',')
        + SqlQuote::integer(alone) + QStringLiteral(");");
    if (!Write::insert(sql, QStringLiteral("commodityArea"), "Commodity::addArea", __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    TransactionScope::afterCommit(&CommodityAreas::refreshMaps);
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject CommodityAreas::remove(qint64 id)
{
    // Checked before the stock query, so area 0 is refused even when it holds nothing.
    if (id == 0)
        return BridgeReply::fail(QStringLiteral("删除失败，默认区域不允许删除"));
    const std::optional<qint64> stock
        = tables::commodityInventoryRecord::areaSurplus(id, "Commodity::deleteArea", __LINE__);
    // No value means the stock could not be read, which must not pass for an empty area.
    if (!stock)
        return BridgeReply::fail(QStringLiteral("删除失败"));
    if (*stock != 0)
        return BridgeReply::fail(QStringLiteral("删除失败，此区域还有库存"));
    // The row stays in the table, so records that carry this area id still find its name through
    // the maps, which refreshMaps fills without looking at is_del.
    if (!Write::run(QStringLiteral("update commodityArea set is_del = 1 where id = ") + SqlQuote::integer(id),
            Mirror::Update, "Commodity::deleteArea", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    TransactionScope::afterCommit(&CommodityAreas::refreshMaps);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}

QJsonObject CommodityAreas::update(const QJsonObject &area)
{
    qint64 id = 0;
    if (!JsonRead::integer(area.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // Every type the change takes out of the area, however the lists are written.
    if (area.contains(QStringLiteral("pool_type"))) {
        // With "1,2,3" stored and "1,3" sent, type 2 alone goes through the purchase check; newly
        // added types need none. A request without pool_type skips this block.
        const QList<qint64> now = IdList::read(JsonRead::textOr(area.value(QStringLiteral("pool_type"))));
        const QString stored = Database::selectValue(
            QStringLiteral("select pool_type from commodityArea where id = ") + SqlQuote::integer(id),
            QStringLiteral("pool_type"));
        for (qint64 type : IdList::read(stored)) {
            if (now.contains(type))
                continue;
            // A purchase from this area on an unsettled session of a table of the type.
            if (Database::selectExists(
                    QStringLiteral("select userBuyRecord.id from poolTable join billingRecord on "
                                   "poolTable.id = billingRecord.number "
                                   "join userBuyRecord on userBuyRecord.billing_record_id = billingRecord.id "
                                   "where poolTable.pool_table_type_id = ")
                    + SqlQuote::integer(type)
                    + QStringLiteral(" and billingRecord.type in (0,4,5) and userBuyRecord.area_id = ")
                    + SqlQuote::integer(id) + QStringLiteral(" limit 1")))
                return BridgeReply::fail(QStringLiteral("减少的桌台分类中确保此区域中购买的商品全部结账"));
        }
    }

    // The request object itself supplies the columns here, and an empty statement counts as a
    // failed edit.
    const QString sql = Database::buildUpdateSql(QStringLiteral("commodityArea"), area);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, "Commodity::updateArea", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    TransactionScope::afterCommit(&CommodityAreas::refreshMaps);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

void CommodityAreas::refreshMaps()
{
    g_jsonCommodityArea = QJsonObject();
    Database::forEachRow(
        QStringLiteral("select id, name, is_alone from commodityArea;"), [](const QSqlQuery &q) {
            // Ids become text because JSON object keys are strings; a lookup in either map needs
            // the same decimal form.
            const QString id = QString::number(q.value(0).toLongLong());
            g_jsonCommodityArea.insert(id, q.value(1).toString());
            g_jsonCommodityAreaAlone.insert(id, q.value(2).toInt());
        });
}
