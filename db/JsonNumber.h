#pragma once

#include <QJsonValue>
#include <QString>

// Whole numbers as the page and remote terminals send them: a JSON integer, a number without
// a fraction, or a text of decimal digits ("12", "-3"). JSON integers are read exactly, so
// 64-bit ids keep every digit.
namespace JsonNumber {

bool toInteger(const QJsonValue &value, qint64 *out);
bool toInteger(const QString &text, qint64 *out);
// The integer, or fallback when the value is none.
qint64 integerOr(const QJsonValue &value, qint64 fallback);

} // namespace JsonNumber
