#include "bridge/orders/Orders.h"

Orders::Orders(QObject *parent)
    : QObject(parent)
{
}
