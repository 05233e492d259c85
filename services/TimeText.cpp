#include "services/TimeText.h"

QDateTime TimeText::parse(const QString &text)
{
    return QDateTime::fromString(text, kDateTime);
}
