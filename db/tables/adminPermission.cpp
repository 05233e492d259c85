/*
 * Builds SQL text over one holder's grants of one kind; the delete takes its where clause from the
 * shared condition.
 */
#include "db/tables/adminPermission.h"

#include "db/SqlQuote.h"

QString tables::adminPermission::of(int type, qint64 owner)
{
    return QStringLiteral("type = ") + SqlQuote::integer(type) + QStringLiteral(" and r_u_id = ")
        + SqlQuote::integer(owner);
}

QString tables::adminPermission::removeAll(int type, qint64 owner)
{
    return QStringLiteral("delete from adminPermission where ") + of(type, owner) + QLatin1Char(';');
}
