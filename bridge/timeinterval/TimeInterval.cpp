#include "bridge/timeinterval/TimeInterval.h"

TimeInterval::TimeInterval(QObject *parent)
    : QObject(parent)
{
}
