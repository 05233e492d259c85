#pragma once

#include <QJsonObject>
#include <QString>

// A request's own number, read through JsonRead::requestKey (services/JsonRead.cpp).
namespace JsonRead {

// A terminal's own order number ("order_id" sent as text; a number counts as none) read as such a
// key; and a request's own number: that order number, else the page's "request_key". False for a
// number that is no key (too long, a newline, not printable).
bool orderNumber(const QJsonObject &data, QString *out);
bool requestNumber(const QJsonObject &data, QString *out);

} // namespace JsonRead
