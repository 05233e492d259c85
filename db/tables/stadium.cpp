/*
 * Gives the query texts for the stadium row, running nothing itself.
 */
#include "db/tables/stadium.h"

QString tables::stadium::venue()
{
    return QStringLiteral("select * from stadium where id != 0;");
}

QString tables::stadium::pop()
{
    return QStringLiteral("select pop from stadium");
}
