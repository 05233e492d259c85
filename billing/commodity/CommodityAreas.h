#pragma once

#include <QJsonObject>
#include <QString>

// The commodity areas (stock places) and the table types each one serves: `pool_type` of an
// area holds the ids of the table types whose tables it sells to, joined by ",".
//
// The writer runs inside the caller's transaction scope; an answer other than status 200 means
// the caller must roll back.
namespace CommodityAreas {

// The live areas in ascending id under "data": all of them for an empty `ids`, else those of
// the comma list (parts that are no whole number match nothing).
QJsonObject list(const QString &ids);

// Adds an area: "name" (required), "pool_type" (table type ids joined by ","), "is_alone" (the
// counter-sale flag, 1 when absent).
QJsonObject add(const QJsonObject &value);

// Stores a whole area row with its new "pool_type". Refused while a table type it takes out of
// the area still has unsettled purchases from the area on its tables.
QJsonObject update(const QJsonObject &area);

// Marks an area deleted; never the default area 0, nor one whose batches still hold stock.
QJsonObject remove(qint64 id);

// Re-reads the area names and stand-alone flags of the program-wide maps. The writers above
// have it run once their transaction has committed.
void refreshMaps();

} // namespace CommodityAreas
