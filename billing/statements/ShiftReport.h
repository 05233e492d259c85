#pragma once

#include <QJsonObject>

// The figures and detail lines of one cashier shift, computed from the records that carry its
// shift number (`job_id`, `income.job`): 0 for the open shift, the `jobLogging` id for one
// handed over. Money figures are two-decimal texts, counts numbers. Reads only.
namespace ShiftReport {

// The open shift: figures, coupon lines and classes, detail lines and the shift's span.
QJsonObject open();

// A handed-over shift: the stored `jobLogging` row with the figures recomputed from the records
// stamped with its id. Empty when no row has that id.
QJsonObject handedOver(qint64 id);

// The goods, stock, transfer, refund and sales lists of a shift, added to `report`.
void addDetailLines(QJsonObject &report, qint64 job);

// The placeholder of a shift before the first handover: a `jobLogging` row of empty texts
// and zeros.
QJsonObject placeholderRow();

} // namespace ShiftReport
