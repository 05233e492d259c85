/*
 * These migration steps bring three things into agreement: each commodity's stock (repertory), its
 * batches (commodityInventoryRecord) and the links between batches and orders (commodityProfit).
 * Several of them rest on one relation: stock equals the sum of the batch surplus less what is
 * sold but unpaid. Some steps rebuild batches from stock or sales, one derives the stock from the
 * batches, one queues the stock for the mirror, and one removes doubled payments and links. Each
 * does its opening reads before its first write, so a failed read there returns Failed with the
 * tables as they were.
 */
#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/EasyIni.h"
#include "db/SqlQuote.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QSet>

using namespace MigrationSql;

namespace {

// A stock batch the system books to bring the batches level with the stock: no cost, the
// operator "系统平仓".
bool systemBatch(qint64 commodityId, const QString &name, double number, double surplus, const QString &now)
{
    return insert(
        QStringLiteral("insert into commodityInventoryRecord (admin_name,number,time,commodity_name,"
                       "commodity_id,cost_price,surplus) values ('系统平仓',")
            + plain(number) + QStringLiteral(",") + SqlQuote::text(now) + QLatin1Char(',')
            + SqlQuote::text(name) + QLatin1Char(',') + SqlQuote::integer(commodityId) + QStringLiteral(",0,")
            + plain(surplus) + QLatin1Char(')'),
        QStringLiteral("commodityInventoryRecord"), __LINE__)
        .has_value();
}

QString now()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// Quantities sold and not yet paid, by commodity.
std::optional<QHash<qint64, double>> unpaidSales()
{
    // A commodity with no unpaid sale has no entry here; the callers' value(id) then yields 0, so
    // they need no check of their own.
    return sums(QStringLiteral("select commodity_id, sum(number) from userBuyRecord where is_refund = 0 and "
                               "is_pay = 0 group by commodity_id"));
}

// Links name their batch by inventory_id, so they go together with the batches; left behind, they
// would point at rows that are gone.
void clearBatches()
{
    local(QStringLiteral("delete from commodityInventoryRecord"), __LINE__);
    local(QStringLiteral("delete from commodityProfit"), __LINE__);
}

} // namespace

namespace Migrations {

Outcome resetCommodityInventoryRecord(const Start &)
{
    // Both reads must succeed before clearBatches, because the old batches cannot be read back
    // once deleted.
    const auto goods = rows(QStringLiteral("select id, name, repertory from commodity"));
    const auto unpaid = unpaidSales();
    if (!goods || !unpaid)
        return Outcome::Failed;
    // Taken once, so that the batches booked by one run share the same moment.
    const QString time = now();
    clearBatches();
    for (const QSqlRecord &row : *goods) {
        const qint64 id = row.value(0).toLongLong();
        // Unpaid goods have already left the stock but still count as surplus in the batches. With
        // 7 in stock and 3 unpaid the batch gets 10, and commodityRepertorys would work back from
        // it to 10 - 3 = 7.
        const double n = row.value(2).toDouble() + unpaid->value(id);
        if (n != 0)
            systemBatch(id, row.value(1).toString(), n, n, time);
    }
    return Outcome::Done;
}

Outcome banck_surplus(const Start &start)
{
    // Only on a database whose batch bookkeeping was set up.
    if (start.ini->value(QStringLiteral("SURPLUS"), QStringLiteral("surplus")).toInt() == 0)
        return Outcome::NotRun;
    const auto sold = rows(QStringLiteral("SELECT sum(number) as number,commodity_id,commodity_name from "
                                          "userBuyRecord where is_refund = 0 GROUP BY commodity_id"));
    const auto unpaid = unpaidSales();
    if (!sold || !unpaid)
        return Outcome::Failed;
    const QString time = now();
    clearBatches();
    for (const QSqlRecord &row : *sold) {
        const qint64 id = row.value(1).toLongLong();
        // The new batch's surplus is just the unpaid quantity, which matches a stock of zero: with
        // 2 unpaid, surplus 2 less unpaid 2 gives 0. A commodity without an unrefunded sale does
        // not appear in `sold`, so its stock is not touched.
        const double open = unpaid->value(id);
        local(QStringLiteral("update commodity set repertory = 0 where id = ") + SqlQuote::integer(id),
            __LINE__);
        systemBatch(id, row.value(2).toString(), row.value(0).toDouble() + open, open, time);
    }
    return Outcome::Done;
}

Outcome surplus(const Start &start)
{
    if (start.venueVersion > 110002)
        return Outcome::NotRun;
    const auto goods = rows(QStringLiteral("SELECT repertory as number,id,name from commodity;"));
    const auto paid
        = sums(QStringLiteral("select commodity_id, sum(number) from userBuyRecord where is_pay = 1 "
                              "and is_refund = 0 group by commodity_id"));
    const auto booked = sums(QStringLiteral(
        "select commodity_id, sum(number) from commodityInventoryRecord group by commodity_id"));
    if (!goods || !paid || !booked)
        return Outcome::Failed;
    const QString time = now();
    for (const QSqlRecord &row : *goods) {
        const qint64 id = row.value(1).toLongLong();
        // What must have come in is the stock plus what was paid for; the batches should add up to
        // that. With 5 in stock, 20 paid and 18 booked, a batch of 7 closes the gap; with 30
        // booked it is a batch of -5. Once level, n is 0 and a repeated run books nothing.
        const double n = row.value(0).toDouble() + paid->value(id) - booked->value(id);
        if (n != 0)
            systemBatch(id, row.value(2).toString(), n, 0, time);
    }
    // What is on hand sits in each commodity's newest batch.
    const auto stocked = rows(QStringLiteral(
        "select commodity.id, commodity.repertory, (select max(b.id) from commodityInventoryRecord b where "
        "b.commodity_id = commodity.id) from commodity where commodity.repertory > 0"));
    if (!stocked)
        return Outcome::Failed;
    for (const QSqlRecord &row : *stocked) {
        // max() over no rows is null: this commodity has stock but no batch to hold it. The query
        // runs after the bookings above, so a batch just added counts as the newest.
        if (row.value(2).isNull())
            continue;
        update(QStringLiteral("update commodityInventoryRecord set surplus = ")
                + plain(row.value(1).toDouble()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(row.value(2).toLongLong()),
            __LINE__);
    }
    return Outcome::Done;
}

Outcome repertoryToMirror_6135ae0e(const Start &)
{
    const auto goods = rows(QStringLiteral("select id, repertory from commodity;"));
    if (!goods)
        return Outcome::Failed;
    // The mirror is brought level with the stock here; nothing changes locally.
    for (const QSqlRecord &row : *goods) {
        if (!queueUpdate(QStringLiteral("update commodity set repertory = ") + plain(row.value(1).toDouble())
                + QStringLiteral(" where id = ") + SqlQuote::integer(row.value(0).toLongLong())))
            return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome commodityRepertorys(const Start &)
{
    // Works only on commodities that have a batch; others keep their stock. Surplus 10 with 3
    // unpaid gives a stock of 7, and the result may fall below zero when more is unpaid than the
    // batches hold.
    const auto left = rows(QStringLiteral("SELECT commodity_id,sum(surplus) as number,commodity_name from "
                                          "commodityInventoryRecord GROUP BY commodity_id;"));
    const auto unpaid = unpaidSales();
    if (!left || !unpaid)
        return Outcome::Failed;
    for (const QSqlRecord &row : *left) {
        const qint64 id = row.value(0).toLongLong();
        update(QStringLiteral("update commodity set repertory = ")
                + plain(row.value(1).toDouble() - unpaid->value(id)) + QStringLiteral(" where id = ")
                + SqlQuote::integer(id),
            __LINE__);
    }
    return Outcome::Done;
}

Outcome repetitionPayOrders(const Start &)
{
    // Both queries on commodityProfit group by this same list, so the links credited back to a
    // batch are the ones whose copies are removed.
    const QString sameLink = QStringLiteral("commodity_id,type,inventory_id,order_id,number");
    // Read before anything is deleted: once the copies are gone, no group counts more than one and
    // the batches would get nothing back. A link of 2 written twice took 4 from its batch, so a
    // surplus of 5 becomes 7.
    const auto doubled = rows(QStringLiteral("SELECT inventory_id, number FROM commodityProfit GROUP BY ")
        + sameLink + QStringLiteral(" HAVING COUNT(*) > 1"));
    // A payment is written twice only when it is the same in everything, its moment included:
    // two equal payments of one bill at different moments are both genuine.
    const auto payments = rows(
        QStringLiteral("select id from payRecord where id not in (select min(id) from payRecord group by "
                       "billing_record_id,type,money,status,is_online_pay,pay_type,dateTime) order by id"));
    // The lowest id of each group is the row that stays; the others are its copies.
    const auto links
        = rows(QStringLiteral("select id from commodityProfit where id not in (select min(id) from "
                              "commodityProfit group by ")
            + sameLink + QStringLiteral(") order by id"));
    if (!doubled || !payments || !links)
        return Outcome::Failed;
    for (const QSqlRecord &row : *doubled)
        update(QStringLiteral("update commodityInventoryRecord set surplus = surplus+")
                + plain(row.value(1).toDouble()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(row.value(0).toLongLong()),
            __LINE__);
    // The copies go by id, so the mirror removes exactly the rows removed here.
    const auto removeCopies = [](const QString &table, const QVector<QSqlRecord> &copies) {
        QList<qint64> ids;
        for (const QSqlRecord &row : copies)
            ids << row.value(0).toLongLong();
        // Without copies no delete is issued, so the id list in the statement has at least one
        // entry.
        if (!ids.isEmpty())
            remove(QStringLiteral("delete from ") + table + QStringLiteral(" where id in (")
                    + SqlQuote::integers(ids) + QLatin1Char(')'),
                __LINE__);
    };
    removeCopies(QStringLiteral("payRecord"), *payments);
    removeCopies(QStringLiteral("commodityProfit"), *links);
    return Outcome::Done;
}

} // namespace Migrations
