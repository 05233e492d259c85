#pragma once

#include <QJsonObject>
#include <QString>

// The units commodities are counted in, and the program-wide map of their names
// (g_jsonCommodityUnit), reloaded once a change has committed.
//
// The writers run inside the caller's transaction scope; an answer other than status 200 means
// the caller must roll back.
namespace CommodityUnits {

// Every unit under "data", keyed "0", "1", … with "id" as text and "name"; refused when none.
QJsonObject list();

QJsonObject add(const QString &name);
// Renames a unit; an empty name is written too.
QJsonObject update(qint64 id, const QString &name);
// Deletes the unit "id"; refused while any commodity names it, whatever its sale state.
QJsonObject remove(const QJsonObject &value);

} // namespace CommodityUnits
