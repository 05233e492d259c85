#pragma once

#include <QJsonObject>

// Transfers of stock between areas. Units leave the source area's batches oldest first; every
// batch drawn on gets an outgoing row in the source area and an incoming batch of the same size
// and exact unit cost in the target area, both naming the transfer (`record_id`). A transfer
// keeps one `commodityAllot` record per commodity; the commodity's `repertory` does not change.
//
// Both run inside the caller's transaction scope; an answer other than status 200 means the
// caller must roll back.
namespace StockTransfer {

// "commodity": items keyed "0", "1", … each with "id", "name", "befor" (source area), "after"
// (target area) and "number" (at least 1); "remark" goes into every row written. Items of one
// commodity and source area are checked together against the area's available count (its
// batches less the units sold to open bills there, which stay reserved for them). A request
// with "status" other than 0 (a replay of the record "id") is refused and moves nothing: a
// transfer goes back only through revoke().
QJsonObject move(const QJsonObject &value);

// The transfer records, newest first, a page of them ("page") with "total" counted before
// paging: "sqlStartTime" and "sqlEndTime" (days, both needed) limit `time`, a non-empty "name"
// matches part of the commodity's name, any other key is an equality filter on a column of the
// record (one naming no column gives an empty list). Every row gains the names of its areas,
// "beforArea" and "afterArea". Only reads.
QJsonObject list(QJsonObject value);

// {"id": transfer id}: moves the record's units back from its target to its source area (new
// batches at the cost of those they are taken from) and marks the record revoked. Refused, as a
// transfer is, when open bills of the target area hold the units.
QJsonObject revoke(const QJsonObject &value);

} // namespace StockTransfer
