#pragma once

#include <QJsonValue>
#include <QString>

// Fields as the page, remote terminals and the cloud send them, where one field may come as a
// number or as text. Refusals are told to the caller (false), who picks its own default.
namespace JsonRead {

// Whole numbers: a JSON integer, a number without a fraction, or a text of decimal digits
// ("12", "-3"). JSON integers are read exactly, so 64-bit ids keep every digit.
bool integer(const QJsonValue &value, qint64 *out);
bool integer(const QString &text, qint64 *out);
// The integer, or fallback when the value is none.
qint64 integerOr(const QJsonValue &value, qint64 fallback);
// Only a number Qt holds as an integer (any whole number within 64 bits), exactly; a number
// with a fraction and a text are refused.
bool sentAsInteger(const QJsonValue &value, qint64 *out);
// The same, or fallback for anything else (a text, a fraction, nothing).
qint64 sentAsIntegerOr(const QJsonValue &value, qint64 fallback);

// A string as it is, a number in its shortest decimal form ("12", "12.5"); fallback otherwise.
QString textOr(const QJsonValue &value, const QString &fallback = QString());

// A request's own number, by which a repeat of it is known: none (no value, null or "") or short
// printable text (letters, digits and "_.:-", at most 64; a number as its shortest decimal text).
// Anything else is refused.
bool requestKey(const QJsonValue &value, QString *out);

// Money: a JSON number or a numeric text ("12345.67"), not clamped. NaN, infinities and
// texts that are no number are refused.
bool money(const QJsonValue &value, double *out);
bool money(const QString &text, double *out);
double moneyOr(const QJsonValue &value, double fallback);
double moneyOr(const QString &text, double fallback);

// The bounds of an amount a request brings into a money column.
struct Amount
{
    // The cloud's money columns keep ten digits with two decimals.
    static constexpr double kColumnMax = 99999999.99;

    double max = kColumnMax;
    int decimals = 2; // refused beyond, never rounded
    bool zero = true; // 0 is an amount
    bool negative = false; // a sign is the operation's to set, not the caller's
};

// One money field of a request: a number (or numeric text) that is finite, within the bounds
// and has no more decimals than they allow. Anything else is refused, never clamped or rounded.
bool amount(const QJsonValue &value, const Amount &bounds, double *out);
inline bool amount(const QJsonValue &value, double *out)
{
    return amount(value, Amount(), out);
}

} // namespace JsonRead
