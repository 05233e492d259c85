#include "billing/commodity/CommodityAreas.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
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

QJsonObject CommodityAreas::update(const QJsonObject &area)
{
    qint64 id = 0;
    if (!JsonRead::integer(area.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // Every type the change takes out of the area, however the lists are written.
    if (area.contains(QStringLiteral("pool_type"))) {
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

    const QString sql = Database::buildUpdateSql(QStringLiteral("commodityArea"), area);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, "Commodity::updateArea", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

void CommodityAreas::refreshMaps()
{
    g_jsonCommodityArea = QJsonObject();
    Database::forEachRow(
        QStringLiteral("select id, name, is_alone from commodityArea;"), [](const QSqlQuery &q) {
            const QString id = QString::number(q.value(0).toLongLong());
            g_jsonCommodityArea.insert(id, q.value(1).toString());
            g_jsonCommodityAreaAlone.insert(id, q.value(2).toInt());
        });
}
