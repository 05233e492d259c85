#pragma once

#include <QJsonObject>

// The commodity types (categories) in the order of their weight `sort`, each with the commission
// rate staff earn on its sales: a `divide_config` row of item type 1 keyed by the type's id.
//
// The writers run inside the caller's transaction scope; an answer other than status 200 means
// the caller must roll back.
namespace CommodityTypes {

// The live types with "count" (commodities on sale or off sale; with a non-zero "area_id" only
// those with stock left in that area) and "rate", and "commodityCount" the sum of the counts.
QJsonObject list(const QJsonObject &value);

// Adds a type ("name" required, "sort" the weight) and its commission row ("rate").
QJsonObject add(const QJsonObject &value);

// Changes a type ("id"): its columns by name, the commission row by "rate" and "name". A
// weight another type has (deleted ones too) is refused.
QJsonObject update(const QJsonObject &value);

// Marks a type deleted and drops its commission row; refused while a commodity on sale uses it.
QJsonObject remove(const QJsonObject &value);

} // namespace CommodityTypes
