/*
 * Reads a period's commodity sales as four reports and lays them out as an eight-sheet workbook.
 * gather() does the reading and stores each whole reply under its own key; sheets() looks the same
 * keys up in the inherited data, so the spelling has to agree on both sides. The plain rankings
 * share one column list, while the two area sheets are flattened from nested areas into plain
 * rows. refreshTypes() has to be called before gather(), which does not do it itself.
 */
#include "export/ExportCommodity.h"

#include "billing/statements/CommoditySalesStatement.h"
#include "db/Database.h"
#include "services/JsonRead.h"

namespace {

// A flag that is missing or cannot be read as an integer counts as not set, so the cell says 否; an
// integer other than 0 gives 是.
QJsonValue setMealText(const QJsonObject &row)
{
    qint64 flag = 0;
    const bool inSetMeal
        = JsonRead::sentAsInteger(row.value(QLatin1String("set_meal_in_out")), &flag) && flag != 0;
    return inSetMeal ? QStringLiteral("是") : QStringLiteral("否");
}

// Shared by the four rankings without areas, whose rows carry name, number and total_price. Area
// rows use commodity_name, count and price and get their own columns in areaSheet().
QVector<ExportColumn> rankingColumns()
{
    return { rankColumn(QStringLiteral("排名")), { QStringLiteral("分类"), QStringLiteral("typeName") },
        { QStringLiteral("商品名"), QStringLiteral("name") },
        { QStringLiteral("数量"), QStringLiteral("number"), CellKind::Count },
        { QStringLiteral("金额"), QStringLiteral("total_price"), CellKind::Money } };
}

// Steps from a stored reply down to one of its row sets. toObject() turns a missing or mistyped
// level into an empty object, so an absent list gives a sheet without rows instead of a failure.
QJsonObject part(const QJsonObject &data, const char *reply, const char *list)
{
    return data.value(QLatin1String(reply)).toObject().value(QLatin1String(list)).toObject();
}

// Every area's commodities one after another, each row marked with its area's name; the rank
// starts again at 1 with every area.
ExportSheet areaSheet(const QString &title, const QJsonObject &areas)
{
    ExportSheet sheet { title,
        { rankColumn(QStringLiteral("排名")), { QStringLiteral("分类"), QStringLiteral("typeName") },
            { QStringLiteral("商品名"), QStringLiteral("commodity_name") },
            { QStringLiteral("区域"), QStringLiteral("area") },
            { QStringLiteral("数量"), QStringLiteral("count"), CellKind::Count },
            { QStringLiteral("金额"), QStringLiteral("price"), CellKind::Money } },
        {}, {} };
    for (const QJsonObject &area : rowsInKeyOrder(areas)) {
        const QJsonValue name = area.value(QLatin1String("name"));
        // Declared inside the area loop so that it starts over: areas of three and two commodities
        // get the ranks 1, 2, 3, 1, 2.
        int position = 0;
        for (QJsonObject row : rowsInKeyOrder(area.value(QLatin1String("data")).toObject())) {
            row.insert(QStringLiteral("area"), name);
            sheet.rows << row;
            sheet.positions << ++position;
        }
    }
    return sheet;
}

} // namespace

ExportOperation::Rows ExportCommodity::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    QJsonObject data;
    const QJsonObject sales = CommoditySalesStatement::report(request);
    const QJsonObject tables = CommoditySalesStatement::tableReport(request);
    // descType goes in after the first two reports have run, so they see the request without it.
    // The later insert replaces 1 by 2, the one difference between the two area requests.
    request.insert(QStringLiteral("descType"), 1);
    const QJsonObject byCount = CommoditySalesStatement::areaReport(request);
    request.insert(QStringLiteral("descType"), 2);
    const QJsonObject byPrice = CommoditySalesStatement::areaReport(request);
    // All four reports have run by now. The first reply in this order whose status is not 200 is
    // handed back whole as the refusal, with no data; a missing status reads as 0 and refuses too.
    for (const QJsonObject &reply : { sales, tables, byCount, byPrice }) {
        if (reply.value(QLatin1String("status")).toInt() != 200)
            return { {}, reply };
    }
    data.insert(QStringLiteral("commidityBusines"), sales);
    data.insert(QStringLiteral("poolCommidityBusines"), tables);
    data.insert(QStringLiteral("areaBusinesCountDesc"), byCount);
    data.insert(QStringLiteral("areaBusinesPriceDesc"), byPrice);
    return { data, {} };
}

void ExportCommodity::refreshTypes()
{
    Database::commodityIdForTypeFunc();
}

QVector<ExportSheet> ExportCommodity::sheets() const
{
    // Has no key because its text is computed from the row; both journals use this same column.
    const ExportColumn setMeal { QStringLiteral("套餐"), QString(), CellKind::Text, Fallback::Empty,
        setMealText };
    // Amounts are number cells, so a spreadsheet sums them.
    ExportSheet journal { QStringLiteral("销售流水"),
        { { QStringLiteral("订单流水号"), QStringLiteral("order_id"), CellKind::Id },
            { QStringLiteral("订单号"), QStringLiteral("trade_no"), CellKind::Id },
            { QStringLiteral("分类"), QStringLiteral("typeName") },
            { QStringLiteral("商品名"), QStringLiteral("commodity_name") },
            { QStringLiteral("区域"), QStringLiteral("area") },
            { QStringLiteral("数量"), QStringLiteral("number"), CellKind::Count },
            { QStringLiteral("单价"), QStringLiteral("unit_price"), CellKind::Money, Fallback::Zero },
            { QStringLiteral("总价"), QStringLiteral("total_price"), CellKind::Money, Fallback::Zero },
            { QStringLiteral("总成本"), QStringLiteral("cost_price"), CellKind::Money },
            { QStringLiteral("利润"), QStringLiteral("profit"), CellKind::Money },
            { QStringLiteral("支付方式"), QStringLiteral("payType") },
            { QStringLiteral("下单时间"), QStringLiteral("buy_time") },
            { QStringLiteral("支付时间"), QStringLiteral("pay_time") }, setMeal },
        rowsInKeyOrder(part(data, "commidityBusines", "data")), {} };
    // Here 订单号 shows order_id, whereas the sales journal shows trade_no under that heading and
    // order_id as 订单流水号.
    ExportSheet tableJournal { QStringLiteral("台内商品销售流水"),
        { { QStringLiteral("订单号"), QStringLiteral("order_id"), CellKind::Id },
            { QStringLiteral("分类"), QStringLiteral("typeName") },
            { QStringLiteral("商品名"), QStringLiteral("commodity_name") },
            { QStringLiteral("数量"), QStringLiteral("number"), CellKind::Count },
            { QStringLiteral("单价"), QStringLiteral("unit_price"), CellKind::Money },
            { QStringLiteral("支付方式"), QStringLiteral("payType") },
            { QStringLiteral("总价"), QStringLiteral("total_price"), CellKind::Money },
            { QStringLiteral("购买时间"), QStringLiteral("buy_time") },
            { QStringLiteral("支付时间"), QStringLiteral("pay_time") }, setMeal },
        rowsInKeyOrder(part(data, "poolCommidityBusines", "data")), {} };
    return { journal,
        { QStringLiteral("销售排行(数量)"), rankingColumns(),
            rowsInKeyOrder(part(data, "commidityBusines", "commidityNumberDesc")), {} },
        { QStringLiteral("销售排行(金额)"), rankingColumns(),
            rowsInKeyOrder(part(data, "commidityBusines", "commidityPriceDesc")), {} },
        tableJournal,
        { QStringLiteral("台内商品销售排行(数量)"), rankingColumns(),
            rowsInKeyOrder(part(data, "poolCommidityBusines", "commidityNumberDesc")), {} },
        { QStringLiteral("台内商品销售排行(金额)"), rankingColumns(),
            rowsInKeyOrder(part(data, "poolCommidityBusines", "commidityPriceDesc")), {} },
        areaSheet(QStringLiteral("销售排行(按区域总量)"), part(data, "areaBusinesCountDesc", "data")),
        areaSheet(QStringLiteral("销售排行(按区域金额)"), part(data, "areaBusinesPriceDesc", "data")) };
}
