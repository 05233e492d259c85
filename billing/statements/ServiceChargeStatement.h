#pragma once

#include <QJsonObject>

// Service charges and temporary lights of a report period. Only read. A period that does not
// resolve or a failed read: status 400.
namespace ServiceChargeStatement {

// The sessions paid in the period with a service charge, with every session merged or moved with
// them, latest paid first, a page at a time; each with its table's alias and the order its bill
// was paid under. "total" sessions and "price" their service charges; "name" keeps the sessions
// that operator ended.
QJsonObject charges(const QJsonObject &request);

// The temporary lights that ended in the period, newest first, a page at a time ("size" before
// "limit"), and "desc" the lit seconds per table, largest first; each with the table's number and
// alias.
QJsonObject temporaryLights(const QJsonObject &request);

} // namespace ServiceChargeStatement
