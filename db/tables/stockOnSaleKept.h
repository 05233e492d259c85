#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>

// The units on sale by commodity as a closed period ended, kept once read (table stockOnSaleKept):
// a past period's stock is today's count less every movement since, which over a long history is
// the business screen's longest read, and what a closed period held does not change.
namespace tables::stockOnSaleKept {

using Units = QMap<qint64, double>;

// Whether the period ending at `end` is over long enough, at `now`, for nothing dated in it to be
// written any more: an hour past its end.
bool closed(const QString &end, const QDateTime &now);

// The stock on sale as the period ended at `end` had been kept: its units at the catalogue's
// prices now (a commodity gone from the catalogue at nothing). Nothing when that end is not kept
// or the read failed.
std::optional<double> value(const QString &end);

// Keeps `units` for `end`, as one statement: whole or not at all. A failed write keeps nothing
// and is no fault of the read that asked (the next read counts again). On another thread than the
// program's own connection's, the write is handed to that thread.
void keep(const QString &end, const Units &units);

} // namespace tables::stockOnSaleKept
