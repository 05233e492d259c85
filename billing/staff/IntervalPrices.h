#pragma once

#include <QJsonObject>
#include <QString>

// The price bands of table types by hour of the day (table `costTimeInterval`).
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back.
namespace IntervalPrices {

// The bands of one table type (0: of every type) with the type's name, every value as text.
QJsonObject list(qint64 poolTableTypeId);
QJsonObject add(qint64 poolTableTypeId, qint64 startTime, qint64 endTime, double price, const QString &name);
// Rows keyed "0", "1", …: a row with an "id" (a number or its text, as the list gives it) changes
// that band, which must exist; a row without one adds a band.
QJsonObject update(const QJsonObject &rows);

} // namespace IntervalPrices
