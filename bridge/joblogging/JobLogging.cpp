#include "bridge/joblogging/JobLogging.h"

JobLogging::JobLogging(QObject *parent)
    : QObject(parent)
{
}
