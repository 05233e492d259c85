/*
 * Moves units of commodities between areas, pages through the transfer records and revokes a
 * transfer. A new move and a revocation share one path: the demand is checked for the whole list
 * first, then each item's batches are walked and a pair of movement rows is written per part. They
 * differ in the record, which a new move creates and a revocation reuses with the areas swapped.
 * `repertory` is not changed, since the commodity's total stays the same. A failure midway leaves
 * earlier writes in place for the caller's transaction to roll back.
 */
#include "billing/stock/StockTransfer.h"

#include "app/state/globals.h"
#include "billing/stock/StockDeduction.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QPair>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

// The units moved by a revocation are reported under `kMove` too, because they pass through the
// shared path; `kRevoke` covers reading and marking the record.
const char *const kMove = "Commodity::allot";
const char *const kRevoke = "Commodity::allotRevocation";

// A missing or non-integer value becomes 0: as a count it is refused, as "status" it means a new
// transfer.
qint64 wholeNumber(const QJsonObject &value, const char *key)
{
    qint64 out = 0;
    return JsonRead::sentAsInteger(value.value(QLatin1String(key)), &out) ? out : 0;
}

// One commodity to move from `source` to `target`. A new move fills it from the request, a
// revocation from the stored record.
struct Item
{
    qint64 commodityId = 0;
    QString name;
    qint64 source = 0;
    qint64 target = 0;
    qint64 number = 0;
};

QString areaName(qint64 area)
{
    return Database::selectValue(
        QStringLiteral("select name from commodityArea where id=") + SqlQuote::integer(area), QStringLiteral("name"));
}

// Used for success, failure and revocation logs alike; 5 units of X from A to B read "从A调拨到B:5个X".
QString moveText(const Item &item)
{
    return QStringLiteral("从") + areaName(item.source) + QStringLiteral("调拨到") + areaName(item.target)
        + QStringLiteral(":") + QString::number(item.number) + QStringLiteral("个") + item.name;
}

// The new transfer record with the available counts of both areas before the move.
std::optional<qint64> writeRecord(const Item &item, const QString &time, const QString &remark)
{
    // Must run before the item's batches are walked, or the "original" counts would already
    // include the move. With 10 available at the source, 2 at the target and 4 moved, the record
    // stores 10, 6, 2 and 6.
    const auto source = tables::commodityInventoryRecord::counts(item.commodityId, item.source, kMove, __LINE__);
    const auto target = tables::commodityInventoryRecord::counts(item.commodityId, item.target, kMove, __LINE__);
    if (!source || !target)
        return std::nullopt;
    // The new id is handed on to the movement rows as `record_id`. The column name "after" is
    // quoted because it is an SQL keyword.
    return Write::insert(
        Write::Statement(QStringLiteral("insert into commodityAllot(befor_original_count,befor_later_count,"
                                        "after_original_count,after_later_count,admin_name,commodity_id,name,"
                                        "befor,\"after\",number,time,remark) values(?,?,?,?,?,?,?,?,?,?,?,?)"),
            { source->available(), source->available() - item.number, target->available(),
                target->available() + item.number, g_strOperatorName, item.commodityId, item.name, item.source,
                item.target, item.number, time, remark }),
        QStringLiteral("commodityAllot"), kMove, __LINE__);
}

// `number` is signed, negative for units leaving and positive for units arriving, whereas
// `surplus` is what can still be taken from the row. The literal 1 sits between surplus and area,
// so the bound values skip `allot`.
bool writeMovement(const Item &item, qint64 number, qint64 surplus, qint64 area, const QVariant &cost,
    qint64 recordId, const QString &time, const QString &remark)
{
    return bool(Write::insert(
        Write::Statement(QStringLiteral("insert into commodityInventoryRecord (remark,admin_name,number,time,"
                                        "commodity_name,commodity_id,cost_price,surplus,allot,area_id,record_id) "
                                        "values(?,?,?,?,?,?,?,?,1,?,?)"),
            { remark, g_strOperatorName, number, time, item.name, item.commodityId, cost, surplus, area,
                recordId }),
        QStringLiteral("commodityInventoryRecord"), kMove, __LINE__));
}

// Takes the item's units from the source batches oldest first. False when a write failed or the
// batches ran out.
bool walkBatches(const Item &item, qint64 recordId, const QString &time, const QString &remark)
{
    struct Batch
    {
        qint64 id;
        qint64 surplus;
        QVariant cost; // as stored, so that 3.456 arrives as 3.456
    };
    // Collected completely before the loop, which updates and inserts into the same table. If the
    // read yields nothing, `remaining` stays above 0 and the walk answers false.
    std::vector<Batch> batches;
    eachRow(QStringLiteral("select id,surplus,cost_price from commodityInventoryRecord where commodity_id = ? "
                           "and surplus > 0 and area_id = ? order by id asc"),
        { item.commodityId, item.source }, kMove, [&](const QSqlQuery &q) {
            batches.push_back({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2) });
        });
    qint64 remaining = item.number;
    for (const Batch &batch : batches) {
        if (remaining == 0)
            break;
        // Moving 7 from batches of 4 and 6 takes 4, then 3, leaving 0 and 3. The target receives
        // two new batches of 4 and 3, each with the cost of the batch it came from.
        const qint64 taken = std::min(batch.surplus, remaining);
        remaining -= taken;
        // Three writes belong to each part. The outgoing row has surplus 0 and is history; the
        // incoming row holds the units as a real batch, which later walks by id reach after the
        // target's older ones.
        if (!Write::run(QStringLiteral("update commodityInventoryRecord set surplus = ")
                    + SqlQuote::integer(batch.surplus - taken) + QStringLiteral(" where id =")
                    + SqlQuote::integer(batch.id),
                Mirror::Update, kMove, __LINE__)
            || !writeMovement(item, -taken, 0, item.source, batch.cost, recordId, time, remark)
            || !writeMovement(item, taken, taken, item.target, batch.cost, recordId, time, remark))
            return false;
    }
    return remaining == 0;
}

// Moves the items' units, each from its source area's batches oldest first. A new transfer
// writes one record per item; the way back of a revocation (`replayOf` its record) writes none
// and names the record in its rows.
QJsonObject transfer(const QList<Item> &items, const QString &remark, qint64 replayOf)
{
    const QString time = Database::currentDateTimeText();

    // Items of one commodity and source area draw on the same batches: their numbers together
    // must fit. Units sold to open bills of the source area stay there: their settlement takes
    // them from that area's batches.
    QHash<QPair<qint64, qint64>, qint64> demanded;
    // This loop finishes before the first write, so a refusal here leaves the stock untouched.
    for (const Item &item : items) {
        // A new key starts at 0. With 10 available, two items of 6 and 5 from the same area pass
        // at 6 and are refused at 11, although each would fit alone.
        qint64 &sum = demanded[qMakePair(item.commodityId, item.source)];
        sum += item.number;
        const auto stock
            = tables::commodityInventoryRecord::counts(item.commodityId, item.source, kMove, __LINE__);
        if (!stock)
            return BridgeReply::fail(QStringLiteral("调拨失败"));
        if (stock->available() < sum)
            return BridgeReply::fail(item.name + QStringLiteral("库存不足，无法调拨商品")
                + StockDeduction::heldText(item.name, stock->unpaidArea));
    }

    for (const Item &item : items) {
        // 0 stands for a new transfer, so a replay must pass a real record id.
        const std::optional<qint64> recordId
            = replayOf != 0 ? std::optional<qint64>(replayOf) : writeRecord(item, time, remark);
        // The record id is dereferenced only after the first test has shown that it exists.
        if (!recordId || !walkBatches(item, *recordId, time, remark)) {
            Database::operationLog(
                QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("库存调拨"), moveText(item) + QStringLiteral("失败"));
            return BridgeReply::fail(QStringLiteral("调拨失败"));
        }
        Database::operationLog(
            QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("库存调拨"), moveText(item) + QStringLiteral("成功"));
    }
    return BridgeReply::ok(QStringLiteral("调拨成功"));
}

} // namespace

QJsonObject StockTransfer::move(const QJsonObject &value)
{
    const QJsonObject commodity = value.value(QStringLiteral("commodity")).toObject();
    QList<Item> items;
    // The keys must run from "0" without a gap: a missing one reads as an empty line with number
    // 0, which refuses the whole transfer.
    for (int i = 0; i < commodity.size(); ++i) {
        const QJsonObject line = commodity.value(QString::number(i)).toObject();
        Item item;
        item.commodityId = wholeNumber(line, "id");
        item.name = JsonRead::textOr(line.value(QStringLiteral("name")));
        item.source = wholeNumber(line, "befor");
        item.target = wholeNumber(line, "after");
        item.number = wholeNumber(line, "number");
        if (item.number <= 0)
            return BridgeReply::fail(QStringLiteral("挑拨数量必须大于0"));
        items << item;
    }

    // Each way out of this block is a refusal; the lookup serves to choose the text.
    if (wholeNumber(value, "status") != 0) {
        // A transfer's units go back only through its revocation, which marks the record in
        // the same transaction; a bare replay would move them and leave the record standing.
        const auto record = firstRow(QStringLiteral("select status from commodityAllot where id = ?"),
            { wholeNumber(value, "id") }, kMove);
        if (!record)
            return BridgeReply::fail(QStringLiteral("调拨失败,调拨记录不存在"));
        if (record->value(0).toLongLong() != 0)
            return BridgeReply::fail(QStringLiteral("本次调拨已撤销"));
        return BridgeReply::fail(QStringLiteral("调拨失败"));
    }
    return transfer(items, JsonRead::textOr(value.value(QStringLiteral("remark"))), 0);
}

// Works on its own copy of the request, because the paging, date and name keys are taken out and
// what remains goes to the page query as it is.
QJsonObject StockTransfer::list(QJsonObject value)
{
    const QJsonObject paging = value.take(QStringLiteral("page")).toObject();
    const QString startDay = JsonRead::textOr(value.take(QStringLiteral("sqlStartTime")));
    const QString endDay = JsonRead::textOr(value.take(QStringLiteral("sqlEndTime")));
    const QString name = JsonRead::textOr(value.take(QStringLiteral("name")));
    value.remove(QStringLiteral("between"));

    QJsonObject range;
    // The end day switches the range on; a start day sent alone has no effect. The end is set to
    // 23:59:59 so that transfers made during that day are included.
    if (!endDay.isEmpty())
        range = QJsonObject { { QStringLiteral("column"), QStringLiteral("time") },
            { QStringLiteral("start_time"), startDay.isEmpty() ? QString() : startDay + QStringLiteral(" 00:00:00") },
            { QStringLiteral("end_time"), endDay + QStringLiteral(" 23:59:59") } };
    const QJsonObject order { { QStringLiteral("column"), QStringLiteral("id") }, { QStringLiteral("type"), QStringLiteral("desc") } };
    const QJsonObject page = name.isEmpty()
        ? Database::selectPage(QStringLiteral("commodityAllot"), value, order, paging, range)
        : Database::selectPage(QStringLiteral("commodityAllot"), value, order, paging, range,
            QStringLiteral("name like ") + SqlQuote::text(QStringLiteral("%") + name + QStringLiteral("%")));

    // The page query prepares the row statement and the total; the rows themselves are read here.
    QJsonObject rows = Database::selectList(page.value(QStringLiteral("sql")).toString());
    // Areas are looked up by id as text, and going through a variant handles ids that arrive as
    // numbers or as strings. An unknown id gives an empty name.
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject row = it.value().toObject();
        row.insert(QStringLiteral("beforArea"),
            g_jsonCommodityArea.value(row.value(QStringLiteral("befor")).toVariant().toString()).toString());
        row.insert(QStringLiteral("afterArea"),
            g_jsonCommodityArea.value(row.value(QStringLiteral("after")).toVariant().toString()).toString());
        // `toObject` returned a copy, so the extended row has to be put back.
        it.value() = row;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), rows);
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")).toInt());
    return reply;
}

QJsonObject StockTransfer::revoke(const QJsonObject &value)
{
    const auto record = firstRow(QStringLiteral("select id,status,number,befor,\"after\",name,commodity_id "
                                                "from commodityAllot where id = ?"),
        { wholeNumber(value, "id") }, kRevoke);
    if (!record) {
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("撤销调拨"),
            QStringLiteral("从调拨到:0个撤销失败"));
        return BridgeReply::fail(QStringLiteral("撤销错误"));
    }
    // This check stops a second revocation, which would move the units back once more.
    if (record->value(QStringLiteral("status")).toLongLong() != 0)
        return BridgeReply::fail(QStringLiteral("本次调拨已撤销"));

    const qint64 id = record->value(QStringLiteral("id")).toLongLong();
    Item item;
    // Areas, commodity and count come from the record, so a revocation depends on nothing in the
    // request but the id.
    item.commodityId = record->value(QStringLiteral("commodity_id")).toLongLong();
    item.name = record->value(QStringLiteral("name")).toString();
    item.source = record->value(QStringLiteral("befor")).toLongLong();
    item.target = record->value(QStringLiteral("after")).toLongLong();
    item.number = record->value(QStringLiteral("number")).toLongLong();

    // The units go back first; the record reads revoked only once they have.
    Item back = item;
    // 5 units moved from A to B now go from B to A. The shared path therefore checks B's available
    // count and refuses when too few are left there. It takes B's oldest batches, which need not
    // be the ones the transfer created.
    std::swap(back.source, back.target);
    const QJsonObject moved = transfer({ back }, QStringLiteral("撤销调拨"), id);
    // Returned unchanged, so the caller sees the reason for the refusal and the record keeps its
    // status.
    if (moved.value(QStringLiteral("status")).toInt() != 200)
        return moved;
    if (!Write::run(QStringLiteral("update commodityAllot set status = 1 where id = ") + SqlQuote::integer(id),
            Mirror::Update, kRevoke, __LINE__))
        return BridgeReply::fail(QStringLiteral("撤销失败"));
    // Logs the original direction, not the way back, so the entry names the transfer that was
    // revoked.
    Database::operationLog(
        QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("撤销调拨"), moveText(item) + QStringLiteral("撤销成功"));
    return moved;
}
