/*
 * Turns SQL result rows into JSON objects and reads or reworks such objects afterwards. row()
 * converts each field through columnValue(), and grouped() collects rows per key with append(),
 * whose numbered keys change() later walks. LeaveOut sets a thread-local filter that row() asks
 * for each column, so it must live while the rows are read.
 */
#include "db/RowSet.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "services/TimeText.h"

#include <QLocale>
#include <QSqlField>

#include <utility>

namespace {

// The type comes from the record's field, not from the value, so a NULL gives 0 in an integer
// column and empty text in a text column.
QJsonValue columnValue(const QVariant &value, QVariant::Type type, RowSet::Ints ints, RowSet::Reals reals)
{
    switch (type) {
    case QVariant::Int:
    case QVariant::LongLong:
        // Read whole: a 64-bit read keeps ids past 2^31 instead of turning them into 0.
        return ints == RowSet::Ints::ViaDouble ? QJsonValue(value.toDouble())
                                               : QJsonValue(static_cast<double>(value.toLongLong()));
    case QVariant::String:
        return value.toString();
    case QVariant::Double:
        if (reals == RowSet::Reals::ShortestText)
            // Shortest text that reads back as the same double: 12.5, 12.3456, 1234567.5.
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return Money::cents(value.toDouble(), Money::Rounding::Binary);
    default:
        return value.toString();
    }
}

// Per thread, so a filter set for reads on one thread leaves the others alone.
thread_local RowSet::LeaveOut::Hidden t_hidden = nullptr;

} // namespace

RowSet::LeaveOut::LeaveOut(Hidden hidden)
    : m_outer(std::exchange(t_hidden, hidden))
{
}

RowSet::LeaveOut::~LeaveOut()
{
    t_hidden = m_outer;
}

bool RowSet::shown(const QString &key)
{
    return !t_hidden || !t_hidden(key);
}

QJsonObject RowSet::row(const QSqlQuery &query, const QSqlRecord &record, Ints ints, Reals reals)
{
    QJsonObject out;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        if (t_hidden && t_hidden(name))
            continue;
        // Two columns of the same name leave one member with the later value; a join needs aliases
        // to keep both.
        out.insert(name, columnValue(query.value(i), record.field(i).type(), ints, reals));
    }
    return out;
}

QHash<qint64, QJsonObject> RowSet::grouped(const QString &sql, const QString &keyColumn, const char *function)
{
    QHash<qint64, QJsonObject> groups;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        Database::recordError(sql, QLatin1String(function), __LINE__);
        return groups;
    }
    const QSqlRecord record = query.record();
    // The key is read from the query itself, so a filter that hides this column does not disturb
    // the grouping.
    const int key = record.indexOf(keyColumn);
    while (query.next())
        append(groups[query.value(key).toLongLong()], row(query, record));
    return groups;
}

void RowSet::change(QJsonObject &rows, const std::function<void(QJsonObject &)> &fn)
{
    // Looks keys up by number because the object sorts them as text, "10" before "2"; the walk
    // ends at the first missing number.
    for (int i = 0;; ++i) {
        const auto it = rows.find(QString::number(i));
        if (it == rows.end())
            return;
        QJsonObject row = it.value().toObject();
        fn(row);
        // toObject() gave a copy, so the changed row has to be written back.
        it.value() = row;
    }
}

void RowSet::append(QJsonObject &rows, const QJsonObject &row)
{
    // With "0" and "1" present the size 2 is the next key; this holds only while the numbering has
    // no gaps.
    rows.insert(QString::number(rows.size()), row);
}

qint64 RowSet::integer(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? v.toString().toLongLong() : static_cast<qint64>(v.toDouble());
}

double RowSet::number(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

QString RowSet::text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

qint64 RowSet::seconds(const QString &dateTime)
{
    const QDateTime t = TimeText::parse(dateTime);
    return t.isValid() ? seconds(t) : 0;
}

qint64 RowSet::seconds(const QDateTime &local)
{
    // Labels the wall-clock reading as UTC without converting it: 01:00:00 to 03:00:00 is 7200
    // seconds even on a night when the clocks change.
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

QJsonObject RowSet::withoutPassword(QJsonObject rows)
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

QJsonObject RowSet::rowWithoutPassword(const QSqlQuery &query, const QSqlRecord &record)
{
    const int password = record.indexOf(QStringLiteral("pay_pwd"));
    QJsonObject out = row(query, record);
    if (password < 0)
        return out;
    out.remove(QStringLiteral("pay_pwd"));
    // Read from the query again, since row() may have left the column out under a filter.
    const QJsonValue value = columnValue(query.value(password), record.field(password).type(), Ints::ViaDouble,
        Reals::TwoDecimals);
    out.insert(QStringLiteral("has_pay_password"), value.toString().isEmpty() ? 0 : 1);
    return out;
}
