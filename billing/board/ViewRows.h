#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Small readers shared by the table views.
namespace ViewRows {

// A value of a row read as the views read it: a missing value gives 0 or the empty text.
qint64 integer(const QJsonObject &row, const char *key);
double number(const QJsonObject &row, const char *key);
QString text(const QJsonObject &row, const char *key);

// Seconds of a wall-clock time ("yyyy-MM-dd hh:mm:ss"); differences of two such values are the
// seconds between them whatever the time zone. An unreadable text gives 0.
qint64 seconds(const QString &dateTime);
qint64 seconds(const QDateTime &local);

// User rows without the payment password: "has_pay_password" 1 or 0 instead.
QJsonObject withoutPassword(QJsonObject rows);

} // namespace ViewRows
