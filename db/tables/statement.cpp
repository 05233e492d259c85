/*
 * Builds the look-up and insert texts for a business day's row, with the day quoted in; the caller
 * runs them.
 */
#include "db/tables/statement.h"

#include "db/SqlQuote.h"

QString tables::statement::dayId(const QString &day)
{
    return QStringLiteral("select id from statement where date = ") + SqlQuote::text(day);
}

QString tables::statement::insertDay(const QString &day)
{
    return QStringLiteral("insert into statement (date) values (") + SqlQuote::text(day)
        + QStringLiteral(");");
}
