#pragma once

#include "app/state/globals.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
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

// The values rows 1..count of an insert, joined by ",".
inline QString rowsOf(int count, const std::function<QString(int)> &row)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows << row(i);
    return rows.join(QLatin1Char(','));
}

} // namespace LocalSql
