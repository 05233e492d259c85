/*
 * Moves units between stock batches and `commodityProfit` rows in both directions. Settlement
 * walks the items in order, reads the batches of each, lowers them and writes one profit row per
 * part, while a single remaining paid amount is carried from part to part. Restoring reads those
 * rows back, adds their units to the batches they name and then deletes them. The two arithmetic
 * rules stand apart from the walk so that other code can recompute a row the same way. Failures
 * are reported and not undone, so partial writes stay until the caller rolls back.
 */
#include "billing/stock/StockDeduction.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kFunction = "Commodity::commodityInventoryRecordSurplus";

// One batch as it was read; the copy is not updated when units are taken, so it serves a single
// item's walk.
struct Batch
{
    qint64 id = 0;
    qint64 surplus = 0;
    double cost = 0;
};

// The batches of the commodity in the area that still hold units, oldest first; nothing when
// the read failed.
std::optional<QList<Batch>> batchesOf(qint64 commodityId, qint64 areaId)
{
    // The order is by id, not by the time column. Rows with surplus 0, such as emptied batches and
    // stock-out movements, are left out.
    const QString sql = QStringLiteral(
        "select id,surplus,cost_price from commodityInventoryRecord where commodity_id = ? and area_id = ? "
        "and surplus > 0 order by id asc");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(commodityId);
    q.addBindValue(areaId);
    // No value and an empty list mean different things to the caller: a failed read ends the
    // settlement, an empty list becomes a shortfall.
    if (!q.exec()) {
        Database::recordError(sql, QLatin1String(kFunction), __LINE__);
        return std::nullopt;
    }
    QList<Batch> batches;
    while (q.next())
        batches.append({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toDouble() });
    return batches;
}

// The profit of k units of a batch at unit price u, spending the paid amount left (P) first.
double profitOf(qint64 k, double u, double cost, double *paidLeft)
{
    // Example with 25 paid and three parts worth 20 each: the first is allotted 20 and leaves 5,
    // the second gets 5 and leaves 0, the third gets 0 and its profit is minus its cost.
    const double revenue = StockDeduction::revenue(k, u);
    double allotted = 0;
    if (!Money::isPositive(*paidLeft, Money::Precision::Cents)) {
        allotted = 0;
    } else if (!Money::exceeds(revenue, *paidLeft, Money::Precision::Cents)) {
        // The rest is brought back to cents after each subtraction, so binary remainders do not
        // build up over many parts.
        allotted = revenue;
        *paidLeft = Money::cents(*paidLeft - revenue, Money::Rounding::Binary);
    } else {
        allotted = *paidLeft;
        *paidLeft = 0;
    }
    return StockDeduction::profit(allotted, k, cost);
}

} // namespace

double StockDeduction::revenue(qint64 units, double unitPrice)
{
    return Money::cents(double(units) * unitPrice, Money::Rounding::Binary);
}

double StockDeduction::profit(double allotted, qint64 units, double cost)
{
    // 3 units costing 1.2 with 7.5 allotted give 3.9; with nothing allotted they give -3.6, so
    // negative results are normal.
    return Money::roundScaled(allotted - double(units) * cost, Money::kIntermediate);
}

StockDeduction::Outcome StockDeduction::commodityInventoryRecordSurplus(
    const QJsonObject &value, int order_id, int type, int memberStatus, double payPrice)
{
    Q_UNUSED(memberStatus)
    Outcome outcome;
    const QString time = SystemClock::now().toString(TimeText::kDateTime);
    // Declared outside the item loop because the payment covers the items together; what one item
    // leaves is spent by the next.
    double paidLeft = Money::cents(payPrice, Money::Rounding::Binary);

    // The keys must run from "0" without a gap. A missing key yields an empty object, whose number
    // reads as 0 and is skipped.
    for (int i = 0; i < value.size(); ++i) {
        const QJsonObject item = value.value(QString::number(i)).toObject();
        const qint64 commodityId = JsonRead::integerOr(item.value(QStringLiteral("commodity_id")), 0);
        const qint64 areaId = JsonRead::integerOr(item.value(QStringLiteral("area_id")), 0);
        const double unitPrice = JsonRead::moneyOr(item.value(QStringLiteral("buy_unit_price")), 0);
        qint64 wanted = JsonRead::integerOr(item.value(QStringLiteral("number")), 0);
        if (wanted <= 0)
            continue;
        // Read anew for each item, after the updates of the items before it, so two lines of the
        // same commodity and area do not take the same units twice.
        const std::optional<QList<Batch>> batches = batchesOf(commodityId, areaId);
        if (!batches) {
            outcome.stored = false;
            return outcome;
        }
        for (const Batch &batch : *batches) {
            if (wanted <= 0)
                break;
            // Wanting 4 from batches holding 3 and 5 takes 3, then 1, and leaves 0 and 4.
            const qint64 taken = qMin(wanted, batch.surplus);
            if (!Write::run(QStringLiteral("update commodityInventoryRecord set surplus = %1 where id = %2")
                                .arg(batch.surplus - taken)
                                .arg(batch.id),
                    Mirror::Update, kFunction, __LINE__)) {
                outcome.stored = false;
                return outcome;
            }
            // Must run once per part and in batch order, since it also lowers `paidLeft`.
            const double profit = profitOf(taken, unitPrice, batch.cost, &paidLeft);
            // Every row carries its kind, also the rows of batches an item empties: the
            // statements' fallback sums the sale rows by it.
            if (!Write::insert(
                    Write::Statement(
                        QStringLiteral("insert into commodityProfit "
                                       "(number,commodity_id,price,time,inventory_id,order_id,type) "
                                       "values(?,?,?,?,?,?,?)"),
                        { taken, commodityId, profit, time, batch.id, order_id, type }),
                    QStringLiteral("commodityProfit"), kFunction, __LINE__)) {
                outcome.stored = false;
                return outcome;
            }
            wanted -= taken;
        }
        // A shortfall does not stop the loop: later items are still processed, and the parts
        // already taken remain written.
        if (wanted > 0)
            outcome.shortfalls.append({ commodityId, areaId, wanted });
    }
    return outcome;
}

QString StockDeduction::shortfallMessage(const Outcome &outcome)
{
    if (outcome.shortfalls.isEmpty())
        return QString();
    // Several items may be short, but the text names the first; if its name cannot be read, the
    // commodity id stands in.
    const Shortfall &first = outcome.shortfalls.first();
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select name from commodity where id = ?"));
    q.addBindValue(first.commodityId);
    const QString name = q.exec() && q.next() ? q.value(0).toString() : QString::number(first.commodityId);
    return QStringLiteral("出库失败，当前区域") + name + QStringLiteral("库存不足");
}

QString StockDeduction::notEnoughText(const QString &name)
{
    return QStringLiteral("添加失败，当前区域") + name + QStringLiteral("数量不足");
}

QString StockDeduction::heldText(const QString &name, qint64 units)
{
    // Callers append this text unconditionally, so nothing held must give an empty string;
    // otherwise it opens with a comma to continue their sentence.
    if (units <= 0)
        return QString();
    return QStringLiteral("，") + name + QStringLiteral("有") + QString::number(units)
        + QStringLiteral("个未结账");
}

bool StockDeduction::restoreOrder(qint64 orderId, int type)
{
    const char *const function = "OrderMgr::processInventoryRestore";
    // Units per batch, summed first: one batch update each, whatever number of parts it gave.
    QList<QPair<qint64, qint64>> batches;
    // The profit rows are the sole source for what goes back, so they are read before the delete
    // at the end. A repeated call finds no rows and adds nothing.
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select inventory_id, sum(number) from commodityProfit where order_id = ? and type = ? "
                             "group by inventory_id order by inventory_id"));
    q.addBindValue(orderId);
    q.addBindValue(type);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return false;
    }
    while (q.next())
        batches.append({ q.value(0).toLongLong(), q.value(1).toLongLong() });
    for (const auto &batch : batches) {
        if (batch.second == 0)
            continue;
        // Added relative to the stored value, because the current surplus is not read here and may
        // have changed since the sale.
        if (!Write::run(QStringLiteral("update commodityInventoryRecord set surplus = surplus + %1 where id = %2")
                            .arg(batch.second)
                            .arg(batch.first),
                Mirror::Update, function, __LINE__))
            return false;
    }
    return Write::run(
        QStringLiteral("delete from commodityProfit where order_id = %1 and type = %2").arg(orderId).arg(type),
        Mirror::Delete, function, __LINE__);
}
