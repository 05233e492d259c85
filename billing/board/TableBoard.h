#pragma once

#include <QJsonObject>
#include <QSqlRecord>
#include <QVector>

#include <functional>

class QObject;

// The boards of all tables: the full board (every table with its open session) and the compact
// board of the trade screen (per table the few flags, totals and countdowns of its card). Both
// take {"type", "status", "serial"} and end with the counters of pending orders.
namespace TableBoard {

QJsonObject select(const QJsonObject &value);
// The full board as the terminals are given it (customers' terminals among them): built without
// secrets and screens' bound ids (RemoteSecrets::customerMustNotSee), no key walked out after.
QJsonObject forCustomers(const QJsonObject &value);
QJsonObject selectTidy(const QJsonObject &value);
// The compact board read on a worker's read-only connection (one snapshot of the file, as the
// terminals' board is) and handed to `done` on the calling thread once read, unless `context` is
// gone by then. False, with nothing started, where the file cannot be shared: the caller reads it
// in place.
bool selectTidyApart(
    const QJsonObject &value, const QObject *context, const std::function<void(QJsonObject)> &done);

// The full board a run of tables at a time (the board push spreads it over several turns of the
// event loop): the tables of a request, the table objects of a run of them (TableDetail) appended
// to "data" in order, and the reply around "data" with the counters. select() is the same reply
// built whole.
QVector<QSqlRecord> boardTables(const QJsonObject &value);
void appendTableObjects(const QVector<QSqlRecord> &tables, QJsonObject &data);
QJsonObject boardReply(const QJsonObject &data);

// The table statement of a request: filtered by use state or type, ordered by weight or number.
QString tableStatement(const QJsonObject &value);

} // namespace TableBoard
