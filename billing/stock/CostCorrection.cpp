#include "billing/stock/CostCorrection.h"
#include "billing/stock/StockDeduction.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QVariant>

#include <vector>

namespace {

const char *const kFunction = "Commodity::updateCostPrice";

void log(const QString &name, const QString &cost, const QString &areaName, bool success)
{
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("修改成本价"),
        QStringLiteral("修改") + name + QStringLiteral("成本价为") + cost + QStringLiteral("元从") + areaName
            + (success ? QStringLiteral("修改成功") : QStringLiteral("修改失败")));
}

struct ProfitRow
{
    qint64 id = 0;
    qint64 orderId = 0;
    qint64 commodityId = 0;
    qint64 number = 0;
    qint64 type = 0;
};

// The price per unit the settled sale charged for the commodity from the area: its paid,
// unrefunded lines grouped as the settlement grouped them; 0 when the order was given away (its
// goods brought nothing). `found` is false when the order has none; the answer is false when the
// read failed.
bool salePrice(const ProfitRow &row, qint64 area, bool *found, double *price)
{
    const QString sql = QStringLiteral(
        "select buy_unit_price,(select is_free from orders where orders.id = userBuyRecord.order_id) "
        "from userBuyRecord where order_id = ? and commodity_id = ? and area_id = ? and is_pay = 1 and "
        "is_refund = 0 group by commodity_id,area_id");
    *found = false;
    const bool read
        = eachRow(sql, { row.orderId, row.commodityId, area }, kFunction, [&](const QSqlQuery &q) {
              if (!*found)
                  *price = q.value(1).toLongLong() == 1 ? 0 : q.value(0).toDouble();
              *found = true;
          });
    if (!read)
        Database::recordError(sql, QLatin1String(kFunction), __LINE__);
    return read;
}

} // namespace

QJsonObject CostCorrection::correct(const QJsonObject &value)
{
    qint64 batchId = 0;
    JsonRead::sentAsInteger(value.value(QStringLiteral("id")), &batchId);
    const auto batch
        = firstRow(QStringLiteral("select commodity_name,area_id from commodityInventoryRecord where id = ?"),
            { batchId }, kFunction);
    if (!batch) {
        log(QString(), QString(), QString(), false);
        return BridgeReply::fail(QStringLiteral("修改失败,库存批次不存在"));
    }
    const QString name = batch->value(QStringLiteral("commodity_name")).toString();
    const qint64 area = batch->value(QStringLiteral("area_id")).toLongLong();
    const QString areaName = Database::selectValue(
        QStringLiteral("select name from commodityArea where id=") + SqlQuote::integer(area),
        QStringLiteral("name"));

    double requested = 0;
    // The batch keeps cents: a cost with more decimals is refused, never rounded away.
    if (!JsonRead::amount(value.value(QStringLiteral("cost_price")), &requested)) {
        log(name, JsonRead::textOr(value.value(QStringLiteral("cost_price"))), areaName, false);
        return BridgeReply::fail(QStringLiteral("修改失败,成本价不正确"));
    }
    // The profits are worked out with what the batch keeps.
    const QString costText = SqlQuote::money(requested, Money::kCents);
    const double cost = Money::roundBinary(requested, Money::kCents);
    const auto failed = [&] {
        log(name, Money::centsText(cost), areaName, false);
        return BridgeReply::fail(QStringLiteral("修改失败"));
    };
    if (!Write::run(QStringLiteral("update commodityInventoryRecord set cost_price = ") + costText
                + QStringLiteral(" where id = ") + SqlQuote::integer(batchId),
            Mirror::Update, kFunction, __LINE__))
        return failed();

    // A read that fails would leave profits the statements sum with the old cost: no success.
    std::vector<ProfitRow> rows;
    const QString profitRows = QStringLiteral("select id,order_id,commodity_id,number,type from "
                                              "commodityProfit where inventory_id = ? order by id");
    if (!eachRow(profitRows, { batchId }, kFunction, [&](const QSqlQuery &q) {
            rows.push_back({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                q.value(3).toLongLong(), q.value(4).toLongLong() });
        })) {
        Database::recordError(profitRows, QLatin1String(kFunction), __LINE__);
        return failed();
    }
    for (const ProfitRow &row : rows) {
        // An exchange's order_id names its exchange record, not an order: it brought nothing in.
        double revenue = 0;
        if (row.type != 0) {
            bool found = false;
            double price = 0;
            if (!salePrice(row, area, &found, &price))
                return failed();
            if (!found)
                continue; // not paid, or given back: its profit stays
            revenue = StockDeduction::revenue(row.number, price);
        }
        const double profit = StockDeduction::profit(revenue, row.number, cost);
        if (!Write::run(QStringLiteral("update commodityProfit set price = ")
                    + SqlQuote::money(profit, Money::kIntermediate) + QStringLiteral(" where id = ")
                    + SqlQuote::integer(row.id),
                Mirror::Update, kFunction, __LINE__))
            return failed();
    }
    log(name, Money::centsText(cost), areaName, true);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}
