/*
 * Counts stock by setting the units left in batches against the units that unpaid purchase lines
 * hold. Each figure comes from two reads, one of commodityInventoryRecord and one of
 * userBuyRecord, and a failure of either discards the whole answer, so a surplus is never returned
 * without its unpaid part. coversOrder() builds on counts() to test an order, while countsByArea()
 * does the same sums for many commodities in two grouped reads.
 */
#include "db/tables/commodityInventoryRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/tables/userBuyRecord.h"
#include "services/IdList.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace {

// One row of sums (the area's first, then all areas'); nothing when the read failed.
std::optional<QPair<qint64, qint64>> sums(
    const QString &sql, qint64 commodityId, qint64 areaId, const char *function, int line)
{
    // The statement must have the area's placeholder before the commodity's, since values are
    // bound by position; a condition added to it must bring no placeholder of its own.
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(areaId);
    q.addBindValue(commodityId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QString::fromLatin1(function), line);
        return std::nullopt;
    }
    if (!q.next())
        return qMakePair(qint64(0), qint64(0));
    return qMakePair(q.value(0).toLongLong(), q.value(1).toLongLong());
}

} // namespace

// The case expression gives null for other areas, which sum() skips, so one pass yields both the
// area's figure and the total. With 10 units left in this area, 5 in another and 3 unpaid here,
// available() is 7 and totalAvailable() is 12.
std::optional<tables::commodityInventoryRecord::StockCounts> tables::commodityInventoryRecord::counts(
    qint64 commodityId, qint64 areaId, const char *function, int line)
{
    const auto surplus = sums(QStringLiteral("select coalesce(sum(case when area_id = ? then surplus end),0),"
                                             "coalesce(sum(surplus),0) from commodityInventoryRecord "
                                             "where commodity_id = ?"),
        commodityId, areaId, function, line);
    if (!surplus)
        return std::nullopt;
    const auto unpaid = sums(QStringLiteral("select coalesce(sum(case when area_id = ? then number end),0),"
                                            "coalesce(sum(number),0) from userBuyRecord where is_pay = 0 and "
                                            "is_refund = 0 and commodity_id = ? and ")
            + tables::userBuyRecord::holdsUnits(),
        commodityId, areaId, function, line);
    if (!unpaid)
        return std::nullopt;
    StockCounts c;
    c.surplusArea = surplus->first;
    c.surplusAll = surplus->second;
    c.unpaidArea = unpaid->first;
    c.unpaidAll = unpaid->second;
    return c;
}

// Lines are grouped by commodity and area before the test, so two lines of one commodity are
// judged by their joint quantity. An order without open lines is covered.
bool tables::commodityInventoryRecord::coversOrder(
    qint64 orderId, QString *shortName, const char *function, int line)
{
    // Cleared first, so that a failed read leaves it empty and the caller can tell failure from a
    // shortage.
    shortName->clear();
    struct Need
    {
        qint64 commodityId = 0;
        qint64 areaId = 0;
        QString name;
        qint64 units = 0; // asked by the order's open lines
        qint64 held = 0; // of them, those its lines already hold
    };
    QList<Need> needs;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select commodity_id,area_id,max(commodity_name),sum(number),sum(case when ")
        + tables::userBuyRecord::holdsUnits() + QStringLiteral(" then number else 0 end) from userBuyRecord "
                                                               "where order_id = ? and is_pay = 0 and "
                                                               "is_refund = 0 and billing_record_id = 0 "
                                                               "group by commodity_id,area_id"));
    q.addBindValue(orderId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QString::fromLatin1(function), line);
        return false;
    }
    while (q.next())
        needs.append({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
            q.value(3).toLongLong(), q.value(4).toLongLong() });
    for (const Need &need : qAsConst(needs)) {
        const auto stock = counts(need.commodityId, need.areaId, function, line);
        if (!stock)
            return false;
        // What the area has beside every other open line, against what the order still takes.
        if (stock->available() < need.units - need.held) {
            *shortName = need.name.isEmpty() ? QString::number(need.commodityId) : need.name;
            return false;
        }
    }
    return true;
}

std::optional<qint64> tables::commodityInventoryRecord::areaSurplus(
    qint64 areaId, const char *function, int line)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(
        QStringLiteral("select coalesce(sum(surplus),0) from commodityInventoryRecord where area_id = ?"));
    q.addBindValue(areaId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QString::fromLatin1(function), line);
        return std::nullopt;
    }
    // An area without batches gives 0, so nothing is returned only when the read fails.
    return q.next() ? q.value(0).toLongLong() : 0;
}

std::optional<QHash<tables::commodityInventoryRecord::AreaKey, tables::commodityInventoryRecord::AreaStock>>
tables::commodityInventoryRecord::countsByArea(
    const QList<qint64> &commodityIds, const char *function, int line)
{
    QHash<AreaKey, AreaStock> out;
    // No commodities is a valid question with an empty answer, not a failure.
    if (commodityIds.isEmpty())
        return out;
    const QString in = QStringLiteral(" in (") + IdList::join(commodityIds) + QStringLiteral(")");
    const QString surplus = QStringLiteral("select commodity_id, area_id, coalesce(sum(surplus),0) from "
                                           "commodityInventoryRecord where commodity_id")
        + in + QStringLiteral(" group by commodity_id, area_id");
    const QString unpaid
        = QStringLiteral("select commodity_id, area_id, coalesce(sum(number),0) from userBuyRecord "
                         "where is_pay = 0 and is_refund = 0 and ")
        + tables::userBuyRecord::holdsUnits() + QStringLiteral(" and commodity_id") + in
        + QStringLiteral(" group by commodity_id, area_id");
    // Pass 0 fills the surplus and pass 1 the unpaid quantity of the same hash.
    for (int pass = 0; pass < 2; ++pass) {
        const QString &sql = pass == 0 ? surplus : unpaid;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(sql)) {
            Database::recordError(sql, QString::fromLatin1(function), line);
            return std::nullopt;
        }
        while (q.next()) {
            // The lookup creates a zeroed entry when the key is new, so an area found by only one
            // pass keeps 0 for the other figure. An area with 4 unpaid units and no batch
            // therefore shows -4 available.
            AreaStock &s = out[qMakePair(q.value(0).toLongLong(), q.value(1).toLongLong())];
            (pass == 0 ? s.surplus : s.unpaid) = q.value(2).toLongLong();
        }
    }
    return out;
}
