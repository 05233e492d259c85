/*
 * Exports the commodity list and the stock movements, each fetched as a single page large enough
 * for every row. Both gatherers store the whole reply, so sheets() finds the rows under "data".
 * The commodity list also stores the area names beside the rows, which lets sheets() work from the
 * job's data alone without reading the shared global. Its batch text and stock cost are both
 * computed per row from the same "cost" batches.
 */
#include "export/ExportStockLists.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/commodity/CommodityCatalogue.h"
#include "billing/kernel/Money.h"
#include "billing/orders/StockLists.h"
#include "services/JsonRead.h"

namespace {

ExportColumn column(const char *header, const char *key, CellKind kind = CellKind::Text)
{
    return { QString::fromUtf8(header), QLatin1String(key), kind };
}

// One page holding every row. Its size is none of the catalogue's whole-list sizes, so each row
// carries its stock figures and batches.
QJsonObject wholePage()
{
    return { { QStringLiteral("page"), 1 }, { QStringLiteral("limit"), 1000000001.0 } };
}

QVector<QJsonObject> batchesOf(const QJsonObject &row)
{
    return rowsInKeyOrder(row.value(QLatin1String("cost")).toObject());
}

} // namespace

ExportOperation::Rows ExportCommodityList::gather(QJsonObject request)
{
    // Replaces any page the caller sent, since insert overwrites an existing key.
    request.insert(QStringLiteral("page"), wholePage());
    const QJsonObject reply = CommodityCatalogue::list(request);
    QJsonObject data = reply;
    // The names go into a copy, and the untouched reply is what fromReply receives as its first
    // argument. Taking them at gather time fixes them for the whole workbook.
    data.insert(QStringLiteral("areaNames"), ReaderCopy::of(g_jsonCommodityArea));
    return ExportOperation::fromReply(reply, data);
}

QString ExportCommodityList::batchText(const QJsonObject &row)
{
    QString text;
    for (const QJsonObject &batch : batchesOf(row)) {
        double cost = 0;
        // An unreadable cost still lists the batch, priced 0, so its stock stays visible;
        // stockCost adds nothing for the same batch, and the two cells agree.
        if (!JsonRead::money(batch.value(QLatin1String("cost_price")), &cost))
            cost = 0;
        // A batch with cost 3.5 and surplus 10 adds "成本价:3.5，库存:10;", and the next batch follows
        // straight after the semicolon.
        text += QStringLiteral("成本价:") + ExportJob::text(QJsonValue(cost)) + QStringLiteral("，库存:")
            + QString::number(JsonRead::integerOr(batch.value(QLatin1String("surplus")), 0))
            + QLatin1Char(';');
    }
    return text;
}

double ExportCommodityList::stockCost(const QJsonObject &row)
{
    double sum = 0;
    for (const QJsonObject &batch : batchesOf(row)) {
        double cost = 0;
        // Batches of 10 at 3.5 and 5 at 4 sum to 35 + 20 = 55. A missing surplus counts as 0.
        if (JsonRead::money(batch.value(QLatin1String("cost_price")), &cost))
            sum += cost * double(JsonRead::integerOr(batch.value(QLatin1String("surplus")), 0));
    }
    // Rounded once, on the sum; rounding each batch first could shift the total by a cent or more.
    return Money::roundBinary(sum, Money::kCents);
}

QVector<ExportSheet> ExportCommodityList::sheets() const
{
    const QJsonObject areas = data.value(QLatin1String("areaNames")).toObject();
    // `areas` is captured by value because the column is returned and its lambda runs after this
    // function's locals are gone. A row without area_id looks up "0"; an id with no name yields an
    // undefined value, which is left to the column's Fallback::Empty.
    const ExportColumn area { QStringLiteral("商品区域"), QString(), CellKind::Text, Fallback::Empty,
        [areas](const QJsonObject &row) {
            return areas.value(QString::number(JsonRead::integerOr(row.value(QLatin1String("area_id")), 0)));
        } };
    const ExportColumn batches { QStringLiteral("成本价"), QString(), CellKind::Text, Fallback::Empty,
        [](const QJsonObject &row) { return QJsonValue(batchText(row)); } };
    const ExportColumn cost { QStringLiteral("库存成本"), QString(), CellKind::Money, Fallback::Empty,
        [](const QJsonObject &row) { return QJsonValue(stockCost(row)); } };
    // The three computed columns are passed as objects among the keyed ones; their place in this
    // list is their place in the sheet.
    return { { QStringLiteral("商品列表"),
        { column("商品编号", "id", CellKind::Id), column("商品名称", "name"), area,
            column("入库", "godownEntryTotal", CellKind::Count), column("出库", "saleTotal", CellKind::Count),
            column("净库存", "total_repertory", CellKind::Count),
            column("预售合计", "presellPrice", CellKind::MoneyText), batches, cost,
            column("零售价", "price", CellKind::MoneyText),
            column("会员价", "member_price", CellKind::MoneyText),
            column("员工价", "interior_price", CellKind::MoneyText),
            column("当前库存", "repertory", CellKind::Count), column("商品分类", "type_name"),
            column("商品单位", "units_name") },
        rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} } };
}

ExportOperation::Rows ExportCommodityInventoryRecord::gather(QJsonObject request)
{
    request.insert(QStringLiteral("page"), wholePage());
    const QJsonObject reply = StockLists::movements(request);
    return ExportOperation::fromReply(reply, reply);
}

QVector<ExportSheet> ExportCommodityInventoryRecord::sheets() const
{
    // These columns all read their cells straight from the movement row, area and type being shown
    // as sent and not looked up.
    return { { QStringLiteral("库存记录"),
        { column("商品编号", "commodity_id", CellKind::Id), column("商品区域", "area"),
            column("商品名", "commodity_name"), column("商品分类", "type"),
            column("操作数量", "number", CellKind::Count),
            column("成本价￥", "cost_price", CellKind::MoneyText),
            column("当前库存", "surplus", CellKind::Count), column("操作时间", "time"),
            column("操作者", "admin_name") },
        rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} } };
}
