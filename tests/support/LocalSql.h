#pragma once

#include "app/state/globals.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

// Statements on the local database for setting up and checking a test.
namespace LocalSql {

// Runs a statement; a failure is printed with its text.
inline bool run(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql))
        qWarning() << sql << q.lastError().text();
    return q.isActive();
}

// Runs the statements in order, up to the first that fails.
inline bool runAll(const QStringList &statements)
{
    for (const QString &sql : statements)
        if (!run(sql))
            return false;
    return true;
}

// The first column of every row, as text.
inline QStringList column(const QString &sql)
{
    QStringList values;
    QSqlQuery q(g_dbLocal);
    if (q.exec(sql))
        while (q.next())
            values << q.value(0).toString();
    return values;
}

// Every row, its cells as text joined by "|"; on the local connection unless another is named.
inline QStringList rows(const QString &sql, const QSqlDatabase &db = g_dbLocal)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(sql))
        qWarning() << sql << q.lastError().text();
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The values rows 1..count of an insert, joined by ",".
inline QString rowsOf(int count, const std::function<QString(int)> &row)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows << row(i);
    return rows.join(QLatin1Char(','));
}

// Every row of every table but `error` and those in `skip`, as text: two dumps compare equal
// when a piece of work left the database exactly as it found it.
inline QString dump(const QStringList &skip = {})
{
    QStringList out;
    const QStringList tables = column(
        "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name");
    for (const QString &table : tables) {
        if (table == QLatin1String("error") || skip.contains(table))
            continue;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QString("select * from \"%1\" order by rowid").arg(table)))
            continue;
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << table + ": " + row.join('|');
        }
    }
    return out.join('\n');
}

} // namespace LocalSql
