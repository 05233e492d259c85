/*
 * Looks up a right's display name by its url and builds the refusal text from it.
 */
#include "db/tables/permission.h"

#include "db/FirstRow.h"
#include "services/NoRight.h"

#include <QVariant>

QString tables::permission::nameOf(const QString &url)
{
    if (url.isEmpty())
        return QString();
    // The comparison gives 0 for a 'page' row and 1 for other channels, so 'page' sorts first; the
    // lowest id breaks ties.
    const auto row = firstRow(QStringLiteral("select name from permission where url = ? "
                                             "order by channel <> 'page', id limit 1"),
        { url }, "tables::permission::nameOf");
    return row ? row->value(0).toString().trimmed() : QString();
}

QString tables::permission::refusal(const QString &url)
{
    return NoRight::text(nameOf(url));
}
