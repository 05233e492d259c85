#include "db/JsonNumber.h"

#include <QVariant>

#include <cmath>

bool JsonNumber::toInteger(const QString &text, qint64 *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t != text)
        return false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-')))
            return false;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok)
        *out = v;
    return ok;
}

bool JsonNumber::toInteger(const QJsonValue &value, qint64 *out)
{
    if (value.isString())
        return toInteger(value.toString(), out);
    if (!value.isDouble())
        return false;
    const QVariant v = value.toVariant();
    if (v.type() == QVariant::LongLong || v.type() == QVariant::Int) {
        *out = v.toLongLong();
        return true;
    }
    const double d = value.toDouble();
    // Beyond 2^53 a double no longer holds every integer: such a number is not an exact id.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0) {
        *out = static_cast<qint64>(d);
        return true;
    }
    return false;
}

qint64 JsonNumber::integerOr(const QJsonValue &value, qint64 fallback)
{
    qint64 v = 0;
    return toInteger(value, &v) ? v : fallback;
}
