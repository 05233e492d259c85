#pragma once

#include <QJsonObject>

// The timed end of a table session: a countdown after which the billing engine carries out the
// preset action (way_type). Columns of billingRecord: way (-1 while armed), way_second (seconds
// left from timer), timer, way_type, total_way_second.
namespace TimedEnd {

// Arms a countdown on the record of "billing_id": "type" 0 for "way_second" from now (added to
// what is left of an earlier countdown), non-zero for a length of play of the whole bill. Runs
// inside the caller's transaction; {"status", "message"}.
QJsonObject arm(const QJsonObject &value);

} // namespace TimedEnd
