#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QtGlobal>

#include <optional>

// The stock counts of a commodity: the batches (`commodityInventoryRecord`, units still in stock
// in `surplus`) and the purchase lines sold to open bills that no batch has given up yet
// (`userBuyRecord` with `is_pay` 0 and `is_refund` 0, none of the open lines that hold no units:
// tables::userBuyRecord::releaseCopy). Every count is 0 over no rows and may be negative.
//
// One count serves the counter, the tables and the staff's stock operations: a customer's
// terminal's own unpaid goods order is not in it (it takes its units when it is paid); what such
// orders hold against the other terminals is counted apart (CustomerTables::unitsHeldFromCaller).
namespace tables::commodityInventoryRecord {

struct StockCounts
{
    qint64 surplusArea = 0; // units left in the batches of the area
    qint64 surplusAll = 0; // the same over every area
    qint64 unpaidArea = 0; // unpaid quantity of the area
    qint64 unpaidAll = 0; // the same over every area

    // Available count of the area, and over every area (the commodity's `repertory`).
    qint64 available() const { return surplusArea - unpaidArea; }
    qint64 totalAvailable() const { return surplusAll - unpaidAll; }
};

// The counts of commodity `commodityId` in area `areaId`. Nothing when a read failed (an error
// row names `function` and `line`).
std::optional<StockCounts> counts(qint64 commodityId, qint64 areaId, const char *function, int line);

// The first commodity among the open lines of the unpaid order `orderId` whose area cannot give
// them their units without taking some that other open lines hold: its name in `*shortName`,
// false. True when the stock covers every line (the units the order's own lines hold count as
// its). False with `*shortName` empty when a read failed.
bool coversOrder(qint64 orderId, QString *shortName, const char *function, int line);

// The units left and the unpaid quantity of several commodities at once, per commodity and area
// (the key), for every area where either is recorded. Nothing when a read failed.
struct AreaStock
{
    qint64 surplus = 0;
    qint64 unpaid = 0;
    qint64 available() const { return surplus - unpaid; }
};
using AreaKey = QPair<qint64, qint64>; // commodity, area
std::optional<QHash<AreaKey, AreaStock>> countsByArea(
    const QList<qint64> &commodityIds, const char *function, int line);

// Units left in every batch of an area, over all commodities; nothing when the read failed.
std::optional<qint64> areaSurplus(qint64 areaId, const char *function, int line);

} // namespace tables::commodityInventoryRecord
