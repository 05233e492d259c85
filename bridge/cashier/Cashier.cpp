#include "bridge/cashier/Cashier.h"

Cashier::Cashier(QObject *parent)
    : QObject(parent)
{
}
