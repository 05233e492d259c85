#pragma once

#include <QJsonObject>
#include <QString>

// A request's own number, read through JsonRead::requestKey (services/JsonRead.cpp).
namespace JsonRead {

// A terminal's own order number ("order_id", as text or as a whole number: 12 and "12" are one
// key; absent, null, "", 0 and "0" name none, and the operation makes its own) read as such a
// key; and a request's own number: that order number, else the page's "request_key". False for
// a number that is no key (too long, a newline, not printable, a number with a fraction or
// beyond what a double holds exactly, true, false, an array or an object).
bool orderNumber(const QJsonObject &data, QString *out);
bool requestNumber(const QJsonObject &data, QString *out);

// What an operation keyed on that number answers when the number is refused.
inline QString numberRefusal()
{
    return QStringLiteral("订单号无效，请检查后重试");
}

} // namespace JsonRead
