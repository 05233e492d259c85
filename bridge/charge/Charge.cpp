#include "bridge/charge/Charge.h"

Charge::Charge(QObject *parent)
    : QObject(parent)
{
}
