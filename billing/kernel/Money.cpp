#include "billing/kernel/Money.h"

#include <QLocale>

#include <cmath>

namespace {

double tolerance(Money::Precision precision)
{
    switch (precision) {
    case Money::Precision::Cents:
        return 0.005;
    case Money::Precision::TenthOfCent:
        return 0.001;
    case Money::Precision::Intermediate:
        break;
    }
    return 0.0001;
}

// Adds one to a string of decimal digits: "0999" → "1000", "99" → "100".
QString incremented(QString digits)
{
    int i = digits.size() - 1;
    while (i >= 0 && digits.at(i) == QLatin1Char('9'))
        digits[i--] = QLatin1Char('0');
    if (i < 0)
        digits.prepend(QLatin1Char('1'));
    else
        digits[i] = QChar(digits.at(i).unicode() + 1);
    return digits;
}

} // namespace

bool Money::isValid(double amount)
{
    return std::isfinite(amount);
}

QString Money::fixed(double amount, int decimals, bool *ok)
{
    if (ok)
        *ok = isValid(amount);
    if (!isValid(amount))
        return QString();
    // Cents of an amount not within a hundredth of a cent of a half cent (nearly every amount):
    // the nearest whole number to amount × 100 is the rounding of the exact amount (below 1e9 the
    // product is off by far less than the margin), written by hand as the general writer would.
    if (decimals == kCents && std::fabs(amount) < 1e9) {
        const double scaled = amount * 100;
        const double whole = std::round(scaled);
        if (std::fabs(scaled - whole) < 0.49) {
            qint64 cents = static_cast<qint64>(whole);
            const bool negative = cents < 0; // a sign on zero is left out, as below
            if (negative)
                cents = -cents;
            char digits[24];
            int at = sizeof digits;
            digits[--at] = char('0' + cents % 10);
            digits[--at] = char('0' + cents / 10 % 10);
            digits[--at] = '.';
            qint64 units = cents / 100;
            do {
                digits[--at] = char('0' + units % 10);
                units /= 10;
            } while (units > 0);
            if (negative)
                digits[--at] = '-';
            return QString::fromLatin1(digits + at, int(sizeof digits) - at);
        }
    }
    QString text = QString::number(amount, 'f', decimals);
    // -0.001 is written "-0.00"; a sign on zero is noise in SQL text, replies and receipts.
    if (text.startsWith(QLatin1Char('-'))) {
        bool allZero = true;
        for (int i = 1; i < text.size() && allZero; ++i)
            allZero = text.at(i) == QLatin1Char('0') || text.at(i) == QLatin1Char('.');
        if (allZero)
            text.remove(0, 1);
    }
    return text;
}

double Money::roundBinary(double amount, int decimals)
{
    if (!isValid(amount))
        return amount;
    // Zero, most of a bill's figures, is its own rounding: a year's bills would spend a text
    // conversion on each.
    if (amount == 0.0 && !std::signbit(amount))
        return amount;
    // Whole cents once scaled (most sums of prices): that many cents is what the text gives, far
    // below the size where a step of the scaled amount could reach half a cent.
    if (decimals == kCents) {
        const double scaled = amount * 100;
        if (scaled != 0 && std::fabs(scaled) < 1e12 && scaled == std::trunc(scaled))
            return scaled / 100;
    }
    return QString::number(amount, 'f', decimals).toDouble();
}

double Money::roundScaled(double amount, int decimals)
{
    if (!isValid(amount))
        return amount;
    const double scale = std::pow(10.0, decimals);
    return std::round(amount * scale) / scale;
}

double Money::roundDecimal(double amount, int decimals)
{
    if (!isValid(amount))
        return amount;
    // The shortest text that reads back as the amount, "d.ddde±x": the decimal the page sees.
    const QString text = QString::number(std::fabs(amount), 'e', QLocale::FloatingPointShortest);
    const int e = text.indexOf(QLatin1Char('e'));
    const QString digits = text.left(e).remove(QLatin1Char('.'));
    const int exponent = text.mid(e + 1).toInt();
    // The amount is 0.digits × 10^(exponent + 1); keep the digits down to the wanted decimal.
    const int keep = exponent + 1 + decimals;
    if (keep >= digits.size())
        return amount;
    if (keep < 0)
        return std::copysign(0.0, amount);
    QString kept = digits.left(keep);
    if (kept.isEmpty())
        kept = QStringLiteral("0");
    if (digits.at(keep) >= QLatin1Char('5'))
        kept = incremented(kept);
    const QString rounded = (amount < 0 ? QStringLiteral("-") : QString()) + kept + QStringLiteral("e-")
        + QString::number(decimals);
    return rounded.toDouble();
}

double Money::cents(double amount, Rounding mode)
{
    switch (mode) {
    case Rounding::Scaled:
        return roundScaled(amount, kCents);
    case Rounding::Decimal:
        return roundDecimal(amount, kCents);
    case Rounding::Up:
        return isValid(amount) ? std::ceil(amount * 100) / 100 : amount;
    case Rounding::Binary:
        break;
    }
    return roundBinary(amount, kCents);
}

qint64 Money::wholeCents(double amount, Rounding mode)
{
    if (!isValid(amount))
        return 0;
    return std::llround(cents(amount, mode) * 100);
}

Money::RoundingMode Money::roundingModeFromSetting(int roundNumbers)
{
    switch (roundNumbers) {
    case 1:
        return RoundingMode::Ceiling;
    case 2:
        return RoundingMode::Floor;
    case 3:
        return RoundingMode::HalfAwayFromZero;
    default:
        return RoundingMode::None;
    }
}

double Money::roundWhole(double amount, RoundingMode mode)
{
    if (!isValid(amount))
        return amount;
    switch (mode) {
    case RoundingMode::Ceiling:
        return std::ceil(amount);
    case RoundingMode::Floor:
        return std::floor(amount);
    case RoundingMode::HalfAwayFromZero:
        return std::round(amount);
    case RoundingMode::None:
        break;
    }
    return amount;
}

bool Money::isZero(double amount, Precision precision)
{
    return std::fabs(amount) < tolerance(precision);
}

bool Money::equal(double a, double b, Precision precision)
{
    return std::fabs(a - b) < tolerance(precision);
}

bool Money::exceeds(double a, double b, Precision precision)
{
    return a - b >= tolerance(precision);
}

bool Money::isPositive(double amount, Precision precision)
{
    return amount > tolerance(precision);
}

bool Money::isNegative(double amount, Precision precision)
{
    return amount < -tolerance(precision);
}

QString Money::shortText(double amount)
{
    if (amount == 0)
        return QStringLiteral("0"); // never "-0"
    return QString::number(amount, 'g', 6);
}

QString Money::centsText(double amount)
{
    QString text = fixed(amount, kCents);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

bool Money::hasAtMostTwoDecimals(double amount)
{
    if (!isValid(amount))
        return false;
    const double scaled = amount * 100;
    return std::isfinite(scaled) && std::fabs(scaled - std::round(scaled)) < 1e-6;
}
