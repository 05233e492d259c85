#include "bridge/commodity/Commodity.h"
#include "bridge/CommittedReply.h"

#include "billing/commodity/CommodityAreas.h"
#include "db/TransactionScope.h"

Commodity::Commodity(QObject *parent)
    : QObject(parent)
{
}

QJsonObject Commodity::listArea(QString id)
{
    return CommodityAreas::list(id);
}

QJsonObject Commodity::updateArea(QJsonObject value)
{
    TransactionScope tx("Commodity::updateArea");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, CommodityAreas::update(value), QStringLiteral("修改失败"));
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        CommodityAreas::refreshMaps();
    return reply;
}
