/*
 * Reads single values out of JSON rows whose numbers may come as JSON numbers or as text, and
 * turns wall-clock times into second counts; each function works on its arguments alone.
 */
#include "billing/board/ViewRows.h"

#include "services/TimeText.h"

qint64 ViewRows::integer(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    // Text is parsed as an integer, so a long id sent as text keeps all its digits; a number goes
    // through double, and a fraction is cut off.
    return v.isString() ? v.toString().toLongLong() : static_cast<qint64>(v.toDouble());
}

double ViewRows::number(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

QString ViewRows::text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

qint64 ViewRows::seconds(const QString &dateTime)
{
    const QDateTime t = TimeText::parse(dateTime);
    return t.isValid() ? seconds(t) : 0;
}

qint64 ViewRows::seconds(const QDateTime &local)
{
    // The local clock reading is labelled UTC, where no hour is skipped or repeated: 23:30 to
    // 00:30 is always 3600.
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

QJsonObject ViewRows::withoutPassword(QJsonObject rows)
{
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        if (row.contains(QLatin1String("pay_pwd"))) {
            row.insert(QStringLiteral("has_pay_password"), row.value(QLatin1String("pay_pwd")).toString().isEmpty() ? 0 : 1);
            row.remove(QStringLiteral("pay_pwd"));
        }
        it.value() = row;
    }
    return rows;
}
