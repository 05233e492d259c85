#pragma once

#include <QJsonObject>

// The boards of all tables: the full board (every table with its open session) and the compact
// board of the trade screen (per table the few flags, totals and countdowns of its card). Both
// take {"type", "status", "serial"} and end with the counters of pending orders.
namespace TableBoard {

QJsonObject select(const QJsonObject &value);
QJsonObject selectTidy(const QJsonObject &value);

// The table statement of a request: filtered by use state or type, ordered by weight or number.
QString tableStatement(const QJsonObject &value);

} // namespace TableBoard
