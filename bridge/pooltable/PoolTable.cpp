#include "bridge/pooltable/PoolTable.h"

PoolTable::PoolTable(QObject *parent)
    : QObject(parent)
{
}
