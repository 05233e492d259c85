/*
 * Takes a given count out of one batch after checking it against two limits, the batch's own
 * surplus and the area's available count. The batch row supplies the commodity, area and name, so
 * the request decides just the batch and the count. Three dependent writes follow, then the log
 * entry and the answer. The writes are not undone here when a later one fails; the caller's
 * rollback does that.
 */
#include "billing/stock/StockOut.h"
#include "billing/commodity/CommodityCatalogue.h"
#include "billing/stock/StockDeduction.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QVariant>

namespace {

const char *const kFunction = "Commodity::subSurplus";

// A missing or non-integer value becomes 0, which for the count is refused by the minimum check.
qint64 wholeNumber(const QJsonObject &value, const char *key)
{
    qint64 out = 0;
    return JsonRead::sentAsInteger(value.value(QLatin1String(key)), &out) ? out : 0;
}

// The area name is empty for refusals that come before it has been looked up.
void log(const QString &name, qint64 number, const QString &areaName, bool success)
{
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("减少库存"),
        QStringLiteral("减少") + name + QStringLiteral("数量") + QString::number(number)
            + QStringLiteral("个从") + areaName
            + (success ? QStringLiteral("减少库存成功") : QStringLiteral("减少库存失败")));
}

} // namespace

QJsonObject StockOut::take(const QJsonObject &value)
{
    const qint64 batchId = wholeNumber(value, "id");
    const qint64 number = wholeNumber(value, "number");
    // Also keeps negative counts out: `surplus - number` would otherwise raise the batch instead
    // of lowering it.
    if (number < 1)
        return BridgeReply::fail(QStringLiteral("修改失败,出库数量至少为1"));

    const auto batch = firstRow(
        QStringLiteral("select commodity_id,area_id,commodity_name,surplus from commodityInventoryRecord "
                       "where id = ?"),
        { batchId }, kFunction);
    if (!batch)
        return BridgeReply::fail(QStringLiteral("修改失败,库存批次不存在"));
    const qint64 commodityId = batch->value(QStringLiteral("commodity_id")).toLongLong();
    const qint64 area = batch->value(QStringLiteral("area_id")).toLongLong();
    const QString name = batch->value(QStringLiteral("commodity_name")).toString();
    const qint64 surplus = batch->value(QStringLiteral("surplus")).toLongLong();

    const QString shortMessage
        = QStringLiteral("修改失败，当前区域库存不够扣减，请检查是否存在未结账的商品");
    // Read before the writes, so the check sees the counts as they stand without this stock-out.
    const auto stock = tables::commodityInventoryRecord::counts(commodityId, area, kFunction, __LINE__);
    if (!stock) {
        log(name, number, QString(), false);
        return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    // Both limits are needed. A batch of 10 in an area with 6 available refuses 8 although the
    // batch could give them; a batch of 3 refuses 5 even when other batches bring the area to 20.
    if (stock->available() - number < 0 || surplus - number < 0) {
        log(name, number, QString(), false);
        return BridgeReply::fail(shortMessage + StockDeduction::heldText(name, stock->unpaidArea));
    }

    const QString areaName = Database::selectValue(
        QStringLiteral("select name from commodityArea where id=") + SqlQuote::integer(area),
        QStringLiteral("name"));
    // The chain stops at the first failed write. The batch gets the value worked out from the
    // surplus read above, while `repertory` is lowered relative to what is stored. The inserted
    // row has surplus 0, so walks that look for batches with units left pass over it.
    const bool stored
        = Write::run(QStringLiteral("update commodityInventoryRecord set surplus=") + SqlQuote::integer(surplus - number)
                  + QStringLiteral(" where id = ") + SqlQuote::integer(batchId),
              Mirror::Update, kFunction, __LINE__)
        && Write::run(QStringLiteral("update commodity set repertory = repertory -") + SqlQuote::integer(number)
                + QStringLiteral(" where id = ") + SqlQuote::integer(commodityId),
            Mirror::Update, kFunction, __LINE__)
        && Write::insert(Write::Statement(QStringLiteral("insert into commodityInventoryRecord (area_id,admin_name,"
                                                         "number,time,commodity_name,commodity_id,cost_price,"
                                                         "surplus) values(?,?,?,?,?,?,0,0)"),
                             { area, g_strOperatorName, -number, Database::currentDateTimeText(), name,
                                 commodityId }),
            QStringLiteral("commodityInventoryRecord"), kFunction, __LINE__);
    log(name, number, areaName, stored);
    if (!stored)
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // Deferred because the caller's transaction is still open: pushing now could send the
    // terminals counts that a rollback then takes back.
    TransactionScope::afterCommit(&CommodityCatalogue::pushToTerminals);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}
