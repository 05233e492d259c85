#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>

// Specifications a commodity offers at sale time (size, taste …) and their attributes, one of
// them the default. A commodity names them in two texts of its row: `specification_id` as
// "(3),(5)" and `default_attr_id` as "(3):(12),(5):(20)". Rows are flagged, never removed: a
// deleted row has is_del 1, a row whose name changed is_update 1, and a new row with a new id takes
// its place; the commodities' texts follow the new ids.
//
// The writers run inside the caller's transaction scope; an answer other than status 200 means
// the caller must roll back, so a change is stored whole or not at all.
namespace CommoditySpecifications {

// One page of the live specifications (newest first), each with its live attributes in their
// order under "data", and split into "defaults" and "choosable".
QJsonObject list(const QJsonObject &value);
// A new enabled specification with the attributes of "data"; "id" of the reply is the new id as
// text. Refused when a live specification has the name.
QJsonObject add(const QJsonObject &value);
// Under the same name the row and its attributes change in place (an attribute with a new name
// is replaced by a new row). A new name replaces the row and its attributes by new rows and
// rewrites the commodities' texts; refused, with nothing changed, when a live row already has
// that name.
QJsonObject update(const QJsonObject &value);
// Flags the row and its attributes deleted; refused while a commodity lists it.
QJsonObject remove(const QJsonObject &value);

// The live attributes of these specifications in their order, per specification, each set keyed
// "0", "1", ….
QHash<qint64, QJsonObject> liveAttributes(const QList<qint64> &specificationIds);

} // namespace CommoditySpecifications
