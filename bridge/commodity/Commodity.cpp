#include "bridge/commodity/Commodity.h"

Commodity::Commodity(QObject *parent)
    : QObject(parent)
{
}
