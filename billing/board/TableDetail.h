#pragma once

#include "billing/board/SessionEntries.h"

#include <QJsonObject>
#include <QSqlRecord>
#include <QVector>

// The table objects of the table detail and of the board: a table's settings and state and,
// in use, its open session or its temporary lights.
namespace TableDetail {

// The detail of one table: {"status", "message", "data", "com_type"}.
QJsonObject show(int id);

// The table objects of poolTable rows, keyed "0", "1", … in row order. Everything a table needs
// is read in sets over all rows.
QJsonObject tableObjects(const QVector<QSqlRecord> &tables, SessionEntries::View view);

} // namespace TableDetail
