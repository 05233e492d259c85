#pragma once

#include <QJsonObject>

// The smart screens bound to tables: `poolTable.equipmentId` holds the id of the screen that
// stands at the table, empty when there is none.
//
// The writers run inside the caller's transaction scope; an answer other than status 200 means
// the caller must roll back.
namespace Equipment {

// "type" 0 unbinds table "poolTableId"; any other "type" binds screen "equipmentId" to it.
// Both keys are required, and a bind needs a screen id.
QJsonObject bind(const QJsonObject &request);
// Releases table "id" from its screen; refused while the table is in use.
QJsonObject cancelBinding(const QJsonObject &request);
// The tables bound to screen "equipmentId".
QJsonObject check(const QJsonObject &request);
// A page of the tables that have a screen, by table number descending, with "total"; the keys
// other than "page" filter on columns.
QJsonObject list(QJsonObject request);

} // namespace Equipment
