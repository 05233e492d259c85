/*
 * Turns comma-joined id text into lists and back, strictly (parse, checked) or leniently (read),
 * keeping the first of repeated ids.
 */
#include "services/IdList.h"

#include "services/JsonRead.h"

#include <QStringList>

bool IdList::parse(const QString &text, QList<qint64> *ids)
{
    // Collected apart from *ids, so a refused part leaves the caller's list as it was.
    QList<qint64> found;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        // In "1, ,2" the blank part survives SkipEmptyParts, and integer() would refuse it.
        if (trimmed.isEmpty())
            continue;
        qint64 id = 0;
        if (!JsonRead::integer(trimmed, &id))
            return false;
        if (!found.contains(id))
            found << id;
    }
    *ids = found;
    return true;
}

QList<qint64> IdList::read(const QString &text)
{
    QList<qint64> ids;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qint64 id = 0;
        if (JsonRead::integer(part.trimmed(), &id) && !ids.contains(id))
            ids << id;
    }
    return ids;
}

QString IdList::join(const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

std::optional<QString> IdList::checked(const QString &text)
{
    QList<qint64> ids;
    if (!parse(text, &ids))
        return std::nullopt;
    // " 2,2,,5" comes back as "2,5"; an empty text gives an empty string, not nullopt.
    return join(ids);
}
