/*
 * Carries the SQL of the migration steps and formats the numbers they write. Reads are copied
 * whole into memory, so no query is still open when a step goes on to write. Changes are handed to
 * Write, differing mainly in the Mirror kind passed.
 */
#include "app/migrations/MigrationSql.h"

#include "app/state/globals.h"
#include "db/Write.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace MigrationSql {

std::optional<QVector<QSqlRecord>> rows(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    // Must precede exec; the rows are walked once, so Qt need not cache them.
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        qWarning() << kFunction << "read failed:" << sql << query.lastError().text();
        return std::nullopt;
    }
    QVector<QSqlRecord> result;
    while (query.next())
        result.append(query.record());
    return result;
}

std::optional<QVariant> firstValue(const QString &sql)
{
    const auto read = rows(sql);
    if (!read || read->isEmpty())
        return std::nullopt;
    // A NULL column still counts as a value: the caller gets a null QVariant, not nullopt.
    return read->first().value(0);
}

std::optional<QHash<qint64, double>> sums(const QString &sql)
{
    const auto read = rows(sql);
    if (!read)
        return std::nullopt;
    QHash<qint64, double> result;
    // Nothing is added up here: a repeated key keeps its last row, so the SQL must group. A NULL
    // figure becomes 0.
    for (const QSqlRecord &row : *read)
        result.insert(row.value(0).toLongLong(), row.value(1).toDouble());
    return result;
}

bool update(const QString &sql, int line)
{
    return Write::run(sql, Mirror::Update, kFunction, line);
}

bool remove(const QString &sql, int line)
{
    return Write::run(sql, Mirror::Delete, kFunction, line);
}

bool queueUpdate(const QString &sql)
{
    return Write::queueMirror(Mirror::Update, sql);
}

bool queueDelete(const QString &sql)
{
    return Write::queueMirror(Mirror::Delete, sql);
}

bool local(const QString &sql, int line)
{
    return Write::run(sql, Mirror::None, kFunction, line);
}

std::optional<qint64> insert(const QString &sql, const QString &table, int line)
{
    return Write::insert(sql, table, kFunction, line);
}

qint64 seconds(const QString &dateTime)
{
    const QDateTime moment = TimeText::parse(dateTime);
    return moment.isValid() ? moment.toSecsSinceEpoch() : 0;
}

QString plain(double value)
{
    // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". From 1e15 up the text turns to
    // exponent form.
    return QString::number(value, 'g', 15);
}

QString general(double value)
{
    // 1234567 becomes "1.23457e+06".
    return QString::number(value, 'g', 6);
}

} // namespace MigrationSql
