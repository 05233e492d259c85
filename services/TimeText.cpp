/*
 * Passes the parsing and writing of moments on to MomentText.
 */
#include "services/TimeText.h"

#include "billing/kernel/MomentText.h"

QDateTime TimeText::parse(const QString &text)
{
    return MomentText::parse(text);
}

QString TimeText::text(const QDateTime &moment)
{
    return MomentText::text(moment);
}
